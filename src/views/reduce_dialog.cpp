/*
 * Shows the settings of one reduction pass as editable text, with the counts and errors of the
 * latest pass below, and writes the edited values back into the caller's settings. The dialog
 * holds a reference to those settings, so they must outlive it, and nothing is written to the
 * bounds or the percentage until a button calls finish(). Bounds travel as a number and a unit:
 * shown_bound splits Hz for display and unit_scale undoes the split on reading. The text functions
 * are free of widgets and depend on the settings alone.
 */
#include "views/reduce_dialog.h"

#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <cstdio>

#include "app/fit_measures.h"
#include "views/dialog_units.h"
#include "views/key_rule.h"
#include "views/number_text.h"

namespace tesk::views {
namespace {

// Characters read from the bound edits and from the percentage edit.
constexpr int kBoundTextLength = 19;
constexpr int kPercentageTextLength = 255;
// Characters the user may type into each edit.
constexpr int kEditCapacity = 10;
// Dialog units below the buttons for the errors of the latest pass.
constexpr int kFiguresHeight = 60;

const char* const kUnitNames[] = {"Hz", "KHz", "MHz", "GHz"};

// The text is formatted first because its length decides the edit's limit, which must be set
// before the text goes in.
QLineEdit* number_edit(QWidget* parent, const char* id, double value) {
  const QString text = QString::fromStdString(fixed_7_3(value));
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(id);
  // A shown number longer than the limit (a bound of 1e19 Hz) stays whole:
  // cutting it would change its value.
  edit->setMaxLength(std::max(kEditCapacity, static_cast<int>(text.size())));
  edit->setText(text);
  return edit;
}

// One set of four unit buttons (ids first_id .. first_id + 3), exclusive
// among themselves; a button's id in the group is its unit.
QButtonGroup* unit_buttons(QDialog* dialog, const DialogUnits& units, int first_id, int x,
                           const int (&y)[4], int selected) {
  auto* group = new QButtonGroup(dialog);
  for (int unit = 0; unit < 4; ++unit) {
    auto* button = new QRadioButton(kUnitNames[unit], dialog);
    button->setObjectName(QString::number(first_id + unit));
    button->setAutoExclusive(false);
    // The unit index 0 to 3 is the group id, which read_bound passes directly to unit_scale. Each
    // bound has its own group, so choosing a unit for one end leaves the other alone.
    group->addButton(button, unit);
    place(button, units, x, y[unit], 32, 10);
    button->setChecked(unit == selected);
  }
  return group;
}

QPushButton* action_button(QDialog* dialog, const DialogUnits& units, const char* id,
                           const char* text, int x) {
  auto* button = new QPushButton(text, dialog);
  button->setObjectName(id);
  // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in an edit would
  // then press one of them.
  button->setAutoDefault(false);
  place(button, units, x, 125, 50, 14);
  return button;
}

// Turns an edit and its unit group back into Hz: "1.500" with unit 3 gives 1.5 * 1e9 = 1.5e9. With
// no button checked the group reports -1, which unit_scale treats as Hz.
double read_bound(const QLineEdit& edit, const QButtonGroup& units) {
  return leading_number(edit.text().toStdString(), kBoundTextLength) *
         unit_scale(units.checkedId());
}

}  // namespace

// Tests the largest unit first, so 2.5e6 fails the GHz test and becomes {2, 2.5}. Values below
// 1e3, zero and negative ones included, stay in Hz.
ShownBound shown_bound(double hz) {
  if (hz >= 1e9) return {3, hz * 1e-9};
  if (hz >= 1e6) return {2, hz * 1e-6};
  if (hz >= 1e3) return {1, hz * 0.001};
  return {0, hz};
}

double unit_scale(int unit) {
  switch (unit) {
    case 1:
      return 1000.0;
    case 2:
      return 1e6;
    case 3:
      return 1e9;
    default:
      return 1.0;
  }
}

std::string counts_text(const ReductionSettings& s) {
  // Eight counts of up to 11 characters and 19 characters of labels make 107, so the line fits.
  char text[128];
  std::snprintf(text, sizeof text, "LP:%d/%d BP:%d/%d HP:%d/%d AP:%d/%d", s.current_counts[0],
                s.counts_at_start[0], s.current_counts[1], s.counts_at_start[1],
                s.current_counts[2], s.counts_at_start[2], s.current_counts[3],
                s.counts_at_start[3]);
  return text;
}

// With 10 band-pass entries at start and 7 now, and the other groups unchanged, the line reads
// "Removed LP:0 BP:3 HP:0".
std::string removed_text(const ReductionSettings& s) {
  int removed[4];
  bool any = false;
  for (int g = 0; g < 4; ++g) {
    removed[g] = s.counts_at_start[g] - s.current_counts[g];
    any = any || removed[g] != 0;
  }
  if (!any) return "Nothing removed";
  char text[128];
  std::snprintf(text, sizeof text, "Removed LP:%d BP:%d HP:%d", removed[0], removed[1], removed[2]);
  std::string line = text;
  if (s.band_pass_outside > 0) {
    std::snprintf(text, sizeof text, " (BP:%d outside the band)", s.band_pass_outside);
    line += text;
  }
  return line;
}

std::string figures_summary(const ReductionSettings& s) {
  // Until a pass has been judged the figures carry no result, so none of them are formatted.
  if (!s.judged) return "Error: shown after the first pass";
  // Formats one line for a set of figures, Y before S in both pairs: first the overall RMS values,
  // then the medians.
  auto line = [](const char* where, const FitFigures& f) {
    char text[160];
    std::snprintf(text, sizeof text, "Error %s: Y %.1e S %.1e (median per frequency %.1e, %.1e)",
                  where, f.fitted.overall_rms, f.s.overall_rms, f.fitted.median_per_frequency,
                  f.s.median_per_frequency);
    return std::string(text);
  };
  std::string text = line("all data", s.all_data) + "\n" +
                     (s.in_band.fitted.points > 0 ? line("in the band", s.in_band)
                                                  : std::string("Error in the band: no data "
                                                                "frequency"));
  // The worst single entry of S, the figure an engineer reads in dB.
  text += "\nLargest abs(dS): " + difference_with_db(s.all_data.s.largest_difference);
  // A band that holds no data frequency has no largest difference to show.
  if (s.in_band.s.points > 0) {
    text += ", in the band " + difference_with_db(s.in_band.s.largest_difference);
  }
  if (!s.failure.empty()) text += "\nFit failed: " + s.failure;
  return text;
}

ReduceDialog::ReduceDialog(ReductionSettings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings) {
  setObjectName("ReduceDialog");
  setWindowTitle("Reduce the orders of macromodels");
  const DialogUnits units(font());
  // Below the buttons, the latest pass's errors (figures_summary).
  setFixedSize(units.size(202, 143 + kFiguresHeight));
  // Set before any button can be pressed, so closing the dialog without one leaves the same action
  // as Show.
  settings_.action = 'S';

  auto* range_box = new GroupFrame("Frequency Range of MOR", this);
  place(range_box, units, 9, 2, 182, 54);
  auto* magnitude_box = new GroupFrame("Minimum Magnitude of the Frequency Response", this);
  place(magnitude_box, units, 9, 59, 183, 38);

  // The edits show three decimals and finish() reads them back, so a bound returns as displayed:
  // 1234567890 Hz appears as 1.235 GHz and comes back as 1.235e9.
  const ShownBound lower = shown_bound(settings_.lower_bound);
  const ShownBound upper = shown_bound(settings_.upper_bound);
  lower_edit_ = number_edit(this, "1034", lower.number);
  place(lower_edit_, units, 18, 14, 33, 12);
  lower_units_ = unit_buttons(this, units, 1035, 57, {13, 23, 33, 43}, lower.unit);
  auto* to = new QLabel("to", this);
  place(to, units, 96, 15, 8, 8);
  upper_edit_ = number_edit(this, "1043", upper.number);
  place(upper_edit_, units, 114, 14, 33, 12);
  upper_units_ = unit_buttons(this, units, 1039, 154, {12, 22, 32, 42}, upper.unit);

  auto* of_models = new QLabel("of Macromodels:", this);
  place(of_models, units, 20, 70, 53, 8);
  percentage_edit_ = number_edit(this, "1031", settings_.percentage);
  place(percentage_edit_, units, 80, 75, 52, 12);
  auto* percent = new QLabel("(Percentage %)", this);
  place(percent, units, 135, 76, 49, 8);

  // The counts (first line) and what the latest pass removed (second),
  // centred across the dialog between the percentage group and the buttons.
  counts_label_ = new QLabel(
      QString::fromStdString(counts_text(settings_) + "\n" + removed_text(settings_)), this);
  counts_label_->setObjectName("4008");
  counts_label_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  // Two text lines high, one for the counts and one for what was removed; adding a line to the
  // text needs more height here.
  counts_label_->setGeometry(0, units.y(103), width(), 2 * units.char_height());

  figures_label_ = new QLabel(QString::fromStdString(figures_summary(settings_)), this);
  figures_label_->setObjectName("Figures");
  figures_label_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  // Wider than the dialog's 202 units at times: wrapped, never cut.
  figures_label_->setWordWrap(true);
  // Takes all the room from dialog unit 143 to the bottom edge, which is the strip that
  // kFiguresHeight adds to the fixed size.
  figures_label_->setGeometry(0, units.y(143), width(), height() - units.y(143));
  if (!settings_.failure.empty()) figures_label_->setStyleSheet("color: #b00000");

  connect(action_button(this, units, "1032", "Show", 16), &QPushButton::clicked, this,
          [this] { finish('S'); });
  connect(action_button(this, units, "1033", "Save", 76), &QPushButton::clicked, this,
          [this] { finish('O'); });
  connect(action_button(this, units, "1044", "Exit", 138), &QPushButton::clicked, this,
          [this] { finish('E'); });
  keep_enter_and_escape(this);
}

// Shared by the three buttons: the values are read back for Exit too, not just for Show and Save.
// All three close through accept(), so the caller tells them apart by settings_.action ('S', 'O'
// or 'E') and not by the dialog's result.
void ReduceDialog::finish(char action) {
  settings_.lower_bound = read_bound(*lower_edit_, *lower_units_);
  settings_.upper_bound = read_bound(*upper_edit_, *upper_units_);
  settings_.percentage =
      leading_number(percentage_edit_->text().toStdString(), kPercentageTextLength);
  settings_.action = action;
  accept();
}

}  // namespace tesk::views
