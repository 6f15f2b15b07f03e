// PlotSetupDialog: which entry Y_ij the plot window shows, which part of it
// (real, imaginary, both) and on which scale (normal, magnitude, logarithm).
#pragma once

#include <QDialog>

#include "app/job_ui.h"

class QAbstractButton;
class QButtonGroup;
class QComboBox;

namespace tesk::views {

class PlotSetupDialog : public QDialog {
 public:
  // Opens with ports 1 and 1 and the kinds Both and Logarithm; the two boxes
  // list 1..port_count sorted as text (1, 10, 11, 12, 2, ... for 12 ports).
  PlotSetupDialog(int port_count, QWidget* parent);

  // The choice after the dialog has closed. With OK: the ports typed in the
  // boxes (their leading integer; a box without one gives port_count; other
  // values are taken as typed) and the selected kinds. Otherwise: ports 1 and
  // 1 and the kinds as they were selected.
  const PlotChoice& choice() const { return choice_; }

  void accept() override;

 private:
  int read_port(const QComboBox& box) const;

  int port_count_;
  PlotChoice choice_;
  QComboBox* port_i_box_;
  QComboBox* port_j_box_;
  QButtonGroup* data_kinds_;
  QButtonGroup* plot_kinds_;
};

}  // namespace tesk::views
