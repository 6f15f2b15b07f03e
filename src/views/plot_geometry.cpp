/*
 * Turns plot values into pixels and draws them as lines or markers, and builds the title texts.
 * draw_curve() sends each sample through map_point() and collects the placed points into a run,
 * which it draws when a gap, a phase wrap or the end of the data is reached. Arrays are read from
 * index 1 to n.
 */
#include "views/plot_geometry.h"

#include <QPainter>
#include <QPen>
#include <QPolygon>
#include <algorithm>
#include <cmath>

namespace tesk::views {
namespace {

// Far beyond any screen, well inside int: mapped pixels are clamped to it.
constexpr double kPixelLimit = 1.0e6;

// The clamp comes before the cast because converting a double outside int's range is undefined.
// NaN would pass through the clamp, so callers must rule it out first.
int to_pixel(double value) {
  return static_cast<int>(std::clamp(std::trunc(value), -kPixelLimit, kPixelLimit));
}

}  // namespace

std::optional<QPoint> map_point(const PlotFrame& frame, const PlotAxes& axes, double x, double y) {
  if (!axes.drawable) return std::nullopt;
  // With left 10 and right 111 the width is 101: fraction 0.5 lands on pixel 60 and fraction 1 on
  // 110, the last column inside the frame.
  const double u = axis_fraction(axes.x, x) * (frame.width() - 1);
  const double v = axis_fraction(axes.y, y) * (frame.height() - 1);
  if (!std::isfinite(u) || !std::isfinite(v)) return std::nullopt;
  // Pixel rows count downwards, so a larger value is subtracted from the last row.
  return QPoint(frame.left + to_pixel(u), frame.bottom - 1 - to_pixel(v));
}

void draw_curve(QPainter& painter, const PlotFrame& frame, const PlotAxes& axes, int n,
                const RealVector& x, const RealVector& y, const CurveStyle& style) {
  painter.save();
  // Smooth drawing puts a pixel's centre at +0.5: moved there, level and
  // upright runs fill whole pixels instead of half of two.
  if (painter.testRenderHint(QPainter::Antialiasing)) painter.translate(0.5, 0.5);
  if (style.markers) {
    // Radius about a third of a line of text: visible at any scale.
    const qreal radius = std::max(2.0, painter.fontMetrics().height() / 6.0);
    painter.setPen(QPen(style.colour, 1));
    painter.setBrush(Qt::NoBrush);
    for (int k = 1; k <= n; ++k) {
      if (const std::optional<QPoint> point = map_point(frame, axes, x[k], y[k])) {
        painter.drawEllipse(QPointF(*point), radius, radius);
      }
    }
    painter.restore();
    return;
  }
  painter.setPen(QPen(style.colour, 1, style.pen_style));
  QPolygon run;
  // Ends the current run. A polyline of one point would show nothing, hence the small square.
  auto flush = [&] {
    if (run.size() == 1)
      painter.fillRect(run.front().x() - 1, run.front().y() - 1, 3, 3, style.colour);
    if (run.size() > 1) painter.drawPolyline(run);
    run.clear();
  };
  for (int k = 1; k <= n; ++k) {
    const std::optional<QPoint> point = map_point(frame, axes, x[k], y[k]);
    if (!point) {
      flush();
      continue;
    }
    // With a period of 360, a step from 179 to -179 is 358, more than 180, so the line breaks. A
    // run that is not empty means that sample k - 1 was placed, so y[k - 1] is never read for k =
    // 1.
    if (style.wrap_period > 0.0 && !run.isEmpty() &&
        std::fabs(y[k] - y[k - 1]) > 0.5 * style.wrap_period) {
      flush();
    }
    run << *point;
  }
  // The last run has no gap after it to trigger its drawing.
  flush();
  painter.restore();
}

std::string plot_kind_text(char plot_kind) {
  switch (plot_kind) {
    case 'L':
      return "Logarithm of ";
    case 'M':
      return "Magnitude of ";
    default:
      return "";
  }
}

std::string data_kind_text(char data_kind) {
  switch (data_kind) {
    case 'B':
      return "Real & Imaginary of ";
    case 'I':
      return "Imagiary of ";
    default:
      return "Real of ";
  }
}

std::string plot_title(char plot_kind, char data_kind, int port_i, int port_j) {
  return "Plot: " + plot_kind_text(plot_kind) + data_kind_text(data_kind) + "Y(" +
         std::to_string(port_i) + "," + std::to_string(port_j) + ")";
}

std::string live_view_title(char plot_kind, char data_kind) {
  return "Plot: " + plot_kind_text(plot_kind) + data_kind_text(data_kind) + "Y-parmeters";
}

}  // namespace tesk::views
