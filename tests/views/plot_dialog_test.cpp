/*
 * Opens real plot windows on small synthetic curves and judges them by their axes, by coloured
 * pixels in a grabbed picture and by the files they save. A test fills plot_, may then edit single
 * points, and only after that builds the dialog from it. shown() replaces dialog_, so what is read
 * from dialog_ belongs to the latest window, and inside() works only once one exists. File
 * choosers are scripted, so saving needs no user.
 */
#include "views/plot_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "support/test_support.h"

#include "views/pixels.h"
#include "views/window_driver.h"

namespace tesk::views {
namespace {

using testing::curve_pixels;
using testing::kDataBlue;
using testing::kDifferenceGreen;
using testing::kModelRed;
using testing::picture_of;
using testing::pixels_of;

// Also serves as a pixel threshold: a full curve counts as drawn when it covers more pixels than
// it has points.
constexpr int kPoints = 40;

class PlotDialogTest : public ::testing::Test {
 protected:
  // Data, model and difference curves of distinct levels over 1e8..2.5e9 Hz.
  void fill(char data_kind, char plot_kind, double data_level, double model_level,
            double difference_level) {
    plot_.n = kPoints;
    // Two different ports, so that swapped indices would show in the title.
    plot_.port_i = 2;
    plot_.port_j = 1;
    plot_.data_kind = data_kind;
    plot_.plot_kind = plot_kind;
    plot_.x = vector(1, kPoints);
    plot_.data_curve = vector(1, kPoints);
    plot_.model_curve = vector(1, kPoints);
    plot_.difference_curve = vector(1, kPoints);
    for (int k = 1; k <= kPoints; ++k) {
      // Multiplying before dividing makes the last point exact: 39 · 2.4e9 / 39 + 1e8 = 2.5e9,
      // which a test compares with EXPECT_EQ.
      plot_.x[k] = 1e8 + (k - 1) * 2.4e9 / (kPoints - 1);
      // Ripples of 0.1 keep levels 0.5 apart from touching: 1.0 and 1.5 give 0.9..1.1 and
      // 1.4..1.6, so neither curve hides the other.
      plot_.data_curve[k] = data_level + 0.1 * std::sin(k * 0.5);
      plot_.model_curve[k] = model_level + 0.1 * std::cos(k * 0.5);
      plot_.difference_curve[k] = difference_level;
    }
  }
  QImage shown() {
    dialog_ = std::make_unique<PlotDialog>(plot_, nullptr);
    dialog_->show();
    // ASSERT_TRUE cannot stand here, because it returns without a value and this function returns
    // a picture.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
    return picture_of(*dialog_);
  }

  // The plot area of the window's picture.
  QImage inside(const QImage& image) { return image.copy(dialog_->layout().frame); }

  PlotData plot_;
  std::unique_ptr<PlotDialog> dialog_;
};

TEST_F(PlotDialogTest, ALogPlotDrawsAndRangesTheDifferenceToo) {
  fill('B', 'L', -2.0, -3.0, -8.0);
  const QImage image = shown();
  EXPECT_EQ(dialog_->windowTitle(), "Plot for Tesk ver.3.0 (Blue: Original, Red: Macromodels)");
  EXPECT_EQ(dialog_->title(), "Plot: Logarithm of Real & Imaginary of Y(2,1)");
  // From the difference (−8) to the data's top (−1.9 and a little): all
  // values negative, and the axis ends near them, not at 0.
  EXPECT_LT(dialog_->axes().y.min, -8.0);
  // The values span about 6.1, so a margin of 5 % is about 0.3 and the axis runs from about -8.3
  // to -1.6.
  EXPECT_GT(dialog_->axes().y.min, -8.5);
  EXPECT_LT(dialog_->axes().y.max, -1.5);
  EXPECT_EQ(dialog_->axes().x.min, 1e8);  // the band, not 0 Hz
  EXPECT_EQ(dialog_->axes().x.max, 2.5e9);
  EXPECT_GT(curve_pixels(inside(image), kDataBlue), kPoints);
  EXPECT_GT(curve_pixels(inside(image), kModelRed), kPoints);
  EXPECT_GT(curve_pixels(inside(image), kDifferenceGreen), kPoints);
  EXPECT_FALSE(dialog_->layout().legend.isEmpty());
}

TEST_F(PlotDialogTest, OtherScalesLeaveTheDifferenceOut) {
  fill('R', 'M', 1.0, 1.5, 100.0);
  const QImage image = shown();
  EXPECT_EQ(dialog_->title(), "Plot: Magnitude of Real of Y(2,1)");
  // Data and model alone end near 1.64; a ranged difference would push the axis past 100.
  EXPECT_LT(dialog_->axes().y.max, 2.0);
  EXPECT_GT(curve_pixels(image, kDataBlue), kPoints);
  // Counted over the whole picture, so a green sample in the legend would fail too.
  EXPECT_EQ(curve_pixels(image, kDifferenceGreen), 0);
  // The value axis in siemens with engineering prefixes.
  ASSERT_FALSE(dialog_->layout().y_ticks.empty());
  for (const Tick& tick : dialog_->layout().y_ticks) {
    EXPECT_EQ(tick.label.back(), 'S') << tick.label;  // "900 mS", "1 S", "1.1 S"
  }
}

TEST_F(PlotDialogTest, CurvesWithInfinitiesAndNaNStillDraw) {
  fill('I', 'L', -2.0, -3.0, -4.0);
  // Spoils points 1, 4, ... 40, which leaves the model 13 pairs of neighbouring points: short
  // separate strokes, hence the lower threshold of kPoints / 2.
  for (int k = 1; k <= kPoints; k += 3) {
    plot_.model_curve[k] = -std::numeric_limits<double>::infinity();
    plot_.difference_curve[k] = std::nan("");
  }
  const QImage image = shown();
  EXPECT_LT(dialog_->axes().y.min, -4.0);
  EXPECT_GT(dialog_->axes().y.min, -4.5);
  EXPECT_GT(curve_pixels(inside(image), kModelRed), kPoints / 2);
  EXPECT_GT(curve_pixels(inside(image), kDataBlue), kPoints);
}

TEST_F(PlotDialogTest, AFlatCurveAndNoPointsGiveAnEmptyPlotWithoutGarbage) {
  fill('B', 'N', 0.0, 0.0, 0.0);
  // fill() adds a ripple even at level 0, so the curves are overwritten to be exactly flat; the
  // single value 0 then widens to -1..1.
  for (int k = 1; k <= kPoints; ++k) plot_.data_curve[k] = plot_.model_curve[k] = 0.0;
  const QImage flat = shown();
  EXPECT_EQ(dialog_->axes().y.min, -1.0);
  EXPECT_EQ(dialog_->axes().y.max, 1.0);
  EXPECT_GT(curve_pixels(inside(flat), kModelRed), kPoints);  // one line across the middle
  plot_ = PlotData{};
  const QImage empty = shown();
  EXPECT_EQ(curve_pixels(empty, kDataBlue) + curve_pixels(empty, kModelRed), 0);
}

TEST_F(PlotDialogTest, SavesThePictureAndTheCurvesWhereTheUserChooses) {
  const tesk::testing::TempDir dir;
  testing::ScriptedChoosers choosers;
  std::vector<std::string> answers = {(dir.path() / "shown.png").string(),
                                      (dir.path() / "shown.csv").string()};
  choosers.save_answer = [&](const FileRequest& request) {
    // Answers are used up in order, so the picture must be saved before the curves.
    const std::string answer = answers.front();
    answers.erase(answers.begin());
    EXPECT_EQ(request.proposed_path.substr(request.proposed_path.size() - 4),
              answer.substr(answer.size() - 4));
    return std::optional<std::string>(answer);
  };
  fill('B', 'L', -2.0, -3.0, -8.0);
  // Built here because shown() passes no PlotSaving. The path has no extension; the proposals
  // below show each button adding its own.
  dialog_ = std::make_unique<PlotDialog>(plot_, nullptr, PlotSaving{&choosers, "out/board_Y2_1"});
  dialog_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));

  testing::click(*dialog_, "SavePicture");
  ASSERT_EQ(choosers.save_requests.size(), 1u);
  EXPECT_EQ(choosers.save_requests[0].proposed_path, "out/board_Y2_1.png");
  QImage saved;
  ASSERT_TRUE(saved.load(QString::fromStdString((dir.path() / "shown.png").string()), "PNG"));
  EXPECT_EQ(saved.size(), dialog_->picture().size());
  EXPECT_GT(curve_pixels(saved.convertToFormat(QImage::Format_RGB32), kDifferenceGreen), kPoints);
  // The same label is read again after the second save, so the dialog has to update it in place.
  auto* status = dialog_->findChild<QLabel*>("SaveStatus");
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(status->toolTip().startsWith("Picture saved: ")) << status->toolTip().toStdString();

  testing::click(*dialog_, "SaveCurves");
  ASSERT_EQ(choosers.save_requests.size(), 2u);
  EXPECT_EQ(choosers.save_requests[1].proposed_path, "out/board_Y2_1.csv");
  const std::string csv = tesk::testing::read_text(dir.path() / "shown.csv");
  EXPECT_EQ(csv.substr(0, csv.find('\n')),
            "frequency (Hz),data log10 |Y(2,1)|^2,model log10 |Y(2,1)|^2,"
            "difference log10 |Y(2,1)|^2");
  // One header and 40 rows, each ended by a line break, the last included.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), kPoints + 1);
  EXPECT_TRUE(status->toolTip().startsWith("Curves saved: "));
  EXPECT_TRUE(dialog_->isVisible());  // saving leaves the window open
}

TEST_F(PlotDialogTest, SaysWhenAFileCannotBeWritten) {
  const tesk::testing::TempDir dir;
  fill('R', 'N', 1.0, 1.5, 0.5);
  shown();
  // The missing parent folder makes both writes fail, and the last check shows that saving does
  // not create it.
  const std::string path = (dir.path() / "no such folder" / "plot.png").string();
  EXPECT_FALSE(dialog_->save_picture(path));
  const QString said = dialog_->findChild<QLabel*>("SaveStatus")->toolTip();
  EXPECT_TRUE(said.startsWith(QString::fromStdString("Cannot write " + path + ": ")))
      << said.toStdString();
  EXPECT_FALSE(dialog_->save_curves((dir.path() / "no such folder" / "plot.csv").string()));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "no such folder"));
}

TEST_F(PlotDialogTest, NothingToSaveWithoutPoints) {
  plot_ = PlotData{};
  shown();
  // Without points the buttons stay in the window, disabled rather than removed.
  EXPECT_FALSE(dialog_->findChild<QPushButton*>("SavePicture")->isEnabled());
  EXPECT_FALSE(dialog_->findChild<QPushButton*>("SaveCurves")->isEnabled());
}

TEST_F(PlotDialogTest, CloseAndEscapeCloseIt) {
  fill('B', 'L', -2.0, -3.0, -4.0);
  shown();
  testing::click(*dialog_, "1");
  EXPECT_FALSE(dialog_->isVisible());
  shown();
  QTest::keyClick(dialog_.get(), Qt::Key_Escape);  // the standard keys hold here
  EXPECT_FALSE(dialog_->isVisible());
  // Enter presses Close, not one of the Save buttons, whichever has the focus.
  testing::ScriptedChoosers choosers;
  dialog_ = std::make_unique<PlotDialog>(plot_, nullptr, PlotSaving{&choosers, "x"});
  dialog_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
  // A focused push button with autoDefault set would take Return in a Qt dialog, so the focus is
  // put where a wrong press would show.
  dialog_->findChild<QPushButton*>("SavePicture")->setFocus();
  QTest::keyClick(dialog_.get(), Qt::Key_Return);
  EXPECT_FALSE(dialog_->isVisible());
  // Had Return pressed the Save button, the choosers would hold a request.
  EXPECT_TRUE(choosers.save_requests.empty());
}

}  // namespace
}  // namespace tesk::views
