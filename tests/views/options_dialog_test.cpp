/*
 * Drives the options dialog through its controls and checks the OptionsChoice it hands back.
 * Controls are found by object name: 1045, 1046 and 1047 are Manual, Automatic and Global, 1029
 * and 1030 are All Ports and Select Ports, 1028 is the port list, and 1 and 2 are OK and Cancel. A
 * test opens a dialog, clicks or types, and then reads choice(), which still works after the
 * dialog has closed.
 */
#include "views/options_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <ostream>

#include <QTest>
#include <string>
#include <vector>

#include "views/dialog_units.h"
#include "views/window_driver.h"

namespace tesk::views {
namespace {

using testing::checked;
using testing::click;
using testing::type_into;

class OptionsDialogTest : public ::testing::Test {
 protected:
  // May be called again within a test: the new dialog is built first, then replaces and destroys
  // the old one. A failed ASSERT leaves only this helper, not the test that called it.
  void open(int port_total, char method) {
    dialog_ = std::make_unique<OptionsDialog>(port_total, method, nullptr);
    dialog_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
  }
  // Turns the choice's own vector type into a std::vector, so that a test can compare it with a
  // plain list.
  std::vector<int> list() const {
    const OptionsChoice choice = dialog_->choice();
    return std::vector<int>(choice.selected_list.begin(), choice.selected_list.end());
  }

  std::unique_ptr<OptionsDialog> dialog_;
};

TEST_F(OptionsDialogTest, OpensWithAllPortsAndTheJobsMethod) {
  open(4, 'A');
  EXPECT_EQ(dialog_->windowTitle(), "Options for Tesk ver.3.0");
  EXPECT_TRUE(checked(*dialog_, "1029"));
  EXPECT_FALSE(checked(*dialog_, "1030"));
  EXPECT_TRUE(checked(*dialog_, "1046"));
  EXPECT_FALSE(checked(*dialog_, "1045"));
  open(4, 'M');
  EXPECT_TRUE(checked(*dialog_, "1029"));
  EXPECT_TRUE(checked(*dialog_, "1045"));
  EXPECT_FALSE(checked(*dialog_, "1046"));
}

// The method and the port choice are two independent pairs.
TEST_F(OptionsDialogTest, EachPairKeepsItsChoiceWhenTheOtherChanges) {
  open(4, 'A');
  click(*dialog_, "1030");
  click(*dialog_, "1045");
  EXPECT_TRUE(checked(*dialog_, "1030"));
  EXPECT_FALSE(checked(*dialog_, "1029"));
  EXPECT_TRUE(checked(*dialog_, "1045"));
  EXPECT_FALSE(checked(*dialog_, "1046"));
  // Going back to All Ports must not disturb Manual, and the next click must not disturb All
  // Ports; both directions are tried because a shared button group would clear the other pair.
  click(*dialog_, "1029");
  EXPECT_TRUE(checked(*dialog_, "1045"));
  click(*dialog_, "1046");
  EXPECT_TRUE(checked(*dialog_, "1029"));
  click(*dialog_, "1");
  EXPECT_EQ(dialog_->choice().method, 'A');
  EXPECT_EQ(list(), (std::vector<int>{1, 2, 3, 4}));
}

// Global is the default: a letter that names no method opens with it.
TEST_F(OptionsDialogTest, OpensWithGlobalUnlessAnotherMethodIsGiven) {
  open(4, '\0');
  EXPECT_TRUE(checked(*dialog_, "1047"));
  EXPECT_FALSE(checked(*dialog_, "1046"));
  EXPECT_FALSE(checked(*dialog_, "1045"));
  EXPECT_EQ(dialog_->choice().method, 'G');
}

// Manual, Automatic and Global: one of the three at a time, each given back.
TEST_F(OptionsDialogTest, ThreeWayMethodChoice) {
  open(4, 'G');
  EXPECT_TRUE(checked(*dialog_, "1047"));
  EXPECT_FALSE(checked(*dialog_, "1045"));
  EXPECT_FALSE(checked(*dialog_, "1046"));
  struct Row {
    const char* button;
    char method;
  };
  // Automatic appears twice so that it is reached once from Manual and once from Global.
  for (const Row row : {Row{"1045", 'M'}, Row{"1046", 'A'}, Row{"1047", 'G'}, Row{"1046", 'A'}}) {
    click(*dialog_, row.button);
    for (const char* id : {"1045", "1046", "1047"}) {
      // Compares all three buttons with the clicked one, so a second button left checked fails as
      // well.
      EXPECT_EQ(checked(*dialog_, id), std::string(id) == row.button) << row.button << " " << id;
    }
    EXPECT_TRUE(checked(*dialog_, "1029"));  // the ports are left alone
    EXPECT_EQ(dialog_->choice().method, row.method);
  }
  click(*dialog_, "1047");
  click(*dialog_, "1");
  EXPECT_TRUE(dialog_->choice().accepted);
  EXPECT_EQ(dialog_->choice().method, 'G');
  EXPECT_EQ(list(), (std::vector<int>{1, 2, 3, 4}));
  // The Global button sits under Automatic, inside the method group.
  const auto* automatic = dialog_->findChild<QAbstractButton*>("1046");
  const auto* global = dialog_->findChild<QAbstractButton*>("1047");
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(global->text(), "Global (whole band, automatic order)");
  EXPECT_GT(global->y(), automatic->y());
  EXPECT_EQ(global->x(), automatic->x());
  // Positions are relative to the parent widget, so these comparisons need the buttons to have the
  // same parent. The whole Global button must end above All Ports.
  EXPECT_LT(global->geometry().bottom(), dialog_->findChild<QAbstractButton*>("1029")->y());
}

TEST_F(OptionsDialogTest, ClickingIntoThePortListSelectsSelectPorts) {
  open(4, 'A');
  // A click alone is enough; nothing has to be typed for the port choice to switch.
  click(*dialog_, "1028");
  EXPECT_TRUE(checked(*dialog_, "1030"));
  EXPECT_FALSE(checked(*dialog_, "1029"));
  EXPECT_TRUE(checked(*dialog_, "1046"));  // the method is left alone
}

TEST_F(OptionsDialogTest, ClosedWithoutOkGivesNoPortsAndTheLastMethod) {
  open(4, 'A');
  click(*dialog_, "1045");
  // Closes as the window frame would, without OK. The clicked method survives as 'M', while the
  // ports come back empty although All Ports was checked.
  dialog_->close();
  const OptionsChoice choice = dialog_->choice();
  EXPECT_FALSE(choice.accepted);
  EXPECT_EQ(choice.method, 'M');
  EXPECT_EQ(choice.selected_count, 0);
  EXPECT_TRUE(choice.selected_list.empty());
}

TEST_F(OptionsDialogTest, EnterAndEscapeDoNotCloseIt) {
  open(4, 'A');
  click(*dialog_, "1028");
  // Sent to the focused control, as real typing would be. A key that control ignores passes on to
  // the dialog, where QDialog would by default press a button or reject.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  click(*dialog_, "1046");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
  QTest::keyClick(dialog_.get(), Qt::Key_Escape);
  EXPECT_TRUE(dialog_->isVisible());
  // Rejected is also a QDialog's initial result, so this shows that Enter did not accept; the
  // visibility check covers closing.
  EXPECT_EQ(dialog_->result(), QDialog::Rejected);
}

// One case: how many ports the job has, what is typed, and the list OK must produce.
struct PortRow {
  int port_total;
  const char* typed;  // nullptr: "All Ports"
  std::vector<int> expected;
};

void PrintTo(const PortRow& row, std::ostream* os) {
  *os << row.port_total << " ports, " << (row.typed ? '"' + std::string(row.typed) + '"' : "All");
}

// WithParamInterface adds the row to a fixture that already derives from Test; TestWithParam would
// bring in a second Test base.
class PortList : public OptionsDialogTest, public ::testing::WithParamInterface<PortRow> {};

TEST_P(PortList, OkTurnsTheChoiceIntoTheList) {
  const PortRow& row = GetParam();
  open(row.port_total, 'A');
  // A null text leaves the dialog on All Ports, whereas an empty string selects Select Ports and
  // types nothing, which gives an empty list.
  if (row.typed != nullptr) {
    click(*dialog_, "1030");
    type_into(*dialog_, "1028", row.typed);
  }
  click(*dialog_, "1");
  const OptionsChoice choice = dialog_->choice();
  EXPECT_TRUE(choice.accepted);
  // The count must agree with the list's length, also when entries were dropped: "2 7 0 x" with 4
  // ports gives count 1.
  EXPECT_EQ(choice.selected_count, static_cast<int>(row.expected.size()));
  EXPECT_EQ(list(), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PortList,
    ::testing::Values(PortRow{4, "2 4", {2, 4}},
                      PortRow{4, "   4    2  ", {4, 2}},  // typed order, runs of spaces
                      PortRow{4, "2 7 0 x", {2}},         // outside 1..4 or no number: dropped
                      PortRow{4, "2 2", {2, 2}},          // a repeat stays (Setup refuses it)
                      PortRow{4, "", {}},                 // nothing typed
                      PortRow{3, nullptr, {1, 2, 3}}));   // All Ports

// "Enforce passivity" starts checked and its state is in the choice.
TEST_F(OptionsDialogTest, EnforcePassivityIsCheckedByDefault) {
  open(2, 'G');
  EXPECT_TRUE(checked(*dialog_, "EnforcePassivity"));
  EXPECT_TRUE(dialog_->choice().enforce_passivity);
  // On its indicator: the text may end before the box's middle.
  auto* box = dialog_->findChild<QCheckBox*>("EnforcePassivity");
  ASSERT_NE(box, nullptr);
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier,
                    QPoint(box->height() / 2, box->height() / 2));
  // Read without pressing OK: choice() follows the box's current state.
  EXPECT_FALSE(dialog_->choice().enforce_passivity);
}

}  // namespace
}  // namespace tesk::views

namespace tesk::views {
namespace {

// The Global method's target error and largest order come back as typed;
// Cancel gives no ports.
TEST(OptionsDialogGlobal, TargetErrorLargestOrderAndCancel) {
  OptionsDialog dialog(4, 'G', nullptr);
  // Set before the dialog is shown; the two fields must then open with these values as text.
  dialog.set_global_settings(1e-3, 400);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(testing::text_of(dialog, "TargetError"), "0.001");
  EXPECT_EQ(testing::text_of(dialog, "MaxOrder"), "400");
  testing::type_into(dialog, "TargetError", "2.5e-4");
  testing::type_into(dialog, "MaxOrder", "120");
  testing::click(dialog, "1");
  OptionsChoice choice = dialog.choice();
  EXPECT_TRUE(choice.accepted);
  // Exact comparison holds because the typed text and the literal denote the same decimal number,
  // which must convert to the same double.
  EXPECT_EQ(choice.target_error, 2.5e-4);
  EXPECT_EQ(choice.max_order, 120);

  OptionsDialog cancelled(4, 'G', nullptr);
  cancelled.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&cancelled));
  // Text that is no number is typed before Cancel, so the checks below cover both the refused
  // dialog and the unreadable field.
  testing::type_into(cancelled, "MaxOrder", "none");
  testing::click(cancelled, "2");  // Cancel
  EXPECT_FALSE(cancelled.isVisible());
  choice = cancelled.choice();
  EXPECT_FALSE(choice.accepted);
  EXPECT_EQ(choice.selected_count, 0);
  EXPECT_EQ(choice.max_order, 0);  // not a number: the job keeps its own
}

// The port hint stays inside the "Select ports" group, wrapped when the font
// needs more room than the units give.
TEST(OptionsDialogLayout, ThePortHintStaysInsideItsGroup) {
  OptionsDialog dialog(4, 'G', nullptr);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  auto* hint = testing::control<QLabel>(dialog, "PortHint");
  ASSERT_NE(hint, nullptr);
  const QWidget* group = nullptr;
  // Looks for the frame around the hint's centre, not its whole rectangle, so a hint that sticks
  // out over an edge still finds its group and fails the containment check below.
  for (QWidget* child : dialog.findChildren<QWidget*>()) {
    if (dynamic_cast<GroupFrame*>(child) != nullptr &&
        child->geometry().contains(hint->geometry().center())) {
      group = child;
    }
  }
  ASSERT_NE(group, nullptr);
  EXPECT_TRUE(group->geometry().contains(hint->geometry())) << "hint outside its group";
  // The height the wrapped text needs at the current width must fit the label, or its last lines
  // would be cut off even with the label inside the group.
  EXPECT_LE(hint->heightForWidth(hint->width()), hint->height());
}

}  // namespace
}  // namespace tesk::views
