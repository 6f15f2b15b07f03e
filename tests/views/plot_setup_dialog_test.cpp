/*
 * Drives a live plot setup dialog by control id and checks the choice it hands back. A test opens
 * the dialog for a port count, clicks or types as a user would, ends it with button 1 (OK) or 2
 * (Cancel), and reads result() and choice(). The dialog stays owned by the fixture after it
 * closes, which is why the choice can still be read then.
 */
#include "views/plot_setup_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QTest>
#include <memory>

#include "views/window_driver.h"

namespace tesk::views {
namespace {

using testing::checked;
using testing::click;
using testing::control;

class PlotSetupDialogTest : public ::testing::Test {
 protected:
  // A second call destroys the previous dialog, so control pointers taken from it must not be used
  // afterwards. The ASSERT leaves only this helper when it fails; the calling test runs on.
  void open(int port_count) {
    dialog_ = std::make_unique<PlotSetupDialog>(port_count, nullptr);
    dialog_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
  }
  QStringList items(const char* id) const {
    QStringList list;
    if (auto* box = control<QComboBox>(*dialog_, id)) {
      for (int k = 0; k < box->count(); ++k) list << box->itemText(k);
    }
    return list;
  }
  // Clearing first makes the typed text the whole content; an empty text leaves the field blank.
  void type_port(const char* id, const QString& text) {
    if (auto* box = control<QComboBox>(*dialog_, id)) {
      box->lineEdit()->clear();
      QTest::keyClicks(box->lineEdit(), text);
    }
  }

  std::unique_ptr<PlotSetupDialog> dialog_;
};

// Text order compares character by character, so with 12 ports "10" to "12" come before "2". With
// 4 ports it agrees with numeric order.
TEST_F(PlotSetupDialogTest, ListsThePortsSortedAsTextAndShowsOne) {
  open(12);
  const QStringList sorted = {"1", "10", "11", "12", "2", "3", "4", "5", "6", "7", "8", "9"};
  for (const char* id : {"1001", "1002"}) {
    EXPECT_EQ(items(id), sorted) << id;
    EXPECT_EQ(control<QComboBox>(*dialog_, id)->currentText(), "1") << id;
  }
  open(4);
  EXPECT_EQ(items("1001"), (QStringList{"1", "2", "3", "4"}));
}

TEST_F(PlotSetupDialogTest, OpensWithBothAndLogarithm) {
  open(4);
  EXPECT_EQ(dialog_->windowTitle(), "Plot Setup for Tesk ver.3.0");
  EXPECT_TRUE(checked(*dialog_, "1012"));
  EXPECT_TRUE(checked(*dialog_, "1022"));
  EXPECT_FALSE(checked(*dialog_, "1010") || checked(*dialog_, "1011"));
  EXPECT_FALSE(checked(*dialog_, "1020") || checked(*dialog_, "1021"));
}

TEST_F(PlotSetupDialogTest, TheTwoKindsAreIndependentChoices) {
  open(4);
  click(*dialog_, "1021");  // Magnitude
  click(*dialog_, "1010");  // Real
  EXPECT_TRUE(checked(*dialog_, "1021"));
  EXPECT_TRUE(checked(*dialog_, "1010"));
  EXPECT_FALSE(checked(*dialog_, "1012"));
  click(*dialog_, "1");
  EXPECT_EQ(dialog_->choice().data_kind, 'R');
  EXPECT_EQ(dialog_->choice().plot_kind, 'M');
}

TEST_F(PlotSetupDialogTest, OkReadsThePortsTyped) {
  open(4);
  type_port("1001", "3");
  type_port("1002", "");  // no number: port N
  click(*dialog_, "1");
  EXPECT_EQ(dialog_->result(), QDialog::Accepted);
  EXPECT_EQ(dialog_->choice().port_i, 3);
  EXPECT_EQ(dialog_->choice().port_j, 4);
  // The second round needs a new dialog because OK has already ended the first one.
  open(4);
  type_port("1001", "9");  // out of range: taken as typed (Plot refuses it)
  type_port("1002", "x");
  click(*dialog_, "1");
  EXPECT_EQ(dialog_->choice().port_i, 9);
  EXPECT_EQ(dialog_->choice().port_j, 4);
}

// Cancel treats the two parts differently: the typed port 3 is dropped and both ports read 1,
// while the click on 1011 survives as 'I'. The plot kind was not touched and stays at the opening
// 'L'.
TEST_F(PlotSetupDialogTest, CancelKeepsPortsOneAndTheKindsSelected) {
  open(4);
  type_port("1001", "3");
  click(*dialog_, "1011");
  click(*dialog_, "2");
  EXPECT_EQ(dialog_->result(), QDialog::Rejected);
  EXPECT_EQ(dialog_->choice().port_i, 1);
  EXPECT_EQ(dialog_->choice().port_j, 1);
  EXPECT_EQ(dialog_->choice().data_kind, 'I');
  EXPECT_EQ(dialog_->choice().plot_kind, 'L');
}

// The keys go to a port field and then to the focused OK button, since either could trigger a
// dialog's usual Enter handling.
TEST_F(PlotSetupDialogTest, EnterAndEscapeDoNotCloseIt) {
  open(4);
  auto* box = control<QComboBox>(*dialog_, "1001");
  box->lineEdit()->setFocus();
  QTest::keyClick(box->lineEdit(), Qt::Key_Return);
  QTest::keyClick(box->lineEdit(), Qt::Key_Escape);
  auto* ok = control<QWidget>(*dialog_, "1");
  ok->setFocus();
  QTest::keyClick(ok, Qt::Key_Return);  // the default button is not pressed either
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_EQ(box->count(), 4);  // Enter added nothing to the list
}

}  // namespace
}  // namespace tesk::views
