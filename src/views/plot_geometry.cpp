#include "views/plot_geometry.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QPoint>
#include <QPolygon>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tesk::views {
namespace {

// Far beyond any screen, well inside int: mapped pixels are clamped to it.
constexpr double kPixelLimit = 1.0e6;

int to_pixel(double value) {
  return static_cast<int>(std::clamp(std::trunc(value), -kPixelLimit, kPixelLimit));
}

bool first_finite(int n, const RealVector& v, double& value) {
  for (int k = 1; k <= n; ++k) {
    if (std::isfinite(v[k])) {
      value = v[k];
      return true;
    }
  }
  return false;
}

}  // namespace

PlotRange plot_range(int n, const RealVector& x, std::initializer_list<const RealVector*> curves) {
  PlotRange range;
  if (n <= 0) {
    range.ymin = -1.0;
    range.ymax = 1.0;
    return range;
  }
  first_finite(n, x, range.xmin);
  for (const RealVector* curve : curves) {
    if (first_finite(n, *curve, range.ymin)) break;
  }
  for (int k = 1; k <= n; ++k) {
    if (std::isfinite(x[k])) {
      range.xmin = std::min(range.xmin, x[k]);
      range.xmax = std::max(range.xmax, x[k]);
    }
    for (const RealVector* curve : curves) {
      const double y = (*curve)[k];
      if (!std::isfinite(y)) continue;
      range.ymin = std::min(range.ymin, y);
      range.ymax = std::max(range.ymax, y);
    }
  }
  if (!(range.ymax > range.ymin)) {
    const double half = range.ymax != 0.0 ? 0.5 * std::fabs(range.ymax) : 1.0;
    range.ymin -= half;
    range.ymax += half;
  }
  return range;
}

std::optional<QPoint> map_point(const PlotFrame& frame, const PlotRange& range, double x,
                                double y) {
  if (!(range.xmax > 0.0) || !(range.ymax > range.ymin)) return std::nullopt;
  const double u = x / range.xmax * frame.width();
  const double v = (y - range.ymin) / (range.ymax - range.ymin) * frame.height();
  if (!std::isfinite(u) || !std::isfinite(v)) return std::nullopt;
  return QPoint(frame.left + to_pixel(u), frame.bottom - to_pixel(v));
}

void draw_curve(QPainter& painter, const PlotFrame& frame, const PlotRange& range, int n,
                const RealVector& x, const RealVector& y, const QColor& colour) {
  painter.save();
  painter.setPen(QPen(colour, 1, Qt::SolidLine));
  QPolygon run;
  auto flush = [&] {
    if (run.size() == 1) painter.drawPoint(run.front());
    if (run.size() > 1) painter.drawPolyline(run);
    run.clear();
  };
  for (int k = 1; k <= n; ++k) {
    const std::optional<QPoint> point = map_point(frame, range, x[k], y[k]);
    if (point) {
      run << *point;
    } else {
      flush();
    }
  }
  flush();
  painter.restore();
}

std::string frequency_label(double hz) {
  const char* unit = "Hz";
  double value = hz;
  if (hz > 1e9) {
    unit = "GHz";
    value = hz * 1e-9;
  } else if (hz > 1e6) {
    unit = "MHz";
    value = hz * 1e-6;
  } else if (hz > 1e3) {
    unit = "KHz";
    value = hz * 0.001;
  }
  if (!std::isfinite(value)) return unit;
  char text[400];
  // trunc, then printed without decimals: the same as the integer for every
  // value an int holds, and defined beyond.
  const double whole = std::trunc(value);
  std::snprintf(text, sizeof text, "%.0f%s", whole == 0.0 ? 0.0 : whole, unit);
  return text;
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

void draw_text_on_white(QPainter& painter, int x, int top, const QString& text) {
  painter.save();
  painter.setBackgroundMode(Qt::OpaqueMode);
  painter.setBackground(Qt::white);
  painter.setPen(Qt::black);
  painter.drawText(x, top + painter.fontMetrics().ascent(), text);
  painter.restore();
}

}  // namespace tesk::views
