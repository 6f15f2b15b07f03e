// The conversion of each point to Y: S against one real reference, mixed-mode
// S back to single-ended, points without an admittance, repeated frequencies
// and values out of range. Expected values are computed by hand or with Eigen
// from a known Y.
#include "input/touchstone_conversion.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "input/touchstone_cases.h"

namespace tesk {
namespace {

using testing::BadCase;
using testing::C;
using testing::Matrix;
using testing::ReadCase;
using testing::RefusalCase;
using testing::relative_error;
using testing::row_by_row;

TEST(TouchstoneMixedModeMatrix, PairsBecomeOrthonormalModeRows) {
  touchstone::Header header;
  header.mixed_mode_order = {"D1,2", "S3", "C1,2"};
  std::vector<double> m;
  ASSERT_TRUE(touchstone::mixed_mode_matrix(header, "m.ts", 3, m).ok());
  const double h = std::sqrt(0.5);
  EXPECT_EQ(m, (std::vector<double>{h, -h, 0, 0, 0, 1, h, h, 0}));
  header.mixed_mode_order = {"D1,2", "S3", "S1"};
  EXPECT_FALSE(touchstone::mixed_mode_matrix(header, "m.ts", 3, m).ok());
}

TEST(TouchstoneMixedModeMatrix, SingleEndedIsTheTransposeSandwich) {
  // M = [[h, -h], [h, h]] (D1,2 then C1,2). A pure differential reflection
  // S_mixed = [[1, 0], [0, 0]] is Mᵀ·S·M = [[1/2, -1/2], [-1/2, 1/2]].
  const double h = std::sqrt(0.5);
  const std::vector<double> m = {h, -h, h, h};
  Complex row[5] = {{0, 0}, {1, 0}, {0, 0}, {0, 0}, {0, 0}};
  std::vector<Complex> work;
  touchstone::to_single_ended(2, m, row, work);
  const double expected[] = {0.5, -0.5, -0.5, 0.5};
  for (int e = 0; e < 4; ++e) EXPECT_NEAR(row[e + 1].re, expected[e], 1e-15) << e;
}

// ---------------------------------------------------------------- whole files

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
  const TouchstoneStatus status = testing::parse(text, 4, data);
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
  ASSERT_TRUE(testing::parse(text, 2, data).ok());
  EXPECT_NEAR(data.y_all[1][1].re, 0.02, 1e-17);
  EXPECT_NEAR(data.y_all[1][2].re, 0.0, 1e-17);
}

// ---------------------------------------------------------------- kept and skipped points

TEST(TouchstonePoints, SDataWithAPointWithoutAdmittanceAreKeptInSAlone) {
  // Point 2 is an ideal open (S = -1): I + S = 0, no Y there. Every point is
  // kept with its S as written; the data set has no Y table.
  TouchstoneData data;
  const TouchstoneStatus status =
      testing::parse("# Hz S RI R 50\n1 0.2 0\n2 -1 0\n3 0.5 0\n", 1, data, "sweep.s1p");
  ASSERT_TRUE(status.ok()) << status.message;
  ASSERT_EQ(data.freq_count, 3);
  EXPECT_FALSE(data.has_y);
  EXPECT_TRUE(data.y_all.empty());
  EXPECT_TRUE(data.skipped.empty());
  ASSERT_EQ(data.s_all.rows(), 3);
  EXPECT_EQ(data.s_all[1][1].re, 0.2);
  EXPECT_EQ(data.s_all[2][1].re, -1.0);
  EXPECT_EQ(data.s_all[3][1].re, 0.5);
  EXPECT_EQ(data.frequencies[2].im, 2.0);
  ASSERT_EQ(data.without_y.size(), 1u);
  EXPECT_EQ(data.without_y[0].frequency, 2.0);
  ASSERT_EQ(data.notes.size(), 1u);
  EXPECT_EQ(data.notes[0],
            "sweep.s1p: Y does not exist at 1 of 3 frequency points (the first at 2 Hz: no "
            "admittance matrix exists there (the S matrix has an eigenvalue -1, so I + S is "
            "singular)); every point is kept in S, and the data can be fitted in S only");
}

// A 1-port near a short: I + S = 1 + S keeps only the digits of S beyond −1,
// so the conversion loses log10(1/|1 + S|) of the digits the value carries.
// Y is kept while at most min(digits − 1, 10) are lost; otherwise the point
// counts as one without Y (named, with the reason), and the data are kept in
// S alone.
TEST(TouchstonePoints, PointsWhoseYLosesTheDataDigitsLeaveTheDataInS) {
  struct Case {
    const char* value;  // S11 of point 2, written as in the file
    bool without_y;
  };
  const Case cases[] = {
      {"-0.9999999999999000", true},   // 16 digits, 13 lost: above 1e10
      {"-0.9999990000000000", false},  // 16 digits, 6 lost
      {"-0.9999999", true},            // 7 digits, 7 lost: nothing left
      {"-0.9990000", false},           // 7 digits, 3 lost
  };
  for (const Case& c : cases) {
    TouchstoneData data;
    const std::string text = std::string("# Hz S RI R 50\n1 0.2 0\n2 ") + c.value + " 0\n3 0.5 0\n";
    const TouchstoneStatus status = testing::parse(text, 1, data, "short.s1p");
    ASSERT_TRUE(status.ok()) << status.message;
    const double value = std::stod(c.value);
    ASSERT_EQ(data.freq_count, 3) << c.value;
    ASSERT_EQ(data.s_all.rows(), 3) << c.value;
    ASSERT_EQ(data.references_all.rows(), 3) << c.value;
    EXPECT_EQ(data.references_all[2][1].re, 50.0);
    EXPECT_EQ(data.s_all[2][1].re, value);
    EXPECT_TRUE(data.skipped.empty()) << c.value;
    EXPECT_EQ(data.has_y, !c.without_y) << c.value;
    if (!c.without_y) {
      EXPECT_NEAR(data.y_all[2][1].re, (1 - value) / (1 + value) / 50.0,
                  1e-6 * (1 - value) / (1 + value) / 50.0);
      continue;
    }
    EXPECT_TRUE(data.y_all.empty());
    ASSERT_EQ(data.without_y.size(), 1u) << c.value;
    EXPECT_EQ(data.without_y[0].frequency, 2.0);
    EXPECT_NEAR(data.without_y[0].condition, -value / (1 + value), 1e-3 * -value / (1 + value));
    ASSERT_EQ(data.notes.size(), 1u);
    EXPECT_NE(data.notes[0].find("(the first at 2 Hz: its conversion to Y loses more digits than "
                                 "the data carry"),
              std::string::npos)
        << data.notes[0];
  }
  // Y data are not converted: nothing to lose.
  TouchstoneData y;
  ASSERT_TRUE(testing::parse("# Hz Y RI R 50\n1 1e12 0\n2 1 0\n", 1, y, "y.s1p").ok());
  EXPECT_EQ(y.freq_count, 2);
  EXPECT_TRUE(y.skipped.empty());
  EXPECT_TRUE(y.s_all.empty());
}

TEST(TouchstonePoints, RepeatedFrequencyWithTheSameValuesIsKeptOnce) {
  TouchstoneData data;
  const TouchstoneStatus status =
      testing::parse("# kHz Y RI R 1\n1 1 0\n2 0.5 0\n2 0.5 0\n3 0.25 0\n", 1, data, "sweeps.s1p");
  ASSERT_TRUE(status.ok()) << status.message;
  ASSERT_EQ(data.freq_count, 3);
  EXPECT_EQ(data.frequencies[3].im, 3000.0);
  EXPECT_EQ(data.y_all[3][1].re, 0.25);
  ASSERT_EQ(data.notes.size(), 1u);
  EXPECT_EQ(data.notes[0],
            "sweeps.s1p, line 4: frequency 2000 Hz is repeated with the same values (a junction "
            "of two sweeps); it is kept once");
}

class TouchstoneConversionRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TouchstoneConversionRead, GivesTheExpectedPoints) {
  testing::expect_read(GetParam());
}

const ReadCase kTouchstoneConversionReadCases[] = {
    {"one_port_s_ma", "# GHZ S MA R 50\n1 0 0\n", 1, 1, 1e9, {{0.02, 0.0}}, 1e-17},
    // An isolator: S21 = 0.5, all else 0. (I - S)(I + S)^-1 = [[1, 0], [-1, 1]],
    // so Y21 = -1/50 and Y12 = 0: the order decides which one is which.
    {"non_reciprocal_s",
     "# Hz S RI R 50\n1 0 0 0.5 0 0 0 0 0\n",
     2,
     1,
     1.0,
     {{0.02, 0}, {0, 0}, {-0.02, 0}, {0.02, 0}},
     1e-17},
    // Reciprocal S = [[0, 0.5], [0.5, 0]]: Y·50 = [[5/3, -4/3], [-4/3, 5/3]].
    {"reciprocal_s",
     "# Hz S RI R 50\n1 0 0 0.5 0 0.5 0 0 0\n",
     2,
     1,
     1.0,
     {{5.0 / 150, 0}, {-4.0 / 150, 0}, {-4.0 / 150, 0}, {5.0 / 150, 0}},
     1e-16},
};

INSTANTIATE_TEST_SUITE_P(Files, TouchstoneConversionRead,
                         ::testing::ValuesIn(kTouchstoneConversionReadCases),
                         [](const auto& row) { return std::string(row.param.name); });

class TouchstoneConversionBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(TouchstoneConversionBad, IsRefusedWithItsMessage) {
  testing::expect_refused(GetParam());
}

const BadCase kTouchstoneConversionBadCases[] = {
    {"z_singular", "# Hz Z RI R 50\n1 0 0\n", 1, TouchstoneFailure::kBadContent,
     "bad.snp, line 2: no admittance matrix exists at 1 Hz (frequency point 1): the Z matrix is "
     "singular"},
    // Finite numbers whose values overflow: 10^(7000/20), an angle of 1e308
    // degrees (its radians overflow, the cosine is NaN), 1e300 THz.
    {"db_overflows", "# Hz Y DB R 1\n1 0 0\n2 7000 0\n", 1, TouchstoneFailure::kBadContent,
     "bad.snp, line 3: the values at 2 Hz (frequency point 2) are out of range: an admittance is "
     "not finite, or the data's sum of squared magnitudes overflows"},
    {"angle_overflows", "# Hz S MA R 50\n1 0.5 1e308\n", 1, TouchstoneFailure::kBadContent,
     "bad.snp, line 2: the values at 1 Hz (frequency point 1) are out of range: an admittance is "
     "not finite, or the data's sum of squared magnitudes overflows"},
    // Finite admittances whose squares overflow in the fit's measures.
    {"squares_overflow", "# Hz Y RI R 1\n1 1e100 0\n2 1e200 0\n", 1, TouchstoneFailure::kBadContent,
     "bad.snp, line 3: the values at 2 Hz (frequency point 2) are out of range: an admittance is "
     "not finite, or the data's sum of squared magnitudes overflows"},
};

INSTANTIATE_TEST_SUITE_P(Files, TouchstoneConversionBad,
                         ::testing::ValuesIn(kTouchstoneConversionBadCases),
                         [](const auto& row) { return std::string(row.param.name); });

class TouchstoneConversionRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(TouchstoneConversionRefusal, SaysWhy) {
  testing::expect_refused(GetParam());
}

const RefusalCase kTouchstoneConversionRefusalCases[] = {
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
};

INSTANTIATE_TEST_SUITE_P(Files, TouchstoneConversionRefusal,
                         ::testing::ValuesIn(kTouchstoneConversionRefusalCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tesk
