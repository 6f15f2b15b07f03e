#include "views/plot_panel.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QTest>
#include <cmath>
#include <complex>
#include <numbers>
#include <sstream>
#include <string>

#include "app/job.h"
#include "app/panel_curves.h"
#include "model/macromodel.h"
#include "support/known_model.h"
#include "support/resonance_model.h"
#include "support/test_support.h"
#include "views/plot_picture.h"
#include "views/window_driver.h"

namespace tesk::views {
namespace {

using testing::control;

constexpr int kPoints = 60;

std::complex<double> as_std(Complex x) {
  return {x.re, x.im};
}

// A phase ramp of a delay of τ over several turns: e^(−j·2π·f·τ) unwraps to
// exactly −360·f·τ degrees.
TEST(PanelCurves, UnwrapsTheDelayRampToAStraightLine) {
  constexpr int n = 200;
  constexpr double tau = 3.3e-9;  // seconds
  ComplexVector values = fcvector(1, n);
  for (int k = 1; k <= n; ++k) {
    const double f = 1e7 * k;
    const double angle = -2.0 * std::numbers::pi * f * tau;
    values[k] = {std::cos(angle), std::sin(angle)};
  }
  const RealVector phase = unwrapped_degrees(values, n);
  for (int k = 1; k <= n; ++k) EXPECT_NEAR(phase[k], -360.0 * 1e7 * k * tau, 1e-9) << k;
}

// A one-port admittance y against 50 Ω: S = (1 − 50·y) / (1 + 50·y).
TEST(PanelCurves, SOfAOnePortAgainstFiftyOhms) {
  const Complex admittances[] = {{0.02, 0.0}, {0.01, 0.0}, {0.0, 0.02}, {0.04, -0.01}};
  constexpr int nf = 4;
  ComplexMatrix y = fcmatrix(1, nf, 1, 1);
  for (int k = 1; k <= nf; ++k) y[k][1] = admittances[k - 1];
  const ComplexMatrix s = domain_table('S', 1, y, nf);
  for (int k = 1; k <= nf; ++k) {
    const std::complex<double> yz = 50.0 * as_std(admittances[k - 1]);
    const std::complex<double> expected = (1.0 - yz) / (1.0 + yz);
    EXPECT_NEAR(s[k][1].re, expected.real(), 1e-14) << k;
    EXPECT_NEAR(s[k][1].im, expected.imag(), 1e-14) << k;
  }
  // 1/3 is −9.54 dB.
  EXPECT_NEAR(decibels(s[2][1]), 20.0 * std::log10(1.0 / 3.0), 1e-12);
}

class PlotPanelTest : public ::testing::Test {
 protected:
  PlotPanelTest() : known_(tesk::testing::make_known_model(2, 6, kPoints, 1e8, 3e9, 5)) {
    job_.port_count = 2;
    job_.data.port_count = 2;
    job_.data.freq_count = kPoints;
    job_.data.frequencies = fcvector(1, kPoints);
    job_.data.y_table = fcmatrix(1, kPoints, 1, 4);
    for (int k = 1; k <= kPoints; ++k) {
      job_.data.frequencies[k] = known_.frequencies[k];
      for (int m = 1; m <= 4; ++m) {
        // The data: the known model with the entry (2,1) off by 10 %.
        job_.data.y_table[k][m] = m == 3 ? 1.1 * known_.response[k][m] : known_.response[k][m];
      }
    }
    job_.model.port_count = 2;
    for (int g = 0; g < 4; ++g) copy_group(2, known_.model.group(g), job_.model.group(g));
    job_.file_name = (dir_.path() / "board_Allof2.s2p").string();
    job_.plot_enabled = 1;
  }

  tesk::testing::TempDir dir_;
  tesk::testing::KnownModel known_;
  Job job_;
  testing::ScriptedChoosers choosers_;
};

TEST_F(PlotPanelTest, ShowsTheEntriesInDecibelsWithTheErrorOfEach) {
  PlotPanel panel(job_, &choosers_, nullptr);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  EXPECT_FALSE(panel.isModal());
  panel.set_domain('Y');
  panel.set_entries({{1, 1}, {2, 1}, {2, 2}});
  const PanelCurves& curves = panel.curves();
  ASSERT_EQ(curves.entries.size(), 3u);
  ASSERT_EQ(curves.n, kPoints);
  for (const PanelEntryCurves& entry : curves.entries) {
    const int m = (entry.port_i - 1) * 2 + entry.port_j;
    for (int k = 1; k <= kPoints; k += 7) {
      const double truth = std::abs(as_std(known_.response[k][m]));
      EXPECT_NEAR(entry.model_db[k], 20.0 * std::log10(truth), 1e-9);
      if (m == 3) {
        // data = 1.1 · model: 0.83 dB above it, and the error is 0.1 · |model|.
        EXPECT_NEAR(entry.data_db[k] - entry.model_db[k], 20.0 * std::log10(1.1), 1e-9);
        EXPECT_NEAR(entry.error_db[k], 20.0 * std::log10(0.1 * truth), 1e-9);
        EXPECT_NEAR(entry.data_phase[k], entry.model_phase[k], 1e-9);
      } else {
        EXPECT_NEAR(entry.data_db[k], entry.model_db[k], 1e-9);
      }
    }
  }
  // In S the magnitudes are those of the converted matrices.
  panel.set_domain('S');
  EXPECT_EQ(panel.curves().domain, 'S');
  ASSERT_EQ(panel.curves().entries.size(), 3u);
  const ComplexMatrix s = domain_table('S', 2, known_.response, kPoints);
  EXPECT_NEAR(panel.curves().entries[0].model_db[9], decibels(s[9][1]), 1e-9);
  EXPECT_EQ(control<QComboBox>(panel, "domain")->currentIndex(), 0);
  // Against the file's reference when it is not 50 Ω: a 75 Ω file's S.
  panel.set_reference(75.0);
  const ComplexMatrix s75 = domain_table('S', 2, known_.response, kPoints, nullptr, 75.0);
  EXPECT_NEAR(panel.curves().entries[0].model_db[9], decibels(s75[9][1]), 1e-9);
  EXPECT_GT(std::fabs(decibels(s75[9][1]) - decibels(s[9][1])), 1e-3);
  EXPECT_EQ(control<QComboBox>(panel, "domain")->itemText(0), "S (75 Ω)");
  EXPECT_EQ(control<QListWidget>(panel, "entries")->item(2)->text(), "S(2,1)");
}

// The S the figures judge: the file's own S against the model's Y converted at
// the file's reference of each port (50 and 75 Ω), here worked out by hand:
// A = R^½·Y·R^½, S = (I − A)(I + A)⁻¹.
TEST_F(PlotPanelTest, SInTheFilesOwnReferencesOfEachPort) {
  job_.data.s_references = fcmatrix(1, kPoints, 1, 2);
  job_.data.s_table = fcmatrix(1, kPoints, 1, 4);
  for (int k = 1; k <= kPoints; ++k) {
    job_.data.s_references[k][1] = {50.0, 0.0};
    job_.data.s_references[k][2] = {75.0, 0.0};
    for (int m = 1; m <= 4; ++m) job_.data.s_table[k][m] = {0.1 * m, -0.01 * k};
  }
  PlotPanel panel(job_, &choosers_, nullptr);
  panel.set_file_references();
  panel.set_domain('S');
  panel.set_entries({{1, 2}, {2, 1}});
  EXPECT_EQ(control<QComboBox>(panel, "domain")->itemText(0), "S (50, 75 Ω)");
  ASSERT_EQ(panel.curves().entries.size(), 2u);
  using C = std::complex<double>;
  const double root[2] = {std::sqrt(50.0), std::sqrt(75.0)};
  for (int k = 1; k <= kPoints; k += 11) {
    C a[4];
    for (int m = 0; m < 4; ++m)
      a[m] = root[m / 2] * as_std(known_.response[k][m + 1]) * root[m % 2];
    const C minus[4] = {1.0 - a[0], -a[1], -a[2], 1.0 - a[3]};
    const C plus[4] = {1.0 + a[0], a[1], a[2], 1.0 + a[3]};
    const C det = plus[0] * plus[3] - plus[1] * plus[2];
    const C inv[4] = {plus[3] / det, -plus[1] / det, -plus[2] / det, plus[0] / det};
    const C s12 = minus[0] * inv[1] + minus[1] * inv[3];
    const C s21 = minus[2] * inv[0] + minus[3] * inv[2];
    const PanelEntryCurves& e12 = panel.curves().entries[0];
    const PanelEntryCurves& e21 = panel.curves().entries[1];
    EXPECT_NEAR(e12.model_db[k], 20.0 * std::log10(std::abs(s12)), 1e-9) << k;
    EXPECT_NEAR(e21.model_db[k], 20.0 * std::log10(std::abs(s21)), 1e-9) << k;
    EXPECT_NEAR(e21.data_db[k], 20.0 * std::log10(std::abs(as_std(job_.data.s_table[k][3]))),
                1e-12);
    EXPECT_NEAR(e21.error_db[k], 20.0 * std::log10(std::abs(s21 - as_std(job_.data.s_table[k][3]))),
                1e-9);
  }
  // A reference set by hand replaces them.
  panel.set_reference(75.0);
  EXPECT_EQ(control<QComboBox>(panel, "domain")->itemText(0), "S (75 Ω)");
}

TEST_F(PlotPanelTest, ZoomPanAndReadOut) {
  PlotPanel panel(job_, &choosers_, nullptr);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  EXPECT_FALSE(panel.frequency_zoom().has_value());
  panel.zoom_frequency(0.5, 1e9);
  ASSERT_TRUE(panel.frequency_zoom().has_value());
  const Axis zoomed = *panel.frequency_zoom();
  EXPECT_LT(zoomed.min, 1e9);
  EXPECT_GT(zoomed.max, 1e9);
  panel.zoom_frequency(0.5, 1e9);
  EXPECT_LT(panel.frequency_zoom()->max - panel.frequency_zoom()->min, zoomed.max - zoomed.min);
  panel.reset_zoom();
  EXPECT_FALSE(panel.frequency_zoom().has_value());

  // The read-out names the nearest sample's frequency and every entry's values.
  panel.set_entries({{1, 1}});
  const QString text = panel.readout_at(known_.frequencies[30].im + 1.0);
  std::ostringstream db;
  db.precision(2);
  db << std::fixed << panel.curves().entries[0].data_db[30];
  EXPECT_TRUE(text.contains("S(1,1): data " + QString::fromStdString(db.str()) + " dB"))
      << text.toStdString();

  // The mouse over the canvas fills the read-out line; the wheel zooms.
  QWidget* canvas = control<QWidget>(panel, "PanelCanvas");
  const QPoint middle = canvas->rect().center() - QPoint(0, canvas->height() / 5);
  QTest::mouseMove(canvas, middle);
  EXPECT_TRUE(QTest::qWaitFor([&] { return panel.readout().startsWith("f = "); }, 2000))
      << panel.readout().toStdString();
}

TEST_F(PlotPanelTest, SavesThePictureAndTheCurves) {
  PlotPanel panel(job_, &choosers_, nullptr);
  panel.resize(900, 640);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  panel.set_entries({{1, 1}, {2, 1}});
  const std::string png = (dir_.path() / "p.png").string();
  const std::string csv = (dir_.path() / "p.csv").string();
  ASSERT_TRUE(panel.save_picture(png)) << panel.message().toStdString();
  ASSERT_TRUE(panel.save_curves(csv)) << panel.message().toStdString();
  QImage image(QString::fromStdString(png));
  EXPECT_FALSE(image.isNull());
  const std::string text = tesk::testing::read_text(csv);
  std::istringstream lines(text);
  std::string header;
  std::getline(lines, header);
  EXPECT_EQ(header,
            "frequency_Hz,S1_1_data_dB,S1_1_data_deg,S1_1_model_dB,S1_1_model_deg,S1_1_error_dB,"
            "S2_1_data_dB,S2_1_data_deg,S2_1_model_dB,S2_1_model_deg,S2_1_error_dB");
  int rows = 0;
  std::string line;
  while (std::getline(lines, line)) ++rows;
  EXPECT_EQ(rows, kPoints);
  // The Save buttons go through the choosers, proposed beside the model.
  choosers_.save_answer = [](const FileRequest&) { return std::nullopt; };
  testing::click(panel, "SaveCurves");
  ASSERT_EQ(choosers_.save_requests.size(), 1u);
  EXPECT_EQ(choosers_.save_requests[0].proposed_path,
            (dir_.path() / "board_Allof2_panel.csv").string());
}

// The Smith chart draws the reflection entries inside the unit circle; the
// data markers sit in their colour on the picture.
TEST_F(PlotPanelTest, SmithChartOfTheReflections) {
  PlotPanel panel(job_, &choosers_, nullptr);
  panel.resize(700, 700);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  panel.set_domain('Y');
  panel.set_entries({{1, 1}});
  panel.set_view(PlotPanel::View::kSmith);
  EXPECT_EQ(panel.domain(), 'S');  // a Smith chart is of S
  const QImage image = panel.picture().convertToFormat(QImage::Format_RGB32);
  int coloured = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      coloured += c.blue() > 150 && c.red() < 100 && c.green() < 100 ? 1 : 0;
    }
  }
  EXPECT_GT(coloured, 20);
}

}  // namespace
}  // namespace tesk::views

namespace tesk::views {
namespace {

using Resonance = tesk::testing::ResonanceOnePort;

// A one-port with a narrow band of negative Re Y known in closed form; the
// data are the model's own response at 60 frequencies, 1 to 6 GHz, so that
// no data point lies inside the band.
class PassivityViewTest : public ::testing::Test {
 protected:
  PassivityViewTest() {
    const Macromodel model = Resonance::model();
    constexpr int nf = 60;
    job_.port_count = 1;
    job_.data.port_count = 1;
    job_.data.freq_count = nf;
    job_.data.frequencies = fcvector(1, nf);
    for (int k = 1; k <= nf; ++k) job_.data.frequencies[k] = {0.0, 1e9 + 5e9 * (k - 1) / (nf - 1)};
    job_.data.y_table = model_response(model, job_.data.frequencies, nf);
    job_.model.port_count = 1;
    for (int g = 0; g < 4; ++g) copy_group(1, model.group(g), job_.model.group(g));
    job_.plot_enabled = 1;
  }

  Job job_;
  testing::ScriptedChoosers choosers_;
};

// The curve is 2 Re Y, the band is the exact one (edges to 1e-6 of the
// resonance, though 83 MHz lie between the data points around it), sampled
// densely, shaded in the picture and named by the read-out.
TEST_F(PassivityViewTest, DrawsTheCurveWithTheExactBandMarked) {
  PlotPanel panel(job_, &choosers_, nullptr);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  panel.set_view(PlotPanel::View::kPassivity);
  const PassivityCurve& curve = panel.passivity();
  ASSERT_EQ(curve.bands.size(), 1u) << curve.verdict;
  EXPECT_TRUE(curve.exact_bands);
  const double low = Resonance::band_low();
  const double high = Resonance::band_high();
  EXPECT_NEAR(curve.bands[0].low_hz, low, 1e-6 * Resonance::kResonanceHz);
  EXPECT_NEAR(curve.bands[0].high_hz, high, 1e-6 * Resonance::kResonanceHz);
  int inside = 0;
  for (int k = 1; k <= curve.n; ++k) {
    EXPECT_NEAR(curve.value[k], 2.0 * Resonance::real_part(curve.x[k]), 1e-9) << curve.x[k];
    inside += curve.x[k] > low && curve.x[k] < high ? 1 : 0;
  }
  EXPECT_GE(inside, 100);
  EXPECT_TRUE(panel.readout_at(Resonance::kResonanceHz).contains("inside a band not passive"));
  EXPECT_FALSE(panel.readout_at(2e9).contains("inside a band"));

  // Painted alone: the band's column is shaded over the frame's whole height,
  // a column well away from it is not.
  QImage image(900, 500, QImage::Format_RGB32);
  image.fill(Qt::white);
  PlotLayout layout;
  {
    QPainter painter(&image);
    layout = paint_passivity_plot(painter, image.rect(), curve);
  }
  ASSERT_TRUE(layout.axes.drawable);
  const auto column = [&](double hz) {
    return layout.frame.left() +
           static_cast<int>(axis_fraction(layout.axes.x, hz) * (layout.frame.width() - 1));
  };
  const int y = layout.frame.top() + 3;
  const QColor shaded = image.pixelColor(column(Resonance::kResonanceHz), y);
  EXPECT_GT(shaded.red(), shaded.green() + 40) << shaded.name().toStdString();
  const QColor clear = image.pixelColor(column(1e9), y);
  EXPECT_EQ(clear.red(), clear.green()) << clear.name().toStdString();
}

}  // namespace
}  // namespace tesk::views
