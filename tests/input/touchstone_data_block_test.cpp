// The network data: where each value pair of a block goes, the pass that
// counts and checks the blocks, the value formats and units, and the refusals
// of blocks that do not fit.
#include "input/touchstone_data_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/touchstone_cases.h"

namespace tesk {
namespace {

using testing::BadCase;
using testing::ReadCase;
using testing::RefusalCase;

// A failed read is recorded with EXPECT, so the caller goes on with whatever the header holds by
// then. The returned header carries a scanner that points into the text. The layout tests may pass
// a literal because its temporary string lives until the end of the full expression, make_layout
// included. A test that keeps the header and reads values from it needs a named string that
// outlives it.
touchstone::Header header_of(const std::string& text, int N) {
  touchstone::Header header;
  const TouchstoneStatus status = touchstone::read_header(text, "d.snp", N, header);
  EXPECT_TRUE(status.ok()) << status.message;
  return header;
}

TEST(TouchstoneBlockLayout, VersionOneTwoPortIsColumnByColumn) {
  const touchstone::BlockLayout layout = touchstone::make_layout(2, header_of("# Hz S RI\n", 2));
  // Entry p of target is the slot that the p-th pair of the file goes to. Slots count from 1, row
  // by row, so entry (i,j) of N ports is slot (i-1)·N + j. The file order 11 21 12 22 therefore
  // becomes 1, 3, 2, 4: the second pair, (2,1), goes to slot (2-1)·2 + 1 = 3.
  EXPECT_EQ(layout.target, (std::vector<int>{1, 3, 2, 4}));
  // Slot 0 is not a matrix entry, so 0 can stand for "no second place to write". A full matrix has
  // no mirrored entries.
  EXPECT_EQ(layout.mirror, (std::vector<int>{0, 0, 0, 0}));
  // One frequency and two numbers for each of the four pairs: 1 + 2·4 = 9.
  EXPECT_EQ(layout.numbers(), 9);
}

TEST(TouchstoneBlockLayout, LowerHalfFillsItsMirror) {
  const touchstone::BlockLayout layout = touchstone::make_layout(
      3, header_of("[Version] 2.0\n# Hz S RI\n[Number of Ports] 3\n[Matrix Format] Lower\n"
                   "[Network Data]\n",
                   3));
  // (1,1) (2,1) (2,2) (3,1) (3,2) (3,3); the off-diagonal ones also at (j,i).
  EXPECT_EQ(layout.target, (std::vector<int>{1, 4, 5, 7, 8, 9}));
  // The mirror of (i,j) is the slot of (j,i). For the second pair, (2,1), the target is 4 and the
  // mirror is slot 2, which is (1,2); for (3,2) they are 8 and 6. Diagonal entries have 0, as they
  // are their own mirror.
  EXPECT_EQ(layout.mirror, (std::vector<int>{0, 2, 0, 3, 6, 0}));
  // The count follows the pairs written in the file, not the nine entries they fill: 1 + 2·6 = 13.
  EXPECT_EQ(layout.numbers(), 13);
}

TEST(TouchstoneBlocks, CountingLeavesTheValuesForTheSecondPass) {
  const std::string text = "# kHz Y MA R 1\n1 2 90\n2 4 180\n";  // the scanner points into it
  const touchstone::Header header = header_of(text, 1);
  const touchstone::BlockLayout layout = touchstone::make_layout(1, header);
  int nf = 0;
  // The counting pass walks all the points and checks them but stores no value, so a caller can
  // size its tables from nf before the second pass reads the same text again.
  ASSERT_TRUE(touchstone::count_points(header.data, "d.s1p", layout, header, nf).ok());
  EXPECT_EQ(nf, 2);
  touchstone::Scanner scanner = header.data;  // count_points took a copy
  TouchstoneToken token;
  double frequency = 0.0;
  // The second pass has a fixed order for each point: the frequency first, then the block. Both
  // calls move the same scanner, so reading the block first would take the frequency as the first
  // half of a pair.
  ASSERT_TRUE(touchstone::next_frequency(scanner, "d.s1p", header, token, frequency).ok());
  EXPECT_EQ(frequency, 1.0);  // in the file's unit; the caller scales
  // Two elements for one port because slots count from 1: the only entry goes to row[1] and row[0]
  // is not checked.
  Complex row[2];
  ASSERT_TRUE(touchstone::read_block_values(scanner, "d.s1p", layout, header, row).ok());
  // 2 at 90 degrees is 2·cos(90°) + j·2·sin(90°). Since π/2 has no exact double, the cosine comes
  // out near 1e-16 and not as 0, hence the tolerance.
  EXPECT_NEAR(row[1].re, 0.0, 1e-15);
  EXPECT_NEAR(row[1].im, 2.0, 1e-15);
  // The factor is looked up by the unit letter kept in the header. With it the 1 read above, in
  // kHz, becomes 1000 Hz.
  EXPECT_EQ(touchstone::unit_factor('K'), 1e3);
}

TEST(TouchstoneBlocks, ValuePairsInTheirFormats) {
  // dB: 20 dB is 10; MA at 90 degrees is j·m; RI as written.
  const Complex db = touchstone::pair_value('D', 20.0, 0.0);
  // The dB value is a magnitude ratio, so it is divided by 20 and not by 10: 10^(20/20) = 10. The
  // power may round, hence the tolerance.
  EXPECT_NEAR(db.re, 10.0, 1e-14);
  const Complex ma = touchstone::pair_value('M', 3.0, 90.0);
  EXPECT_NEAR(ma.re, 0.0, 1e-15);
  EXPECT_NEAR(ma.im, 3.0, 1e-15);
  // RI needs no arithmetic, so the pair has to come back bit for bit and exact equality is the
  // right check.
  EXPECT_EQ(touchstone::pair_value('R', 1.5, -2.0), (Complex{1.5, -2.0}));
}

TEST(TouchstoneRead, KeepsEveryPointInFileOrderWithItsUnit) {
  TouchstoneData data;
  ASSERT_TRUE(testing::parse("# MHz Y RI R 1\n1.5 1 0\n2 2 0\n2.25 3 0\n", 1, data).ok());
  ASSERT_EQ(data.freq_count, 3);
  const double hz[] = {1.5e6, 2e6, 2.25e6};
  for (int k = 1; k <= 3; ++k) {
    // A frequency is stored as a complex number with the value in its imaginary part, already
    // scaled to Hz: 1.5 under MHz is 1.5e6. The stored points count from 1 and the array here from
    // 0, hence k - 1.
    EXPECT_EQ(data.frequencies[k].im, hz[k - 1]);
    // The real parts 1, 2 and 3 tell the points apart, so a swapped or dropped point shows. R 1
    // keeps them unscaled.
    EXPECT_EQ(data.y_all[k][1].re, static_cast<double>(k));
  }
  // The options hold one upper-case letter per field, however the word was written, so later code
  // can compare single characters.
  EXPECT_EQ(data.options.unit, 'M');
  EXPECT_EQ(data.options.kind, 'Y');
  EXPECT_EQ(data.options.format, 'R');
  EXPECT_EQ(data.options.z0, 1.0);
  EXPECT_EQ(data.options.version, 1);
}

TEST(TouchstoneRead, WrappingDoesNotChangeTheValues) {
  // A 3-port block with one pair per line and in the usual four pairs per line.
  std::string one_per_line = "# Hz S RI R 50\n1\n";
  // Here the frequency shares its line with the first pairs, while the other text gives it a line
  // of its own. Both are the same block of 1 + 2·9 = 19 numbers.
  std::string four_per_line = "# Hz S RI R 50\n1";
  for (int m = 1; m <= 9; ++m) {
    const std::string pair = std::to_string(0.01 * m) + " " + std::to_string(-0.02 * m);
    one_per_line += pair + "\n";
    // Breaks fall after pairs 4 and 8, so pair 9 ends without one. The line break added at the
    // parse call below closes that last line.
    four_per_line += " " + pair + (m % 4 == 0 ? "\n" : "");
  }
  TouchstoneData a;
  TouchstoneData b;
  ASSERT_TRUE(testing::parse(one_per_line, 3, a).ok());
  ASSERT_TRUE(testing::parse(four_per_line + "\n", 3, b).ok());
  // Exact equality holds although S is converted to Y on the way: both texts contain the same
  // digits, made once in pair, and go through the same arithmetic.
  for (int m = 1; m <= 9; ++m) EXPECT_EQ(a.y_all[1][m], b.y_all[1][m]);
}

// 80 bytes that declare the largest port count: refused from the byte count,
// before a layout of N² entries is built (that took minutes and gigabytes).
TEST(TouchstoneDeclaredSize, HugePortCountInATinyFileIsRefusedAtOnce) {
  // 46340 is the largest N whose square fits a 32-bit int: 46340² = 2147395600, while 46341² is
  // above 2147483647. A point needs 1 + 2·46340² = 4294791201 numbers, which no longer fits one,
  // so that count has to be worked out in a wider type.
  const std::string text =
      "[Version] 2.0\n# Hz S RI R 50\n[Number of Ports] 46340\n[Network Data]\n1 0 0\n";
  TouchstoneData data;
  // A port count of 0 says that the name gives none, so [Number of Ports] decides and its value
  // reaches the size check.
  const TouchstoneStatus status = testing::parse(text, 0, data, "huge.snp");
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.message,
            "huge.snp: 46340 ports need 4294791201 numbers per frequency point, more than the 7 "
            "bytes of data in the file can hold");
}

// ---------------------------------------------------------------- whole files

class TouchstoneBlockRead : public ::testing::TestWithParam<ReadCase> {};

// Each suite has its own fixture class, although the classes are empty, because GoogleTest ties a
// table of parameters to a fixture. Cases added to a table run through this one body.
TEST_P(TouchstoneBlockRead, GivesTheExpectedPoints) {
  testing::expect_read(GetParam());
}

// A row gives the name, the text, the port count, the number of points, the first frequency in Hz,
// the entries of the first point and the tolerance. Entries are listed row by row whatever the
// file's order, so the 12_21 and 21_12 cases expect the same list. Tolerance 0 asks for exact
// values; cases with an angle, a dB value or a division by R get a small one: -20 dB at 90 degrees
// is 10^(-20/20) = 0.1, so {0, 0.1}. In the noise case the frequency falls from 2 to 1 on a line
// of five numbers, and the count stays 2.
const ReadCase kTouchstoneBlockReadCases[] = {
    {"y_ri_copied", "# HZ Y RI R 1.0\n5 0.25 -0.5\n", 1, 1, 5.0, {{0.25, -0.5}}, 0.0},
    {"db_angle", "# Hz Y DB R 1\n1 -20 90\n", 1, 1, 1.0, {{0.0, 0.1}}, 1e-15},
    {"magnitude_angle", "# Hz Y MA R 1\n1 2 180\n", 1, 1, 1.0, {{-2.0, 0.0}}, 1e-15},
    // Version 1 Z/R written: Z = 2·50 = 100 ohms, Y = 0.01.
    {"version1_z_denormalised", "# Hz Z RI R 50\n1 2 0\n", 1, 1, 1.0, {{0.01, 0.0}}, 1e-17},
    {"version1_y_r1_unchanged", "# Hz Y RI R 1.0\n1 0.125 0\n", 1, 1, 1.0, {{0.125, 0.0}}, 0.0},
    {"later_option_line_ignored",
     "# Hz Y RI R 1\n1 1 0\n# GHz S MA R 50\n2 1 0\n",
     1,
     2,
     1.0,
     {{1.0, 0.0}},
     0.0},
    // Version 1 two-port order is 11 21 12 22.
    {"two_port_order",
     "# Hz Y RI R 1\n1 11 0.1 21 0.2 12 0.3 22 0.4\n",
     2,
     1,
     1.0,
     {{11, 0.1}, {12, 0.3}, {21, 0.2}, {22, 0.4}},
     0.0},
    {"three_port_row_by_row",
     "# Hz Y RI R 1\n1 11 0 12 0 13 0\n 21 0 22 0 23 0\n 31 0 32 0 33 0\n",
     3,
     1,
     1.0,
     {{11, 0}, {12, 0}, {13, 0}, {21, 0}, {22, 0}, {23, 0}, {31, 0}, {32, 0}, {33, 0}},
     0.0},
    {"comment_inside_wrapped_block",
     "# Hz Y RI R 1\n1 11 0 12 0 13 0\n! row 2\n 21 0 22 0 23 0\n\n! row 3\n 31 0 32 0 33 0\n",
     3,
     1,
     1.0,
     {{11, 0}, {12, 0}, {13, 0}, {21, 0}, {22, 0}, {23, 0}, {31, 0}, {32, 0}, {33, 0}},
     0.0},
    // The noise block of a version 1 two-port ends its network data.
    {"two_port_noise_block_skipped",
     "# GHz Y RI R 1\n1 1 0 0 0 0 0 1 0\n2 2 0 0 0 0 0 2 0\n! noise\n1 1.5 0.5 30 0.3\n"
     "2 1.6 0.4 40 0.3\n",
     2,
     2,
     1e9,
     {{1, 0}, {0, 0}, {0, 0}, {1, 0}},
     0.0},
    {"version2_two_port_12_21",
     "[Version] 2.0\n# Hz Y RI R 1\n[Number of Ports] 2\n[Two-Port Data Order] 12_21\n"
     "[Number of Frequencies] 1\n[Network Data]\n1 11 0 12 0 21 0 22 0\n[End]\n",
     2,
     1,
     1.0,
     {{11, 0}, {12, 0}, {21, 0}, {22, 0}},
     0.0},
    {"version2_two_port_21_12",
     "[Version] 2.0\n# Hz Y RI R 1\n[Number of Ports] 2\n[Two-Port Data Order] 21_12\n"
     "[Network Data]\n1 11 0 21 0 12 0 22 0\n[End]\n",
     2,
     1,
     1.0,
     {{11, 0}, {12, 0}, {21, 0}, {22, 0}},
     0.0},
    // Version 2 Y is not normalised: R 50 leaves 0.5 as it is.
    {"version2_y_absolute",
     "[Version] 2.0\n# GHz Y RI R 50\n[Number of Ports] 1\n[Network Data]\n1 0.5 0\n",
     1,
     1,
     1e9,
     {{0.5, 0}},
     0.0},
    {"version2_lower_matrix",
     "[Version] 2.0\n# Hz Y RI R 1\n[Number of Ports] 3\n[Matrix Format] Lower\n[Network Data]\n"
     "1 11 0\n 21 0 22 0\n 31 0 32 0 33 0\n",
     3,
     1,
     1.0,
     {{11, 0}, {21, 0}, {31, 0}, {21, 0}, {22, 0}, {32, 0}, {31, 0}, {32, 0}, {33, 0}},
     0.0},
    {"version2_upper_matrix",
     "[Version] 2.0\n# Hz Y RI R 1\n[Number of Ports] 2\n[Matrix Format] upper\n[Network Data]\n"
     "1 11 0 12 0\n 22 0\n",
     2,
     1,
     1.0,
     {{11, 0}, {12, 0}, {12, 0}, {22, 0}},
     0.0},
};

// The row's name becomes the last part of the test name, as in
// Files/TouchstoneBlockRead.GivesTheExpectedPoints/db_angle, which can be given to a test filter.
// GoogleTest accepts only letters, digits and underscores there and needs each name to be unique
// within the table.
INSTANTIATE_TEST_SUITE_P(Files, TouchstoneBlockRead, ::testing::ValuesIn(kTouchstoneBlockReadCases),
                         [](const auto& row) { return std::string(row.param.name); });

class TouchstoneBlockBad : public ::testing::TestWithParam<BadCase> {};

// These rows fix the kind of failure as well as the message, because a caller can act on the kind.
TEST_P(TouchstoneBlockBad, IsRefusedWithItsMessage) {
  testing::expect_refused(GetParam());
}

const BadCase kTouchstoneBlockBadCases[] = {
    // No block at all: said as such for any port count, not as a lack of bytes.
    {"empty_data_of_four_ports", "# Hz S RI R 50\n! nothing\n", 4, TouchstoneFailure::kBadContent,
     "bad.snp, line 1: no data after the option line"},
    {"empty_network_data_of_four_ports",
     "[Version] 2.0\n# Hz S RI R 50\n[Number of Ports] 4\n[Network Data]\n[End]\n", 4,
     TouchstoneFailure::kBadContent, "bad.snp, line 4: no network data after [Network Data]"},
    {"unreadable_number", "# Hz Y RI R 1\n1 0.5 0\n2 0.5 x\n", 1, TouchstoneFailure::kBadContent,
     "bad.snp, line 3: cannot read the number \"x\""},
    {"long_garbage_cut_in_message", "# Hz Y RI R 1\n1 " + std::string(100000, 'x') + " 0\n", 1,
     TouchstoneFailure::kBadContent,
     "bad.snp, line 2: cannot read the number \"" + std::string(60, 'x') + "...\""},
    {"block_cut_short", "# Hz Y RI R 1\n1 1 0\n2 1\n", 1, TouchstoneFailure::kBadContent,
     "bad.snp, line 3: frequency point 2 is cut short: 2 of its 3 numbers (the frequency and 2 "
     "per entry) come before the end of the file"},
    {"no_data", "! x\n# Hz S RI R 50\n! nothing\n", 1, TouchstoneFailure::kBadContent,
     "bad.snp, line 2: no data after the option line"},
    {"frequency_falls", "# Hz Y RI R 1\n2 1 0\n1 1 0\n", 1, TouchstoneFailure::kBadContent,
     "bad.snp, line 3: frequency 1 Hz is not above the one before (2 Hz); frequencies must rise "
     "strictly"},
    {"frequency_repeats", "# kHz Y RI R 1\n2 1 0\n2 1.5 0\n", 1, TouchstoneFailure::kBadContent,
     "bad.snp, line 3: frequency 2000 Hz is not above the one before (2000 Hz); frequencies must "
     "rise strictly"},
    // A two-port whose frequencies fall without a noise block of five numbers per line.
    {"two_port_falls_without_noise_block", "# Hz Y RI R 1\n2 1 0 0 0 0 0 1 0\n1 1 0 0 0 0 0 1 0\n",
     2, TouchstoneFailure::kBadContent,
     "bad.snp, line 3: frequency 1 Hz is not above the one before (2 Hz); frequencies must rise "
     "strictly"},
    // Four-port data read as a two-port: the third block starts inside a line.
    {"data_of_another_port_count",
     "# Hz Y RI R 1\n1 1 0 2 0 3 0 4 0\n 5 0 6 0 7 0 8 0\n 9 0 10 0 11 0 12 0\n"
     " 13 0 14 0 15 0 16 0\n",
     2, TouchstoneFailure::kBadContent,
     "bad.snp, line 4: frequency 0 Hz is not above the one before (5 Hz); frequencies must rise "
     "strictly; frequency point 3 begins inside line 4, so the data do not fit 2 ports"},
    {"keyword_in_version_1", "# Hz Y RI R 1\n[Number of Ports] 1\n1 1 0\n", 1,
     TouchstoneFailure::kBadContent,
     "bad.snp, line 2: unexpected keyword [Number of Ports] (keywords need [Version] 2.0 before "
     "the option line)"},
    {"frequency_count_differs",
     "[Version] 2.0\n# Hz Y RI R 1\n[Number of Ports] 1\n[Number of Frequencies] 3\n"
     "[Network Data]\n1 1 0\n2 1 0\n[End]\n",
     1, TouchstoneFailure::kBadContent,
     "bad.snp: [Number of Frequencies] says 3 but the file holds 2 frequency points"},
    {"empty_network_data",
     "[Version] 2.0\n# Hz Y RI R 1\n[Number of Ports] 1\n[Network Data]\n[End]\n", 1,
     TouchstoneFailure::kBadContent, "bad.snp, line 4: no network data after [Network Data]"},
    {"block_cut_by_keyword",
     "[Version] 2.0\n# Hz Y RI R 1\n[Number of Ports] 1\n[Network Data]\n1 1\n[End]\n", 1,
     TouchstoneFailure::kBadContent,
     "bad.snp, line 5: frequency point 1 is cut short: 2 of its 3 numbers (the frequency and 2 "
     "per entry) come before \"[End]\""},
    {"frequency_overflows", "# THz Y RI R 1\n1e300 1 0\n", 1, TouchstoneFailure::kBadContent,
     "bad.snp, line 2: the frequency \"1e300\" is too large"},
    {"negative_frequency", "# GHz Y RI R 1\n-1 1 0\n", 1, TouchstoneFailure::kBadContent,
     "bad.snp, line 2: the frequency \"-1\" is negative"},
};

INSTANTIATE_TEST_SUITE_P(Files, TouchstoneBlockBad, ::testing::ValuesIn(kTouchstoneBlockBadCases),
                         [](const auto& row) { return std::string(row.param.name); });

class TouchstoneBlockRefusal : public ::testing::TestWithParam<RefusalCase> {};

// A RefusalCase has no failure kind, so these rows pin down the wording alone.
TEST_P(TouchstoneBlockRefusal, SaysWhy) {
  testing::expect_refused(GetParam());
}

const RefusalCase kTouchstoneBlockRefusalCases[] = {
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

INSTANTIATE_TEST_SUITE_P(Files, TouchstoneBlockRefusal,
                         ::testing::ValuesIn(kTouchstoneBlockRefusalCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tesk
