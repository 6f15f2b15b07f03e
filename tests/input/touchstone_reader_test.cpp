#include "input/touchstone_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tesk {
namespace {

using testing::TempDir;

TouchstoneStatus parse(const std::string& text, int N, TouchstoneData& out,
                       const std::string& name = "t.snp") {
  return parse_touchstone(text, name, N, out);
}

// ---------------------------------------------------------------- accepted files

// One accepted file: its expected frequency count, first frequency (Hz) and
// the Y matrix of its first point (row by row).
struct ReadCase {
  const char* name;
  std::string text;
  int N;
  int nf;
  double first_hz;
  std::vector<Complex> y1;
  double tolerance;  // absolute, on each part of each entry
};

class TouchstoneRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TouchstoneRead, GivesTheExpectedPoints) {
  const ReadCase& c = GetParam();
  TouchstoneData data;
  const TouchstoneStatus status = parse(c.text, c.N, data);
  ASSERT_TRUE(status.ok()) << status.message;
  ASSERT_EQ(data.freq_count, c.nf);
  ASSERT_EQ(data.y_all.rows(), c.nf);
  ASSERT_EQ(data.y_all.cols(), data.port_count * data.port_count);
  EXPECT_EQ(data.frequencies[1].re, 0.0);
  EXPECT_DOUBLE_EQ(data.frequencies[1].im, c.first_hz);
  ASSERT_EQ(static_cast<int>(c.y1.size()), data.port_count * data.port_count);
  for (int m = 1; m <= data.y_all.cols(); ++m) {
    EXPECT_NEAR(data.y_all[1][m].re, c.y1[m - 1].re, c.tolerance) << "entry " << m;
    EXPECT_NEAR(data.y_all[1][m].im, c.y1[m - 1].im, c.tolerance) << "entry " << m;
  }
}

// Y in RI with R 1 is copied as it stands, so these rows check the syntax and
// the entry order alone; the S, Z and normalised rows check hand-computed
// conversions (S = 0 gives Y = 1/z0; a 1-port S = s gives (1 - s)/(1 + s)/z0).
const ReadCase kReadCases[] = {
    {"one_port_s_ma", "# GHZ S MA R 50\n1 0 0\n", 1, 1, 1e9, {{0.02, 0.0}}, 1e-17},
    {"y_ri_copied", "# HZ Y RI R 1.0\n5 0.25 -0.5\n", 1, 1, 5.0, {{0.25, -0.5}}, 0.0},
    {"db_angle", "# Hz Y DB R 1\n1 -20 90\n", 1, 1, 1.0, {{0.0, 0.1}}, 1e-15},
    {"magnitude_angle", "# Hz Y MA R 1\n1 2 180\n", 1, 1, 1.0, {{-2.0, 0.0}}, 1e-15},
    {"lower_case_options", "# ghz y ri r 1\n1.5 1 2\n", 1, 1, 1.5e9, {{1.0, 2.0}}, 0.0},
    {"mixed_case_and_khz", "# kHz Y Ri R 1\n2 1 0\n", 1, 1, 2e3, {{1.0, 0.0}}, 0.0},
    {"tabs_separate", "#\tMHz\tY\tRI\tR\t1\n2\t3\t4\n", 1, 1, 2e6, {{3.0, 4.0}}, 0.0},
    {"thz", "#THz Y RI R 1\n0.5 1 0\n", 1, 1, 0.5e12, {{1.0, 0.0}}, 0.0},
    {"no_space_after_mark", "#MHz Y RI R 50.0\n1 50 100\n", 1, 1, 1e6, {{1.0, 2.0}}, 1e-15},
    {"options_in_any_order", "# RI R 1 Y hz\n3 1 0\n", 1, 1, 3.0, {{1.0, 0.0}}, 0.0},
    // Every field missing: GHz, S, MA, R 50. S = 0.5 gives (0.5/1.5)/50.
    {"all_defaults", "#\n1 0.5 0\n", 1, 1, 1e9, {{1.0 / 150.0, 0.0}}, 1e-17},
    // No R: 50, and version 1 Y is normalised, Y·50 written.
    {"default_reference_denormalises_y", "# MHz Y RI\n1 50 100\n", 1, 1, 1e6, {{1.0, 2.0}}, 1e-15},
    // Version 1 Z/R written: Z = 2·50 = 100 ohms, Y = 0.01.
    {"version1_z_denormalised", "# Hz Z RI R 50\n1 2 0\n", 1, 1, 1.0, {{0.01, 0.0}}, 1e-17},
    {"version1_y_r1_unchanged", "# Hz Y RI R 1.0\n1 0.125 0\n", 1, 1, 1.0, {{0.125, 0.0}}, 0.0},
    {"lead_in_without_comment_mark",
     "made by hand\nsecond line\n# Hz Y RI R 1\n1 7 0\n",
     1,
     1,
     1.0,
     {{7.0, 0.0}},
     0.0},
    // A '#' inside a comment is not the option line ("below" would be refused).
    {"mark_inside_comment", "! see # below\n# Hz Y RI R 1\n1 7 0\n", 1, 1, 1.0, {{7.0, 0.0}}, 0.0},
    {"comments_everywhere",
     "! head\n# Hz Y RI R 1 ! options\n\n! after an empty line\n1 1 0 ! after a number\n"
     "\n! between blocks\n2 2 0\n",
     1,
     2,
     1.0,
     {{1.0, 0.0}},
     0.0},
    {"comment_glued_to_number", "# Hz Y RI R 1\n1 1 0!note\n", 1, 1, 1.0, {{1.0, 0.0}}, 0.0},
    {"crlf_line_ends", "! c\r\n# Hz Y RI R 1\r\n1 1 0\r\n2 3 0\r\n", 1, 2, 1.0, {{1.0, 0.0}}, 0.0},
    {"lone_cr_line_ends", "! c\r# Hz Y RI R 1\r1 1 0 ! c\r2 3 0\r", 1, 2, 1.0, {{1.0, 0.0}}, 0.0},
    {"no_final_line_end", "# Hz Y RI R 1\n1 1 0", 1, 1, 1.0, {{1.0, 0.0}}, 0.0},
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
    {"version2_keywords_any_case_no_end",
     "[version] 2.1\n# hz y ri r 1\n[NUMBER OF PORTS] 1\n[number of frequencies] 2\n"
     "[network data]\n1 1 0\n2 2 0\n",
     1,
     2,
     1.0,
     {{1, 0}},
     0.0},
    // [Reference] overrides R; equal values on two lines give z0 = 75.
    {"version2_reference",
     "[Version] 2.0\n# Hz S RI R 50\n[Number of Ports] 2\n[Two-Port Data Order] 12_21\n"
     "[Reference] 75\n75\n[Network Data]\n1 0 0 0 0 0 0 0 0\n",
     2,
     1,
     1.0,
     {{1.0 / 75, 0}, {0, 0}, {0, 0}, {1.0 / 75, 0}},
     1e-17},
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
    {"version2_sections_skipped",
     "[Version] 2.0\n# Hz Y RI R 1\n[Number of Ports] 1\n[Number of Noise Frequencies] 1\n"
     "[Begin Information]\n[Manufacturer] someone 12 34\n[End Information]\n[Network Data]\n"
     "1 1 0\n2 2 0\n[Noise Data]\n1 1 1 1 1\n[End]\nanything after the end\n",
     1,
     2,
     1.0,
     {{1, 0}},
     0.0},
    // Per-port values on the option line (Touchstone 2.1): equal ones are z0.
    {"equal_references_on_option_line",
     "# Hz S RI R 25 25\n1 0 0 0 0 0 0 0 0\n",
     2,
     1,
     1.0,
     {{0.04, 0}, {0, 0}, {0, 0}, {0.04, 0}},
     1e-17},
};

INSTANTIATE_TEST_SUITE_P(Files, TouchstoneRead, ::testing::ValuesIn(kReadCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(TouchstoneRead, KeepsEveryPointInFileOrderWithItsUnit) {
  TouchstoneData data;
  ASSERT_TRUE(parse("# MHz Y RI R 1\n1.5 1 0\n2 2 0\n2.25 3 0\n", 1, data).ok());
  ASSERT_EQ(data.freq_count, 3);
  const double hz[] = {1.5e6, 2e6, 2.25e6};
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(data.frequencies[k].im, hz[k - 1]);
    EXPECT_EQ(data.y_all[k][1].re, static_cast<double>(k));
  }
  EXPECT_EQ(data.options.unit, 'M');
  EXPECT_EQ(data.options.kind, 'Y');
  EXPECT_EQ(data.options.format, 'R');
  EXPECT_EQ(data.options.z0, 1.0);
  EXPECT_EQ(data.options.version, 1);
}

TEST(TouchstoneRead, WrappingDoesNotChangeTheValues) {
  // A 3-port block with one pair per line and in the usual four pairs per line.
  std::string one_per_line = "# Hz S RI R 50\n1\n";
  std::string four_per_line = "# Hz S RI R 50\n1";
  for (int m = 1; m <= 9; ++m) {
    const std::string pair = std::to_string(0.01 * m) + " " + std::to_string(-0.02 * m);
    one_per_line += pair + "\n";
    four_per_line += " " + pair + (m % 4 == 0 ? "\n" : "");
  }
  TouchstoneData a;
  TouchstoneData b;
  ASSERT_TRUE(parse(one_per_line, 3, a).ok());
  ASSERT_TRUE(parse(four_per_line + "\n", 3, b).ok());
  for (int m = 1; m <= 9; ++m) EXPECT_EQ(a.y_all[1][m], b.y_all[1][m]);
}

// Number syntax of the data: "%lf" forms, without infinities and NaN.
struct NumberCase {
  const char* token;
  bool accepted;
  double value;
};

class TouchstoneNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(TouchstoneNumber, ReadsDecimalNumbersOnly) {
  const NumberCase& c = GetParam();
  TouchstoneData data;
  const TouchstoneStatus status =
      parse("# Hz Y RI R 1\n1 " + std::string(c.token) + " 0\n", 1, data, "n.s1p");
  if (!c.accepted) {
    EXPECT_EQ(status.failure, TouchstoneFailure::kBadContent);
    EXPECT_EQ(status.message,
              "n.s1p, line 2: cannot read the number \"" + std::string(c.token) + "\"");
    return;
  }
  ASSERT_TRUE(status.ok()) << status.message;
  EXPECT_EQ(data.y_all[1][1].re, c.value);
}

const NumberCase kNumbers[] = {
    {"1e3", true, 1000.0}, {".5", true, 0.5},         {"5.", true, 5.0},     {"+2", true, 2.0},
    {"-3E-1", true, -0.3}, {"1.0E+002", true, 100.0}, {"1e-400", true, 0.0}, {"1e", false, 0},
    {"e3", false, 0},      {"--1", false, 0},         {"+-1", false, 0},     {"1.2.3", false, 0},
    {"0x10", false, 0},    {"nan", false, 0},         {"inf", false, 0},     {"1e999", false, 0},
    {"1d0", false, 0},     {"1,5", false, 0},
};

INSTANTIATE_TEST_SUITE_P(Tokens, TouchstoneNumber, ::testing::ValuesIn(kNumbers));

// ---------------------------------------------------------------- refused files

struct BadCase {
  const char* name;
  std::string text;
  int N;
  TouchstoneFailure failure;
  std::string message;  // the whole message
};

class TouchstoneBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(TouchstoneBad, IsRefusedWithItsMessage) {
  const BadCase& c = GetParam();
  TouchstoneData data;
  const TouchstoneStatus status = parse(c.text, c.N, data, "bad.snp");
  EXPECT_EQ(status.failure, c.failure);
  EXPECT_EQ(status.message, c.message);
  EXPECT_EQ(data.freq_count, 0);  // nothing handed out
  EXPECT_TRUE(data.y_all.empty());
}

const BadCase kBadCases[] = {
    {"no_option_line", "! only a comment\n1 2 3\n", 1, TouchstoneFailure::kNoOptionLine,
     "Check the Touchstone file. Exiting...\nbad.snp: no option line (a line that begins with "
     "'#', such as # GHz S MA R 50)"},
    {"empty_file", "", 1, TouchstoneFailure::kNoOptionLine,
     "Check the Touchstone file. Exiting...\nbad.snp: no option line (a line that begins with "
     "'#', such as # GHz S MA R 50)"},
    {"unreadable_number", "# Hz Y RI R 1\n1 0.5 0\n2 0.5 x\n", 1, TouchstoneFailure::kBadContent,
     "bad.snp, line 3: cannot read the number \"x\""},
    {"long_garbage_cut_in_message", "# Hz Y RI R 1\n1 " + std::string(100000, 'x') + " 0\n", 1,
     TouchstoneFailure::kBadContent,
     "bad.snp, line 2: cannot read the number \"" + std::string(60, 'x') + "...\""},
    {"block_cut_short", "# Hz Y RI R 1\n1 1 0\n2 1\n", 1, TouchstoneFailure::kBadContent,
     "bad.snp, line 3: frequency point 2 is cut short: 2 of its 3 numbers (the frequency and 2 "
     "per entry) come before the end of the file"},
    {"unknown_unit", "# XHZ S RI R 50\n1 0 0\n", 1, TouchstoneFailure::kBadContent,
     "bad.snp, line 1: unknown option \"XHZ\" (expected a unit Hz, kHz, MHz, GHz or THz, a kind "
     "S, Y or Z, a format DB, MA or RI, or R and the reference resistance)"},
    {"unknown_format", "# GHz S QA R 50\n1 0 0\n", 1, TouchstoneFailure::kBadContent,
     "bad.snp, line 1: unknown option \"QA\" (expected a unit Hz, kHz, MHz, GHz or THz, a kind "
     "S, Y or Z, a format DB, MA or RI, or R and the reference resistance)"},
    {"hybrid_parameters", "# GHz H RI R 50\n1 0 0\n", 1, TouchstoneFailure::kBadContent,
     "bad.snp, line 1: H-parameters are not supported (S, Y or Z)"},
    {"two_kinds", "# GHz S Y RI R 50\n1 0 0\n", 1, TouchstoneFailure::kBadContent,
     "bad.snp, line 1: the option line gives \"Y\" after another value of the same field"},
    {"r_without_value", "# GHz S RI R\n1 0 0\n", 1, TouchstoneFailure::kBadContent,
     "bad.snp, line 1: R needs the reference resistance in ohms"},
    {"zero_reference", "# GHz S RI R 0\n1 0 0\n", 1, TouchstoneFailure::kBadContent,
     "bad.snp, line 1: the reference resistance 0 is not above 0 ohms"},
    {"different_references", "# GHz S RI R 50 75\n1 0 0 0 0 0 0 0 0\n", 2,
     TouchstoneFailure::kBadContent,
     "bad.snp, line 1: the option line gives different reference resistances; a value per port "
     "belongs in [Reference] of a version 2.0 file"},
    {"no_data", "! x\n# Hz S RI R 50\n! nothing\n", 1, TouchstoneFailure::kBadContent,
     "bad.snp, line 2: no data after the option line"},
    {"port_count_zero", "# Hz S RI R 50\n1 0 0\n", 0, TouchstoneFailure::kBadContent,
     "bad.snp: the port count is 0: the name gives no port count (an extension such as .s4p) and "
     "the file has no [Number of Ports]"},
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
    {"unsupported_version", "[Version] 3.0\n# Hz Y RI R 1\n1 1 0\n", 1,
     TouchstoneFailure::kBadContent,
     "bad.snp, line 1: [Version] 3.0 is not supported (2.0 or 2.1)"},
    {"mixed_mode_order_short",
     "[Version] 2.0\n# Hz S RI R 50\n[Number of Ports] 2\n[Mixed-Mode Order] D2,1\n", 2,
     TouchstoneFailure::kBadContent,
     "bad.snp, line 4: [Mixed-Mode Order] needs 2 entries (Dp,n, Cp,n or Sp), one per row of the "
     "matrix"},
    {"reference_too_short",
     "[Version] 2.0\n# Hz S RI R 50\n[Number of Ports] 2\n[Reference] 50\n[Network Data]\n", 2,
     TouchstoneFailure::kBadContent,
     "bad.snp, line 4: [Reference] needs 2 resistances, one per port"},
    {"two_port_order_missing",
     "[Version] 2.0\n# Hz S RI R 50\n[Number of Ports] 2\n[Network Data]\n1 0 0 0 0 0 0 0 0\n", 2,
     TouchstoneFailure::kBadContent,
     "bad.snp: 2-port data need [Two-Port Data Order] (12_21 or 21_12)"},
    {"bad_two_port_order",
     "[Version] 2.0\n# Hz S RI R 50\n[Number of Ports] 2\n[Two-Port Data Order] 12-21\n", 2,
     TouchstoneFailure::kBadContent,
     "bad.snp, line 4: [Two-Port Data Order] 12-21 is not understood (expected 12_21, 21_12)"},
    {"frequency_count_differs",
     "[Version] 2.0\n# Hz Y RI R 1\n[Number of Ports] 1\n[Number of Frequencies] 3\n"
     "[Network Data]\n1 1 0\n2 1 0\n[End]\n",
     1, TouchstoneFailure::kBadContent,
     "bad.snp: [Number of Frequencies] says 3 but the file holds 2 frequency points"},
    {"name_and_keyword_disagree",
     "[Version] 2.0\n# Hz Y RI R 1\n[Number of Ports] 1\n[Network Data]\n1 1 0\n", 4,
     TouchstoneFailure::kBadContent,
     "bad.snp: the name gives 4 ports but [Number of Ports] says 1"},
    {"no_network_data", "[Version] 2.0\n# Hz Y RI R 1\n[Number of Ports] 1\n", 1,
     TouchstoneFailure::kBadContent, "bad.snp: no [Network Data] in the file"},
    {"empty_network_data",
     "[Version] 2.0\n# Hz Y RI R 1\n[Number of Ports] 1\n[Network Data]\n[End]\n", 1,
     TouchstoneFailure::kBadContent, "bad.snp, line 4: no network data after [Network Data]"},
    {"block_cut_by_keyword",
     "[Version] 2.0\n# Hz Y RI R 1\n[Number of Ports] 1\n[Network Data]\n1 1\n[End]\n", 1,
     TouchstoneFailure::kBadContent,
     "bad.snp, line 5: frequency point 1 is cut short: 2 of its 3 numbers (the frequency and 2 "
     "per entry) come before \"[End]\""},
    {"unknown_keyword", "[Version] 2.0\n# Hz Y RI R 1\n[Number of Pins] 1\n", 1,
     TouchstoneFailure::kBadContent, "bad.snp, line 3: unexpected keyword [Number of Pins]"},
    {"unclosed_keyword_at_end", "[Version] 2.0\n# Hz Y RI R 1\n[Number of Ports", 1,
     TouchstoneFailure::kBadContent, "bad.snp, line 3: unexpected keyword [Number of Ports"},
    {"ports_not_a_number", "[Version] 2.0\n# Hz Y RI R 1\n[Number of Ports] two\n", 1,
     TouchstoneFailure::kBadContent,
     "bad.snp, line 3: [Number of Ports] needs a whole number, not \"two\""},
    {"ports_zero", "[Version] 2.0\n# Hz Y RI R 1\n[Number of Ports] 0\n", 0,
     TouchstoneFailure::kBadContent, "bad.snp, line 3: the port count 0 is not in 1..46340"},
    {"keyword_value_on_next_line", "[Version] 2.0\n# Hz Y RI R 1\n[Number of Ports]\n1\n", 1,
     TouchstoneFailure::kBadContent, "bad.snp, line 3: [Number of Ports] needs a value"},
    // An ideal open 1-port: S = -1, so I + S is a zero row.
    {"s_minus_one", "# Hz S RI R 50\n2 -1 0\n", 1, TouchstoneFailure::kBadContent,
     "bad.snp, line 2: no admittance matrix exists at 2 Hz (frequency point 1): the S matrix has "
     "an eigenvalue -1, so I + S is singular"},
    // S = [[0, -1], [-1, 0]] has the eigenvalue -1 without a zero row: the
    // elimination meets an exact zero pivot.
    {"s_eigenvalue_minus_one", "# GHz S RI R 50\n1 0 0 -1 0 -1 0 0 0\n", 2,
     TouchstoneFailure::kBadContent,
     "bad.snp, line 2: no admittance matrix exists at 1000000000 Hz (frequency point 1): the S "
     "matrix has an eigenvalue -1, so I + S is singular"},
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
    {"frequency_overflows", "# THz Y RI R 1\n1e300 1 0\n", 1, TouchstoneFailure::kBadContent,
     "bad.snp, line 2: the frequency \"1e300\" is too large"},
    {"negative_frequency", "# GHz Y RI R 1\n-1 1 0\n", 1, TouchstoneFailure::kBadContent,
     "bad.snp, line 2: the frequency \"-1\" is negative"},
};

INSTANTIATE_TEST_SUITE_P(Files, TouchstoneBad, ::testing::ValuesIn(kBadCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(TouchstoneBad, MissingFileAndFolderCannotBeOpened) {
  TempDir dir;
  TouchstoneData data;
  TouchstoneStatus status = load_touchstone((dir.path() / "absent.s2p").string(), 2, data);
  EXPECT_EQ(status.failure, TouchstoneFailure::kCannotOpen);
  // The fixed text first, then the file and the reason on a line of their own.
  EXPECT_EQ(status.message, "Cannot Open File. Exiting...\n" +
                                (dir.path() / "absent.s2p").string() +
                                ": No such file or directory");
  status = load_touchstone(dir.path().string(), 2, data);
  EXPECT_EQ(status.failure, TouchstoneFailure::kCannotOpen);
  EXPECT_EQ(status.message,
            "Cannot Open File. Exiting...\n" + dir.path().string() + ": it is a folder");
}

// ---------------------------------------------------------------- port counts

struct PortCountCase {
  const char* path;
  int ports;
};

class PortCountFromPath : public ::testing::TestWithParam<PortCountCase> {};

TEST_P(PortCountFromPath, ReadsTheExtension) {
  EXPECT_EQ(port_count_from_path(GetParam().path), GetParam().ports) << GetParam().path;
}

const PortCountCase kPortCounts[] = {
    {"x.s4p", 4},
    {"x.s12p", 12},
    {"x.s1234p", 123},
    {"x.S4P", 4},
    {"/data/board.s2p", 2},
    {"C:\\data\\board.s3p", 3},
    {"x", 0},
    {"x.", 0},
    {"x.s", 0},
    {"x.ts", 0},
    {"x.s0p", 0},
    {"dir.s4p/x", 0},
    {"x.s4p.bak", 0},
    {"x.sp", 0},
    {"x.s4", 4},
};

INSTANTIATE_TEST_SUITE_P(Names, PortCountFromPath, ::testing::ValuesIn(kPortCounts));

TEST(TouchstonePortCount, VersionTwoFileWithoutExtensionGivesItsKeyword) {
  TempDir dir;
  const std::string v2 =
      dir.write("board.ts", "[Version] 2.0\n# Hz Y RI R 1\n[Number of Ports] 3\n[Network Data]\n");
  EXPECT_EQ(touchstone_port_count(v2), 3);
  EXPECT_EQ(touchstone_port_count(dir.write("board.s5p", "anything")), 5);
  EXPECT_EQ(touchstone_port_count(dir.write("plain.txt", "# Hz Y RI R 1\n1 1 0\n")), 0);
  EXPECT_EQ(touchstone_port_count((dir.path() / "absent.ts").string()), 0);

  TouchstoneData data;
  const std::string full = dir.write(
      "full.ts", "[Version] 2.0\n# Hz Y RI R 1\n[Number of Ports] 1\n[Network Data]\n1 4 0\n");
  ASSERT_TRUE(load_touchstone(full, 0, data).ok());
  EXPECT_EQ(data.port_count, 1);
  EXPECT_EQ(data.options.version, 2);
}

// ---------------------------------------------------------------- port selection

// A 4-port Y file whose entry (i, j) is (10·i + j) + j·k at point k.
std::string four_port_file(int points) {
  std::string text = "# Hz Y RI R 1\n";
  for (int k = 1; k <= points; ++k) {
    text += std::to_string(k);
    for (int i = 1; i <= 4; ++i) {
      for (int j = 1; j <= 4; ++j) {
        text.append(" ").append(std::to_string(10 * i + j)).append(" ").append(std::to_string(k));
      }
      text.append("\n");
    }
  }
  return text;
}

IntVector list_of(std::initializer_list<int> ports) {
  IntVector list = ivector(1, static_cast<int>(ports.size()));
  int i = 1;
  for (int p : ports) list[i++] = p;
  return list;
}

TEST(SelectPorts, TakesTheSelectedRowsAndColumnsInListOrder) {
  TouchstoneData data;
  ASSERT_TRUE(parse(four_port_file(2), 4, data).ok());
  const IntVector selection = list_of({4, 2});
  ComplexMatrix selected = fcmatrix(1, 2, 1, 4);
  select_ports(4, 2, selection, data.y_all, selected, 2);
  const double expected[] = {44, 42, 24, 22};
  for (int k = 1; k <= 2; ++k) {
    for (int m = 1; m <= 4; ++m) {
      EXPECT_EQ(selected[k][m], (Complex{expected[m - 1], static_cast<double>(k)}));
    }
  }
}

TEST(LoadNetworkData, ReturnsTheSelectedPorts) {
  TempDir dir;
  const std::string path = dir.write("x.s4p", four_port_file(3));
  const LoadedNetwork loaded =
      load_network_data(path, port_count_from_path(path), list_of({2, 4}), 2);
  const NetworkData& data = loaded.data;
  EXPECT_EQ(data.port_count, 2);
  ASSERT_EQ(data.freq_count, 3);
  ASSERT_EQ(data.y_table.rows(), 3);
  ASSERT_EQ(data.y_table.cols(), 4);
  ASSERT_EQ(data.model_response.rows(), 3);
  ASSERT_EQ(data.model_response.cols(), 4);
  EXPECT_EQ(data.frequencies[3], (Complex{0.0, 3.0}));
  const double expected[] = {22, 24, 42, 44};
  for (int m = 1; m <= 4; ++m) {
    EXPECT_EQ(data.y_table[3][m], (Complex{expected[m - 1], 3.0}));
    EXPECT_EQ(data.model_response[3][m], (Complex{0.0, 0.0}));
  }
  EXPECT_EQ(loaded.options.kind, 'Y');
}

// ---------------------------------------------------------------- fatal paths

TEST(TouchstoneDeathTest, WrappersEndTheProgramWithStatusOne) {
  TempDir dir;
  const std::string absent = (dir.path() / "absent.s1p").string();
  const std::string no_mark = dir.write("no_mark.s1p", "1 2 3\n");
  const std::string bad = dir.write("bad.s1p", "# Hz S RI R 50\n1 x 0\n");
  const std::string tee = dir.write("junction.s1p", "# Hz S RI R 50\n5 -1 0\n");
  ComplexMatrix y;
  ComplexVector f;
  int nf = 0;
  EXPECT_EXIT(read_touchstone(absent, 1, y, f, nf), ::testing::ExitedWithCode(1),
              "Cannot Open File\\. Exiting\\.\\.\\.");
  EXPECT_EXIT(read_touchstone(no_mark, 1, y, f, nf), ::testing::ExitedWithCode(1),
              "Check the Touchstone file\\. Exiting\\.\\.\\.");
  EXPECT_EXIT(read_touchstone(bad, 1, y, f, nf), ::testing::ExitedWithCode(1),
              "bad\\.s1p, line 2: cannot read the number \"x\"");
  EXPECT_EXIT(load_network_data(tee, 1, list_of({1}), 1), ::testing::ExitedWithCode(1),
              "junction\\.s1p, line 2: no admittance matrix exists at 5 Hz");
  const std::string good = dir.write("good.s1p", "# Hz Y RI R 1\n1 1 0\n");
  EXPECT_EXIT(load_network_data(good, 1, list_of({2}), 1), ::testing::ExitedWithCode(1),
              "port 2 is not one of the file's 1 ports");
}

TEST(TouchstoneDeathTest, UnreadableFileWritesTheErrorLog) {
  TempDir dir;
  const std::string folder = dir.path().string();
  EXPECT_EXIT(
      {
        if (chdir(folder.c_str()) != 0) std::_Exit(2);
        take_touchstone_fatal_path({TouchstoneFailure::kUnreadable, "file open error"});
      },
      ::testing::ExitedWithCode(1), "file open error");
  EXPECT_EQ(testing::read_text(dir.path() / "error_msg.txt"), "file open error");
}

}  // namespace
}  // namespace tesk
