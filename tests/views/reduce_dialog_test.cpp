/*
 * Checks the reduce dialog together with the functions that format its texts. The fixture's
 * settings are both input and output: a test fills them, opens the dialog on them, works the
 * controls by id, and finds bounds, percentage and action written back into the same object.
 * Values meant to be displayed therefore have to be set before open(). The last tests need no
 * window for the text functions, apart from one that checks where the figures label sits.
 */
#include "views/reduce_dialog.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <ostream>

#include <QLabel>
#include <QTest>
#include <memory>

#include "views/window_driver.h"

namespace tesk::views {
namespace {

using testing::checked;
using testing::click;
using testing::control;
using testing::text_of;
using testing::type_into;

class ReduceDialogTest : public ::testing::Test {
 protected:
  void open() {
    dialog_ = std::make_unique<ReduceDialog>(settings_, nullptr);
    dialog_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
  }

  // Declared before the dialog and so destroyed after it, because the dialog writes its results
  // into this object.
  ReductionSettings settings_;
  std::unique_ptr<ReduceDialog> dialog_;
};

// One frequency serves as both bounds. The two ids name the same unit in the lower and the upper
// set of buttons.
struct BoundRow {
  double hz;
  const char* unit_id_lower;
  const char* unit_id_upper;
  const char* shown;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BoundRow. Ten digits keep 999.9996 apart from 1000, which the stream's default of six would not.
void PrintTo(const BoundRow& row, std::ostream* os) {
  *os << std::setprecision(10) << row.hz << " Hz";
}

// The fixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class ShownBoundTest : public ReduceDialogTest, public ::testing::WithParamInterface<BoundRow> {};

TEST_P(ShownBoundTest, OpensWithTheUnitOfTheValueAndItsNumber) {
  const BoundRow& row = GetParam();
  settings_.lower_bound = row.hz;
  settings_.upper_bound = row.hz;
  open();
  EXPECT_TRUE(checked(*dialog_, row.unit_id_lower));
  EXPECT_TRUE(checked(*dialog_, row.unit_id_upper));
  EXPECT_EQ(text_of(*dialog_, "1034").toStdString(), row.shown);
  EXPECT_EQ(text_of(*dialog_, "1043").toStdString(), row.shown);
}

// The number has three decimals, padded with blanks to seven characters, and grows beyond that
// when needed. 999.9996 is below 1000 and keeps the unit with factor 1, although rounding then
// shows 1000.000. 1234.5e9 has no larger unit to move to and shows as 1234.500.
INSTANTIATE_TEST_SUITE_P(
    Rows, ShownBoundTest,
    ::testing::Values(BoundRow{0.0, "1035", "1039", "  0.000"},        // two leading blanks
                      BoundRow{999.9996, "1035", "1039", "1000.000"},  // unit chosen first
                      BoundRow{1e3, "1036", "1040", "  1.000"},
                      BoundRow{1.5e3, "1036", "1040", "  1.500"},
                      BoundRow{1e6, "1037", "1041", "  1.000"},
                      BoundRow{2.5e9, "1038", "1042", "  2.500"},
                      BoundRow{1234.5e9, "1038", "1042", "1234.500"}));

// The first line gives current/start for each group, the second the differences: 5 − 3 = 2, 12 − 8
// = 4, 1 − 0 = 1. AP has no entry in the second line.
TEST_F(ReduceDialogTest, ShowsThePercentageAndTheCounts) {
  settings_.percentage = 12.5;
  const int at_start[4] = {5, 12, 1, 1};
  const int now[4] = {3, 8, 0, 1};
  for (int g = 0; g < 4; ++g) {
    settings_.counts_at_start[g] = at_start[g];
    settings_.current_counts[g] = now[g];
  }
  settings_.band_pass_outside = 2;
  open();
  EXPECT_EQ(dialog_->windowTitle(), "Reduce the orders of macromodels");
  EXPECT_EQ(text_of(*dialog_, "1031"), " 12.500");
  auto* counts = control<QLabel>(*dialog_, "4008");
  EXPECT_EQ(counts->text(),
            "LP:3/5 BP:8/12 HP:0/1 AP:1/1\nRemoved LP:2 BP:4 HP:1 (BP:2 outside the band)");
  // Centred across the dialog, below the percentage group, above the buttons.
  EXPECT_TRUE(counts->alignment() & Qt::AlignHCenter);
  EXPECT_EQ(counts->geometry().center().x(), dialog_->rect().center().x());
  EXPECT_GT(counts->geometry().top(), control<QWidget>(*dialog_, "1031")->geometry().bottom());
  EXPECT_LT(counts->geometry().bottom(), control<QWidget>(*dialog_, "1032")->geometry().top());
}

// A unit button changes only the factor applied on saving. The upper bound opens as 4 with factor
// 1e9; after the click on 1040 the same 4 is saved as 4e3. Reading a number stops at the text
// behind it, so "7.25 percent" gives 7.25.
TEST_F(ReduceDialogTest, ReadsTheNumbersInTheSelectedUnits) {
  settings_.upper_bound = 4e9;
  open();
  type_into(*dialog_, "1034", "2.5");
  click(*dialog_, "1037");  // lower bound in MHz
  EXPECT_TRUE(checked(*dialog_, "1037"));
  EXPECT_FALSE(checked(*dialog_, "1035"));
  EXPECT_TRUE(checked(*dialog_, "1042"));       // the other set keeps its unit
  EXPECT_EQ(text_of(*dialog_, "1034"), "2.5");  // the unit does not rewrite the number
  click(*dialog_, "1040");                      // upper bound in KHz
  type_into(*dialog_, "1031", "7.25 percent");
  click(*dialog_, "1033");  // Save
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_DOUBLE_EQ(settings_.lower_bound, 2.5e6);
  EXPECT_DOUBLE_EQ(settings_.upper_bound, 4e3);
  EXPECT_DOUBLE_EQ(settings_.percentage, 7.25);
  EXPECT_EQ(settings_.action, 'O');
}

TEST_F(ReduceDialogTest, EachButtonGivesItsAction) {
  for (const auto& [id, action] : {std::pair{"1032", 'S'}, {"1033", 'O'}, {"1044", 'E'}}) {
    // None of the buttons writes '-', so an action left from the previous round cannot pass for
    // this one's.
    settings_.action = '-';
    open();
    type_into(*dialog_, "1043", "abc");  // not a number: 0
    click(*dialog_, id);
    EXPECT_EQ(settings_.action, action) << id;
    EXPECT_EQ(settings_.upper_bound, 0.0);
  }
}

// Closing the window drops the typed 5 and 50 but still sets an action, the same 'S' that button
// 1032 gives. Starting from 'O' proves that closing wrote it.
TEST_F(ReduceDialogTest, TheCloseBoxLeavesTheSettingsAndShows) {
  settings_.lower_bound = 1e3;
  settings_.upper_bound = 2e9;
  settings_.percentage = 3.0;
  settings_.action = 'O';
  open();
  type_into(*dialog_, "1034", "5");
  type_into(*dialog_, "1031", "50");
  dialog_->close();
  EXPECT_EQ(settings_.lower_bound, 1e3);
  EXPECT_EQ(settings_.upper_bound, 2e9);
  EXPECT_EQ(settings_.percentage, 3.0);
  EXPECT_EQ(settings_.action, 'S');
}

TEST_F(ReduceDialogTest, EnterAndEscapeDoNotCloseIt) {
  open();
  auto* edit = control<QWidget>(*dialog_, "1031");
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_Return);
  QTest::keyClick(edit, Qt::Key_Escape);
  auto* save = control<QWidget>(*dialog_, "1033");
  save->setFocus();
  QTest::keyClick(save, Qt::Key_Enter);
  EXPECT_TRUE(dialog_->isVisible());
  // Save would have left 'O' here.
  EXPECT_EQ(settings_.action, 'S');
}

TEST(ReduceDialogText, UnitsAndCounts) {
  EXPECT_EQ(unit_scale(0), 1.0);
  EXPECT_EQ(unit_scale(1), 1e3);
  EXPECT_EQ(unit_scale(2), 1e6);
  EXPECT_EQ(unit_scale(3), 1e9);
  EXPECT_EQ(unit_scale(-1), 1.0);  // no unit selected
  // A negative value falls into the lowest unit and keeps its sign.
  EXPECT_EQ(shown_bound(-5.0).unit, 0);
  EXPECT_EQ(shown_bound(-5.0).number, -5.0);
  ReductionSettings s;
  EXPECT_EQ(counts_text(s), "LP:0/0 BP:0/0 HP:0/0 AP:0/0");
}

// Each figure is the start count minus the current one, so equal counts mean nothing was removed.
// The remark on the band appears only once band_pass_outside is not zero.
TEST(RemovedText, SaysWhatTheLatestPassRemovedAndWhy) {
  ReductionSettings s;
  const int at_start[4] = {5, 12, 1, 1};
  for (int g = 0; g < 4; ++g) {
    s.counts_at_start[g] = at_start[g];
    s.current_counts[g] = at_start[g];
  }
  EXPECT_EQ(removed_text(s), "Nothing removed");
  s.current_counts[0] = 3;
  s.current_counts[1] = 8;
  EXPECT_EQ(removed_text(s), "Removed LP:2 BP:4 HP:0");
  s.band_pass_outside = 2;
  EXPECT_EQ(removed_text(s), "Removed LP:2 BP:4 HP:0 (BP:2 outside the band)");
}

// The latest pass's errors, over all data and in the band, and the verdict:
// shown below the buttons before the user saves.
TEST(FiguresSummary, ShowsTheLatestPassErrorsAndAFailedFit) {
  ReductionSettings s;
  // Until judged is set, the error figures are not shown at all.
  EXPECT_EQ(figures_summary(s), "Error: shown after the first pass");
  s.judged = true;
  // The second value is printed as the error and the third as the median per frequency: 0.577
  // becomes 5.8e-01 and 0.6 becomes 6.0e-01.
  s.all_data.fitted = {100, 0.577, 0.6, 1.2, 1e9};
  s.all_data.s = {100, 0.3, 0.25, 0.9, 2e9};
  s.in_band.fitted = {40, 0.012, 0.01, 0.05, 1e9};
  s.in_band.s = {40, 0.004, 0.003, 0.02, 1e9};
  // 20·log10 0.1 = −20 dB, 20·log10 0.018 = −34.89 dB.
  s.all_data.s.largest_difference = 0.1;
  s.in_band.s.largest_difference = 0.018;
  // A failure text that is not empty adds the last line.
  s.failure = "relative RMS error 5.8e-01 above 0.5";
  EXPECT_EQ(figures_summary(s),
            "Error all data: Y 5.8e-01 S 3.0e-01 (median per frequency 6.0e-01, 2.5e-01)\n"
            "Error in the band: Y 1.2e-02 S 4.0e-03 (median per frequency 1.0e-02, 3.0e-03)\n"
            "Largest abs(dS): 1.0e-01 (-20.0 dB), in the band 1.8e-02 (-34.9 dB)\n"
            "Fit failed: relative RMS error 5.8e-01 above 0.5");
}

// The label is compared with figures_summary itself, so this checks that the dialog uses it and
// has room for it; the wording is checked in the test above.
TEST_F(ReduceDialogTest, ShowsTheFiguresBelowTheButtons) {
  settings_.judged = true;
  settings_.failure = "median error per frequency 9.2e-01 in S above 0.5";
  open();
  auto* figures = control<QLabel>(*dialog_, "Figures");
  EXPECT_EQ(figures->text().toStdString(), figures_summary(settings_));
  EXPECT_GT(figures->geometry().top(), control<QWidget>(*dialog_, "1032")->geometry().bottom());
  // The dialog must be tall enough for the whole label, or its last line would be cut off.
  EXPECT_LE(figures->geometry().bottom(), dialog_->rect().bottom());
}

}  // namespace
}  // namespace tesk::views
