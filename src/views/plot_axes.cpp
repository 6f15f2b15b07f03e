#include "views/plot_axes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tesk::views {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Tick values are k · step: a value within this fraction of a step of a
// multiple is that multiple (rounding of k · step, of min / step).
constexpr double kStepSlack = 1e-9;

// The fraction of the span (of the decades on a log axis) added on each side
// of the curves' values.
constexpr double kValueMargin = 0.05;

// A band spanning more than this ratio (two decades) gets a logarithmic axis.
constexpr double kLogBandRatio = 100.0;

// The fewest decimals that write `step` exactly (to 1e-6 of itself), at most 9.
int decimals_for(double step) {
  double scaled = std::fabs(step);
  for (int d = 0; d < 9; ++d, scaled *= 10.0) {
    if (std::fabs(scaled - std::round(scaled)) <= 1e-6 * std::max(1.0, scaled)) return d;
  }
  return 9;
}

// "2.500" -> "2.5", "3.0" -> "3", "1.50e-05" -> "1.5e-5", "2e+06" -> "2e6".
std::string tidy_number(std::string text) {
  std::string exponent;
  if (const std::size_t e = text.find('e'); e != std::string::npos) {
    exponent = text.substr(e + 1);
    text.erase(e);
    const bool negative = exponent.front() == '-';
    exponent.erase(0, exponent.find_first_not_of("+-0"));
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "literal" + string.
    std::string tidy(1, 'e');
    if (negative) tidy.push_back('-');
    tidy.append(exponent.empty() ? std::string(1, '0') : exponent);
    exponent = tidy;
  }
  if (text.find('.') != std::string::npos) {
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  return text + exponent;
}

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return tidy_number(text);
}

std::string plain_label(double value, double step) {
  const double magnitude_step = std::fabs(step);
  if (magnitude_step >= 1e-4 && magnitude_step < 1e5) return fixed(value, decimals_for(step));
  // Mantissa digits: from the value's decade down to the step's.
  const int digits = std::clamp(static_cast<int>(std::floor(std::log10(std::fabs(value))) -
                                                 std::floor(std::log10(magnitude_step))),
                                0, 6);
  char text[64];
  std::snprintf(text, sizeof text, "%.*e", digits, value);
  return tidy_number(text);
}

std::string engineering_label(double value, double step, const char* unit) {
  static const char* const kPrefixes[] = {"f", "p", "n", "µ", "m", "", "k", "M", "G", "T"};
  constexpr int kLowestExponent = -15;
  constexpr int kHighestExponent = 12;
  // A hair above the value: 1e9 computed as 999999999.9999999 still reads 1 G.
  int exponent =
      static_cast<int>(std::floor(std::log10(std::fabs(value) * (1.0 + 1e-12)) / 3.0)) * 3;
  exponent = std::clamp(exponent, kLowestExponent, kHighestExponent);
  const double scale = std::pow(10.0, exponent);
  std::string number = fixed(value / scale, decimals_for(step / scale));
  // 999.9996 mS written with no decimals would read "1000 mS".
  if ((number == "1000" || number == "-1000") && exponent < kHighestExponent) {
    exponent += 3;
    number = fixed(value / std::pow(10.0, exponent), decimals_for(step / std::pow(10.0, exponent)));
  }
  number.append(1, ' ').append(kPrefixes[(exponent - kLowestExponent) / 3]).append(unit);
  return number;
}

double tick_count(double min, double max, double step) {
  return std::floor(max / step + kStepSlack) - std::ceil(min / step - kStepSlack) + 1;
}

// The smallest step 1, 2 or 5 · 10^k with at most max_labels multiples in
// [min, max]; for angles in degrees, the steps 15, 30, 45, 90 and 180 are
// tried first (they divide the circle) where they give two labels or more.
double linear_step(double min, double max, int max_labels, TickUnit unit) {
  if (unit == TickUnit::kDegrees) {
    for (const double step : {15.0, 30.0, 45.0, 90.0, 180.0}) {
      const double count = tick_count(min, max, step);
      if (count >= 2 && count <= max_labels) return step;
    }
  }
  const double span = max - min;
  double decade = std::pow(10.0, std::floor(std::log10(span / std::max(1, max_labels))) - 1.0);
  // 400 decades cover every finite span; the bound only guards the loop.
  for (int round = 0; round < 400; ++round, decade *= 10.0) {
    for (const double factor : {1.0, 2.0, 5.0}) {
      const double step = factor * decade;
      if (tick_count(min, max, step) <= max_labels) return step;
    }
  }
  return span;
}

void add_linear_ticks(const Axis& axis, int max_labels, TickUnit unit, std::vector<Tick>& ticks) {
  const double step = linear_step(axis.min, axis.max, std::max(1, max_labels), unit);
  const double first = std::ceil(axis.min / step - kStepSlack);
  const double last = std::floor(axis.max / step + kStepSlack);
  for (double k = first; k <= last; k += 1.0) {
    double value = k * step;
    if (k == 0.0) value = 0.0;
    ticks.push_back({value, true, tick_label(value, step, unit)});
  }
}

bool inside_log_axis(const Axis& axis, double value) {
  return value >= axis.min * (1.0 - kStepSlack) && value <= axis.max * (1.0 + kStepSlack);
}

double widened_half(double value) {
  return value != 0.0 ? 0.5 * std::fabs(value) : 1.0;
}

}  // namespace

double axis_fraction(const Axis& axis, double value) {
  if (!std::isfinite(value)) return kNaN;
  if (axis.scale == AxisScale::kLog) {
    if (!(value > 0.0)) return kNaN;
    return std::log10(value / axis.min) / std::log10(axis.max / axis.min);
  }
  return (value - axis.min) / (axis.max - axis.min);
}

TickUnit tick_unit(QuantityUnit unit) {
  switch (unit) {
    case QuantityUnit::kSiemens:
      return TickUnit::kSiemens;
    case QuantityUnit::kDegrees:
      return TickUnit::kDegrees;
    default:
      return TickUnit::kPlain;
  }
}

std::string tick_label(double value, double step, TickUnit unit) {
  const char* unit_text = unit == TickUnit::kHertz ? "Hz" : unit == TickUnit::kSiemens ? "S" : "";
  if (value == 0.0 || std::fabs(value) < std::fabs(step) * kStepSlack) {
    std::string zero(1, '0');
    if (*unit_text != '\0') zero.append(1, ' ').append(unit_text);
    return zero;
  }
  if (*unit_text == '\0') return plain_label(value, step);
  return engineering_label(value, step, unit_text);
}

std::vector<Tick> linear_ticks(const Axis& axis, int max_labels, TickUnit unit) {
  std::vector<Tick> ticks;
  if (!(axis.max > axis.min) || !std::isfinite(axis.max - axis.min)) return ticks;
  add_linear_ticks(axis, max_labels, unit, ticks);
  return ticks;
}

std::vector<Tick> log_ticks(const Axis& axis, int max_labels, TickUnit unit) {
  std::vector<Tick> ticks;
  if (!(axis.min > 0.0) || !(axis.max > axis.min) || !std::isfinite(axis.max)) return ticks;
  max_labels = std::max(1, max_labels);
  const double low = std::log10(axis.min);
  const double high = std::log10(axis.max);
  const int first_decade = static_cast<int>(std::ceil(low - kStepSlack));
  const int last_decade = static_cast<int>(std::floor(high + kStepSlack));
  const int decades = last_decade - first_decade + 1;

  // Every `every`-th decade labelled, aligned on multiples of it.
  int every = 1;
  for (const int candidate : {1, 2, 3, 5, 10, 20, 50, 100}) {
    every = candidate;
    if ((decades + candidate - 1) / candidate <= max_labels) break;
  }
  // Between the decades: 2..9 times each, or 2 and 5 times each, labelled too
  // where they fit: no more than max_labels labels, and no two closer than a
  // max_labels-th of the axis (on a log axis 9 and 10 are far closer than 1
  // and 2).
  const auto fits = [&](std::initializer_list<int> factors) {
    int count = 0;
    double previous = -1e300;
    double closest = 1e300;
    for (int d = first_decade - 1; d <= last_decade; ++d) {
      for (const int factor : factors) {
        const double value = factor * std::pow(10.0, d);
        if (!inside_log_axis(axis, value)) continue;
        ++count;
        closest = std::min(closest, std::log10(value) - previous);
        previous = std::log10(value);
      }
    }
    return count >= 2 && count <= max_labels && closest * max_labels >= high - low;
  };
  const bool label_all = every == 1 && fits({1, 2, 3, 4, 5, 6, 7, 8, 9});
  const bool label_two_and_five = every == 1 && (label_all || fits({1, 2, 5}));
  const bool minor_lines = high - low <= 12.0;  // beyond, the light lines would crowd
  for (int d = first_decade - 1; d <= last_decade; ++d) {
    const double decade = std::pow(10.0, d);
    for (int factor = 1; factor <= 9; ++factor) {
      const double value = factor * decade;
      if (!inside_log_axis(axis, value)) continue;
      Tick tick{value, false, ""};
      if (factor == 1) {
        tick.major = ((d % every) + every) % every == 0;
      } else if (label_all || (label_two_and_five && (factor == 2 || factor == 5))) {
        tick.major = true;
      } else if (!minor_lines) {
        continue;
      }
      if (tick.major) tick.label = tick_label(value, value, unit);
      ticks.push_back(tick);
    }
  }
  const auto labels =
      std::count_if(ticks.begin(), ticks.end(), [](const Tick& t) { return t.major; });
  if (labels < 2) {
    // Less than a factor of 5 between the ends: linear steps read better.
    std::erase_if(ticks, [](const Tick& t) { return t.major; });
    add_linear_ticks(axis, max_labels, unit, ticks);
    std::erase_if(ticks, [](const Tick& t) { return t.major && !(t.value > 0.0); });
  }
  return ticks;
}

std::vector<Tick> axis_ticks(const Axis& axis, int max_labels, TickUnit unit) {
  return axis.scale == AxisScale::kLog ? log_ticks(axis, max_labels, unit)
                                       : linear_ticks(axis, max_labels, unit);
}

Axis frequency_axis(double lowest, double lowest_positive, double highest) {
  Axis axis;
  if (lowest_positive > 0.0 && highest > kLogBandRatio * lowest_positive) {
    axis.scale = AxisScale::kLog;
    axis.min = lowest_positive;
    axis.max = highest;
    return axis;
  }
  axis.min = lowest;
  axis.max = highest;
  if (!(highest > lowest)) {
    const double half = lowest != 0.0 ? 0.1 * std::fabs(lowest) : 1.0;
    axis.min = lowest - half;
    axis.max = highest + half;
  }
  return axis;
}

Axis value_axis(double lowest, double highest, AxisScale scale) {
  Axis axis;
  axis.scale = scale;
  if (scale == AxisScale::kLog) {
    if (!(highest > lowest)) {
      axis.min = lowest / 2.0;
      axis.max = highest * 2.0;
      return axis;
    }
    const double margin = std::pow(highest / lowest, kValueMargin);
    axis.min = lowest / margin;
    axis.max = highest * margin;
    return axis;
  }
  if (!(highest > lowest)) {
    axis.min = lowest - widened_half(lowest);
    axis.max = highest + widened_half(highest);
    return axis;
  }
  const double margin = kValueMargin * (highest - lowest);
  axis.min = lowest - margin;
  axis.max = highest + margin;
  return axis;
}

PlotAxes plot_axes(int n, const RealVector& x, std::initializer_list<const RealVector*> curves,
                   AxisScale y_scale) {
  PlotAxes axes;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  double x_low = kInf, x_low_positive = kInf, x_high = -kInf;
  for (int k = 1; k <= n; ++k) {
    if (!std::isfinite(x[k])) continue;
    x_low = std::min(x_low, x[k]);
    x_high = std::max(x_high, x[k]);
    if (x[k] > 0.0) x_low_positive = std::min(x_low_positive, x[k]);
  }
  if (!(x_high > 0.0)) return axes;
  axes.x = frequency_axis(x_low, x_low_positive, x_high);

  // Values of the points that the frequency axis places.
  double y_low = kInf, y_high = -kInf;
  for (int k = 1; k <= n; ++k) {
    if (std::isnan(axis_fraction(axes.x, x[k]))) {
      if (std::isfinite(x[k])) ++axes.points_left_of_log_axis;
      continue;
    }
    for (const RealVector* curve : curves) {
      const double y = (*curve)[k];
      if (!std::isfinite(y) || (y_scale == AxisScale::kLog && !(y > 0.0))) continue;
      y_low = std::min(y_low, y);
      y_high = std::max(y_high, y);
    }
  }
  if (!(y_high >= y_low)) return axes;
  axes.y = value_axis(y_low, y_high, y_scale);
  axes.drawable = true;
  return axes;
}

}  // namespace tesk::views
