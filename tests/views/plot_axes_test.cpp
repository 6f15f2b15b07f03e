#include "views/plot_axes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace tesk::views {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

RealVector values(const std::vector<double>& v) {
  RealVector out = vector(1, static_cast<int>(v.size()));
  for (int k = 1; k <= out.size(); ++k) out[k] = v[k - 1];
  return out;
}

std::vector<std::string> labels_of(const std::vector<Tick>& ticks) {
  std::vector<std::string> labels;
  for (const Tick& tick : ticks) {
    if (tick.major) labels.push_back(tick.label);
  }
  return labels;
}

std::vector<double> minor_values(const std::vector<Tick>& ticks) {
  std::vector<double> minor;
  for (const Tick& tick : ticks) {
    if (!tick.major) minor.push_back(tick.value);
  }
  return minor;
}

// --- The frequency axis: the data band, logarithmic beyond two decades ---

struct BandRow {
  double lowest, lowest_positive, highest;
  AxisScale scale;
  double min, max;
};

void PrintTo(const BandRow& row, std::ostream* os) {
  *os << row.lowest << ".." << row.highest << " Hz";
}

class FrequencyAxis : public ::testing::TestWithParam<BandRow> {};

TEST_P(FrequencyAxis, SpansTheBand) {
  const BandRow& row = GetParam();
  const Axis axis = frequency_axis(row.lowest, row.lowest_positive, row.highest);
  EXPECT_EQ(axis.scale, row.scale);
  EXPECT_DOUBLE_EQ(axis.min, row.min);
  EXPECT_DOUBLE_EQ(axis.max, row.max);
}

INSTANTIATE_TEST_SUITE_P(Rows, FrequencyAxis,
                         ::testing::Values(
                             // A W-band file: the axis starts at 75 GHz, not at 0 Hz.
                             BandRow{75e9, 75e9, 110e9, AxisScale::kLinear, 75e9, 110e9},
                             // Exactly two decades stay linear; a hair more is logarithmic.
                             BandRow{1e6, 1e6, 1e8, AxisScale::kLinear, 1e6, 1e8},
                             BandRow{1e6, 1e6, 1.001e8, AxisScale::kLog, 1e6, 1.001e8},
                             BandRow{1.0, 1.0, 3.2e9, AxisScale::kLog, 1.0, 3.2e9},
                             // A point at 0 Hz: the decades are counted from the lowest positive
                             // frequency; a linear axis keeps 0 Hz.
                             BandRow{0.0, 1e6, 3e9, AxisScale::kLog, 1e6, 3e9},
                             BandRow{0.0, 1e8, 3e9, AxisScale::kLinear, 0.0, 3e9},
                             // One frequency: ± 10 %; 0 Hz alone: ± 1 Hz.
                             BandRow{1e9, 1e9, 1e9, AxisScale::kLinear, 0.9e9, 1.1e9},
                             BandRow{0.0, 0.0, 0.0, AxisScale::kLinear, -1.0, 1.0}));

// --- The value axis: the values with 5 % of their span on each side ---

TEST(ValueAxis, AddsAMarginOfFivePercentOfTheSpan) {
  const Axis linear = value_axis(-6.0, -4.0, AxisScale::kLinear);
  EXPECT_DOUBLE_EQ(linear.min, -6.1);
  EXPECT_DOUBLE_EQ(linear.max, -3.9);  // no longer up to 0 when every value is negative
  const Axis log = value_axis(1e-3, 1e-1, AxisScale::kLog);  // two decades: 0.1 decade each side
  EXPECT_DOUBLE_EQ(log.min, 1e-3 / std::pow(10.0, 0.1));
  EXPECT_DOUBLE_EQ(log.max, 1e-1 * std::pow(10.0, 0.1));
}

TEST(ValueAxis, WidensASingleValue) {
  EXPECT_DOUBLE_EQ(value_axis(5.0, 5.0, AxisScale::kLinear).min, 2.5);
  EXPECT_DOUBLE_EQ(value_axis(5.0, 5.0, AxisScale::kLinear).max, 7.5);
  EXPECT_DOUBLE_EQ(value_axis(0.0, 0.0, AxisScale::kLinear).min, -1.0);
  EXPECT_DOUBLE_EQ(value_axis(0.0, 0.0, AxisScale::kLinear).max, 1.0);
  EXPECT_DOUBLE_EQ(value_axis(0.1, 0.1, AxisScale::kLog).min, 0.05);
  EXPECT_DOUBLE_EQ(value_axis(0.1, 0.1, AxisScale::kLog).max, 0.2);
}

TEST(AxisFraction, LinearAndLogarithmic) {
  const Axis linear{75e9, 110e9, AxisScale::kLinear};
  EXPECT_DOUBLE_EQ(axis_fraction(linear, 75e9), 0.0);
  EXPECT_DOUBLE_EQ(axis_fraction(linear, 92.5e9), 0.5);
  EXPECT_DOUBLE_EQ(axis_fraction(linear, 110e9), 1.0);
  const Axis log{1e6, 1e9, AxisScale::kLog};
  EXPECT_DOUBLE_EQ(axis_fraction(log, 1e7), 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(axis_fraction(log, 1e9), 1.0);
  EXPECT_TRUE(std::isnan(axis_fraction(log, 0.0)));
  EXPECT_TRUE(std::isnan(axis_fraction(log, -1.0)));
  EXPECT_TRUE(std::isnan(axis_fraction(linear, kNaN)));
  EXPECT_TRUE(std::isnan(axis_fraction(linear, -kInf)));
}

// --- Tick labels ---

struct LabelRow {
  double value, step;
  TickUnit unit;
  const char* label;
};

void PrintTo(const LabelRow& row, std::ostream* os) {
  *os << row.value << " step " << row.step;
}

class TickLabel : public ::testing::TestWithParam<LabelRow> {};

TEST_P(TickLabel, EngineeringUnitsOrPlainNumbers) {
  EXPECT_EQ(tick_label(GetParam().value, GetParam().step, GetParam().unit), GetParam().label);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TickLabel,
    ::testing::Values(
        LabelRow{75e9, 5e9, TickUnit::kHertz, "75 GHz"},
        LabelRow{1.5e9, 5e8, TickUnit::kHertz, "1.5 GHz"},
        LabelRow{5e8, 5e8, TickUnit::kHertz, "500 MHz"},  // the prefix of the value itself
        LabelRow{1e9, 5e8, TickUnit::kHertz, "1 GHz"},
        LabelRow{999999999.9999999, 5e8, TickUnit::kHertz, "1 GHz"},  // rounding of k · step
        LabelRow{2.5e3, 500.0, TickUnit::kHertz, "2.5 kHz"},
        LabelRow{20.0, 10.0, TickUnit::kHertz, "20 Hz"},
        LabelRow{0.0, 1e9, TickUnit::kHertz, "0 Hz"},
        LabelRow{0.02, 0.01, TickUnit::kSiemens, "20 mS"},
        LabelRow{-0.015, 0.005, TickUnit::kSiemens, "-15 mS"},
        LabelRow{1e-4, 1e-4, TickUnit::kSiemens, "100 µS"},
        LabelRow{1e-18, 1e-18, TickUnit::kSiemens, "0.001 fS"},  // no prefix below femto
        LabelRow{3.0, 1.0, TickUnit::kPlain, "3"}, LabelRow{-2.5, 0.5, TickUnit::kPlain, "-2.5"},
        LabelRow{0.0, 0.5, TickUnit::kPlain, "0"},
        LabelRow{1e-12, 0.5, TickUnit::kPlain, "0"},  // rounding noise of 0 · step
        LabelRow{0.0015, 0.0005, TickUnit::kPlain, "0.0015"},
        LabelRow{2.5e-5, 5e-6, TickUnit::kPlain, "2.5e-5"},
        LabelRow{2e6, 1e6, TickUnit::kPlain, "2e6"},
        LabelRow{-135.0, 45.0, TickUnit::kDegrees, "-135"}));

// --- Linear ticks ---

TEST(LinearTicks, MultiplesOfOneTwoOrFiveTimesAPowerOfTen) {
  const Axis band{75e9, 110e9, AxisScale::kLinear};
  EXPECT_EQ(labels_of(linear_ticks(band, 8, TickUnit::kHertz)),
            (std::vector<std::string>{"75 GHz", "80 GHz", "85 GHz", "90 GHz", "95 GHz", "100 GHz",
                                      "105 GHz", "110 GHz"}));
  EXPECT_EQ(labels_of(linear_ticks(band, 4, TickUnit::kHertz)),
            (std::vector<std::string>{"80 GHz", "90 GHz", "100 GHz", "110 GHz"}));
  const std::vector<Tick> across_zero =
      linear_ticks({-0.3, 1.7, AxisScale::kLinear}, 5, TickUnit::kPlain);
  EXPECT_EQ(labels_of(across_zero), (std::vector<std::string>{"0", "0.5", "1", "1.5"}));
  EXPECT_EQ(across_zero.front().value, 0.0);  // exactly
}

TEST(LinearTicks, DegreesDivideTheCircle) {
  EXPECT_EQ(
      labels_of(linear_ticks({-198.0, 198.0, AxisScale::kLinear}, 9, TickUnit::kDegrees)),
      (std::vector<std::string>{"-180", "-135", "-90", "-45", "0", "45", "90", "135", "180"}));
  // Too narrow for 15°: the usual steps.
  EXPECT_EQ(labels_of(linear_ticks({1.0, 4.2, AxisScale::kLinear}, 4, TickUnit::kDegrees)),
            (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST(LinearTicks, NoneOnAnEmptyOrUndefinedAxis) {
  EXPECT_TRUE(linear_ticks({1.0, 1.0, AxisScale::kLinear}, 5, TickUnit::kPlain).empty());
  EXPECT_TRUE(linear_ticks({0.0, kInf, AxisScale::kLinear}, 5, TickUnit::kPlain).empty());
  EXPECT_TRUE(linear_ticks({kNaN, 1.0, AxisScale::kLinear}, 5, TickUnit::kPlain).empty());
}

// --- Logarithmic ticks ---

TEST(LogTicks, LabelledDecadesAndLightLinesBetween) {
  const std::vector<Tick> ticks = log_ticks({1e6, 3.2e9, AxisScale::kLog}, 10, TickUnit::kHertz);
  EXPECT_EQ(labels_of(ticks), (std::vector<std::string>{"1 MHz", "10 MHz", "100 MHz", "1 GHz"}));
  const std::vector<double> minor = minor_values(ticks);
  EXPECT_EQ(minor.size(), 3u * 8u + 2u);  // 2..9 of three decades, then 2 and 3 GHz
  EXPECT_DOUBLE_EQ(minor.front(), 2e6);
  EXPECT_DOUBLE_EQ(minor.back(), 3e9);
}

TEST(LogTicks, EverySecondOrTenthDecadeWhenTheyCrowd) {
  // 1 fS .. 1 S: sixteen decades, room for five labels: every fifth decade.
  const std::vector<Tick> five = log_ticks({1e-15, 1.0, AxisScale::kLog}, 5, TickUnit::kSiemens);
  EXPECT_EQ(labels_of(five), (std::vector<std::string>{"1 fS", "100 pS", "10 µS", "1 S"}));
  // Beyond twelve decades no light lines between the decades.
  for (const Tick& tick : five) {
    const double exponent = std::log10(tick.value);
    EXPECT_NEAR(exponent, std::round(exponent), 1e-9) << tick.value;
  }
}

TEST(LogTicks, TwoAndFiveLabelledOverANarrowRange) {
  EXPECT_EQ(labels_of(log_ticks({0.015, 0.15, AxisScale::kLog}, 8, TickUnit::kSiemens)),
            (std::vector<std::string>{"20 mS", "50 mS", "100 mS"}));
  // Not when they would be too many.
  EXPECT_EQ(labels_of(log_ticks({0.0015, 0.15, AxisScale::kLog}, 4, TickUnit::kSiemens)),
            (std::vector<std::string>{"10 mS", "100 mS"}));
}

// Between the decades: 2..9 where the closest two (9 and 10) still have a
// label's room, else 2 and 5, else the decades alone.
TEST(LogTicks, LabelledBetweenTheDecadesWhereTheyFit) {
  struct Case {
    Axis axis;
    int max_labels;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {{1e9, 9.5e9, AxisScale::kLog},
       20,
       {"1 GHz", "2 GHz", "3 GHz", "4 GHz", "5 GHz", "6 GHz", "7 GHz", "8 GHz", "9 GHz"}},
      // Nine labels would fit by count, not by spacing (9 and 10 GHz too close).
      {{1e9, 1e10, AxisScale::kLog}, 12, {"1 GHz", "2 GHz", "5 GHz", "10 GHz"}},
      // Four decades with room for fourteen labels: 2 and 5 of each.
      {{1e7, 1e11, AxisScale::kLog},
       14,
       {"10 MHz", "20 MHz", "50 MHz", "100 MHz", "200 MHz", "500 MHz", "1 GHz", "2 GHz", "5 GHz",
        "10 GHz", "20 GHz", "50 GHz", "100 GHz"}},
      {{1e7, 1e11, AxisScale::kLog}, 12, {"10 MHz", "100 MHz", "1 GHz", "10 GHz", "100 GHz"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(labels_of(log_ticks(c.axis, c.max_labels, TickUnit::kHertz)), c.labels)
        << c.axis.min << " to " << c.axis.max << ", " << c.max_labels << " labels";
  }
}

TEST(LogTicks, LinearStepsWithinLessThanAFactorOfFive) {
  const std::vector<Tick> ticks = log_ticks({1.2, 1.85, AxisScale::kLog}, 4, TickUnit::kPlain);
  EXPECT_EQ(labels_of(ticks), (std::vector<std::string>{"1.2", "1.4", "1.6", "1.8"}));
}

// --- The axes of a plot's curves ---

TEST(PlotAxes, SpanTheBandAndTheFiniteValues) {
  const RealVector x = values({75e9, 90e9, 110e9});
  const RealVector data = values({-kInf, 2.0, kNaN});
  const RealVector model = values({kInf, -1.0, 5.0});
  const PlotAxes axes = plot_axes(3, x, {&data, &model}, AxisScale::kLinear);
  ASSERT_TRUE(axes.drawable);
  EXPECT_EQ(axes.x.scale, AxisScale::kLinear);
  EXPECT_EQ(axes.x.min, 75e9);
  EXPECT_EQ(axes.x.max, 110e9);
  EXPECT_DOUBLE_EQ(axes.y.min, -1.0 - 0.3);
  EXPECT_DOUBLE_EQ(axes.y.max, 5.0 + 0.3);
  EXPECT_EQ(axes.points_left_of_log_axis, 0);
}

TEST(PlotAxes, ALogAxisLeavesOutAndCountsThePointsAtZeroHz) {
  const RealVector x = values({0.0, 1e6, 1e8, 1e9});
  // The value at 0 Hz is the lowest; it is not on the picture, so it does
  // not stretch the value axis either.
  const RealVector curve = values({-100.0, 1.0, 2.0, 3.0});
  const PlotAxes axes = plot_axes(4, x, {&curve}, AxisScale::kLinear);
  ASSERT_TRUE(axes.drawable);
  EXPECT_EQ(axes.x.scale, AxisScale::kLog);
  EXPECT_EQ(axes.x.min, 1e6);
  EXPECT_EQ(axes.points_left_of_log_axis, 1);
  EXPECT_DOUBLE_EQ(axes.y.min, 0.9);
}

TEST(PlotAxes, ALogValueAxisTakesThePositiveValuesOnly) {
  const RealVector x = values({1.0, 2.0, 3.0});
  const RealVector magnitude = values({0.0, 1e-3, 1e-1});
  const PlotAxes axes = plot_axes(3, x, {&magnitude}, AxisScale::kLog);
  ASSERT_TRUE(axes.drawable);
  EXPECT_DOUBLE_EQ(axes.y.min, 1e-3 / std::pow(10.0, 0.1));
}

TEST(PlotAxes, NothingToDrawWithoutAPositiveFrequencyOrAFiniteValue) {
  // The live view from Setup to the first refresh: zero curves at 0 Hz.
  const RealVector zero = values({0.0, 0.0});
  EXPECT_FALSE(plot_axes(2, zero, {&zero}, AxisScale::kLinear).drawable);
  const RealVector x = values({1.0, 2.0});
  const RealVector infinite = values({-kInf, kNaN});
  EXPECT_FALSE(plot_axes(2, x, {&infinite}, AxisScale::kLinear).drawable);
  const RealVector none;
  EXPECT_FALSE(plot_axes(0, none, {&none}, AxisScale::kLinear).drawable);
}

}  // namespace
}  // namespace tesk::views
