/*
 * Checks how a frequency and a value become a pixel, how curves are drawn through such pixels, and
 * how titles are worded. Axes are built by hand, so the expected pixels follow from plain
 * arithmetic without margins. Curves are painted into a white QImage and judged by the colour of
 * its pixels, so no window is needed.
 */
#include "views/plot_geometry.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <cmath>
#include <limits>
#include <vector>

#include "views/pixels.h"

namespace tesk::views {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

RealVector values(const std::vector<double>& v) {
  RealVector out = vector(1, static_cast<int>(v.size()));
  for (int k = 1; k <= out.size(); ++k) out[k] = v[k - 1];
  return out;
}

PlotAxes linear_axes(double xmin, double xmax, double ymin, double ymax) {
  PlotAxes axes;
  // map_point gives no place at all on axes that are not drawable.
  axes.drawable = true;
  axes.x = {xmin, xmax, AxisScale::kLinear};
  axes.y = {ymin, ymax, AxisScale::kLinear};
  return axes;
}

TEST(MapPoint, ScalesFromTheBandsLowestFrequencyAndTruncates) {
  // The last two numbers lie just past the right column and the bottom row: 111 − 10 = 101
  // columns, and the lowest value falls on row 220.
  const PlotFrame frame{10, 20, 111, 221};  // W − 1 = 100, H − 1 = 200
  const PlotAxes axes = linear_axes(75e9, 110e9, 0.0, 10.0);
  EXPECT_EQ(map_point(frame, axes, 75e9, 0.0),
            QPoint(10, 220));  // the lowest frequency at the left
  EXPECT_EQ(map_point(frame, axes, 110e9, 10.0), QPoint(110, 20));
  EXPECT_EQ(map_point(frame, axes, 92.5e9, 5.0), QPoint(60, 120));
  EXPECT_EQ(map_point(frame, axes, 86.655e9, 0.0), QPoint(43, 220));  // 33.3 → 33
  // Rounding down would give -1 and row 221, just below the frame.
  EXPECT_EQ(map_point(frame, axes, 92.5e9, -0.03), QPoint(60, 220));  // -0.6 → 0, toward zero
}

TEST(MapPoint, PlacesDecadesEvenlyOnALogAxis) {
  // 300 steps over three decades give 100 for each; a linear axis would put 1e7 at column 2.
  const PlotFrame frame{0, 0, 301, 101};
  PlotAxes axes = linear_axes(1e6, 1e9, 0.0, 1.0);
  axes.x.scale = AxisScale::kLog;
  EXPECT_EQ(map_point(frame, axes, 1e7, 0.0), QPoint(100, 100));
  EXPECT_EQ(map_point(frame, axes, 1e8, 0.0), QPoint(200, 100));
  EXPECT_FALSE(map_point(frame, axes, 0.0, 0.0));  // 0 Hz has no place
}

TEST(MapPoint, GivesNoPlaceWhereTheArithmeticFails) {
  const PlotFrame frame{0, 0, 100, 100};
  const PlotAxes axes = linear_axes(0.0, 1.0, 0.0, 1.0);
  EXPECT_FALSE(map_point(frame, axes, kNaN, 0.5));
  EXPECT_FALSE(map_point(frame, axes, 0.5, -kInf));
  PlotAxes nothing = axes;
  nothing.drawable = false;  // the live view's curves before the first refresh
  EXPECT_FALSE(map_point(frame, nothing, 0.5, 0.5));
  // Far outside, but defined: clamped.
  const std::optional<QPoint> far = map_point(frame, axes, 1e300, 1e300);
  // Converting so large a double to int is undefined in C++, so the limit must come first. It
  // applies to the offset, not to the final coordinate: y is 99 − 1000000 = -999901.
  ASSERT_TRUE(far);
  EXPECT_EQ(far->x(), 1000000);
  EXPECT_EQ(far->y(), 99 - 1000000);
}

// Blue pixels on the diagonal between (40, 60) and (60, 40) of a 101 × 101
// picture, where a curve from (0, 0) to (2, 2) passes.
int blue_in_middle(const RealVector& x, const RealVector& y, double wrap_period = 0.0) {
  const PlotFrame frame{0, 0, 101, 101};
  const PlotAxes axes = linear_axes(0.0, 2.0, 0.0, 2.0);
  QImage image(101, 101, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  // A wrap period of 0 means no wrap check; otherwise every rising step would exceed half of it.
  draw_curve(painter, frame, axes, x.size(), x, y, {testing::kDataBlue, wrap_period});
  painter.end();
  int blue = 0;
  for (int k = 40; k <= 60; ++k) blue += image.pixel(k, 100 - k) == testing::kDataBlue.rgb();
  return blue;
}

TEST(DrawCurve, BreaksWherePointsHaveNoPlace) {
  const RealVector x = values({0.0, 1.0, 2.0});
  EXPECT_GT(blue_in_middle(x, values({0.0, 1.0, 2.0})), 15);
  // The outer points remain but lie in the corners, so blue in the middle would mean that the gap
  // was bridged.
  EXPECT_EQ(blue_in_middle(x, values({0.0, kNaN, 2.0})), 0);
}

TEST(DrawCurve, BreaksAtTheWrapOfAnAngle) {
  const RealVector x = values({0.0, 2.0});
  EXPECT_GT(blue_in_middle(x, values({0.0, 2.0}), 360.0), 15);  // a step of 2° is drawn
  EXPECT_EQ(blue_in_middle(x, values({0.0, 2.0}), 3.0), 0);     // more than half a period: not
}

TEST(DrawCurve, ShowsAPointAloneAsASquare) {
  const PlotFrame frame{0, 0, 101, 101};
  const PlotAxes axes = linear_axes(0.0, 2.0, 0.0, 2.0);
  QImage image(101, 101, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  const RealVector x = values({0.0, 1.0, 2.0});
  draw_curve(painter, frame, axes, 3, x, values({kNaN, 1.0, kNaN}), {testing::kModelRed});
  painter.end();
  // A solid square of 3 × 3 pixels around (50, 50); pixels_of matches the colour exactly, so
  // smoothed edges would lower the count.
  EXPECT_EQ(testing::pixels_of(image, testing::kModelRed), 9);
  EXPECT_EQ(image.pixel(50, 50), testing::kModelRed.rgb());
}

TEST(Titles, NameTheScaleThePartAndTheEntry) {
  // The scale comes first and the part second, the reverse of the order in PlotDialogTest::fill;
  // 'N' adds no scale word.
  EXPECT_EQ(plot_title('L', 'B', 1, 2), "Plot: Logarithm of Real & Imaginary of Y(1,2)");
  EXPECT_EQ(plot_title('M', 'R', 2, 1), "Plot: Magnitude of Real of Y(2,1)");
  EXPECT_EQ(plot_title('N', 'I', 3, 4), "Plot: Imagiary of Y(3,4)");
  EXPECT_EQ(live_view_title('L', 'B'), "Plot: Logarithm of Real & Imaginary of Y-parmeters");
}

}  // namespace
}  // namespace tesk::views
