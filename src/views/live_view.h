// LiveView: the small window without a caption docked under the main window.
// Over the whole frequency list it shows, per frequency, the sum over all N²
// entries of log10 |Y|² for the data (blue) and the present model (red).
#pragma once

#include <QString>
#include <QWidget>

#include "app/live_view_data.h"
#include "views/plot_geometry.h"

namespace tesk::views {

class LiveView : public QWidget {
 public:
  // Reads the curves from `curves` (the job's), which must outlive the window.
  // The window is owned by `owner` and sized 362 x 118 dialog units.
  LiveView(const LiveViewData& curves, QWidget* owner);

  // Takes the ranges and the title from the present curves; call it after
  // every refill.
  void prepare();
  // Puts the window's top-left corner at the bottom-left corner of `window`'s
  // frame, keeping its own size.
  void dock_below(const QWidget& window);

  const PlotRange& range() const { return range_; }
  const QString& title() const { return title_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const LiveViewData& data_;
  PlotRange range_;
  QString title_;
};

}  // namespace tesk::views
