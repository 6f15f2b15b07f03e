// What the live view and the plot window have in common: the ranges of their
// curves, the mapping of a point to pixels, the title and frequency labels,
// and the drawing of a curve.
//
// Both map x (Hz) from 0 at the left edge to xmax at the right edge, and y
// from ymin at the bottom edge to ymax at the top edge. Where the arithmetic
// would be undefined the drawing stays sensible:
// - values that are not finite (the logarithm of an exact zero, an overflow)
//   are passed over: the curve breaks there and they do not enter the ranges;
// - an empty vertical range (all values equal) is widened about the value;
// - without a positive xmax (curves still zero, no frequencies) no point is
//   mapped at all.
#pragma once

#include <QColor>
#include <QString>
#include <initializer_list>
#include <optional>
#include <string>

#include "input/storage.h"

class QPainter;
class QPoint;

namespace tesk::views {

struct PlotRange {
  double xmin = 0.0;
  double xmax = 0.0;
  double ymin = 0.0;
  double ymax = 0.0;
};

// The ranges over x[1..n] and the curves [1..n]: xmin starts at the first
// finite x and xmax at 0, ymin at the first finite value of the first curve
// (of any curve when that one has none) and ymax at 0, so xmax and ymax are
// never below 0. A vertical range that is still empty is widened to
// [ymin − h, ymax + h] with h half the value's magnitude, or 1 for the value 0.
PlotRange plot_range(int n, const RealVector& x, std::initializer_list<const RealVector*> curves);

// The plot area in pixels: left, top, right and bottom edges (right and bottom
// exclusive, as in a window's client rectangle).
struct PlotFrame {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

// px = left + trunc(x / xmax · W), py = bottom − trunc((y − ymin) / (ymax − ymin) · H),
// or nothing when the point has no place: a non-finite coordinate, xmax not
// positive, or a result that is not finite. Results far outside the frame are
// clamped (the painter clips them) so that the conversion to int stays defined.
std::optional<QPoint> map_point(const PlotFrame& frame, const PlotRange& range, double x, double y);

// Draws y[1..n] over x[1..n] with a solid pen of width 1 in `colour`: lines
// from point to point, broken where a point has no place.
void draw_curve(QPainter& painter, const PlotFrame& frame, const PlotRange& range, int n,
                const RealVector& x, const RealVector& y, const QColor& colour);

// A frequency label: GHz above 1e9 Hz, MHz above 1e6, KHz above 1e3, else Hz;
// the truncated number followed directly by the unit ("2GHz" for 2.7e9).
std::string frequency_label(double hz);

// "Plot: " + the scale's text + the part's text; the plot window adds "Y(i,j)",
// the live view "Y-parmeters".
std::string plot_kind_text(char plot_kind);  // "Logarithm of ", "Magnitude of ", ""
std::string data_kind_text(char data_kind);  // "Real & Imaginary of ", "Imagiary of ", "Real of "
std::string plot_title(char plot_kind, char data_kind, int port_i, int port_j);
std::string live_view_title(char plot_kind, char data_kind);

// Draws `text` with its top-left corner at (x, top), on a white background.
void draw_text_on_white(QPainter& painter, int x, int top, const QString& text);

}  // namespace tesk::views
