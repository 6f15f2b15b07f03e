// PlotDialog: the plot window. One entry Y_ij of the data (blue) and of the
// model (red) over the whole frequency list and, on a logarithmic plot, their
// difference (green).
#pragma once

#include <QDialog>
#include <QString>

#include "app/plot_data.h"
#include "views/plot_geometry.h"

namespace tesk::views {

class PlotDialog : public QDialog {
 public:
  // Reads `plot`, which must outlive the dialog; takes the ranges and the
  // title at once.
  PlotDialog(const PlotData& plot, QWidget* parent);

  const PlotRange& range() const { return range_; }
  const QString& title() const { return title_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const PlotData& plot_;
  PlotRange range_;
  QString title_;
};

}  // namespace tesk::views
