// A whole plot painted into a rectangle: title, plot area with a light grid,
// ticks and tick labels on both axes, the name of the value axis, the curves
// and a legend. The plot window, the live view and the pictures tesk-cli
// writes are all painted here, so that they look alike.
#pragma once

#include <QRect>
#include <QString>
#include <array>
#include <optional>
#include <vector>

#include "app/entry_plots.h"
#include "app/live_view_data.h"
#include "app/panel_curves.h"
#include "app/passivity_curve.h"
#include "app/plot_data.h"
#include "views/plot_axes.h"
#include "views/plot_geometry.h"

class QPainter;

namespace tesk::views {

// The colours of the curves: data blue, model red, their difference green.
inline const QColor kDataColour(0, 0, 255);
inline const QColor kModelColour(255, 0, 0);
inline const QColor kDifferenceColour(0, 255, 0);

struct PlotCurve {
  const RealVector* values = nullptr;  // [1..n], not owned
  CurveStyle style;
  QString name;  // in the legend
};

// What a plot shows. It points into the curves of its source (PlotData,
// LiveViewData, EntryPlotData), which must outlive it.
struct PlotPicture {
  QString title;
  QString quantity;  // the name of the value axis, e.g. "log10 |Y(1,2)|²"
  TickUnit value_unit = TickUnit::kPlain;
  AxisScale value_scale = AxisScale::kLinear;
  int n = 0;                      // points; 0: the empty plot area only
  const RealVector* x = nullptr;  // [1..n] frequencies, Hz
  std::vector<PlotCurve> curves;  // painted in this order and listed so in the legend
  // A zoomed view: these ranges replace the ones the curves span.
  std::optional<Axis> x_range;
  std::optional<Axis> y_range;
};

// The plot window's picture: the entry's title, data (blue), model (red) and,
// on a logarithmic plot ('L') only, the difference (green), on linear value
// axes named by entry_quantity.
PlotPicture plot_window_picture(const PlotData& plot);

// The live view's picture: its fixed title, data (blue) and model (red).
PlotPicture live_view_picture(const LiveViewData& view);

// The two panels of a batch plot: the magnitudes |Y| in S on a logarithmic
// axis with the error curve |data − model|, and the phases in degrees.
PlotPicture entry_magnitude_picture(const EntryPlotData& plot);
PlotPicture entry_phase_picture(const EntryPlotData& plot);

// Where things went.
struct PlotLayout {
  QRect frame;   // the plot area, its outline included
  QRect legend;  // the legend's row, above the frame; empty when there is none
  PlotAxes axes;
  std::vector<Tick> x_ticks;
  std::vector<Tick> y_ticks;
};

// The axes of the picture's curves (all of them enter the value range), or
// the picture's own ranges where it has them.
PlotAxes picture_axes(const PlotPicture& picture);

// Paints `picture` into `area` with the painter's font: the area white, the
// title (bold) centred on top with the legend right-aligned beside it (or in
// a row of its own below it when both do not fit), the frame with grid,
// ticks and labels (the frequency axis in engineering units, the value axis
// named on its left), and the curves clipped to the frame. With nothing
// drawable (n = 0, no positive frequency, no finite value) only the title
// (none when n = 0) and the empty frame are painted. Restores the painter's
// state. `frame_left_at_least` (pixels from the area's left edge) moves the
// frame right where it would start sooner, so that panels one above the
// other share their frequency axis.
PlotLayout paint_plot(QPainter& painter, const QRect& area, const PlotPicture& picture,
                      int frame_left_at_least = 0);

// The colour of the bands in which a model is not passive.
inline const QColor kViolationColour(220, 0, 0);

// The passivity plot of `curve` painted into `area`: the curve (λmin of
// Y + Yᴴ in S, or σmax of S) against frequency, the limit (0, or 1) dashed,
// every band of the check shaded (at least three pixels wide, so that the
// narrowest one shows) with its worst point marked, and the verdict on a line
// below the frame. `x_range`: a zoomed frequency range.
PlotLayout paint_passivity_plot(QPainter& painter, const QRect& area, const PassivityCurve& curve,
                                const std::optional<Axis>& x_range = std::nullopt);

// A batch plot: the magnitude panel over the upper part of `area`, the phase
// panel below it, their frames aligned.
void paint_entry_plot(QPainter& painter, const QRect& area, const EntryPlotData& plot);

// Colours of the entries when the plot panel shows several; one entry keeps
// the plot window's colours (data blue, model red, error green).
inline const QColor kEntryColours[] = {
    QColor(0, 0, 220),   QColor(200, 0, 0),   QColor(0, 140, 0),  QColor(160, 0, 160),
    QColor(0, 150, 170), QColor(200, 120, 0), QColor(90, 90, 90), QColor(120, 70, 20)};

// "S(2,1)": an entry's name in its domain ('S' or 'Y').
QString panel_entry_name(char domain, int i, int j);

// The plot panel's magnitude (dB) and unwrapped phase (deg) pictures of every
// entry of `curves`: data with markers, model as a line, and (when
// `error_curve`) the error |data − model| in dB dashed. One entry keeps the
// plot window's colours; several take one colour each. `x_range`: a zoom.
// They point into `curves`, which must outlive them.
std::vector<PlotPicture> bode_pictures(const PanelCurves& curves, bool error_curve,
                                       const std::optional<Axis>& x_range = std::nullopt);

// The two pictures of bode_pictures painted into `area`, magnitude over
// phase, their frames aligned; the layouts of both, upper first.
std::array<PlotLayout, 2> paint_bode_plot(QPainter& painter, const QRect& area,
                                          const PanelCurves& curves, bool error_curve,
                                          const std::optional<Axis>& x_range = std::nullopt);

}  // namespace tesk::views
