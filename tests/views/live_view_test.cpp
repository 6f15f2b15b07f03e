#include "views/live_view.h"

#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "views/pixels.h"

namespace tesk::views {
namespace {

using testing::curve_pixels;
using testing::kDataBlue;
using testing::kModelRed;
using testing::picture_of;
using testing::pixels_of;

constexpr int kPoints = 50;

class LiveViewTest : public ::testing::Test {
 protected:
  LiveViewTest() { view_ = std::make_unique<LiveView>(data_, nullptr); }

  // A data curve over 1e8..2.5e9 Hz, a model curve as given.
  void fill(double (*model)(double data_value)) {
    data_.prepare(kPoints);
    for (int k = 1; k <= kPoints; ++k) {
      data_.x[k] = 1e8 + (k - 1) * 2.4e9 / (kPoints - 1);
      data_.data_curve[k] = -6.0 + std::sin(k * 0.3);
      data_.model_curve[k] = model(data_.data_curve[k]);
    }
    view_->prepare();
  }
  QImage shown() {
    view_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    return picture_of(*view_);
  }

  // The plot area of the window's picture.
  QImage inside(const QImage& image) { return image.copy(view_->layout().frame); }

  LiveViewData data_;
  std::unique_ptr<LiveView> view_;
};

TEST_F(LiveViewTest, WithoutPointsDrawsOnlyTheEmptyArea) {
  const QImage image = shown();
  EXPECT_EQ(curve_pixels(image, kDataBlue), 0);
  EXPECT_EQ(curve_pixels(image, kModelRed), 0);
  EXPECT_GT(pixels_of(image, Qt::white), image.width() * image.height() / 2);
}

// As Setup leaves it until the first refresh: every point at 0 Hz with zero
// curves, so there is no abscissa to map.
TEST_F(LiveViewTest, ZeroCurvesDrawNoCurve) {
  data_.prepare(kPoints);
  view_->prepare();
  EXPECT_FALSE(view_->axes().drawable);
  const QImage image = shown();
  EXPECT_EQ(curve_pixels(image, kDataBlue), 0);
  EXPECT_EQ(curve_pixels(image, kModelRed), 0);
}

// The empty model at the first refresh: log10 of zero everywhere.
TEST_F(LiveViewTest, AModelCurveOfInfinitiesIsLeftOut) {
  fill([](double) { return -std::numeric_limits<double>::infinity(); });
  // The range is the data's alone, with its margin.
  double lowest = 0.0;
  double highest = -100.0;
  for (int k = 1; k <= kPoints; ++k) {
    lowest = std::min(lowest, data_.data_curve[k]);
    highest = std::max(highest, data_.data_curve[k]);
  }
  EXPECT_DOUBLE_EQ(view_->axes().y.min, lowest - 0.05 * (highest - lowest));
  EXPECT_DOUBLE_EQ(view_->axes().y.max, highest + 0.05 * (highest - lowest));
  const QImage image = shown();
  EXPECT_GT(curve_pixels(inside(image), kDataBlue), kPoints);
  EXPECT_EQ(curve_pixels(inside(image), kModelRed), 0);
}

TEST_F(LiveViewTest, AModelThatMatchesDrawsRedOverBlue) {
  fill([](double data_value) { return data_value; });
  const QImage image = shown();
  EXPECT_GT(curve_pixels(inside(image), kModelRed), kPoints);
  EXPECT_EQ(curve_pixels(inside(image), kDataBlue), 0);
}

TEST_F(LiveViewTest, RangesOverBothCurvesAndAFixedTitle) {
  fill([](double data_value) { return data_value + 10.0; });
  EXPECT_EQ(view_->axes().x.min, 1e8);  // the band, not from 0 Hz
  EXPECT_DOUBLE_EQ(view_->axes().x.max, 2.5e9);
  EXPECT_GT(view_->axes().y.max, 3.0);
  EXPECT_LT(view_->axes().y.min, -6.0);
  EXPECT_EQ(view_->title(), "Plot: Logarithm of Real & Imaginary of Y-parmeters");
  const QImage image = shown();
  EXPECT_GT(curve_pixels(inside(image), kDataBlue), kPoints);
  EXPECT_GT(curve_pixels(inside(image), kModelRed), kPoints);
  // Frequency ticks in engineering units, a legend above the plot area.
  ASSERT_FALSE(view_->layout().x_ticks.empty());
  EXPECT_NE(view_->layout().x_ticks.back().label.find("GHz"), std::string::npos);
  EXPECT_GT(pixels_of(image.copy(view_->layout().legend), kModelRed), 5);
}

TEST_F(LiveViewTest, DocksBelowAWindowKeepingItsSize) {
  QWidget window;
  window.setGeometry(100, 80, 300, 120);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QSize size = view_->size();
  view_->dock_below(window);
  const QRect frame = window.frameGeometry();
  EXPECT_EQ(view_->pos(), QPoint(frame.left(), frame.bottom() + 1));
  EXPECT_EQ(view_->size(), size);
}

TEST_F(LiveViewTest, HasNoCaptionAndIgnoresEnterAndEscape) {
  EXPECT_TRUE(view_->windowFlags() & Qt::FramelessWindowHint);
  shown();
  QTest::keyClick(view_.get(), Qt::Key_Escape);
  QTest::keyClick(view_.get(), Qt::Key_Return);
  EXPECT_TRUE(view_->isVisible());
}

}  // namespace
}  // namespace tesk::views
