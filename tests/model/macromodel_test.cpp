/*
 * Checks how pole groups are evaluated and how they are copied, joined, trimmed, compacted and
 * sorted. make_group and hertz turn plain 0-based test vectors into the 1-based arrays that the
 * code under test takes. Evaluation is compared with std::complex formulas within a rounding
 * tolerance, then bit for bit with evaluate_group_reference on random models. The housekeeping
 * tests rely on two group rules: an empty group owns no arrays, and a band-pass pair fills an odd
 * index and the one after it.
 */
#include "model/macromodel.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "model/parallel_for.h"

namespace tesk {
namespace {

using Row = std::vector<Complex>;

// A group of N-port entries from poles and residue rows (each row N² long).
PoleGroup make_group(int N, const std::vector<Complex>& poles, const std::vector<Row>& rows) {
  PoleGroup group;
  group.count = static_cast<int>(poles.size());
  // An empty group returns before anything is allocated, because the invariant that expect_empty
  // checks wants no arrays at count 0.
  if (group.count == 0) return group;
  group.poles = fcvector(1, group.count);
  group.residues = fcmatrix(1, group.count, 1, N * N);
  for (int p = 1; p <= group.count; ++p) {
    group.poles[p] = poles[p - 1];
    for (int m = 1; m <= N * N; ++m) group.residues[p][m] = rows[p - 1][m - 1];
  }
  return group;
}

// Frequencies in Hz as the data set holds them: 0 + j·f.
ComplexVector hertz(const std::vector<double>& f) {
  ComplexVector v = fcvector(1, static_cast<int>(f.size()));
  for (int k = 1; k <= v.size(); ++k) v[k] = {0.0, f[k - 1]};
  return v;
}

std::vector<double> pole_reals(const PoleGroup& g) {
  std::vector<double> out;
  for (int p = 1; p <= g.count; ++p) out.push_back(g.poles[p].re);
  return out;
}

// The group is empty exactly as the invariant requires: no arrays.
void expect_empty(const PoleGroup& g) {
  EXPECT_EQ(g.count, 0);
  EXPECT_TRUE(g.poles.empty());
  EXPECT_TRUE(g.residues.empty());
}

void expect_band_pass_pairs(int N, const PoleGroup& g) {
  ASSERT_EQ(g.count % 2, 0);
  for (int p = 1; p <= g.count; p += 2) {
    EXPECT_GT(g.poles[p].im, 0.0);
    EXPECT_EQ(g.poles[p + 1], conjugate(g.poles[p]));
    for (int m = 1; m <= N * N; ++m) EXPECT_EQ(g.residues[p + 1][m], conjugate(g.residues[p][m]));
  }
}

// ---- Evaluation against hand formulas (std::complex as independent truth).

struct TermCase {
  const char* name;
  // Selects the basis function: 'L' and 'B' give r / (s - p), 'H' gives r·s / (s - p), 'A' gives a
  // constant plus a multiple of s, and other letters add nothing.
  char kind;
  Complex pole, residue;
  double f;  // Hz
};

std::complex<double> expected_term(const TermCase& c) {
  const std::complex<double> s(0.0, 2.0 * std::acos(-1.0) * c.f);
  const std::complex<double> p(c.pole.re, c.pole.im), r(c.residue.re, c.residue.im);
  switch (c.kind) {
    case 'L':
    case 'B':
      return r / (s - p);
    case 'H':
      return r * s / (s - p);
    case 'A':
      // The residue of an 'A' entry is two real numbers in one Complex: re is the constant and im
      // multiplies s, so with s = jω the value is re + j·ω·im.
      return {r.real(), s.imag() * r.imag()};
    default:
      return 0.0;
  }
}

class SingleTerm : public ::testing::TestWithParam<TermCase> {};

TEST_P(SingleTerm, MatchesTheBasisFunction) {
  const TermCase& c = GetParam();
  const int N = 1;
  const PoleGroup g = make_group(N, {c.pole}, {{c.residue}});
  ComplexMatrix response = fcmatrix(1, 1, 1, 1);
  response[1][1] = {0.25, -0.5};  // evaluation adds to what is there
  evaluate_group(N, response, hertz({c.f}), 1, c.kind, g);
  const std::complex<double> want = expected_term(c) + std::complex<double>(0.25, -0.5);
  // The added 1 keeps the tolerance from shrinking with small expected values. For the LowPass
  // case the term is about 1.434 - 0.901j, the sum with the start value has magnitude 2.19, and
  // the tolerance is about 5.7e-15.
  const double scale = std::abs(want) + 1.0;
  const double tolerance = 8 * std::numeric_limits<double>::epsilon() * scale;
  EXPECT_NEAR(response[1][1].re, want.real(), tolerance);
  EXPECT_NEAR(response[1][1].im, want.imag(), tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SingleTerm,
    ::testing::Values(TermCase{"LowPass", 'L', {-1e3, 0}, {2e3, 0}, 100.0},
                      TermCase{"LowPassComplexResidue", 'L', {-5e9, 0}, {1e9, -3e8}, 1e9},
                      TermCase{"BandPass", 'B', {-1e7, 6e9}, {3e6, -2e6}, 9.5e8},
                      TermCase{"BandPassAtDc", 'B', {-1e7, 6e9}, {3e6, -2e6}, 0.0},
                      TermCase{"HighPass", 'H', {-2e9, 0}, {0.5, 0.1}, 3e8},
                      TermCase{"HighPassAtDc", 'H', {-1, 0}, {1, 0}, 0.0},
                      // The pole field of an all-pass entry is never read.
                      TermCase{"AllPass", 'A', {7, 9}, {2, 3}, 1e6},
                      TermCase{"UnknownKindAddsNothing", 'X', {-1, 0}, {1, 1}, 1.0}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(EvaluateGroup, AllPassIsConstantPlusSTimesE) {
  // 2 + 3j contributes 2 + j·3·2πf exactly as formed from s = 2π·f.
  const PoleGroup g = make_group(1, {{0, 0}}, {{{2, 3}}});
  const std::vector<double> f = {0.0, 1.0, 1e9};
  ComplexMatrix r = group_response(1, hertz(f), 3, 'A', g);
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(r[k][1].re, 2.0);
    // The parentheses matter: floating-point products can differ in the last bit when grouped
    // another way, and EXPECT_EQ allows no difference. At f = 1 the value is 2π·3, about 18.85.
    EXPECT_EQ(r[k][1].im, (kTwoPi * f[k - 1]) * 3.0);
  }
}

TEST(EvaluateGroup, HighPassLimits) {
  // s/(s + 1): 0 at DC, tends to 1 far above the pole (1 - 1/ω², 1/ω).
  const PoleGroup g = make_group(1, {{-1, 0}}, {{{1, 0}}});
  ComplexMatrix r = group_response(1, hertz({0.0, 1e12}), 2, 'H', g);
  EXPECT_EQ(r[1][1].re, 0.0);
  EXPECT_EQ(r[1][1].im, 0.0);
  // At 1e12 Hz ω is about 6.28e12, so the real part misses 1 by about 2.5e-26, far below double
  // resolution, and the imaginary part is about 1.6e-13, inside its tolerance of 1e-12.
  EXPECT_NEAR(r[2][1].re, 1.0, 1e-15);
  EXPECT_NEAR(r[2][1].im, 0.0, 1e-12);
}

TEST(EvaluateGroup, PositionsAreRowMajorAndEntriesAddUp) {
  // N = 2, a non-symmetric residue: only position (1,2) = 2 is set in entry 1,
  // only (2,1) = 3 in entry 2. Y12 and Y21 must stay apart.
  const int N = 2;
  const PoleGroup g = make_group(
      N, {{-1, 0}, {-2, 0}}, {{{0, 0}, {1, 0}, {0, 0}, {0, 0}}, {{0, 0}, {0, 0}, {4, 0}, {0, 0}}});
  ComplexMatrix r = group_response(N, hertz({0.0}), 1, 'L', g);
  EXPECT_EQ(r[1][1], (Complex{0, 0}));
  EXPECT_EQ(r[1][2], (Complex{1, 0}));  // 1/(0 + 1)
  EXPECT_EQ(r[1][3], (Complex{2, 0}));  // 4/(0 + 2)
  EXPECT_EQ(r[1][4], (Complex{0, 0}));
}

TEST(EvaluateGroup, NothingToDoLeavesTheResponseAlone) {
  const PoleGroup g = make_group(1, {{-1, 0}}, {{{1, 0}}});
  ComplexMatrix r = fcmatrix(1, 1, 1, 1);
  // Adding +0.0 to -0.0 gives +0.0, so the sign bit reveals even an addition of zero. The three
  // calls must therefore skip the element, not add an empty sum to it.
  r[1][1] = {-0.0, 5.0};
  evaluate_group(1, r, hertz({1.0}), 0, 'L', g);                       // nf = 0
  evaluate_group(1, r, hertz({1.0}), 1, 'L', g.poles, g.residues, 0);  // count = 0
  evaluate_group(1, r, hertz({1.0}), 1, 'Q', g);                       // unknown kind
  EXPECT_TRUE(std::signbit(r[1][1].re));
  EXPECT_EQ(r[1][1].im, 5.0);
}

TEST(ModelResponse, EmptyModelIsZeroAndGroupsAddInOrder) {
  Macromodel model;
  model.port_count = 2;
  const ComplexVector f = hertz({0.0, 1e3, 1e9});
  ComplexMatrix zero = model_response(model, f, 3);
  ASSERT_EQ(zero.rows(), 3);
  ASSERT_EQ(zero.cols(), 4);
  for (int k = 1; k <= 3; ++k)
    for (int m = 1; m <= 4; ++m) EXPECT_EQ(zero[k][m], (Complex{0, 0}));

  // One entry in each group; the sum is the four group responses added.
  const Row ones(4, Complex{1, 0.5});
  model.lp = make_group(2, {{-1e3, 0}}, {ones});
  model.bp = make_group(2, {{-1e4, 2e6}, {-1e4, -2e6}}, {ones, {4, Complex{1, -0.5}}});
  model.hp = make_group(2, {{-1e9, 0}}, {ones});
  model.ap = make_group(2, {{0, 0}}, {ones});
  ComplexMatrix total = model_response(model, f, 3);
  ComplexMatrix expected = fcmatrix(1, 3, 1, 4);
  // The index g pairs each group with its kind letter. All four are added into one matrix in this
  // order, since floating-point addition is not associative and the comparison below is exact.
  for (int g = 0; g < 4; ++g) evaluate_group(2, expected, f, 3, kGroupKinds[g], model.group(g));
  for (int k = 1; k <= 3; ++k)
    for (int m = 1; m <= 4; ++m) EXPECT_EQ(total[k][m], expected[k][m]);
}

// ---- The fast evaluation against the plain formula, bit for bit.

bool same_bits(double a, double b) {
  // Stricter than == for zeros, as +0.0 and -0.0 have different bits, but looser for NaN: two NaNs
  // agree whatever their sign and payload. The zero divisor in the random models can produce them.
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) ||
         (std::isnan(a) && std::isnan(b));
}

struct RandomModelCase {
  int N;
  char kind;
  int count;
};

class FastEvaluation : public ::testing::TestWithParam<RandomModelCase> {};

TEST_P(FastEvaluation, AgreesBitForBitWithThePlainFormula) {
  const auto [N, kind, count] = GetParam();
  std::mt19937_64 rng(1234 + N * 31 + kind + count);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_real_distribution<double> decade(0.0, 10.0);
  const int nf = 97;
  ComplexVector f = fcvector(1, nf);
  for (int k = 1; k <= nf; ++k) f[k] = {0.0, std::pow(10.0, decade(rng))};
  f[1] = {0.0, 0.0};
  f[2] = {0.5, 3e6};  // a frequency with a real part: the H product uses every term
  f[3] = {0.0, 1e6};
  // Poles of all sizes, both signs of the real part, some exactly on the
  // |Re d| = |Im d| tie of the division, one exactly at s (a zero divisor).
  PoleGroup g;
  g.count = count;
  g.poles = fcvector(1, count);
  g.residues = fcmatrix(1, count, 1, N * N);
  // This product has to match the one formed for s at f[3] bit for bit, or the pole at every
  // seventh entry would miss s and the divisor would not be exactly zero.
  const double w3 = kTwoPi * 1e6;
  for (int p = 1; p <= count; ++p) {
    const double size = std::pow(10.0, decade(rng));
    g.poles[p] = {-size * std::fabs(unit(rng)), size * unit(rng)};
    // With s = j·w3 and p = -w3/2 + j·w3/2, the divisor d = s - p is w3/2 + j·w3/2. Halving is
    // exact in binary, so both parts are equal to the last bit.
    if (p % 5 == 0) g.poles[p] = {-w3 / 2, w3 / 2};  // |Re d| = |Im d| at f[3]
    if (p % 7 == 0) g.poles[p] = {0.0, w3};          // d = 0 at f[3]
    for (int m = 1; m <= N * N; ++m) g.residues[p][m] = {size * unit(rng), size * unit(rng)};
  }
  ComplexMatrix start = fcmatrix(1, nf, 1, N * N);
  for (int k = 1; k <= nf; ++k)
    for (int m = 1; m <= N * N; ++m) start[k][m] = {unit(rng), unit(rng)};
  ComplexMatrix plain = fcmatrix(1, nf, 1, N * N);
  for (int k = 1; k <= nf; ++k)
    for (int m = 1; m <= N * N; ++m) plain[k][m] = start[k][m];
  evaluate_group_reference(N, plain, f, nf, kind, g.poles, g.residues, g.count);
  // The rows are dealt out over the threads (the largest cases here are
  // large enough to start them): no thread count changes a bit.
  for (const int threads : {1, 2}) {
    set_kernel_thread_count(threads);
    // Each pass starts from a new copy of start. Evaluation adds to what it finds, so reusing the
    // matrix would count the model twice in the second pass.
    ComplexMatrix fast = fcmatrix(1, nf, 1, N * N);
    for (int k = 1; k <= nf; ++k)
      for (int m = 1; m <= N * N; ++m) fast[k][m] = start[k][m];
    evaluate_group(N, fast, f, nf, kind, g);
    int mismatches = 0;
    for (int k = 1; k <= nf; ++k)
      for (int m = 1; m <= N * N; ++m)
        if (!same_bits(fast[k][m].re, plain[k][m].re) || !same_bits(fast[k][m].im, plain[k][m].im))
          ++mismatches;
    EXPECT_EQ(mismatches, 0) << threads << " threads";
  }
  // The thread count outlives the loop, so it is set back to 0 here. The checks above are EXPECTs,
  // which do not return early and skip this line.
  set_kernel_thread_count(0);
}

std::vector<RandomModelCase> random_model_cases() {
  // The loops give 3 · 4 · 3 = 36 cases. Only the count of 14 reaches entries 5, 7, 10 and 14,
  // where the tie and zero-divisor poles are placed.
  std::vector<RandomModelCase> cases;
  for (int N : {1, 3, 8})
    for (char kind : {'L', 'B', 'H', 'A'})
      for (int count : {1, 2, 14}) cases.push_back({N, kind, count});
  return cases;
}

std::string random_model_name(const ::testing::TestParamInfo<RandomModelCase>& test_case) {
  std::string name = "N";
  name += std::to_string(test_case.param.N);
  name += '_';
  name += test_case.param.kind;
  name += '_';
  name += std::to_string(test_case.param.count);
  return name;
}

INSTANTIATE_TEST_SUITE_P(Models, FastEvaluation, ::testing::ValuesIn(random_model_cases()),
                         random_model_name);

// ---- Group housekeeping.

TEST(GroupOperations, CopyAppendFree) {
  const int N = 2;
  // The residue rows number the entries: after the append, entry p holds p in its columns for p up
  // to 4. The last row has four different values, so a mixed-up column shows.
  const PoleGroup two = make_group(N, {{-1, 0}, {-2, 0}}, {Row(4, {1, 0}), Row(4, {2, 0})});
  const PoleGroup three =
      make_group(N, {{-3, 0}, {-4, 0}, {-5, 0}},
                 {Row(4, {3, 0}), Row(4, {4, 0}), {{5, 1}, {6, 2}, {7, 3}, {8, 4}}});
  PoleGroup target;
  copy_group(N, two, target);
  append_group(N, three, target);
  ASSERT_EQ(target.count, 5);
  EXPECT_EQ(pole_reals(target), (std::vector<double>{-1, -2, -3, -4, -5}));
  for (int p = 1; p <= 4; ++p) EXPECT_EQ(target.residues[p][3], (Complex{double(p), 0}));
  EXPECT_EQ(target.residues[5][4], (Complex{8, 4}));
  EXPECT_EQ(two.count, 2);  // sources untouched, no sharing
  EXPECT_EQ(two.residues[1][1], (Complex{1, 0}));

  // Appending an empty group changes nothing; appending to an empty one copies.
  append_group(N, PoleGroup{}, target);
  EXPECT_EQ(target.count, 5);
  PoleGroup fresh;
  append_group(N, three, fresh);
  EXPECT_EQ(pole_reals(fresh), (std::vector<double>{-3, -4, -5}));

  // Copying an empty group empties the destination.
  copy_group(N, PoleGroup{}, fresh);
  expect_empty(fresh);
  free_group(N, target);
  expect_empty(target);
  free_group(N, target);  // twice is harmless
  expect_empty(target);
}

struct RemoveCase {
  const char* name;
  // Both ends are 1-based and included, and first > last is an empty range that removes nothing.
  int first, last;
  std::vector<double> kept;
};

class RemoveEntries : public ::testing::TestWithParam<RemoveCase> {};

TEST_P(RemoveEntries, KeepsTheRestInOrder) {
  const RemoveCase& c = GetParam();
  const int N = 1;
  PoleGroup g =
      make_group(N, {{-1, 0}, {-2, 0}, {-3, 0}, {-4, 0}}, {{{1, 0}}, {{2, 0}}, {{3, 0}}, {{4, 0}}});
  remove_entries(N, g, c.first, c.last);
  EXPECT_EQ(pole_reals(g), c.kept);
  // Each residue was set to minus its pole's real part, so a row that does not move with its pole
  // is caught. Removing 2 to 3 puts the pole -4 in entry 2, where the residue must be 4.
  for (int p = 1; p <= g.count; ++p) EXPECT_EQ(g.residues[p][1].re, -g.poles[p].re);
  if (c.kept.empty()) expect_empty(g);
}

INSTANTIATE_TEST_SUITE_P(Ranges, RemoveEntries,
                         ::testing::Values(RemoveCase{"First", 1, 1, {-2, -3, -4}},
                                           RemoveCase{"Middle", 2, 3, {-1, -4}},
                                           RemoveCase{"Last", 4, 4, {-1, -2, -3}},
                                           RemoveCase{"All", 1, 4, {}},
                                           RemoveCase{"EmptyRange", 3, 2, {-1, -2, -3, -4}}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(GroupOperations, RemovingAWholeBandPassPairKeepsThePairs) {
  const int N = 2;
  const Row r1 = {{1, 1}, {2, -1}, {0, 3}, {4, 0}};
  Row c1;
  for (Complex x : r1) c1.push_back(conjugate(x));
  PoleGroup g = make_group(N, {{-1, 10}, {-1, -10}, {-2, 20}, {-2, -20}, {-3, 30}, {-3, -30}},
                           {r1, c1, Row(4, {5, 5}), Row(4, {5, -5}), r1, c1});
  // Entries 5 and 6 move down to 3 and 4. The range starts at an odd index and has even length, so
  // the remaining pairs still begin at odd indices, as expect_band_pass_pairs requires.
  remove_entries(N, g, 3, 4);
  ASSERT_EQ(g.count, 4);
  EXPECT_EQ(g.poles[3], (Complex{-3, 30}));
  expect_band_pass_pairs(N, g);
}

TEST(CompactGroup, DropsOnlyExactlyZeroRows) {
  const int N = 2;
  PoleGroup g = make_group(N, {{-1, 0}, {-2, 0}, {-3, 0}, {-4, 0}, {-5, 0}},
                           {Row(4, {0, 0}),
                            {{0, 0}, {0, 0}, {0, 1e-300}, {0, 0}},   // kept: one tiny part
                            {{-0.0, 0}, {0, -0.0}, {0, 0}, {0, 0}},  // negative zeros are zero
                            {{0, 0}, {0, 0}, {0, 0}, {2, 0}},
                            Row(4, {0, 0})});
  compact_group(N, g);
  // Entry 3 goes because -0.0 compares equal to 0.0, and entry 2 stays because 1e-300 does not:
  // the test for zero is exact, with no threshold.
  EXPECT_EQ(pole_reals(g), (std::vector<double>{-2, -4}));
  EXPECT_EQ(g.residues[1][3], (Complex{0, 1e-300}));
  EXPECT_EQ(g.residues[2][4], (Complex{2, 0}));

  PoleGroup zeros = make_group(N, {{-1, 0}}, {Row(4, {0, 0})});
  compact_group(N, zeros);
  expect_empty(zeros);
  compact_group(N, zeros);  // on an empty group
  expect_empty(zeros);
}

TEST(CompactGroup, KeepsBandPassPairsTogether) {
  const int N = 1;
  // The conjugate of 0 is {0, -0.0}, so both members of a zero pair must count as zero. Dropping
  // just the first would leave its partner alone and shift the next pair to an even index.
  PoleGroup g = make_group(N, {{-1, 1}, {-1, -1}, {-2, 2}, {-2, -2}, {-3, 3}, {-3, -3}},
                           {{{0, 0}}, {{0, -0.0}}, {{1, 2}}, {{1, -2}}, {{0, 0}}, {{0, -0.0}}});
  compact_group(N, g);
  ASSERT_EQ(g.count, 2);
  EXPECT_EQ(g.poles[1], (Complex{-2, 2}));
  expect_band_pass_pairs(N, g);
}

TEST(SortGroup, LowPassAscendingByMinusRealPart) {
  const int N = 1;
  PoleGroup g = make_group(N, {{-5, 0}, {-1, 0}, {-3, 0}}, {{{5, 0}}, {{1, 0}}, {{3, 0}}});
  sort_group(N, g, 'L');
  EXPECT_EQ(pole_reals(g), (std::vector<double>{-1, -3, -5}));
  for (int p = 1; p <= 3; ++p) EXPECT_EQ(g.residues[p][1].re, -g.poles[p].re);  // rows travel along
}

TEST(SortGroup, LowPassTiesKeepTheirOrder) {
  const int N = 1;
  PoleGroup g =
      make_group(N, {{-2, 0}, {-1, 0}, {-2, 0}, {-1, 0}}, {{{1, 0}}, {{2, 0}}, {{3, 0}}, {{4, 0}}});
  sort_group(N, g, 'L');
  EXPECT_EQ(pole_reals(g), (std::vector<double>{-1, -1, -2, -2}));
  // The residues 1 to 4 label the entries, so labels shows where each one ended up. The swaps give
  // 2, 4 for the -1 poles and 3, 1 for the -2 poles; a sort that moves entries in another way can
  // fail here even with the poles in order.
  std::vector<double> labels;
  for (int p = 1; p <= 4; ++p) labels.push_back(g.residues[p][1].re);
  // Selection sort: i = 1 takes entry 2, swapping entry 1 to place 2; i = 2
  // takes entry 4 (the first -1 left) and moves entry 1 (label 1) to place 4.
  EXPECT_EQ(labels, (std::vector<double>{2, 4, 3, 1}));
}

TEST(SortGroup, BandPassOrdersPairsAndRegeneratesConjugates) {
  const int N = 2;
  auto row = [](double v) { return Row{{v, 1}, {v, -2}, {-v, 3}, {0, v}}; };
  // Differs from the exact conjugate of row(v) by 1e-9 in the last element, and the first pair's
  // second pole is off by 1e-6. The exact check at the end can pass only if sorting rewrites the
  // second members from the first.
  auto nearly_conjugate = [](double v) { return Row{{v, -1}, {v, 2}, {-v, -3}, {0, -v + 1e-9}}; };
  PoleGroup g =
      make_group(N, {{-3, 30}, {-3, -30.000001}, {-1, 10}, {-1, -10}, {-2, 20}, {-2, -20}},
                 {row(30), nearly_conjugate(30), row(10), nearly_conjugate(10), row(20),
                  nearly_conjugate(20)});
  sort_group(N, g, 'B');
  ASSERT_EQ(g.count, 6);
  EXPECT_EQ(g.poles[1].im, 10);
  EXPECT_EQ(g.poles[3].im, 20);
  EXPECT_EQ(g.poles[5].im, 30);
  EXPECT_EQ(g.residues[3][1].re, 20);
  expect_band_pass_pairs(N, g);  // second members are exact conjugates now
}

TEST(SortGroup, SinglePairAndOtherKindsAreLeftAlone) {
  const int N = 1;
  // The second member is not the conjugate of the first: -9 against 10 in the pole, 0 against 1 in
  // the residue. Regenerating it for a lone pair would therefore show.
  PoleGroup pair = make_group(N, {{-1, 10}, {-1, -9}}, {{{1, 1}}, {{1, 0}}});
  sort_group(N, pair, 'B');
  EXPECT_EQ(pair.poles[2], (Complex{-1, -9}));  // nothing rewritten
  EXPECT_EQ(pair.residues[2][1], (Complex{1, 0}));
  PoleGroup hp = make_group(N, {{-5, 0}, {-1, 0}}, {{{1, 0}}, {{2, 0}}});
  sort_group(N, hp, 'H');
  sort_group(N, hp, 'A');
  EXPECT_EQ(pole_reals(hp), (std::vector<double>{-5, -1}));
  PoleGroup empty;
  sort_group(N, empty, 'L');
  sort_group(N, empty, 'B');
  expect_empty(empty);
}

TEST(VectorHelpers, CopyAndRelease) {
  ComplexVector source = fcvector(1, 3);
  source[2] = {1, -1};
  ComplexVector copy;
  int count = -1;
  copy_vector(source, 3, copy, count);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(copy[2], (Complex{1, -1}));
  free_vector_if(copy, count);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(copy.empty());
  copy_vector(source, 0, copy, count);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(copy.empty());

  ComplexMatrix m = fcmatrix(1, 2, 1, 4);
  // The last argument decides: with 0 the matrix keeps its storage, although it is allocated, and
  // with 2 it is released.
  free_matrix_if(2, m, 0);
  EXPECT_FALSE(m.empty());
  free_matrix_if(2, m, 2);
  EXPECT_TRUE(m.empty());
}

}  // namespace
}  // namespace tesk
