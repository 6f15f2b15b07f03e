#include "output/touchstone_y_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "input/touchstone_reader.h"
#include "kernels/scattering_domain.h"
#include "model/formatted_text.h"
#include "support/hand_model.h"
#include "support/test_support.h"

namespace tesk {
namespace {

using testing::hand_band_pass;
using testing::hand_group;
using testing::HandEntry;

ComplexVector frequency_list(const std::vector<double>& hertz) {
  ComplexVector f = fcvector(1, static_cast<int>(hertz.size()));
  for (int k = 1; k <= f.size(); ++k) f[k] = {0, hertz[static_cast<std::size_t>(k - 1)]};
  return f;
}

std::string written(int N, const std::vector<double>& hertz, const PoleGroup& lp,
                    const PoleGroup& bp, const PoleGroup& hp, const PoleGroup& ap) {
  const ComplexVector f = frequency_list(hertz);
  std::ostringstream out;
  write_touchstone_y(out, N, f, f.size(), testing::model_of(N, lp, bp, hp, ap));
  return out.str();
}

TEST(TouchstoneYWriter, NoFrequenciesGiveTheOptionLineOnly) {
  EXPECT_EQ(
      written(2, {}, hand_group(2, {{{-1, 0}, {{1, 0}, {1, 0}, {1, 0}, {1, 0}}}}), {}, {}, {}),
      "# HZ Y RI R 1.0\n");
}

TEST(TouchstoneYWriter, OnePortPointsOnOneLineEach) {
  // A constant all-pass term: Y = 0.5 at every frequency, imaginary part 0.
  const PoleGroup ap = hand_group(1, {{{0, 0}, {{0.5, 0}}}});
  EXPECT_EQ(written(1, {1e9, 2.5e9}, {}, {}, {}, ap),
            "# HZ Y RI R 1.0\n"
            "    1.00000000000000000000E+09     5.00000000000000000000E-01     "
            "0.00000000000000000000E+00\n"
            "    2.50000000000000000000E+09     5.00000000000000000000E-01     "
            "0.00000000000000000000E+00\n");
}

TEST(TouchstoneYWriter, TwoPortPairsInTouchstoneOrder) {
  // Y = [[1, -2], [3, 4]] (constant): the line lists Y11, Y21, Y12, Y22.
  const PoleGroup ap = hand_group(2, {{{0, 0}, {{1, 0}, {-2, 0}, {3, 0}, {4, 0}}}});
  EXPECT_EQ(written(2, {1e6}, {}, {}, {}, ap),
            "# HZ Y RI R 1.0\n"
            "    1.00000000000000000000E+06"
            "     1.00000000000000000000E+00     0.00000000000000000000E+00"
            "     3.00000000000000000000E+00     0.00000000000000000000E+00"
            "    -2.00000000000000000000E+00     0.00000000000000000000E+00"
            "     4.00000000000000000000E+00     0.00000000000000000000E+00\n");
}

TEST(TouchstoneYWriter, AllPassEntryAtOneGigahertz) {
  // 0.02 + 1e-12j contributes 0.02 + j·2π·1e9·1e-12.
  const PoleGroup ap = hand_group(1, {{{0, 0}, {{0.02, 1e-12}}}});
  EXPECT_EQ(written(1, {1e9}, {}, {}, {}, ap),
            "# HZ Y RI R 1.0\n" +
                formatted("%30.20E %30.20E %30.20E\n", 1e9, 0.02, (kTwoPi * 1e9) * 1e-12));
}

// Three ports and more: the frequency and the first row on the first line,
// every further row on a new line, at most four pairs a line; continuation
// lines indented by the frequency's 30 characters. The model is a constant
// all-pass term D + sE with D_ij = 10·i + j and E_ij = (i - j)/8, so every
// pair shows where it came from; its imaginary part is Im(s)·E_ij.
class TouchstoneLayout : public ::testing::TestWithParam<int> {};

std::string expected_point(int N, double f) {
  const std::string indent(30, ' ');
  std::string text = formatted("%30.20E", f);
  for (int i = 1; i <= N; ++i) {
    if (i > 1) text += indent;
    for (int j = 1; j <= N; ++j) {
      if (j == 5) text += "\n" + indent;
      text += formatted(" %30.20E %30.20E", 10.0 * i + j, (kTwoPi * f) * ((i - j) / 8.0));
    }
    text += "\n";
  }
  return text;
}

TEST_P(TouchstoneLayout, RowsStartNewLinesFourPairsALine) {
  const int N = GetParam();
  HandEntry entry{{0, 0}, {}};
  for (int i = 1; i <= N; ++i) {
    for (int j = 1; j <= N; ++j) entry.residues.push_back({10.0 * i + j, (i - j) / 8.0});
  }
  EXPECT_EQ(written(N, {1e3, 2e9}, {}, {}, {}, hand_group(N, {entry})),
            "# HZ Y RI R 1.0\n" + expected_point(N, 1e3) + expected_point(N, 2e9));
}

INSTANTIATE_TEST_SUITE_P(Ports, TouchstoneLayout, ::testing::Values(3, 4, 5));

// The written file read back through the Touchstone reader gives the model's
// values to the 21 printed digits, for every port count and layout.
class TouchstoneRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(TouchstoneRoundTrip, ReaderGivesBackTheModel) {
  const int N = GetParam();
  std::vector<HandEntry> lp, bp, hp, ap;
  for (int e = 0; e < 2; ++e) {
    HandEntry l{{-1e9 * (e + 1), 0}, {}}, b{{-2e8, 6e9 * (e + 1)}, {}}, h{{-3e10, 0}, {}},
        a{{0, 0}, {}};
    for (int m = 1; m <= N * N; ++m) {
      // Non-symmetric and of both signs, so a swapped pair cannot hide.
      const double v = (m % 3 == 0 ? -1.0 : 1.0) * (1 + 0.37 * m + 0.11 * e);
      l.residues.push_back({v * 1e9, 0});
      b.residues.push_back({v * 3e8, -v * 1e8});
      h.residues.push_back({v * 1e-2, 0});
      a.residues.push_back({v * 1e-3, v * 1e-13});
    }
    lp.push_back(l);
    bp.push_back(b);
    hp.push_back(h);
    if (e == 0) ap.push_back(a);
  }
  const PoleGroup L = hand_group(N, lp), B = hand_band_pass(N, bp), H = hand_group(N, hp),
                  A = hand_group(N, ap);
  const std::vector<double> hertz = {1e6, 3.3e7, 1e8, 4.7e8, 1e9, 2.2e9, 1e10};
  const ComplexVector f = frequency_list(hertz);
  const int nf = f.size();
  std::ostringstream out;
  write_touchstone_y(out, N, f, nf, testing::model_of(N, L, B, H, A));

  TouchstoneData data;
  const TouchstoneStatus status =
      parse_touchstone(out.str(), "model.s" + std::to_string(N) + "p", N, data);
  ASSERT_TRUE(status.ok()) << status.message;
  ASSERT_EQ(data.freq_count, nf);

  ComplexMatrix expected = fcmatrix(1, nf, 1, N * N);
  evaluate_group(N, expected, f, nf, 'L', L);
  evaluate_group(N, expected, f, nf, 'B', B);
  evaluate_group(N, expected, f, nf, 'H', H);
  evaluate_group(N, expected, f, nf, 'A', A);
  // 21 significant digits are printed; a reader that rounds its decimal
  // conversion correctly gets the double back, any good one to within 2 ulp.
  const double tolerance = 4 * std::numeric_limits<double>::epsilon();
  for (int k = 1; k <= nf; ++k) {
    EXPECT_NEAR(data.frequencies[k].im, f[k].im, tolerance * f[k].im);
    for (int m = 1; m <= N * N; ++m) {
      const Complex want = expected[k][m];
      const Complex got = data.y_all[k][m];
      EXPECT_NEAR(got.re, want.re, tolerance * std::fabs(want.re)) << "k " << k << " m " << m;
      EXPECT_NEAR(got.im, want.im, tolerance * std::fabs(want.im)) << "k " << k << " m " << m;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ports, TouchstoneRoundTrip, ::testing::Values(1, 2, 3, 4, 5));

TEST(TouchstoneYWriter, FileHoldsTheStreamText) {
  const testing::TempDir dir;
  const std::string path = (dir.path() / "model.s1p").string();
  const PoleGroup ap = hand_group(1, {{{0, 0}, {{0.5, 0}}}});
  const ComplexVector f = frequency_list({1e9});
  std::string reason;
  ASSERT_TRUE(write_touchstone_y(path, 1, f, 1, testing::model_of(1, {}, {}, {}, ap), &reason))
      << reason;
  EXPECT_EQ(testing::read_text(path), written(1, {1e9}, {}, {}, {}, ap));
}

// The model's S file with one reference per port: a version 2.0 file whose
// [Reference] and two-port order the reader takes back to the same S.
TEST(TouchstoneSWriter, UnequalReferencesReadBackToTheSameS) {
  const ComplexVector f = frequency_list({1e9, 2e9});
  ComplexMatrix s = fcmatrix(1, 2, 1, 4);
  s[1][1] = {0.1, -0.2};
  s[1][2] = {0.7, 0.1};
  s[1][3] = {0.6, 0.05};
  s[1][4] = {-0.3, 0.2};
  s[2][1] = {0.2, 0.1};
  s[2][2] = {0.5, -0.4};
  s[2][3] = {0.5, -0.35};
  s[2][4] = {0.1, 0.1};
  std::ostringstream out;
  write_touchstone_s(out, 2, f, 2, s, {50.0, 75.0});
  const std::string text = out.str();
  EXPECT_EQ(text.rfind("[Version] 2.0\n# HZ S RI R 50\n[Number of Ports] 2\n", 0), 0u) << text;
  EXPECT_NE(text.find("[Reference] 50 75\n"), std::string::npos) << text;
  TouchstoneData data;
  ASSERT_TRUE(parse_touchstone(text, "model_S.s2p", 2, data).ok());
  ASSERT_EQ(data.freq_count, 2);
  ASSERT_FALSE(data.s_all.empty());
  ASSERT_EQ(data.references_all[1][2].re, 75.0);
  const ComplexMatrix& back = data.s_all;
  for (int k = 1; k <= 2; ++k) {
    for (int m = 1; m <= 4; ++m) {
      EXPECT_NEAR(back[k][m].re, s[k][m].re, 1e-14) << k << " " << m;
      EXPECT_NEAR(back[k][m].im, s[k][m].im, 1e-14) << k << " " << m;
    }
  }
}

TEST(TouchstoneSWriter, EqualReferencesGiveAVersionOneFile) {
  const ComplexVector f = frequency_list({1e6});
  ComplexMatrix s = fcmatrix(1, 1, 1, 1);
  s[1][1] = {0.5, 0.0};
  std::ostringstream out;
  write_touchstone_s(out, 1, f, 1, s, {50.0});
  EXPECT_EQ(out.str(),
            "# HZ S RI R 50\n"
            "    1.00000000000000000000E+06     5.00000000000000000000E-01     "
            "0.00000000000000000000E+00\n");
}

}  // namespace
}  // namespace tesk
