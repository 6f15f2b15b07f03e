// LiveView: the small window without a caption docked under the main window.
// Over the whole frequency list it shows, per frequency, the sum over all N²
// entries of log10 |Y|² for the data (blue) and the present model (red), with
// axes, grid and legend.
#pragma once

#include <QString>
#include <QWidget>

#include "app/live_view_data.h"
#include "views/plot_picture.h"

namespace tesk::views {

class LiveView : public QWidget {
 public:
  // Reads the curves from `curves` (the job's), which must outlive the window.
  // The window is owned by `owner` and sized 362 x 118 dialog units.
  LiveView(const LiveViewData& curves, QWidget* owner);

  // Takes the axes and the title from the present curves; call it after
  // every refill.
  void prepare();
  // Puts the window's top-left corner at the bottom-left corner of `window`'s
  // frame, keeping its own size.
  void dock_below(const QWidget& window);

  // A line of figures on the model drawn (its relative error, the pass, the
  // time), shown inside the plot's top-left corner; empty: none.
  void set_note(const QString& note);
  const QString& note() const { return note_; }

  const PlotAxes& axes() const { return axes_; }
  const QString& title() const { return title_; }
  // Where the last paint put the frame, the legend and the ticks.
  const PlotLayout& layout() const { return layout_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const LiveViewData& data_;
  PlotAxes axes_;
  QString title_;
  QString note_;
  PlotLayout layout_;
};

}  // namespace tesk::views
