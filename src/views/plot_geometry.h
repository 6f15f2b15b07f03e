// The mapping of a plot's points to pixels and the drawing of its curves,
// shared by the plot window, the live view and the pictures of tesk-cli; and
// the titles of the plot window and the live view.
//
// Where the arithmetic would be undefined the drawing stays sensible: values
// that have no place on their axis (not finite, such as the logarithm of an
// exact zero; not positive on a logarithmic axis) are passed over, and the
// curve breaks there.
#pragma once

#include <QColor>
#include <QPoint>
#include <optional>
#include <string>

#include "model/storage.h"
#include "views/plot_axes.h"

class QPainter;

namespace tesk::views {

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

// The pixel of (x, y): px = left + trunc(fx · (W − 1)), py = bottom − 1 −
// trunc(fy · (H − 1)), with fx and fy the fractions of the axes
// (axis_fraction), so that the ends of the axes fall on the frame's outline.
// Nothing when the point has no place (a fraction is NaN) or the axes are not
// drawable. Results far outside the frame are clamped (the painter clips them)
// so that the conversion to int stays defined.
std::optional<QPoint> map_point(const PlotFrame& frame, const PlotAxes& axes, double x, double y);

struct CurveStyle {
  QColor colour;
  // For angles: the period (360 for degrees). Between two points whose
  // values differ by more than half of it the curve breaks instead of drawing
  // the jump of the wrap across the plot. 0: never.
  double wrap_period = 0.0;
  // Markers: a small circle at every point and no line between them (measured
  // samples, so that they stay visible under a model line that passes them).
  bool markers = false;
  Qt::PenStyle pen_style = Qt::SolidLine;
};

// Draws y[1..n] over x[1..n] with a pen of width 1 in the style's colour
// (or, with markers, a circle at every point that has a place): lines from point to point, broken
// where a point has no place (and at wraps). A point alone between breaks is drawn as a 3 × 3
// square, so that it can be seen.
void draw_curve(QPainter& painter, const PlotFrame& frame, const PlotAxes& axes, int n,
                const RealVector& x, const RealVector& y, const CurveStyle& style);

// "Plot: " + the scale's text + the part's text; the plot window adds "Y(i,j)",
// the live view "Y-parmeters".
std::string plot_kind_text(char plot_kind);  // "Logarithm of ", "Magnitude of ", ""
std::string data_kind_text(char data_kind);  // "Real & Imaginary of ", "Imagiary of ", "Real of "
std::string plot_title(char plot_kind, char data_kind, int port_i, int port_j);
std::string live_view_title(char plot_kind, char data_kind);

}  // namespace tesk::views
