// Reference impedances per port and per frequency: [Reference], and the
// "Port Impedance" comments of field solvers read on their own and in whole
// files. Each fixture is written from a known Y: its S is computed here with
// Eigen from the wave definitions (the forward direction, S from Y), and the
// reader's Y must come back to 1e-12 relative.
#include "input/touchstone_references.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <complex>
#include <string>
#include <utility>
#include <vector>

#include "input/touchstone_cases.h"

namespace tesk {
namespace {

using testing::C;
using testing::Matrix;
using testing::pair;
using testing::RefusalCase;
using testing::relative_error;
using testing::row_by_row;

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

// Travelling waves normalised by √z: a = (V + zI)/(2√z), b = (V − zI)/(2√z)
// with the principal root: S = K(I − ZY)(I + ZY)⁻¹K⁻¹, K = diag(1/√z).
Matrix travelling_wave_s(const Matrix& y, const std::vector<C>& z) {
  std::vector<C> k;
  for (const C& value : z) k.push_back(1.0 / std::sqrt(value));
  const Matrix id = Matrix::Identity(y.rows(), y.cols());
  const Matrix zy = diagonal(z) * y;
  return diagonal(k) * (id - zy) * (id + zy).inverse() * diagonal(k).inverse();
}

enum class Definition { kTravelling, kPower, kPseudo };

Matrix wave_s(Definition definition, const Matrix& y, const std::vector<C>& z) {
  switch (definition) {
    case Definition::kPower:
      return power_wave_s(y, z);
    case Definition::kPseudo:
      return pseudo_wave_s(y, z);
    default:
      return travelling_wave_s(y, z);
  }
}

Matrix known_y(double shift) {
  Matrix y(2, 2);
  y << C(0.021 + shift, 0.013), C(-0.0052, 0.0011), C(-0.0047, 0.0009), C(0.016, -0.0023 - shift);
  return y;
}

// ---------------------------------------------------------------- comments alone

TEST(TouchstoneSolverComments, NumbersContinueOnCommentLinesOfTheirOwn) {
  std::string_view body;
  EXPECT_TRUE(touchstone::comment_body("  ! Port Impedance 1 2", body));
  EXPECT_EQ(body, " Port Impedance 1 2");
  EXPECT_FALSE(touchstone::comment_body("1 2 ! not a whole-line comment", body));
  std::vector<double> numbers;
  EXPECT_TRUE(touchstone::comment_numbers(" 1.5 -2 ! 3e1", numbers));
  EXPECT_EQ(numbers, (std::vector<double>{1.5, -2.0, 30.0}));
  EXPECT_FALSE(touchstone::comment_numbers(" Gamma 1", numbers));
}

TEST(TouchstoneSolverComments, GroupsAndDefinitionAreFound) {
  const std::string text =
      "! Data is not renormalized\n! S-parameter uses the power definition\n# GHz S RI R 50\n"
      "1 0 0 0 0 0 0 0 0\n! Port Impedance 40 1\n! 60 -2\n2 0 0 0 0 0 0 0 0\n"
      "! Gamma ! 1 2\n! Port Impedance: 41 1.5 61 -2.5\n";
  touchstone::SolverReferences solver;
  ASSERT_TRUE(touchstone::read_solver_references(text, "r.s2p", 2, solver).ok());
  EXPECT_TRUE(solver.present);
  EXPECT_EQ(solver.definition, WaveDefinition::kPower);
  EXPECT_FALSE(solver.renormalised);
  EXPECT_EQ(solver.lines, (std::vector<int>{5, 9}));
  ASSERT_EQ(solver.values.size(), 4u);
  EXPECT_EQ(solver.values[1], (Complex{60.0, -2.0}));
  EXPECT_EQ(solver.values[2], (Complex{41.0, 1.5}));
}

TEST(TouchstoneSolverComments, RenormalisedExportHasNoSolverReferences) {
  touchstone::SolverReferences solver;
  ASSERT_TRUE(
      touchstone::read_solver_references(
          "! Data is renormalized to 50 Ohms\n# Hz S RI R 50\n1 0 0\n! Port Impedance 40 30\n",
          "r.s1p", 1, solver)
          .ok());
  EXPECT_TRUE(solver.renormalised);
  EXPECT_FALSE(solver.present);
  EXPECT_TRUE(solver.values.empty());
}

// ---------------------------------------------------------------- whole files

TEST(TouchstoneReferences, PerPortRealReferencesOfAVersion2File) {
  const Matrix y = known_y(0.0);
  const std::vector<C> z = {50.0, 75.0};
  // Version 2, 12_21, row by row; [Reference] continues on the next line.
  const std::string text =
      "[Version] 2.0\n# Hz S RI R 50\n[Number of Ports] 2\n[Two-Port Data Order] 12_21\n"
      "[Reference] 50\n 75\n[Network Data]\n1e6" +
      row_by_row(pseudo_wave_s(y, z)) + "\n[End]\n";
  TouchstoneData data;
  const TouchstoneStatus status = testing::parse(text, 2, data);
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
  ASSERT_TRUE(testing::parse(text, 2, data).ok());
  EXPECT_DOUBLE_EQ(data.y_all[1][1].re, 1.0 / 50.0);
  EXPECT_DOUBLE_EQ(data.y_all[1][4].re, 1.0 / 75.0);
  EXPECT_EQ(data.y_all[1][2].re, 0.0);
}

TEST(TouchstoneReferences, UniformReferencesAreDescribedAsOne) {
  TouchstoneData data;
  ASSERT_TRUE(testing::parse("# GHz S MA R 50\n1 0 0\n", 1, data).ok());
  EXPECT_EQ(describe_references(data.references), "50 Ω all ports");
}

// A field solver's export that is not renormalised, in its comment layout:
// each block is followed by "! Gamma" and "! Port Impedance" lines whose
// values continue on comment lines of their own.
std::string solver_export(Definition definition, const std::vector<std::vector<C>>& z,
                          const std::vector<Matrix>& y) {
  std::string text = "! Touchstone file exported by a field solver\n! Data is not renormalized\n";
  if (definition == Definition::kPower) text += "! S-parameter uses the power definition\n";
  if (definition == Definition::kPseudo) text += "! S-parameter uses the pseudo definition\n";
  text += "# GHZ S RI R 50.00\n";
  for (std::size_t k = 0; k < y.size(); ++k) {
    const Matrix s = wave_s(definition, y[k], z[k]);
    // 2-port version 1 order: 11 21 12 22.
    text += std::to_string(k + 1) + pair(s(0, 0)) + pair(s(1, 0)) + pair(s(0, 1)) + pair(s(1, 1)) +
            "\n";
    text += "! Gamma ! 0.0001 1.23\n!  0.0002 1.31\n";
    text += "! Port Impedance" + pair(z[k][0]) + "\n!" + pair(z[k][1]) + "\n";
  }
  return text;
}

// Without a comment that names another definition, travelling waves; the
// power and pseudo definitions where the file names them.
TEST(TouchstoneReferences, SolverCommentsGiveComplexReferencesPerFrequency) {
  const std::vector<std::vector<C>> z = {{{45.2, -3.1}, {51.7, 2.4}}, {{44.9, -3.6}, {52.3, 2.9}}};
  const std::vector<Matrix> y = {known_y(0.0), known_y(0.004)};
  const std::pair<Definition, const char*> cases[] = {
      {Definition::kTravelling, "travelling waves normalised by √z"},
      {Definition::kPower, "power waves"},
      {Definition::kPseudo, "pseudo-waves"}};
  for (const auto& [definition, described] : cases) {
    TouchstoneData data;
    const TouchstoneStatus status = testing::parse(solver_export(definition, z, y), 2, data);
    ASSERT_TRUE(status.ok()) << status.message;
    ASSERT_EQ(data.freq_count, 2);
    for (int k = 1; k <= 2; ++k) {
      EXPECT_LT(relative_error(data, k, y[k - 1]), 1e-12) << described << " point " << k;
    }
    EXPECT_EQ(data.references.source, ReferenceSource::kSolverComments);
    EXPECT_EQ(describe_references(data.references),
              std::string("per port, per frequency, from the file's comments (") + described + ")");
  }
}

// A modal export with ports below cut-off: purely imaginary port impedances
// of either sign, and mixed ones, per frequency. Only the travelling-wave
// definition applies; Y comes back as the Y the S was made from.
TEST(TouchstoneReferences, ReactivePortImpedancesOfASolverExport) {
  const std::vector<std::vector<C>> z = {{{0.0, 29.24}, {0.0, -13.1}}, {{0.0, 31.5}, {8.2, -14.7}}};
  const std::vector<Matrix> y = {known_y(0.0), known_y(0.004)};
  TouchstoneData data;
  const TouchstoneStatus status =
      testing::parse(solver_export(Definition::kTravelling, z, y), 2, data);
  ASSERT_TRUE(status.ok()) << status.message;
  ASSERT_EQ(data.freq_count, 2);
  for (int k = 1; k <= 2; ++k) EXPECT_LT(relative_error(data, k, y[k - 1]), 1e-12) << k;
}

// The size of a real export of that kind: 22 ports, a reference per port and
// frequency, four of them below cut-off (purely imaginary), the rest complex.
TEST(TouchstoneReferences, TwentyTwoPortReactiveExport) {
  constexpr int kPorts = 22;
  constexpr int kPoints = 3;
  std::string text =
      "! Touchstone file exported by a field solver\n! Modal data\n! Data is not renormalized\n"
      "# GHZ S RI R 50.00\n";
  std::vector<Matrix> y;
  for (int k = 0; k < kPoints; ++k) {
    // A diagonally dominant admittance with couplings of every size.
    Matrix yk(kPorts, kPorts);
    for (int i = 0; i < kPorts; ++i) {
      for (int j = 0; j < kPorts; ++j) {
        yk(i, j) = i == j ? C(0.02 + 0.001 * i, 0.004 * (k + 1) - 0.0003 * i)
                          : C(-0.0004 / (1 + std::abs(i - j)), 0.0001 * std::sin(i + 2 * j + k));
      }
    }
    std::vector<C> z;
    for (int i = 0; i < kPorts; ++i) {
      z.push_back(i % 6 == 0 ? C(0.0, (i % 12 == 0 ? 1.0 : -1.0) * (25.0 + i + k))
                             : C(40.0 + i, 3.0 * std::cos(i + k)));
    }
    const Matrix s = travelling_wave_s(yk, z);
    text += std::to_string(k + 1);
    for (int i = 0; i < kPorts; ++i) {
      for (int j = 0; j < kPorts; ++j) text += pair(s(i, j)) + ((j + 1) % 4 == 0 ? "\n" : "");
      text += "\n";
    }
    text += "! Port Impedance";
    for (int i = 0; i < kPorts; ++i) text += pair(z[i]) + (i % 4 == 3 ? "\n!" : "");
    text += "\n";
    y.push_back(yk);
  }
  TouchstoneData data;
  const TouchstoneStatus status = testing::parse(text, kPorts, data, "modal.s22p");
  ASSERT_TRUE(status.ok()) << status.message;
  ASSERT_EQ(data.freq_count, kPoints);
  for (int k = 1; k <= kPoints; ++k) EXPECT_LT(relative_error(data, k, y[k - 1]), 1e-10) << k;
}

// By hand: a matched 1-port (S = 0) against z has Y = 1/z with travelling waves
// (b = 0 means V = zI) and Y = 1/z* with power waves (V = z*I).
TEST(TouchstoneReferences, MatchedComplexReferenceByHand) {
  const std::string travelling = "# Hz S RI R 50\n1 0 0\n! Port Impedance 40 30\n";
  const std::string power = "! S-parameter uses the power definition\n" + travelling;
  TouchstoneData data;
  ASSERT_TRUE(testing::parse(travelling, 1, data).ok());
  EXPECT_NEAR(data.y_all[1][1].re, 0.016, 1e-17);
  EXPECT_NEAR(data.y_all[1][1].im, -0.012, 1e-17);
  ASSERT_TRUE(testing::parse(power, 1, data).ok());
  EXPECT_NEAR(data.y_all[1][1].re, 0.016, 1e-17);
  EXPECT_NEAR(data.y_all[1][1].im, 0.012, 1e-17);
}

TEST(TouchstoneReferences, RenormalisedDataIgnoreThePortImpedances) {
  const std::string text =
      "! Data is renormalized to 50 Ohms\n# Hz S RI R 50\n1 0 0\n! Port Impedance 40 30\n";
  TouchstoneData data;
  ASSERT_TRUE(testing::parse(text, 1, data).ok());
  EXPECT_DOUBLE_EQ(data.y_all[1][1].re, 0.02);
  ASSERT_EQ(data.notes.size(), 1u);
  EXPECT_NE(data.notes[0].find("not used"), std::string::npos);
}

class TouchstoneReferenceRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(TouchstoneReferenceRefusal, SaysWhy) {
  testing::expect_refused(GetParam());
}

const RefusalCase kTouchstoneReferenceRefusalCases[] = {
    {"terminal_impedance_matrix",
     "# Hz S RI R 50\n1 0 0 0 0 0 0 0 0\n! Port Impedance 50 0 1 0\n! 1 0 50 0\n", 2,
     "bad.snp, line 3: the port impedances are an N x N matrix per frequency (terminal data), "
     "which Tesk cannot use; export the data renormalised to one reference per port"},
    {"port_impedance_too_short", "# Hz S RI R 50\n1 0 0 0 0 0 0 0 0\n! Port Impedance 50 0 50\n", 2,
     "bad.snp, line 3: \"Port Impedance\" gives 3 numbers; 2 ports need 4 (real and imaginary "
     "part per port)"},
    {"port_impedance_not_positive_for_power_waves",
     "! S-parameter uses the power definition\n# Hz S RI R 50\n1 0 0\n! Port Impedance -50 1\n", 1,
     "bad.snp, line 4: the port impedance -50 1j ohms of port 1 has no positive real part, which "
     "the power-wave definition the file names needs"},
    {"port_impedance_reactive_for_pseudo_waves",
     "! S-parameter uses the pseudo definition\n# Hz S RI R 50\n1 0 0\n! Port Impedance 0 29\n", 1,
     "bad.snp, line 4: the port impedance 0 29j ohms of port 1 has no positive real part, which "
     "the pseudo-wave definition the file names needs"},
    // No definition applies to a zero impedance.
    {"port_impedance_zero",
     "! Data is not renormalized\n# Hz S RI R 50\n1 0 0\n! Port Impedance 0 0\n", 1,
     "bad.snp, line 4: the port impedance 0 0j ohms of port 1 is zero: no wave definition applies "
     "to it"},
    {"port_impedance_per_point_missing", "# Hz S RI R 50\n1 0 0\n! Port Impedance 50 1\n2 0 0\n", 1,
     "bad.snp: the \"Port Impedance\" comments give references for 1 frequency points, but the "
     "file holds 2"},
};

INSTANTIATE_TEST_SUITE_P(Files, TouchstoneReferenceRefusal,
                         ::testing::ValuesIn(kTouchstoneReferenceRefusalCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tesk
