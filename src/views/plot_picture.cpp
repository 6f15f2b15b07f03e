/*
 * Describes a plot as a PlotPicture and paints it with QPainter. The picture builders collect
 * titles, units, styles and curves as pointers into the caller's data, so that data must outlive
 * the picture and keep its address. paint_plot then derives the axes from the curves, sizes the
 * margins around the labels, and paints legend, title, grid, frame, ticks and curves in that
 * order. It returns the PlotLayout it used, from which the two-part plots align their left margins
 * and the passivity plot places its bands on the same axes.
 */
#include "views/plot_picture.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "app/plot_quantity.h"

namespace tesk::views {
namespace {

// Grid lines: light enough that the curves stand out, none of the curve colours.
const QColor kMajorGrid(215, 215, 215);
const QColor kMinorGrid(238, 238, 238);

// paint_plot reserves the same length in the left and bottom margins, so a longer tick also moves
// the frame.
constexpr int kTickLength = 4;           // pixels, outside the frame
constexpr int kLegendSample = 22;        // length of a legend's line sample, pixels
// The upper height is truncated and the lower part takes the remainder, so no pixel row is lost: a
// height of 333 gives 193 and 140.
constexpr double kMagnitudePart = 0.58;  // of a batch plot's (and the panel's) height

QString text_of(const std::string& text) {
  return QString::fromStdString(text);
}

// Returns borrowed pointers in the order of the picture's curves; picture_axes dereferences them
// without a null check.
std::vector<const RealVector*> curve_values(const PlotPicture& picture) {
  std::vector<const RealVector*> values;
  for (const PlotCurve& curve : picture.curves) values.push_back(curve.values);
  return values;
}

// Minor ticks are skipped because paint_tick_labels writes no label for them. An empty list gives
// 0, which paint_plot relies on when the axes are not drawable.
int widest_label(const QFontMetrics& metrics, const std::vector<Tick>& ticks) {
  int widest = 0;
  for (const Tick& tick : ticks) {
    if (tick.major) widest = std::max(widest, metrics.horizontalAdvance(text_of(tick.label)));
  }
  return widest;
}

// The frequency ticks for a frame `width` pixels wide: as many labels as fit
// with two average characters between neighbours (on a log axis, where the
// labels between the decades crowd towards each next decade, one and a half:
// every pair of neighbours is measured).
std::vector<Tick> fitting_x_ticks(const QFontMetrics& metrics, const Axis& axis, int width) {
  // In whole pixels: an average character of 7 gives a gap of 10 on a log axis (21 / 2) and 14 on
  // a linear one.
  const int gap = axis.scale == AxisScale::kLog ? 3 * metrics.averageCharWidth() / 2
                                                : 2 * metrics.averageCharWidth();
  // Starts from one label per four average characters and asks for fewer until they fit. A width
  // of 560 with 7-pixel characters starts at 20; the lower bound of 2 makes the loop run at least
  // once even for a very narrow frame.
  for (int labels = std::max(2, width / (4 * metrics.averageCharWidth())); labels >= 2; --labels) {
    std::vector<Tick> ticks = axis_ticks(axis, labels, TickUnit::kHertz);
    bool fit = true;
    // Far enough left that the first label cannot collide with a predecessor.
    double previous_right = -1e300;
    for (const Tick& tick : ticks) {
      if (!tick.major) continue;
      // Positions are relative to the frame's left edge, which is enough for comparing neighbours.
      // The factor is width - 1 because fraction 1 falls on the last pixel column, as in
      // paint_grid and paint_tick_labels.
      const double centre = axis_fraction(axis, tick.value) * (width - 1);
      const double half = 0.5 * metrics.horizontalAdvance(text_of(tick.label));
      if (centre - half < previous_right + gap) fit = false;
      previous_right = centre + half;
    }
    if (fit) return ticks;
  }
  // Reached when even a request for two labels crowds; paint_tick_labels then leaves out the
  // labels that overlap.
  return axis_ticks(axis, 2, TickUnit::kHertz);
}

// An entry of the legend: its sample colour (none for a note) and words.
struct LegendLine {
  // Without a colour the line gets neither a sample nor the space for one; legend_width and
  // paint_legend both have to test this.
  std::optional<QColor> colour;
  QString text;
};

// One line per curve in painting order, then a note if samples could not be placed on the log
// axis, such as "1 point at 0 Hz not shown (log axis)".
std::vector<LegendLine> legend_lines(const PlotPicture& picture, const PlotAxes& axes) {
  std::vector<LegendLine> lines;
  for (const PlotCurve& curve : picture.curves) lines.push_back({curve.style.colour, curve.name});
  if (axes.points_left_of_log_axis > 0) {
    const int count = axes.points_left_of_log_axis;
    lines.push_back(
        {std::nullopt,
         QString("%1 point%2 at 0 Hz not shown (log axis)").arg(count).arg(count == 1 ? "" : "s")});
  }
  return lines;
}

// Has to add up the same steps by which paint_legend advances, or the right alignment is off. With
// 7-pixel characters and names 30 and 40 pixels wide: 22 + 7 + 30 = 59, then a gap of 14 and 22 +
// 7 + 40, in total 142.
int legend_width(const QFontMetrics& metrics, const std::vector<LegendLine>& lines) {
  const int gap = 2 * metrics.averageCharWidth();
  int width = 0;
  for (const LegendLine& line : lines) {
    if (width > 0) width += gap;
    if (line.colour) width += kLegendSample + metrics.averageCharWidth();
    width += metrics.horizontalAdvance(line.text);
  }
  return width;
}

// The legend as one row of entries (a line sample in the curve's colour,
// then its name), right-aligned in `row`.
QRect paint_legend(QPainter& painter, const QRect& row, const std::vector<LegendLine>& lines) {
  const QFontMetrics metrics = painter.fontMetrics();
  const int width = legend_width(metrics, lines);
  // QRect::right() is the last column inside the rectangle, hence the + 1 before the width is
  // taken off.
  const QRect box(row.right() + 1 - width, row.top(), width, metrics.height());
  int x = box.left();
  const int middle = box.top() + metrics.height() / 2;
  for (const LegendLine& line : lines) {
    if (line.colour) {
      painter.setPen(QPen(*line.colour, 2));
      painter.drawLine(x, middle, x + kLegendSample - 1, middle);
      x += kLegendSample + metrics.averageCharWidth();
    }
    painter.setPen(Qt::black);
    painter.drawText(x, box.top() + metrics.ascent(), line.text);
    // Leaves a gap after the last entry too; that does no harm because the box was measured
    // beforehand.
    x += metrics.horizontalAdvance(line.text) + 2 * metrics.averageCharWidth();
  }
  return box;
}

// Draws with the ticks and axes already stored in the layout, so the grid lines fall on the same
// pixels as the tick marks.
void paint_grid(QPainter& painter, const PlotFrame& frame, const PlotLayout& layout) {
  const int last_x = frame.right - 1;
  const int last_y = frame.bottom - 1;
  for (const bool major : {false, true}) {  // the major lines over the minor ones
    painter.setPen(major ? kMajorGrid : kMinorGrid);
    for (const Tick& tick : layout.x_ticks) {
      if (tick.major != major) continue;
      const double f = axis_fraction(layout.axes.x, tick.value);
      const int px = frame.left + static_cast<int>(f * (frame.width() - 1));
      // The strict comparisons drop lines that would fall on the frame or outside it; the frame
      // itself is drawn afterwards by paint_plot.
      if (px > frame.left && px < last_x) painter.drawLine(px, frame.top + 1, px, last_y - 1);
    }
    for (const Tick& tick : layout.y_ticks) {
      if (tick.major != major) continue;
      const double f = axis_fraction(layout.axes.y, tick.value);
      // Pixel rows grow downwards, so the fraction is measured up from the last row: with last_y
      // 240 and a height of 201, fraction 0.25 gives row 190.
      const int py = last_y - static_cast<int>(f * (frame.height() - 1));
      if (py > frame.top && py < last_y) painter.drawLine(frame.left + 1, py, last_x - 1, py);
    }
  }
}

// Tick marks outside the frame and their labels: the frequencies centred
// below, the values right-aligned to the left. A label that would overlap
// its neighbour or leave `area` is moved inside or left out.
void paint_tick_labels(QPainter& painter, const QRect& area, const PlotFrame& frame,
                       const PlotLayout& layout) {
  const QFontMetrics metrics = painter.fontMetrics();
  painter.setPen(Qt::black);
  const int last_y = frame.bottom - 1;
  // The first column the next label may use; it moves past each label drawn, plus one average
  // character.
  int free_from = area.left();
  for (const Tick& tick : layout.x_ticks) {
    if (!tick.major) continue;
    const int px = frame.left +
                   static_cast<int>(axis_fraction(layout.axes.x, tick.value) * (frame.width() - 1));
    painter.drawLine(px, last_y + 1, px, last_y + kTickLength);
    const QString label = text_of(tick.label);
    const int width = metrics.horizontalAdvance(label);
    // Centred on the tick, then pushed inside the area. The area must be at least as wide as the
    // label, since std::clamp requires its lower bound not to exceed the upper one.
    const int x = std::clamp(px - width / 2, area.left(), area.right() + 1 - width);
    // The tick mark is already drawn at this point; just its label is left out.
    if (x < free_from) continue;
    painter.drawText(x, last_y + kTickLength + 1 + metrics.ascent(), label);
    free_from = x + width + metrics.averageCharWidth();
  }
  for (const Tick& tick : layout.y_ticks) {
    if (!tick.major) continue;
    const int py =
        last_y - static_cast<int>(axis_fraction(layout.axes.y, tick.value) * (frame.height() - 1));
    painter.drawLine(frame.left - kTickLength, py, frame.left - 1, py);
    const QString label = text_of(tick.label);
    const int width = metrics.horizontalAdvance(label);
    // drawText takes the baseline, so the text is centred by its height first: py 100, height 15
    // and ascent 12 give 100 - 7 + 12 = 105.
    const int baseline = py - metrics.height() / 2 + metrics.ascent();
    // The 2 pixels between label and tick mark are part of the left margin computed in paint_plot.
    painter.drawText(frame.left - kTickLength - 2 - width, baseline, label);
  }
}

void paint_quantity(QPainter& painter, const QRect& area, const PlotFrame& frame,
                    const QString& quantity) {
  const QFontMetrics metrics = painter.fontMetrics();
  // The text runs along the frame's height once turned, so the height is the room it has.
  const QString text = metrics.elidedText(quantity, Qt::ElideRight, frame.height());
  const int width = metrics.horizontalAdvance(text);
  painter.save();
  painter.setPen(Qt::black);
  // After the turn by -90 degrees text runs upwards from this origin, so half its width is added
  // below the middle. Frame top 40, height 200 and text width 80 start at row 180 and end at row
  // 100, centred on 140.
  painter.translate(area.left() + 2, frame.top + frame.height() / 2 + width / 2);
  painter.rotate(-90.0);
  painter.drawText(0, metrics.ascent(), text);
  painter.restore();
}

}  // namespace

// With n == 0 the picture keeps its texts but gets no curves; paint_plot then draws an empty frame
// without a title.
PlotPicture plot_window_picture(const PlotData& plot) {
  PlotPicture picture;
  picture.title = text_of(plot_title(plot.plot_kind, plot.data_kind, plot.port_i, plot.port_j));
  picture.quantity =
      text_of(entry_quantity(plot.data_kind, plot.plot_kind, plot.port_i, plot.port_j));
  picture.value_unit = tick_unit(entry_quantity_unit(plot.data_kind, plot.plot_kind));
  picture.n = plot.n;
  picture.x = &plot.x;
  if (plot.n == 0) return picture;
  picture.curves.push_back({&plot.data_curve, {kDataColour}, "Data"});
  picture.curves.push_back({&plot.model_curve, {kModelColour}, "Model"});
  // The difference is drawn, and enters the ranges, on a logarithmic plot only.
  if (plot.plot_kind == 'L') {
    picture.curves.push_back({&plot.difference_curve, {kDifferenceColour}, "Difference"});
  }
  return picture;
}

// Leaves the unit and the scale of the values at the defaults of PlotPicture, unlike the entry
// pictures below.
PlotPicture live_view_picture(const LiveViewData& view) {
  PlotPicture picture;
  picture.title = text_of(live_view_title(view.plot_kind, view.data_kind));
  picture.quantity = text_of(live_view_quantity());
  picture.n = view.n;
  picture.x = &view.x;
  if (view.n == 0) return picture;
  picture.curves.push_back({&view.data_curve, {kDataColour}, "Data"});
  picture.curves.push_back({&view.model_curve, {kModelColour}, "Model"});
  return picture;
}

// Uses a logarithmic value axis, and the difference takes part in the value range along with data
// and model.
PlotPicture entry_magnitude_picture(const EntryPlotData& plot) {
  const QString entry = QString("Y(%1,%2)").arg(plot.port_i).arg(plot.port_j);
  PlotPicture picture;
  picture.title = "Magnitude of " + entry;
  picture.quantity = "|" + entry + "| (S)";
  picture.value_unit = TickUnit::kSiemens;
  picture.value_scale = AxisScale::kLog;
  picture.n = plot.n;
  picture.x = &plot.x;
  if (plot.n == 0) return picture;
  picture.curves.push_back({&plot.data_magnitude, {kDataColour}, "Data"});
  picture.curves.push_back({&plot.model_magnitude, {kModelColour}, "Model"});
  picture.curves.push_back({&plot.difference_magnitude, {kDifferenceColour}, "|Data − Model|"});
  return picture;
}

PlotPicture entry_phase_picture(const EntryPlotData& plot) {
  const QString entry = QString("Y(%1,%2)").arg(plot.port_i).arg(plot.port_j);
  PlotPicture picture;
  picture.title = "Phase of " + entry;
  picture.quantity = "phase " + entry + " (deg)";
  picture.value_unit = TickUnit::kDegrees;
  picture.n = plot.n;
  picture.x = &plot.x;
  if (plot.n == 0) return picture;
  // Handed to draw_curve as the second member of the curve style; the unwrapped phases in
  // bode_pictures leave that member at its default.
  constexpr double kDegreesPerTurn = 360.0;
  picture.curves.push_back({&plot.data_phase, {kDataColour, kDegreesPerTurn}, "Data"});
  picture.curves.push_back({&plot.model_phase, {kModelColour, kDegreesPerTurn}, "Model"});
  return picture;
}

PlotAxes picture_axes(const PlotPicture& picture) {
  // Nothing to scale: paint_plot expects the default axes to report that they are not drawable,
  // and then does not touch the abscissa or the curves.
  if (picture.n <= 0 || picture.x == nullptr || picture.curves.empty()) return {};
  const std::vector<const RealVector*> values = curve_values(picture);
  PlotAxes axes;
  // plot_axes takes an initializer list: up to three curves directly, more as
  // one long curve over the abscissa repeated.
  switch (values.size()) {
    case 1:
      axes = plot_axes(picture.n, *picture.x, {values[0]}, picture.value_scale);
      break;
    case 2:
      axes = plot_axes(picture.n, *picture.x, {values[0], values[1]}, picture.value_scale);
      break;
    case 3:
      axes =
          plot_axes(picture.n, *picture.x, {values[0], values[1], values[2]}, picture.value_scale);
      break;
    default: {
      const int n = picture.n;
      // For example, four curves of 201 samples become one curve of 804.
      const int total = n * static_cast<int>(values.size());
      RealVector x = vector(1, total);
      RealVector y = vector(1, total);
      // The vectors run from 1 to total, so the index is raised before each use.
      int at = 0;
      for (const RealVector* curve : values) {
        for (int k = 1; k <= n; ++k) {
          ++at;
          x[at] = (*picture.x)[k];
          y[at] = (*curve)[k];
        }
      }
      axes = plot_axes(total, x, {&y}, picture.value_scale);
      // One sample at 0 Hz under four curves is counted four times in the joined abscissa; 4 / 4
      // gives the 1 that the legend reports.
      axes.points_left_of_log_axis /= static_cast<int>(values.size());  // counted once a curve
      break;
    }
  }
  // The ranges come from all samples first and are replaced afterwards. A frequency zoom therefore
  // keeps the value range of the whole band unless y_range is given as well.
  if (axes.drawable && picture.x_range) axes.x = *picture.x_range;
  if (axes.drawable && picture.y_range) axes.y = *picture.y_range;
  return axes;
}

PlotLayout paint_plot(QPainter& painter, const QRect& area, const PlotPicture& picture,
                      int frame_left_at_least) {
  // Paired with a restore on both ways out, so the caller gets back its font, pen, brush and
  // clipping.
  painter.save();
  painter.fillRect(area, Qt::white);
  const QFontMetrics metrics = painter.fontMetrics();
  const QFont font = painter.font();
  QFont title_font = font;
  title_font.setBold(true);
  const QFontMetrics title_metrics(title_font, painter.device());
  const int line = metrics.height();
  const int pad = std::max(3, line / 3);
  PlotLayout layout;
  layout.axes = picture_axes(picture);
  const std::vector<LegendLine> legend =
      layout.axes.drawable ? legend_lines(picture, layout.axes) : std::vector<LegendLine>{};

  // Above the frame the title and, right-aligned, the legend: in one row
  // where both fit, else the legend in a row of its own. Below the frame the
  // frequency labels.
  const int gap = 4 * metrics.averageCharWidth();
  // The title is not painted for an empty picture, so it claims no room.
  const int title_width = picture.n > 0 ? title_metrics.horizontalAdvance(picture.title) : 0;
  // Example: title 200, gap 28 and legend 300 need 528 pixels; with an area of 520 and a pad of 5
  // there are 510, so the legend moves to the second row.
  const bool legend_row_of_its_own =
      !legend.empty() && title_width + gap + legend_width(metrics, legend) > area.width() - 2 * pad;
  const int title_row_top = area.top() + pad;
  const int legend_row_top = legend_row_of_its_own ? title_row_top + line + pad / 2 : title_row_top;
  PlotFrame frame;
  frame.top = legend_row_top + line + pad;
  frame.bottom = area.bottom() + 1 - pad - line - kTickLength - 1;
  // One label per two text lines of height, at least two. The steps from here depend on each
  // other: the frame height sets the value ticks, their widest label sets the left edge, and the
  // resulting width decides which frequency labels fit.
  const int value_labels = std::max(2, (frame.bottom - frame.top) / (2 * line));
  if (layout.axes.drawable) {
    layout.y_ticks = axis_ticks(layout.axes.y, value_labels, picture.value_unit);
  }
  // Left of the frame: the axis name (turned), the value labels, the ticks.
  frame.left = area.left() +
               std::max(frame_left_at_least,
                        2 + line + pad + widest_label(metrics, layout.y_ticks) + kTickLength + 2);
  // Keeps some room to the right for a last frequency label, which is centred on its tick and may
  // reach beyond the frame.
  frame.right = area.right() + 1 - std::max(pad, 2 * metrics.averageCharWidth());
  // Needs frame.left and frame.right to be final.
  if (layout.axes.drawable) layout.x_ticks = fitting_x_ticks(metrics, layout.axes.x, frame.width());
  layout.frame = QRect(frame.left, frame.top, frame.width(), frame.height());

  if (!legend.empty()) {
    layout.legend = paint_legend(
        painter, QRect(area.left() + pad, legend_row_top, area.width() - 2 * pad, line), legend);
  }
  if (picture.n > 0) {
    // Centred over the frame, moved left of a legend in the same row.
    const QString title =
        title_metrics.elidedText(picture.title, Qt::ElideRight, area.width() - 2 * pad);
    const int width = title_metrics.horizontalAdvance(title);
    int x = frame.left + (frame.width() - width) / 2;
    if (!legend.empty() && !legend_row_of_its_own)
      x = std::min(x, layout.legend.left() - gap - width);
    // Applied last, so a long title starts at the pad rather than outside the area.
    x = std::max(x, area.left() + pad);
    painter.setFont(title_font);
    painter.setPen(Qt::black);
    painter.drawText(x, title_row_top + title_metrics.ascent(), title);
    painter.setFont(font);
  }
  if (layout.axes.drawable) paint_grid(painter, frame, layout);
  painter.setPen(Qt::black);
  painter.setBrush(Qt::NoBrush);
  // QPainter draws a one-pixel outline one pixel wider and higher than the size given, hence the -
  // 1.
  painter.drawRect(frame.left, frame.top, frame.width() - 1, frame.height() - 1);
  if (!layout.axes.drawable) {
    painter.restore();
    return layout;
  }
  paint_tick_labels(painter, area, frame, layout);
  paint_quantity(painter, area, frame, picture.quantity);
  // Set after the labels and the axis name, which lie outside the frame and would be cut off. It
  // keeps curves of a zoomed plot from running into the margins.
  painter.setClipRect(layout.frame);
  // Later curves cover earlier ones, so the order in which a picture lists them matters.
  for (const PlotCurve& curve : picture.curves) {
    draw_curve(painter, frame, layout.axes, picture.n, *picture.x, *curve.values, curve.style);
  }
  painter.restore();
  return layout;
}

// Stacks magnitude over phase and makes both frames start at the same column, so that equal
// frequencies stand above each other.
void paint_entry_plot(QPainter& painter, const QRect& area, const EntryPlotData& plot) {
  const int magnitude_height = static_cast<int>(area.height() * kMagnitudePart);
  const QRect upper(area.left(), area.top(), area.width(), magnitude_height);
  const QRect lower(area.left(), area.top() + magnitude_height, area.width(),
                    area.height() - magnitude_height);
  const PlotPicture magnitude = entry_magnitude_picture(plot);
  const PlotPicture phase = entry_phase_picture(plot);
  // The first painting also serves as the measurement, since the left edge depends on the value
  // labels.
  const int upper_left = paint_plot(painter, upper, magnitude).frame.left();
  const int lower_left = paint_plot(painter, lower, phase).frame.left();
  // Painted again with the wider margin of the two (the painting fills its area first).
  if (upper_left < lower_left) paint_plot(painter, upper, magnitude, lower_left - upper.left());
  // The minimum is a distance from the area's left edge, not a column: with the area at 10 and
  // frames at 70 and 84, the narrower margin is repainted with 74.
  if (lower_left < upper_left) paint_plot(painter, lower, phase, upper_left - lower.left());
}

QString panel_entry_name(char domain, int i, int j) {
  return QString("%1(%2,%3)").arg(QChar(domain)).arg(i).arg(j);
}

// Returns magnitude first and phase second, an order paint_bode_plot relies on. Both pictures
// point into `curves`, which must stay alive and unchanged until they are painted.
std::vector<PlotPicture> bode_pictures(const PanelCurves& curves, bool error_curve,
                                       const std::optional<Axis>& x_range) {
  PlotPicture magnitude;
  PlotPicture phase;
  // A single entry is named in the title and uses the fixed data, model and error colours; several
  // entries get a colour each and their name in the legend.
  const bool one = curves.entries.size() == 1;
  const QString what =
      one ? panel_entry_name(curves.domain, curves.entries[0].port_i, curves.entries[0].port_j)
          : QString(curves.domain);
  // A reference text, when present, takes precedence over the number; otherwise a reference of 50
  // reads "50 Ω".
  const QString references = curves.reference_text.empty()
                                 ? QString("%1 Ω").arg(curves.reference)
                                 : QString::fromStdString(curves.reference_text);
  magnitude.title =
      "Magnitude of " + what + (curves.domain == 'S' ? " (" + references + ")" : QString());
  magnitude.quantity = curves.domain == 'S' ? "|S| (dB)" : "|Y| (dB re 1 S)";
  phase.title = "Phase of " + what + " (unwrapped)";
  phase.quantity = "phase (deg)";
  phase.value_unit = TickUnit::kDegrees;
  for (PlotPicture* picture : {&magnitude, &phase}) {
    // Without entries n is forced to 0, even if the abscissa has samples, so that the plots count
    // as empty.
    picture->n = curves.entries.empty() ? 0 : curves.n;
    picture->x = &curves.x;
    picture->x_range = x_range;
  }
  int index = 0;
  for (const PanelEntryCurves& entry : curves.entries) {
    // The colours repeat once there are more entries than colours in the table.
    const QColor colour = kEntryColours[index % std::size(kEntryColours)];
    const QColor data_colour = one ? kDataColour : colour;
    // Darker for the model and lighter for the error, so that the three curves of an entry keep
    // one hue but can be told apart.
    const QColor model_colour = one ? kModelColour : colour.darker(140);
    const QColor error_colour = one ? kDifferenceColour.darker(130) : colour.lighter(140);
    const QString name =
        one ? QString() : panel_entry_name(curves.domain, entry.port_i, entry.port_j) + " ";
    CurveStyle data_style{data_colour};
    data_style.markers = true;
    CurveStyle model_style{model_colour};
    CurveStyle error_style{error_colour};
    error_style.pen_style = Qt::DashLine;
    magnitude.curves.push_back({&entry.data_db, data_style, name + "data"});
    magnitude.curves.push_back({&entry.model_db, model_style, name + "model"});
    // Showing the error also widens the magnitude range where needed, because picture_axes takes
    // in every curve of the picture.
    if (error_curve) magnitude.curves.push_back({&entry.error_db, error_style, name + "|error|"});
    phase.curves.push_back({&entry.data_phase, data_style, name + "data"});
    phase.curves.push_back({&entry.model_phase, model_style, name + "model"});
    ++index;
  }
  return {magnitude, phase};
}

// Works like paint_entry_plot, but returns both layouts, upper first, as they were last painted.
std::array<PlotLayout, 2> paint_bode_plot(QPainter& painter, const QRect& area,
                                          const PanelCurves& curves, bool error_curve,
                                          const std::optional<Axis>& x_range) {
  const std::vector<PlotPicture> pictures = bode_pictures(curves, error_curve, x_range);
  const int upper_height = static_cast<int>(area.height() * kMagnitudePart);
  const QRect upper(area.left(), area.top(), area.width(), upper_height);
  const QRect lower(area.left(), area.top() + upper_height, area.width(),
                    area.height() - upper_height);
  PlotLayout top = paint_plot(painter, upper, pictures[0]);
  PlotLayout bottom = paint_plot(painter, lower, pictures[1]);
  // Both are painted again with the larger margin, and the layouts are replaced too; the first
  // ones would no longer match the pixels.
  if (top.frame.left() != bottom.frame.left()) {
    const int left = std::max(top.frame.left(), bottom.frame.left());
    top = paint_plot(painter, upper, pictures[0], left - upper.left());
    bottom = paint_plot(painter, lower, pictures[1], left - lower.left());
  }
  return {top, bottom};
}

// Paints the curve through paint_plot first, then the bands and the verdict over and below it,
// using the returned axes.
PlotLayout paint_passivity_plot(QPainter& painter, const QRect& area, const PassivityCurve& curve,
                                const std::optional<Axis>& x_range) {
  const QFontMetrics metrics = painter.fontMetrics();
  const int line = metrics.height();
  // Sets aside one and a half text lines at the bottom for the verdict: 15 + 7 = 22 pixels for a
  // line of 15.
  const QRect plot_area(area.left(), area.top(), area.width(), area.height() - line - line / 2);
  const int n = curve.n;
  // The limit as a curve of its own (it enters the value range), and an empty
  // curve that names the bands in the legend.
  RealVector limit = vector(1, std::max(n, 1));
  // Both local vectors have at least one element even for an empty curve, and must live until
  // paint_plot returns because the picture points to them.
  RealVector none = vector(1, std::max(n, 1));
  for (int k = 1; k <= n; ++k) {
    limit[k] = curve.limit;
    none[k] = std::numeric_limits<double>::quiet_NaN();
  }
  PlotPicture picture;
  picture.title = curve.scattering ? "Passivity: the largest singular value of S"
                                   : "Passivity: the smallest eigenvalue of Y + Yᴴ";
  picture.quantity = curve.scattering ? "σmax(S)" : "λmin(Y + Yᴴ) (S)";
  picture.value_unit = curve.scattering ? TickUnit::kPlain : TickUnit::kSiemens;
  picture.n = n;
  picture.x = &curve.x;
  picture.x_range = x_range;
  CurveStyle value_style{QColor(0, 0, 200)};
  CurveStyle limit_style{QColor(90, 90, 90)};
  limit_style.pen_style = Qt::DashLine;
  if (n > 0) {
    picture.curves.push_back({&curve.value, value_style, curve.scattering ? "σmax" : "λmin"});
    picture.curves.push_back({&limit, limit_style, curve.scattering ? "limit 1" : "limit 0 S"});
    if (!curve.bands.empty()) {
      const auto count = static_cast<int>(curve.bands.size());
      // The legend then reads, for example, "not passive (2 bands, exact test)"; the NaN values
      // leave no line in the plot.
      picture.curves.push_back({&none,
                                {kViolationColour},
                                QString("not passive (%1 band%2%3)")
                                    .arg(count)
                                    .arg(count == 1 ? "" : "s")
                                    .arg(curve.exact_bands ? ", exact test" : ", grid points")});
    }
  }
  const PlotLayout layout = paint_plot(painter, plot_area, picture);
  painter.save();
  if (layout.axes.drawable) {
    // QRect's right and bottom are inclusive while PlotFrame's are exclusive, so one is added to
    // each.
    PlotFrame frame{layout.frame.left(), layout.frame.top(), layout.frame.right() + 1,
                    layout.frame.bottom() + 1};
    // One pixel in from each side, so that the shading does not tint the frame line.
    painter.setClipRect(layout.frame.adjusted(1, 1, -1, -1));
    QColor shade = kViolationColour;
    // The bands are painted after the curves, so they have to be translucent for the curves to
    // show through.
    shade.setAlpha(70);
    // Turns a frequency into a column. A NaN fraction takes the fallback, which is the frame's
    // near edge for each end of a band, and the clamp keeps far-off ends within one frame width of
    // the frame, where the clipping cuts them.
    const auto column = [&](double hz, double fallback) {
      const double fraction = axis_fraction(layout.axes.x, hz);
      const double f = std::isnan(fraction) ? fallback : fraction;
      return frame.left + std::clamp(f, -1.0, 2.0) * (frame.width() - 1);
    };
    for (const PassivityBand& band : curve.bands) {
      double left = column(band.low_hz, 0.0);
      // An unbounded band gets a huge finite frequency, which the clamp then brings back to a
      // usable column.
      double right = column(std::isfinite(band.high_hz) ? band.high_hz : 1e300, 1.0);
      // A very narrow band is widened to 3 pixels around its middle so it stays visible: 100.2 to
      // 100.8 becomes 99 to 102.
      if (right - left < 3.0) {
        const double middle = 0.5 * (left + right);
        left = middle - 1.5;
        right = middle + 1.5;
      }
      painter.fillRect(QRectF(left, frame.top, right - left, frame.height()), shade);
      // For S the stored worst value is the distance from 1, so it is turned back into the plotted
      // quantity: -0.02 marks a singular value of 1.02.
      const double worst = curve.scattering ? 1.0 - band.worst_value : band.worst_value;
      // Without a mapped point the band keeps its shading but gets no dot.
      if (const std::optional<QPoint> at = map_point(frame, layout.axes, band.worst_hz, worst)) {
        painter.setPen(QPen(kViolationColour, 1));
        painter.setBrush(kViolationColour);
        painter.drawEllipse(QPointF(*at), 3.0, 3.0);
      }
    }
  }
  // The verdict lies below the frame and would otherwise be clipped away.
  painter.setClipping(false);
  painter.setPen(curve.bands.empty() ? Qt::black : kViolationColour.darker(130));
  // Leaves 4 pixels free on either side, matching the offset at which the text is drawn.
  const QString verdict = metrics.elidedText("Passivity: " + QString::fromStdString(curve.verdict),
                                             Qt::ElideRight, area.width() - 8);
  painter.fillRect(
      QRect(area.left(), plot_area.bottom() + 1, area.width(), area.bottom() - plot_area.bottom()),
      Qt::white);
  painter.drawText(area.left() + 4, plot_area.bottom() + 1 + line / 4 + metrics.ascent(), verdict);
  painter.restore();
  // The frame refers to the plot without the verdict strip.
  return layout;
}

}  // namespace tesk::views
