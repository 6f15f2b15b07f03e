// The plots as pictures, painted into images under the offscreen platform.
#include "views/plot_picture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <filesystem>
#include <numbers>

#include "support/test_support.h"
#include "views/pixels.h"
#include "views/plot_export.h"

namespace tesk::views {
namespace {

using testing::kDataBlue;
using testing::kDifferenceGreen;
using testing::kModelRed;
using testing::pixels_of;

const QColor kMajorGrid(215, 215, 215);
const QColor kBlack(0, 0, 0);

// A plot of `n` points from f0 to f1 Hz, evenly spaced, data a slow ramp and
// the model a little above it.
struct Curves {
  Curves(int points, double f0, double f1) : n(points) {
    plot.n = points;
    plot.port_i = 1;
    plot.port_j = 2;
    plot.x = vector(1, points);
    plot.data_curve = vector(1, points);
    plot.model_curve = vector(1, points);
    plot.difference_curve = vector(1, points);
    for (int k = 1; k <= points; ++k) {
      plot.x[k] = f0 + (f1 - f0) * (k - 1) / (points - 1);
      plot.data_curve[k] = -4.0 + 2.0 * (k - 1) / (points - 1);
      plot.model_curve[k] = plot.data_curve[k] + 0.5;
      plot.difference_curve[k] = -7.0;
    }
  }
  int n;
  PlotData plot;
};

struct Painted {
  QImage image;
  PlotLayout layout;
};

Painted paint(const PlotPicture& picture, QSize size = QSize(640, 420)) {
  Painted painted{QImage(size, QImage::Format_RGB32), {}};
  painted.image.fill(Qt::gray);
  QPainter painter(&painted.image);
  painted.layout = paint_plot(painter, painted.image.rect(), picture);
  return painted;
}

// The columns of `rect` in which `colour` appears, first and last.
std::pair<int, int> columns_with(const QImage& image, const QRect& rect, const QColor& colour) {
  int first = -1, last = -1;
  for (int x = rect.left(); x <= rect.right(); ++x) {
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
      if (image.pixel(x, y) == colour.rgb()) {
        if (first < 0) first = x;
        last = x;
        break;
      }
    }
  }
  return {first, last};
}

TEST(PlotPicture, TheCurvesSpanTheBandFromEdgeToEdge) {
  // 75 to 110 GHz: from 0 Hz two thirds of the plot would stay empty.
  const Curves curves(60, 75e9, 110e9);
  const Painted painted = paint(plot_window_picture(curves.plot));
  const QRect frame = painted.layout.frame;
  const auto [first, last] = columns_with(painted.image, frame, kDataBlue);
  EXPECT_LE(first, frame.left() + 1);
  EXPECT_GE(last, frame.right() - 1);
  EXPECT_EQ(painted.layout.axes.x.min, 75e9);
  EXPECT_EQ(painted.layout.axes.x.scale, AxisScale::kLinear);
  // Tick labels in GHz, at least four of them, starting at a round value.
  std::vector<std::string> labels;
  for (const Tick& tick : painted.layout.x_ticks) labels.push_back(tick.label);
  ASSERT_GE(labels.size(), 4u);
  EXPECT_EQ(labels.front(), "75 GHz");
  EXPECT_EQ(labels.back(), "110 GHz");
}

TEST(PlotPicture, AreaWhiteFrameGridTextAndCurvesInside) {
  const Curves curves(60, 1e8, 2.5e9);
  const Painted painted = paint(plot_window_picture(curves.plot));
  const QRect frame = painted.layout.frame;
  EXPECT_EQ(pixels_of(painted.image, Qt::gray), 0);  // the whole area painted
  EXPECT_TRUE(painted.image.rect().contains(frame));
  // The frame's outline and a light grid inside it.
  EXPECT_EQ(painted.image.pixel(frame.topLeft()), kBlack.rgb());
  EXPECT_EQ(painted.image.pixel(frame.bottomRight()), kBlack.rgb());
  EXPECT_GT(pixels_of(painted.image.copy(frame), kMajorGrid), frame.height());
  // The three curves of a log plot inside the frame, the value range from
  // the difference (−7) to the model (−1.5), not up to 0.
  const QImage inside = painted.image.copy(frame);
  EXPECT_GT(pixels_of(inside, kDataBlue), 50);
  EXPECT_GT(pixels_of(inside, kModelRed), 50);
  EXPECT_GT(pixels_of(inside, kDifferenceGreen), 50);
  EXPECT_LT(painted.layout.axes.y.max, -1.0);
  EXPECT_GT(painted.layout.axes.y.min, -7.5);
  // Value labels on the left, frequency labels below, legend above the frame.
  EXPECT_GT(pixels_of(painted.image.copy(0, frame.top(), frame.left() - 5, frame.height()), kBlack),
            20);
  EXPECT_GT(pixels_of(painted.image.copy(frame.left(), frame.bottom() + 6, frame.width(),
                                         painted.image.height() - frame.bottom() - 6),
                      kBlack),
            20);
  ASSERT_FALSE(painted.layout.legend.isEmpty());
  EXPECT_LT(painted.layout.legend.bottom(), frame.top());
  const QImage legend = painted.image.copy(painted.layout.legend);
  EXPECT_GT(pixels_of(legend, kDataBlue), 10);
  EXPECT_GT(pixels_of(legend, kModelRed), 10);
  EXPECT_GT(pixels_of(legend, kDifferenceGreen), 10);
}

TEST(PlotPicture, TheLegendListsWhatIsDrawn) {
  Curves curves(30, 1e8, 2.5e9);
  curves.plot.plot_kind = 'M';  // no difference curve
  const Painted painted = paint(plot_window_picture(curves.plot));
  EXPECT_EQ(pixels_of(painted.image, kDifferenceGreen), 0);
  EXPECT_GT(pixels_of(painted.image.copy(painted.layout.legend), kModelRed), 10);
}

TEST(PlotPicture, AWideBandGetsALogAxisAndSaysWhatIsLeftOut) {
  Curves curves(50, 0.0, 3e9);  // 0 Hz, then 61 MHz .. 3 GHz
  for (int k = 2; k <= curves.n; ++k) curves.plot.x[k] = 1e6 * std::pow(3000.0, (k - 2) / 48.0);
  const Painted with_zero = paint(plot_window_picture(curves.plot));
  EXPECT_EQ(with_zero.layout.axes.x.scale, AxisScale::kLog);
  EXPECT_EQ(with_zero.layout.axes.points_left_of_log_axis, 1);
  curves.plot.x[1] = 0.5e6;
  const Painted without = paint(plot_window_picture(curves.plot));
  EXPECT_EQ(without.layout.axes.points_left_of_log_axis, 0);
  // The note makes the legend longer.
  EXPECT_GT(with_zero.layout.legend.width(), without.layout.legend.width());
  // Evenly spaced on the log axis: the curve runs edge to edge.
  const auto [first, last] = columns_with(without.image, without.layout.frame, kDataBlue);
  EXPECT_LE(first, without.layout.frame.left() + 1);
  EXPECT_GE(last, without.layout.frame.right() - 1);
}

TEST(PlotPicture, NoPointsGiveTheEmptyFrameOnly) {
  const PlotData nothing;
  const Painted painted = paint(plot_window_picture(nothing));
  EXPECT_FALSE(painted.layout.axes.drawable);
  EXPECT_TRUE(painted.layout.legend.isEmpty());
  EXPECT_TRUE(painted.layout.x_ticks.empty());
  // White and the black outline, nothing else (no title either).
  const int outline = 2 * (painted.layout.frame.width() + painted.layout.frame.height()) - 4;
  EXPECT_EQ(pixels_of(painted.image, kBlack), outline);
  EXPECT_EQ(pixels_of(painted.image, Qt::white), 640 * 420 - outline);
}

TEST(PlotPicture, ASmallAreaStillHoldsEverything) {
  // The live view's size: about 540 × 180 pixels.
  LiveViewData view;
  view.prepare(40);
  for (int k = 1; k <= 40; ++k) {
    view.x[k] = 1e8 + (k - 1) * 2.9e9 / 39;
    view.data_curve[k] = -6.0 + std::sin(k * 0.3);
    view.model_curve[k] = view.data_curve[k] - 0.2;
  }
  const Painted painted = paint(live_view_picture(view), QSize(540, 180));
  const QRect frame = painted.layout.frame;
  EXPECT_GT(frame.height(), 90);
  EXPECT_GT(frame.width(), 420);
  EXPECT_GE(painted.layout.x_ticks.size(), 3u);
  EXPECT_GE(std::count_if(painted.layout.y_ticks.begin(), painted.layout.y_ticks.end(),
                          [](const Tick& t) { return t.major; }),
            2);
  EXPECT_GT(pixels_of(painted.image.copy(frame), kDataBlue), 40);
}

// A batch plot's entry: data 1/(1 + jf/f0) S, the model 1 % off in magnitude.
EntryPlotData low_pass_entry(int points) {
  EntryPlotData plot;
  plot.n = points;
  plot.port_i = 2;
  plot.port_j = 1;
  plot.x = vector(1, points);
  plot.data_magnitude = vector(1, points);
  plot.model_magnitude = vector(1, points);
  plot.difference_magnitude = vector(1, points);
  plot.data_phase = vector(1, points);
  plot.model_phase = vector(1, points);
  for (int k = 1; k <= points; ++k) {
    const double f = 1e6 * std::pow(1e4, (k - 1.0) / (points - 1));
    const double ratio = f / 1e8;
    plot.x[k] = f;
    plot.data_magnitude[k] = 1.0 / std::sqrt(1.0 + ratio * ratio);
    plot.model_magnitude[k] = 1.01 * plot.data_magnitude[k];
    plot.difference_magnitude[k] = 0.01 * plot.data_magnitude[k];
    plot.data_phase[k] = -std::atan(ratio) * 180.0 / std::numbers::pi;
    plot.model_phase[k] = plot.data_phase[k];
  }
  return plot;
}

TEST(EntryPicture, MagnitudeOnALogAxisWithTheErrorCurveAndPhaseInDegrees) {
  const EntryPlotData plot = low_pass_entry(80);
  const PlotPicture magnitude = entry_magnitude_picture(plot);
  EXPECT_EQ(magnitude.title, "Magnitude of Y(2,1)");
  EXPECT_EQ(magnitude.quantity, "|Y(2,1)| (S)");
  EXPECT_EQ(magnitude.value_scale, AxisScale::kLog);
  ASSERT_EQ(magnitude.curves.size(), 3u);
  EXPECT_EQ(magnitude.curves[2].values, &plot.difference_magnitude);
  EXPECT_EQ(magnitude.curves[2].style.colour, kDifferenceColour);
  const PlotAxes axes = picture_axes(magnitude);
  EXPECT_EQ(axes.x.scale, AxisScale::kLog);  // four decades
  EXPECT_LT(axes.y.min, 1e-4);               // down to the error curve

  const PlotPicture phase = entry_phase_picture(plot);
  EXPECT_EQ(phase.title, "Phase of Y(2,1)");
  EXPECT_EQ(phase.value_unit, TickUnit::kDegrees);
  ASSERT_EQ(phase.curves.size(), 2u);
  EXPECT_EQ(phase.curves[0].style.wrap_period, 360.0);

  QImage image(kEntryPictureWidth, kEntryPictureHeight, QImage::Format_RGB32);
  QPainter painter(&image);
  paint_entry_plot(painter, image.rect(), plot);
  painter.end();
  // Both panels: the error curve in the upper half, the phase in the lower.
  const int half = kEntryPictureHeight / 2;
  EXPECT_GT(pixels_of(image.copy(0, 0, kEntryPictureWidth, half), kDifferenceGreen), 100);
  EXPECT_GT(pixels_of(image.copy(0, half, kEntryPictureWidth, half), kModelRed), 100);
  // Their frames share the frequency axis: the left edges line up, although
  // "100 mS" is wider than "-90".
  // The first column with a black line 30 pixels long from row y down.
  auto left_edge = [&](int y) {
    for (int x = 0; x < image.width(); ++x) {
      int run = 0;
      while (run < 30 && image.pixel(x, y + run) == kBlack.rgb()) ++run;
      if (run == 30) return x;
    }
    return -1;
  };
  // (Rows where no curve crosses the left edge: the data start at 1 S and
  // 0°, the error curve at 10 mS.)
  EXPECT_EQ(left_edge(kEntryPictureHeight * 30 / 100), left_edge(kEntryPictureHeight * 75 / 100));
}

TEST(EntryPicture, IsWrittenAsAPngFile) {
  const tesk::testing::TempDir dir;
  const OffscreenPainting painting;  // the tests' application is there already: nothing to do
  const std::string path = (dir.path() / "amp_Y2_1.png").string();
  std::string reason;
  ASSERT_TRUE(write_entry_png(path, low_pass_entry(40), &reason)) << reason;
  QImage read;
  ASSERT_TRUE(read.load(QString::fromStdString(path), "PNG"));
  EXPECT_EQ(read.size(), QSize(kEntryPictureWidth, kEntryPictureHeight));
  EXPECT_GT(pixels_of(read.convertToFormat(QImage::Format_RGB32), kDataBlue), 100);

  EXPECT_FALSE(
      write_entry_png((dir.path() / "missing" / "x.png").string(), low_pass_entry(40), &reason));
  EXPECT_FALSE(reason.empty());
}

}  // namespace
}  // namespace tesk::views
