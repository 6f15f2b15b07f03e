// Reference impedances per port and per frequency: [Reference], and the
// "Port Impedance" comments of field solvers read on their own and in whole
// files. Each fixture is written from a known Y: its S is computed here with
// Eigen from the wave definitions (the forward direction, S from Y), and the
// reader's Y must come back to 1e-12 relative.
#include "input/touchstone_references.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <complex>
#include <string>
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
  EXPECT_TRUE(solver.power_waves);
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
    const TouchstoneStatus status = testing::parse(solver_export(power, z, y), 2, data);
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
  ASSERT_TRUE(testing::parse(pseudo, 1, data).ok());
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
    {"port_impedance_not_positive", "# Hz S RI R 50\n1 0 0\n! Port Impedance -50 1\n", 1,
     "bad.snp, line 3: the port impedance -50 1j ohms of port 1 has no positive real part"},
    {"port_impedance_per_point_missing", "# Hz S RI R 50\n1 0 0\n! Port Impedance 50 1\n2 0 0\n", 1,
     "bad.snp: the \"Port Impedance\" comments give references for 1 frequency points, but the "
     "file holds 2"},
};

INSTANTIATE_TEST_SUITE_P(Files, TouchstoneReferenceRefusal,
                         ::testing::ValuesIn(kTouchstoneReferenceRefusalCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tesk
