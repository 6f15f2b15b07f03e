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

TEST(PlotRange, XFromTheFirstPointAndZeroYUpToZeroAtLeast) {
  const RealVector x = values({1e8, 5e8, 2.5e9});
  const RealVector data = values({-3.0, -1.0, -2.0});
  const RealVector model = values({-4.0, -0.5, -2.0});
  const PlotRange r = plot_range(3, x, {&data, &model});
  EXPECT_EQ(r.xmin, 1e8);
  EXPECT_EQ(r.xmax, 2.5e9);
  EXPECT_EQ(r.ymin, -4.0);
  EXPECT_EQ(r.ymax, 0.0);  // every value negative: 0 stays the top
}

TEST(PlotRange, PassesOverValuesThatAreNotFinite) {
  const RealVector x = values({1.0, 2.0, 3.0});
  const RealVector data = values({-kInf, 2.0, kNaN});
  const RealVector model = values({kInf, -1.0, 5.0});
  const PlotRange r = plot_range(3, x, {&data, &model});
  EXPECT_EQ(r.ymin, -1.0);
  EXPECT_EQ(r.ymax, 5.0);
}

struct EmptyRangeRow {
  std::vector<double> curve;
  double ymin, ymax;
};

void PrintTo(const EmptyRangeRow& row, std::ostream* os) {
  *os << row.curve.front() << " " << row.curve.back();
}

class EmptyRange : public ::testing::TestWithParam<EmptyRangeRow> {};

TEST_P(EmptyRange, IsWidenedAboutTheValue) {
  const RealVector x = values({1.0, 2.0});
  const RealVector curve = values(GetParam().curve);
  const PlotRange r = plot_range(2, x, {&curve});
  EXPECT_EQ(r.ymin, GetParam().ymin);
  EXPECT_EQ(r.ymax, GetParam().ymax);
}

INSTANTIATE_TEST_SUITE_P(Rows, EmptyRange,
                         ::testing::Values(EmptyRangeRow{{5.0, 5.0}, 2.5, 7.5},
                                           EmptyRangeRow{{0.0, 0.0}, -1.0, 1.0},
                                           EmptyRangeRow{{-kInf, kNaN}, -1.0, 1.0}));

TEST(MapPoint, ScalesFromZeroHzAndTruncates) {
  const PlotFrame frame{10, 20, 110, 220};  // W = 100, H = 200
  PlotRange r;
  r.xmax = 1000.0;
  r.ymin = 0.0;
  r.ymax = 10.0;
  EXPECT_EQ(map_point(frame, r, 500.0, 5.0), QPoint(60, 120));
  EXPECT_EQ(map_point(frame, r, 333.0, 0.0), QPoint(43, 220));  // 33.3 → 33
  EXPECT_EQ(map_point(frame, r, 0.0, 10.0), QPoint(10, 20));
  EXPECT_EQ(map_point(frame, r, 500.0, -0.03), QPoint(60, 220));  // -0.6 → 0, toward zero
}

TEST(MapPoint, GivesNoPlaceWhereTheArithmeticFails) {
  const PlotFrame frame{0, 0, 100, 100};
  PlotRange r;
  r.xmax = 1.0;
  r.ymax = 1.0;
  EXPECT_FALSE(map_point(frame, r, kNaN, 0.5));
  EXPECT_FALSE(map_point(frame, r, 0.5, -kInf));
  PlotRange no_x = r;
  no_x.xmax = 0.0;  // curves still zero
  EXPECT_FALSE(map_point(frame, no_x, 0.0, 0.5));
  PlotRange flat = r;
  flat.ymax = flat.ymin;
  EXPECT_FALSE(map_point(frame, flat, 0.5, 0.0));
  // Far outside, but defined: clamped.
  const std::optional<QPoint> far = map_point(frame, r, 1e300, 1e300);
  ASSERT_TRUE(far);
  EXPECT_EQ(far->x(), 1000000);
  EXPECT_EQ(far->y(), 100 - 1000000);
}

TEST(DrawCurve, BreaksWherePointsHaveNoPlace) {
  const PlotFrame frame{0, 0, 100, 100};
  PlotRange r;
  r.xmax = 2.0;
  r.ymax = 2.0;
  const RealVector x = values({0.0, 1.0, 2.0});
  auto blue_in_middle = [&](const RealVector& y) {
    QImage image(101, 101, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    draw_curve(painter, frame, r, 3, x, y, testing::kDataBlue);
    painter.end();
    // Between (25, 75) and (75, 25) the line passes through the middle.
    int blue = 0;
    for (int k = 40; k <= 60; ++k) blue += image.pixel(k, 100 - k) == testing::kDataBlue.rgb();
    return blue;
  };
  EXPECT_GT(blue_in_middle(values({0.0, 1.0, 2.0})), 15);
  EXPECT_EQ(blue_in_middle(values({0.0, kNaN, 2.0})), 0);
}

struct LabelRow {
  double hz;
  const char* label;
};

void PrintTo(const LabelRow& row, std::ostream* os) {
  *os << row.hz << " Hz";
}

class FrequencyLabel : public ::testing::TestWithParam<LabelRow> {};

TEST_P(FrequencyLabel, UnitAboveEachThousandAndTruncatedNumber) {
  EXPECT_EQ(frequency_label(GetParam().hz), GetParam().label) << GetParam().hz;
}

INSTANTIATE_TEST_SUITE_P(Rows, FrequencyLabel,
                         ::testing::Values(LabelRow{1e8, "100MHz"}, LabelRow{2.5e9, "2GHz"},
                                           LabelRow{2.7e9, "2GHz"},
                                           LabelRow{1e9, "1000MHz"},  // not above 1e9
                                           LabelRow{1500.0, "1KHz"}, LabelRow{999.9, "999Hz"},
                                           LabelRow{0.0, "0Hz"}, LabelRow{4.5e12, "4500GHz"}));

TEST(Titles, NameTheScaleThePartAndTheEntry) {
  EXPECT_EQ(plot_title('L', 'B', 1, 2), "Plot: Logarithm of Real & Imaginary of Y(1,2)");
  EXPECT_EQ(plot_title('M', 'R', 2, 1), "Plot: Magnitude of Real of Y(2,1)");
  EXPECT_EQ(plot_title('N', 'I', 3, 4), "Plot: Imagiary of Y(3,4)");
  EXPECT_EQ(live_view_title('L', 'B'), "Plot: Logarithm of Real & Imaginary of Y-parmeters");
}

}  // namespace
}  // namespace tesk::views
