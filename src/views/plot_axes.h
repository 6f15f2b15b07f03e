// The axes of the plots: which values an axis spans, whether it is linear or
// logarithmic, where its ticks go and how they are labelled. Free of Qt, so
// that the arithmetic is tested on its own; the painting is in plot_picture.h.
//
// The frequency axis spans the data band, lowest to highest frequency, and is
// logarithmic when the band spans more than two decades. The value axis spans
// the finite values of the curves with a margin of 5 % of the span on each
// side, so no curve touches the frame.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "app/plot_quantity.h"
#include "model/storage.h"

namespace tesk::views {

enum class AxisScale { kLinear, kLog };

// Values min..max run from one end of the axis to the other; min < max, and
// on a logarithmic axis both are positive.
struct Axis {
  double min = 0.0;
  double max = 1.0;
  AxisScale scale = AxisScale::kLinear;
};

// Where `value` lies along the axis: 0 at min, 1 at max, beyond for values
// outside. NaN when the value has no place: not finite, or not positive on a
// logarithmic axis.
double axis_fraction(const Axis& axis, double value);

// How tick values are written: numbers alone, or with an engineering prefix
// and the unit (Hz and S: "500 MHz", "1.5 GHz", "20 mS", "100 µS").
enum class TickUnit { kPlain, kHertz, kSiemens, kDegrees };

// The unit of a curve's values as the ticks write it (S² and pure numbers
// are plain; degrees plain too, the axis name says "deg").
TickUnit tick_unit(QuantityUnit unit);

struct Tick {
  double value = 0.0;
  bool major = true;  // a grid line and a label; otherwise a light grid line only
  std::string label;  // empty for minor ticks
};

// The label of `value` on an axis whose labelled ticks are `step` apart: as
// many decimals as the step needs, trailing zeros dropped. Plain numbers
// switch to the form 2.5e-5 for steps below 1e-4 or from 1e5 up. Engineering
// labels take the prefix of the value itself, from f (1e-15) to T (1e12).
// Zero is "0", with the unit when there is one ("0 Hz").
std::string tick_label(double value, double step, TickUnit unit);

// The ticks of a linear axis: the multiples inside [min, max] of the
// smallest step of 1, 2 or 5 times a power of ten that gives at most
// `max_labels` of them (at least one label is asked for).
std::vector<Tick> linear_ticks(const Axis& axis, int max_labels, TickUnit unit);

// The ticks of a logarithmic axis: the decades inside [min, max] labelled
// (every second, fifth or tenth... decade when more than `max_labels`
// would be), and 2..9 times each decade as light lines (none beyond twelve
// decades). Between the decades 2..9 times each, or else 2 and 5 times each,
// are labelled as well where that makes no more than `max_labels` labels and
// no two of them closer than a `max_labels`-th of the axis; when there are
// still fewer than two labels, the ticks of the linear axis over the same
// values are placed on the logarithmic one.
std::vector<Tick> log_ticks(const Axis& axis, int max_labels, TickUnit unit);

// linear_ticks or log_ticks, by the axis's scale.
std::vector<Tick> axis_ticks(const Axis& axis, int max_labels, TickUnit unit);

// What the curves of a plot span.
struct PlotAxes {
  bool drawable = false;  // false: no positive frequency or no finite value to place
  Axis x;
  Axis y;
  // A logarithmic frequency axis leaves out points at 0 Hz (or below): how
  // many of them there are, so that the picture can say so.
  int points_left_of_log_axis = 0;
};

// The frequency axis of a band: linear from `lowest` to `highest` (Hz); when
// lowest_positive > 0 and highest > 100 · lowest_positive (more than two
// decades), logarithmic from lowest_positive to highest. A band of one
// frequency f is widened to f ± 10 % (± 1 Hz at 0 Hz).
Axis frequency_axis(double lowest, double lowest_positive, double highest);

// The value axis over the finite values lowest..highest of the curves, with
// 5 % of the span added on either side (on a logarithmic axis, 5 % of the
// decades). A single value v is widened to v ± |v|/2 (± 1 for 0) on a linear
// axis and to v/2..2v on a logarithmic one.
Axis value_axis(double lowest, double highest, AxisScale scale);

// The axes of curves [1..n] over frequencies x[1..n] (Hz). Only finite
// frequencies count, and only positive ones on a log axis; only finite values
// count, and on a logarithmic value axis only positive ones. Nothing is
// drawable when no frequency is positive (the live view's curves before the
// first refresh, all at 0 Hz) or when no value has a place.
PlotAxes plot_axes(int n, const RealVector& x, std::initializer_list<const RealVector*> curves,
                   AxisScale y_scale);

}  // namespace tesk::views
