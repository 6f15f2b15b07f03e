// Reference impedances per port and per frequency, mixed-mode data, points
// without an admittance and the small refusals that became notes. Each
// fixture is written from a known Y: its S is computed here with Eigen from
// the wave definitions (the forward direction, S from Y), and the reader's Y
// must come back to 1e-12 relative.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include "input/touchstone_reader.h"

namespace tesk {
namespace {

using Matrix = Eigen::MatrixXcd;
using C = std::complex<double>;

Matrix diagonal(const std::vector<C>& values) {
  Matrix d = Matrix::Zero(static_cast<int>(values.size()), static_cast<int>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) d(i, i) = values[i];
  return d;
}

// Pseudo-waves a = g(V + zI), b = g(V − zI), g = √Re z/|z|, I = Y·V:
// S = G(I − ZY)(I + ZY)⁻¹G⁻¹.
Matrix pseudo_wave_s(const Matrix& y, const std::vector<C>& z) {
  std::vector<C> g;
  for (const C& value : z) g.push_back(std::sqrt(value.real()) / std::abs(value));
  const Matrix id = Matrix::Identity(y.rows(), y.cols());
  const Matrix zy = diagonal(z) * y;
  return diagonal(g) * (id - zy) * (id + zy).inverse() * diagonal(g).inverse();
}

// Power waves a = f(V + zI), b = f(V − z*I), f = 1/(2√Re z):
// S = F(I − Z*Y)(I + ZY)⁻¹F⁻¹.
Matrix power_wave_s(const Matrix& y, const std::vector<C>& z) {
  std::vector<C> f;
  std::vector<C> zc;
  for (const C& value : z) {
    f.push_back(1.0 / (2.0 * std::sqrt(value.real())));
    zc.push_back(std::conj(value));
  }
  const Matrix id = Matrix::Identity(y.rows(), y.cols());
  return diagonal(f) * (id - diagonal(zc) * y) * (id + diagonal(z) * y).inverse() *
         diagonal(f).inverse();
}

std::string pair(const C& value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, " %.17g %.17g", value.real(), value.imag());
  return buffer;
}

// Row-by-row entries of a matrix as value pairs.
std::string row_by_row(const Matrix& m) {
  std::string text;
  for (int i = 0; i < m.rows(); ++i) {
    for (int j = 0; j < m.cols(); ++j) text += pair(m(i, j));
  }
  return text;
}

// Largest entry error relative to the largest entry of the known Y.
double relative_error(const TouchstoneData& data, int k, const Matrix& y) {
  const int N = static_cast<int>(y.rows());
  double worst = 0.0;
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) {
      const Complex got = data.y_all[k][i * N + j + 1];
      worst = std::max(worst, std::abs(C(got.re, got.im) - y(i, j)));
    }
  }
  return worst / y.cwiseAbs().maxCoeff();
}

Matrix known_y(double shift) {
  Matrix y(2, 2);
  y << C(0.021 + shift, 0.013), C(-0.0052, 0.0011), C(-0.0047, 0.0009), C(0.016, -0.0023 - shift);
  return y;
}

TouchstoneStatus parse(const std::string& text, int N, TouchstoneData& out,
                       const std::string& name = "t.snp") {
  return parse_touchstone(text, name, N, out);
}

// ---------------------------------------------------------------- references

TEST(TouchstoneReferences, PerPortRealReferencesOfAVersion2File) {
  const Matrix y = known_y(0.0);
  const std::vector<C> z = {50.0, 75.0};
  // Version 2, 12_21, row by row; [Reference] continues on the next line.
  const std::string text =
      "[Version] 2.0\n# Hz S RI R 50\n[Number of Ports] 2\n[Two-Port Data Order] 12_21\n"
      "[Reference] 50\n 75\n[Network Data]\n1e6" +
      row_by_row(pseudo_wave_s(y, z)) + "\n[End]\n";
  TouchstoneData data;
  const TouchstoneStatus status = parse(text, 2, data);
  ASSERT_TRUE(status.ok()) << status.message;
  EXPECT_LT(relative_error(data, 1, y), 1e-12);
  EXPECT_EQ(data.references.source, ReferenceSource::kKeyword);
  EXPECT_EQ(describe_references(data.references), "50 75 Ω per port (from [Reference])");
}

// By hand: S = 0 matches every port, so Y = diag(1/50, 1/75).
TEST(TouchstoneReferences, MatchedPortsGiveTheReciprocalReferences) {
  const std::string text =
      "[Version] 2.0\n# Hz S RI R 50\n[Number of Ports] 2\n[Two-Port Data Order] 21_12\n"
      "[Reference] 50 75\n[Network Data]\n1 0 0 0 0 0 0 0 0\n";
  TouchstoneData data;
  ASSERT_TRUE(parse(text, 2, data).ok());
  EXPECT_DOUBLE_EQ(data.y_all[1][1].re, 1.0 / 50.0);
  EXPECT_DOUBLE_EQ(data.y_all[1][4].re, 1.0 / 75.0);
  EXPECT_EQ(data.y_all[1][2].re, 0.0);
}

TEST(TouchstoneReferences, UniformReferencesAreDescribedAsOne) {
  TouchstoneData data;
  ASSERT_TRUE(parse("# GHz S MA R 50\n1 0 0\n", 1, data).ok());
  EXPECT_EQ(describe_references(data.references), "50 Ω all ports");
}

// A field solver's export that is not renormalised, in its comment layout:
// each block is followed by "! Gamma" and "! Port Impedance" lines whose
// values continue on comment lines of their own.
std::string solver_export(bool power, const std::vector<std::vector<C>>& z,
                          const std::vector<Matrix>& y) {
  std::string text = "! Touchstone file exported by a field solver\n! Data is not renormalized\n";
  if (power) text += "! S-parameter uses the power definition\n";
  text += "# GHZ S RI R 50.00\n";
  for (std::size_t k = 0; k < y.size(); ++k) {
    const Matrix s = power ? power_wave_s(y[k], z[k]) : pseudo_wave_s(y[k], z[k]);
    // 2-port version 1 order: 11 21 12 22.
    text += std::to_string(k + 1) + pair(s(0, 0)) + pair(s(1, 0)) + pair(s(0, 1)) + pair(s(1, 1)) +
            "\n";
    text += "! Gamma ! 0.0001 1.23\n!  0.0002 1.31\n";
    text += "! Port Impedance" + pair(z[k][0]) + "\n!" + pair(z[k][1]) + "\n";
  }
  return text;
}

TEST(TouchstoneReferences, SolverCommentsGiveComplexReferencesPerFrequency) {
  const std::vector<std::vector<C>> z = {{{45.2, -3.1}, {51.7, 2.4}}, {{44.9, -3.6}, {52.3, 2.9}}};
  const std::vector<Matrix> y = {known_y(0.0), known_y(0.004)};
  for (const bool power : {false, true}) {
    TouchstoneData data;
    const TouchstoneStatus status = parse(solver_export(power, z, y), 2, data);
    ASSERT_TRUE(status.ok()) << status.message;
    ASSERT_EQ(data.freq_count, 2);
    for (int k = 1; k <= 2; ++k) {
      EXPECT_LT(relative_error(data, k, y[k - 1]), 1e-12) << "power " << power << " point " << k;
    }
    EXPECT_EQ(data.references.source, ReferenceSource::kSolverComments);
    EXPECT_EQ(describe_references(data.references),
              power ? "per port, per frequency, from the file's comments (power waves)"
                    : "per port, per frequency, from the file's comments (pseudo-waves)");
  }
}

// By hand: a matched 1-port (S = 0) against z has Y = 1/z with pseudo-waves
// (b = 0 means V = zI) and Y = 1/z* with power waves (V = z*I).
TEST(TouchstoneReferences, MatchedComplexReferenceByHand) {
  const std::string pseudo = "# Hz S RI R 50\n1 0 0\n! Port Impedance 40 30\n";
  const std::string power = "! S-parameter uses the power definition\n" + pseudo;
  TouchstoneData data;
  ASSERT_TRUE(parse(pseudo, 1, data).ok());
  EXPECT_NEAR(data.y_all[1][1].re, 0.016, 1e-17);
  EXPECT_NEAR(data.y_all[1][1].im, -0.012, 1e-17);
  ASSERT_TRUE(parse(power, 1, data).ok());
  EXPECT_NEAR(data.y_all[1][1].re, 0.016, 1e-17);
  EXPECT_NEAR(data.y_all[1][1].im, 0.012, 1e-17);
}

TEST(TouchstoneReferences, RenormalisedDataIgnoreThePortImpedances) {
  const std::string text =
      "! Data is renormalized to 50 Ohms\n# Hz S RI R 50\n1 0 0\n! Port Impedance 40 30\n";
  TouchstoneData data;
  ASSERT_TRUE(parse(text, 1, data).ok());
  EXPECT_DOUBLE_EQ(data.y_all[1][1].re, 0.02);
  ASSERT_EQ(data.notes.size(), 1u);
  EXPECT_NE(data.notes[0].find("not used"), std::string::npos);
}

// ---------------------------------------------------------------- mixed mode

TEST(TouchstoneMixedMode, FourPortComesBackAsItsSingleEndedY) {
  Matrix y(4, 4);
  y << C(0.03, 0.01), C(-0.01, 0.002), C(-0.004, 0.0), C(0.001, -0.0005),   //
      C(-0.01, 0.002), C(0.028, 0.012), C(0.0015, 0.0), C(-0.005, 0.0003),  //
      C(-0.004, 0.0), C(0.0015, 0.0), C(0.025, -0.004), C(-0.009, 0.001),   //
      C(0.001, -0.0005), C(-0.005, 0.0003), C(-0.009, 0.001), C(0.027, 0.0);
  const Matrix id = Matrix::Identity(4, 4);
  const Matrix s = (id - 50.0 * y) * (id + 50.0 * y).inverse();
  // Rows D1,2 D3,4 C1,2 C3,4 with the orthonormal mode waves.
  const double h = std::sqrt(0.5);
  Eigen::MatrixXd m(4, 4);
  m << h, -h, 0, 0,  //
      0, 0, h, -h,   //
      h, h, 0, 0,    //
      0, 0, h, h;
  const Matrix mixed = m.cast<C>() * s * m.transpose().cast<C>();
  const std::string text =
      "[Version] 2.0\n# Hz S RI R 50\n[Number of Ports] 4\n"
      "[Mixed-Mode Order] D1,2 D3,4\n C1,2 C3,4\n[Network Data]\n1e9" +
      row_by_row(mixed) + "\n";
  TouchstoneData data;
  const TouchstoneStatus status = parse(text, 4, data);
  ASSERT_TRUE(status.ok()) << status.message;
  EXPECT_LT(relative_error(data, 1, y), 1e-12);
  EXPECT_EQ(data.mixed_mode_order, (std::vector<std::string>{"D1,2", "D3,4", "C1,2", "C3,4"}));
}

// By hand: S_dd = S_cc = 0 and no mode conversion is S = 0 on both lines.
TEST(TouchstoneMixedMode, MatchedPairByHand) {
  const std::string text =
      "[Version] 2.0\n# Hz S RI R 50\n[Number of Ports] 2\n[Two-Port Data Order] 12_21\n"
      "[Mixed-Mode Order] C1,2 D1,2\n[Network Data]\n1 0 0 0 0 0 0 0 0\n";
  TouchstoneData data;
  ASSERT_TRUE(parse(text, 2, data).ok());
  EXPECT_NEAR(data.y_all[1][1].re, 0.02, 1e-17);
  EXPECT_NEAR(data.y_all[1][2].re, 0.0, 1e-17);
}

// ---------------------------------------------------------------- kept and skipped points

TEST(TouchstonePoints, PointWithoutAdmittanceIsSkippedWithANote) {
  // Point 2 is an ideal open (S = -1). By hand: Y = (1 - s)/(1 + s)/50.
  TouchstoneData data;
  const TouchstoneStatus status =
      parse("# Hz S RI R 50\n1 0.2 0\n2 -1 0\n3 0.5 0\n", 1, data, "sweep.s1p");
  ASSERT_TRUE(status.ok()) << status.message;
  ASSERT_EQ(data.freq_count, 2);
  EXPECT_EQ(data.frequencies[2].im, 3.0);
  EXPECT_NEAR(data.y_all[1][1].re, 0.8 / 1.2 / 50.0, 1e-17);
  EXPECT_NEAR(data.y_all[2][1].re, 0.5 / 1.5 / 50.0, 1e-17);
  ASSERT_EQ(data.notes.size(), 1u);
  EXPECT_EQ(data.notes[0],
            "sweep.s1p, line 3: frequency point 2 (2 Hz) is skipped: no admittance matrix exists "
            "there (the S matrix has an eigenvalue -1, so I + S is singular)");
}

TEST(TouchstonePoints, RepeatedFrequencyWithTheSameValuesIsKeptOnce) {
  TouchstoneData data;
  const TouchstoneStatus status =
      parse("# kHz Y RI R 1\n1 1 0\n2 0.5 0\n2 0.5 0\n3 0.25 0\n", 1, data, "sweeps.s1p");
  ASSERT_TRUE(status.ok()) << status.message;
  ASSERT_EQ(data.freq_count, 3);
  EXPECT_EQ(data.frequencies[3].im, 3000.0);
  EXPECT_EQ(data.y_all[3][1].re, 0.25);
  ASSERT_EQ(data.notes.size(), 1u);
  EXPECT_EQ(data.notes[0],
            "sweeps.s1p, line 4: frequency 2000 Hz is repeated with the same values (a junction "
            "of two sweeps); it is kept once");
}

TEST(TouchstonePoints, VersionOneYWithRNotOneGetsANote) {
  TouchstoneData data;
  ASSERT_TRUE(parse("# Hz Y RI R 50\n1 1 0\n", 1, data, "n.y1p").ok());
  EXPECT_DOUBLE_EQ(data.y_all[1][1].re, 0.02);
  ASSERT_EQ(data.notes.size(), 1u);
  EXPECT_EQ(data.notes[0],
            "n.y1p: version 1 Y data are normalised to R = 50 ohms; they are divided by 50 to "
            "give siemens");
}

// ---------------------------------------------------------------- option words

struct OptionCase {
  const char* name;
  const char* option_line;
  char unit, kind, format;
  double z0;
};

class TouchstoneOptionWords : public ::testing::TestWithParam<OptionCase> {};

TEST_P(TouchstoneOptionWords, AbbreviationsInTheirPlaceAreRead) {
  const OptionCase& c = GetParam();
  TouchstoneData data;
  const TouchstoneStatus status = parse(std::string(c.option_line) + "\n1 1 0\n", 1, data);
  ASSERT_TRUE(status.ok()) << status.message;
  EXPECT_EQ(data.options.unit, c.unit);
  EXPECT_EQ(data.options.kind, c.kind);
  EXPECT_EQ(data.options.format, c.format);
  EXPECT_EQ(data.options.z0, c.z0);
}

const OptionCase kOptionCases[] = {
    {"single_letters", "# G S M R 50", 'G', 'S', 'M', 50.0},
    {"glued_resistance", "# GHz S MA R50", 'G', 'S', 'M', 50.0},
    {"mhz_y_ri", "# M Y R R 75", 'M', 'Y', 'R', 75.0},
    {"long_words", "# kilohertz Z real R 1", 'K', 'Z', 'R', 1.0},
};

INSTANTIATE_TEST_SUITE_P(Lines, TouchstoneOptionWords, ::testing::ValuesIn(kOptionCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------- refusals

struct RefusalCase {
  const char* name;
  std::string text;
  int N;
  std::string message;
};

class TouchstoneNewRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(TouchstoneNewRefusals, SayWhy) {
  const RefusalCase& c = GetParam();
  TouchstoneData data;
  const TouchstoneStatus status = parse(c.text, c.N, data, "bad.snp");
  EXPECT_EQ(status.failure, TouchstoneFailure::kBadContent);
  EXPECT_EQ(status.message, c.message);
  EXPECT_TRUE(data.y_all.empty());
}

const RefusalCase kRefusals[] = {
    {"ambiguous_option_word", "# G MA R 50\n1 0 0\n", 1,
     "bad.snp, line 1: G-parameters are not supported (S, Y or Z)"},
    {"terminal_impedance_matrix",
     "# Hz S RI R 50\n1 0 0 0 0 0 0 0 0\n! Port Impedance 50 0 1 0\n! 1 0 50 0\n", 2,
     "bad.snp, line 3: the port impedances are an N x N matrix per frequency (terminal data), "
     "which Tesk cannot use; export the data renormalised to one reference per port"},
    {"port_impedance_too_short", "# Hz S RI R 50\n1 0 0 0 0 0 0 0 0\n! Port Impedance 50 0 50\n", 2,
     "bad.snp, line 3: \"Port Impedance\" gives 3 numbers; 2 ports need 4 (real and imaginary "
     "part per port)"},
    {"port_impedance_not_positive", "# Hz S RI R 50\n1 0 0\n! Port Impedance -50 1\n", 1,
     "bad.snp, line 3: the port impedance -50 1j ohms of port 1 has no positive real part"},
    {"port_impedance_per_point_missing", "# Hz S RI R 50\n1 0 0\n! Port Impedance 50 1\n2 0 0\n", 1,
     "bad.snp: the \"Port Impedance\" comments give references for 1 frequency points, but the "
     "file holds 2"},
    {"mixed_mode_pair_without_common_mode",
     "[Version] 2.0\n# Hz S RI R 50\n[Number of Ports] 2\n[Two-Port Data Order] 12_21\n"
     "[Mixed-Mode Order] D1,2 S1\n[Network Data]\n1 0 0 0 0 0 0 0 0\n",
     2,
     "bad.snp, line 5: [Mixed-Mode Order] \"D1,2\": each port must appear once as Sp, or in a "
     "pair with both Dp,n and Cp,n (ports 1..2)"},
    {"mixed_mode_y",
     "[Version] 2.0\n# Hz Y RI R 50\n[Number of Ports] 2\n[Two-Port Data Order] 12_21\n"
     "[Mixed-Mode Order] D1,2 C1,2\n[Network Data]\n1 1 0 0 0 0 0 1 0\n",
     2,
     "bad.snp, line 5: mixed-mode Y or Z data are not supported; export the mixed-mode data as S, "
     "or export single-ended data"},
    {"repeat_with_other_values", "# kHz Y RI R 1\n2 1 0\n2 3 0\n", 1,
     "bad.snp, line 3: frequency 2000 Hz is not above the one before (2000 Hz); frequencies must "
     "rise strictly"},
    {"every_point_singular", "# Hz S RI R 50\n1 -1 0\n2 -1 0\n", 1,
     "bad.snp, line 2: no admittance matrix exists at 1 Hz (frequency point 1): the S matrix has "
     "an eigenvalue -1, so I + S is singular"},
    {"later_frequency_overflows", "# THz Y RI R 1\n1 1 0\n1e300 1 0\n", 1,
     "bad.snp, line 3: the frequency \"1e300\" is too large"},
    // Four-port data in a file named as a two-port.
    {"wrong_port_count_in_the_name",
     "# Hz Y RI R 1\n1 1 0 2 0 3 0 4 0\n 5 0 6 0 7 0 8 0\n 9 0 10 0 11 0 12 0\n"
     " 13 0 14 0 15 0 16 0\n2 1 0 2 0 3 0 4 0\n 5 0 6 0 7 0 8 0\n 9 0 10 0 11 0 12 0\n"
     " 13 0 14 0 15 0 16 0\n",
     2,
     "bad.snp, line 4: frequency 0 Hz is not above the one before (5 Hz); frequencies must rise "
     "strictly; frequency point 3 begins inside line 4, so the data do not fit 2 ports; the data "
     "look like 4 ports: check the file name"},
    {"control_bytes_escaped", "# Hz Y RI R 1\n1 1\x01\x1b 0\n", 1,
     "bad.snp, line 2: cannot read the number \"1\\x01\\x1B\""},
    {"declared_frequencies_beyond_the_file",
     "[Version] 2.0\n# Hz Y RI R 1\n[Number of Ports] 1\n[Number of Frequencies] 1000000\n"
     "[Network Data]\n1 1 0\n",
     1,
     "bad.snp: [Number of Frequencies] 1000000 of 1 ports is more than the 7 bytes of data in the "
     "file can hold"},
};

INSTANTIATE_TEST_SUITE_P(Files, TouchstoneNewRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& row) { return std::string(row.param.name); });

// 80 bytes that declare the largest port count: refused from the byte count,
// before a layout of N² entries is built (that took minutes and gigabytes).
TEST(TouchstoneDeclaredSize, HugePortCountInATinyFileIsRefusedAtOnce) {
  const std::string text =
      "[Version] 2.0\n# Hz S RI R 50\n[Number of Ports] 46340\n[Network Data]\n1 0 0\n";
  TouchstoneData data;
  const TouchstoneStatus status = parse(text, 0, data, "huge.snp");
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.message,
            "huge.snp: 46340 ports need 4294791201 numbers per frequency point, more than the 7 "
            "bytes of data in the file can hold");
}

}  // namespace
}  // namespace tesk
