// ReduceDialog: the settings of one pass of the order reduction (the band of
// interest with a unit for each end, the minimum magnitude in percent) and the
// choice among Show, Save and Exit, with the entry counts now and at start.
#pragma once

#include <QDialog>
#include <string>

#include "app/job_ui.h"

class QButtonGroup;
class QLabel;
class QLineEdit;

namespace tesk::views {

// The unit a bound is shown in: 0 Hz, 1 KHz, 2 MHz, 3 GHz.
struct ShownBound {
  int unit = 0;
  double number = 0.0;  // the bound in that unit
};

// GHz from 1e9 Hz on, MHz from 1e6, KHz from 1e3, else Hz; chosen before the
// number is rounded for display (999.9996 Hz shows as 1000.000 Hz).
ShownBound shown_bound(double hz);
// Hz per unit: 1, 1e3, 1e6, 1e9 (1 for anything else: no unit selected).
double unit_scale(int unit);
// "LP:%d/%d BP:%d/%d HP:%d/%d AP:%d/%d": each group's current count, then its
// count at start.
std::string counts_text(const ReductionSettings& settings);
// What the latest pass removed: "Nothing removed", or "Removed LP:%d BP:%d
// HP:%d" (entries, start count minus current count) followed by
// " (BP:%d outside the band)" when pairs went for resonating outside it.
std::string removed_text(const ReductionSettings& settings);

// The latest pass's model against the data, two or three lines: "Error all
// data: Y 1.2e-03 S 3.4e-04 (median per frequency 5.6e-04, 1.1e-04)", the
// same "in the band", and "Fit failed: <why>" when it failed; "Error: shown
// after the first pass" before one.
std::string figures_summary(const ReductionSettings& settings);

class ReduceDialog : public QDialog {
 public:
  // Shows `settings`; the buttons write the values read back into it with
  // their action. Closing by the close box leaves it as it was, action 'S'.
  ReduceDialog(ReductionSettings& settings, QWidget* parent);

 private:
  void finish(char action);

  ReductionSettings& settings_;
  QLineEdit* lower_edit_;
  QLineEdit* upper_edit_;
  QLineEdit* percentage_edit_;
  QButtonGroup* lower_units_;
  QButtonGroup* upper_units_;
  QLabel* counts_label_;
  QLabel* figures_label_;
};

}  // namespace tesk::views
