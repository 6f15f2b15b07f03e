#include "views/plot_dialog.h"

#include <gtest/gtest.h>

#include <QTest>
#include <cmath>
#include <limits>
#include <memory>

#include "views/pixels.h"
#include "views/window_driver.h"

namespace tesk::views {
namespace {

using testing::kDataBlue;
using testing::kDifferenceGreen;
using testing::kModelRed;
using testing::picture_of;
using testing::pixels_of;

constexpr int kPoints = 40;

class PlotDialogTest : public ::testing::Test {
 protected:
  // Data, model and difference curves of distinct levels over 1e8..2.5e9 Hz.
  void fill(char data_kind, char plot_kind, double data_level, double model_level,
            double difference_level) {
    plot_.n = kPoints;
    plot_.port_i = 2;
    plot_.port_j = 1;
    plot_.data_kind = data_kind;
    plot_.plot_kind = plot_kind;
    plot_.x = vector(1, kPoints);
    plot_.data_curve = vector(1, kPoints);
    plot_.model_curve = vector(1, kPoints);
    plot_.difference_curve = vector(1, kPoints);
    for (int k = 1; k <= kPoints; ++k) {
      plot_.x[k] = 1e8 + (k - 1) * 2.4e9 / (kPoints - 1);
      plot_.data_curve[k] = data_level + 0.1 * std::sin(k * 0.5);
      plot_.model_curve[k] = model_level + 0.1 * std::cos(k * 0.5);
      plot_.difference_curve[k] = difference_level;
    }
  }
  QImage shown() {
    dialog_ = std::make_unique<PlotDialog>(plot_, nullptr);
    dialog_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
    return picture_of(*dialog_);
  }

  PlotData plot_;
  std::unique_ptr<PlotDialog> dialog_;
};

TEST_F(PlotDialogTest, ALogPlotDrawsAndRangesTheDifferenceToo) {
  fill('B', 'L', -2.0, -3.0, -8.0);
  const QImage image = shown();
  EXPECT_EQ(dialog_->windowTitle(), "Plot for Tesk ver.3.0 (Blue: Original, Red: Macromodels)");
  EXPECT_EQ(dialog_->title(), "Plot: Logarithm of Real & Imaginary of Y(2,1)");
  EXPECT_EQ(dialog_->range().ymin, -8.0);
  EXPECT_EQ(dialog_->range().ymax, 0.0);  // all values negative
  EXPECT_EQ(dialog_->range().xmin, 1e8);
  EXPECT_GT(pixels_of(image, kDataBlue), kPoints);
  EXPECT_GT(pixels_of(image, kModelRed), kPoints);
  EXPECT_GT(pixels_of(image, kDifferenceGreen), kPoints);
}

TEST_F(PlotDialogTest, OtherScalesLeaveTheDifferenceOut) {
  fill('R', 'M', 1.0, 1.5, 100.0);
  const QImage image = shown();
  EXPECT_EQ(dialog_->title(), "Plot: Magnitude of Real of Y(2,1)");
  EXPECT_LT(dialog_->range().ymax, 2.0);
  EXPECT_GT(pixels_of(image, kDataBlue), kPoints);
  EXPECT_EQ(pixels_of(image, kDifferenceGreen), 0);
}

TEST_F(PlotDialogTest, CurvesWithInfinitiesAndNaNStillDraw) {
  fill('I', 'L', -2.0, -3.0, -4.0);
  for (int k = 1; k <= kPoints; k += 3) {
    plot_.model_curve[k] = -std::numeric_limits<double>::infinity();
    plot_.difference_curve[k] = std::nan("");
  }
  const QImage image = shown();
  EXPECT_EQ(dialog_->range().ymin, -4.0);
  EXPECT_GT(pixels_of(image, kModelRed), kPoints / 2);
  EXPECT_GT(pixels_of(image, kDataBlue), kPoints);
}

TEST_F(PlotDialogTest, AFlatCurveAndNoPointsGiveAnEmptyPlotWithoutGarbage) {
  fill('B', 'N', 0.0, 0.0, 0.0);
  for (int k = 1; k <= kPoints; ++k) plot_.data_curve[k] = plot_.model_curve[k] = 0.0;
  const QImage flat = shown();
  EXPECT_EQ(dialog_->range().ymin, -1.0);
  EXPECT_EQ(dialog_->range().ymax, 1.0);
  EXPECT_GT(pixels_of(flat, kModelRed), kPoints);  // one line across the middle
  plot_ = PlotData{};
  const QImage empty = shown();
  EXPECT_EQ(pixels_of(empty, kDataBlue) + pixels_of(empty, kModelRed), 0);
}

TEST_F(PlotDialogTest, CloseAndEscapeCloseIt) {
  fill('B', 'L', -2.0, -3.0, -4.0);
  shown();
  testing::click(*dialog_, "1");
  EXPECT_FALSE(dialog_->isVisible());
  shown();
  QTest::keyClick(dialog_.get(), Qt::Key_Escape);  // the standard keys hold here
  EXPECT_FALSE(dialog_->isVisible());
}

}  // namespace
}  // namespace tesk::views
