// The head of a Touchstone file: the option line in its forms, and the
// version 2 keywords, read on their own and in whole files.
#include "input/touchstone_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/touchstone_cases.h"

namespace tesk {
namespace {

using testing::BadCase;
using testing::ReadCase;
using testing::RefusalCase;

TEST(TouchstoneHeader, VersionTwoKeywordsAreReadUpToTheNetworkData) {
  const std::string text =
      "! lead-in\n[Version] 2.1\n# MHz S DB R 50\n[Number of Ports] 3\n"
      "[Number of Frequencies] 2\n[Matrix Format] Upper\n[Reference] 50 60\n 70\n"
      "[Begin Information]\n[Any] 1\n[End Information]\n[Network Data]\n1 2 3\n";
  touchstone::Header header;
  // Port count 0 stands for a name that gives none, as with the .ts extension, so the three ports
  // come from the keyword alone.
  const TouchstoneStatus status = touchstone::read_header(text, "h.ts", 0, header);
  ASSERT_TRUE(status.ok()) << status.message;
  // Only the major number is kept: 2.1 and 2.0 both give 2.
  EXPECT_EQ(header.options.version, 2);
  EXPECT_EQ(header.options.unit, 'M');
  EXPECT_EQ(header.options.kind, 'S');
  EXPECT_EQ(header.options.format, 'D');
  EXPECT_EQ(header.option_line, 3);
  EXPECT_EQ(header.declared_ports, 3);
  EXPECT_EQ(header.declared_freqs, 2);
  // Like the options, the matrix format is kept as one upper-case letter, U for Upper.
  EXPECT_EQ(header.matrix_format, 'U');
  EXPECT_TRUE(header.reference_keyword);
  EXPECT_EQ(header.references, (std::vector<double>{50, 60, 70}));
  EXPECT_EQ(header.options.z0, 50.0);
  // This is the line of the keyword and not of the first number. It gives messages a line to name
  // when no data follow at all.
  EXPECT_EQ(header.data_line, 12);
  TouchstoneToken first;
  // The header hands over its scanner in place, so reading on from header.data gives the first
  // frequency. Code that needs the data twice has to copy the scanner before it moves.
  ASSERT_TRUE(header.data.next(first));  // the scanner stands at the data
  EXPECT_EQ(first.text, "1");
  EXPECT_EQ(first.line, 13);
}

TEST(TouchstoneHeader, VersionOneStopsAfterTheOptionLine) {
  touchstone::Header header;
  // The "!" ends the option line, so the c after it is not taken for an option.
  ASSERT_TRUE(touchstone::read_header("# Hz Y RI R 2 ! c\n1 2 3\n", "h.s1p", 1, header).ok());
  EXPECT_EQ(header.options.version, 1);
  EXPECT_EQ(header.options.z0, 2.0);
  // The marks for "not declared" differ: 0 for the ports, which is no valid port count, and -1 for
  // the frequencies. A check against the declared number of frequencies must test for -1 and not
  // for 0.
  EXPECT_EQ(header.declared_ports, 0);
  EXPECT_EQ(header.declared_freqs, -1);
  EXPECT_EQ(header.two_port_order, 0);
  // Without keywords the option line itself stands just before the data, so data_line is 1, the
  // same line that the "no data after the option line" message names.
  EXPECT_EQ(header.data_line, 1);
  TouchstoneToken first;
  ASSERT_TRUE(header.data.next(first));
  EXPECT_EQ(first.line, 2);
}

TEST(TouchstoneHeader, PortCountComesFromTheNameOrTheKeyword) {
  touchstone::Header header;
  int ports = 0;
  // The header is still as constructed, with no declared ports, so the 4 from the name is taken.
  EXPECT_TRUE(touchstone::resolve_port_count("x", 4, header, ports).ok());
  EXPECT_EQ(ports, 4);
  header.declared_ports = 3;
  // The reverse case: 0 from the name leaves the choice to the keyword. If both are 0 there is no
  // count to use, which the port_count_zero case below covers.
  EXPECT_TRUE(touchstone::resolve_port_count("x", 0, header, ports).ok());
  EXPECT_EQ(ports, 3);
  // When both sources give a count they must agree. 4 against 3 is refused, as neither is taken to
  // be more reliable than the other.
  EXPECT_FALSE(touchstone::resolve_port_count("x", 4, header, ports).ok());
}

// One option line and the letters and resistance it should be read as. The resistance is kept in
// ohms as written.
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
  // One data line serves every kind and format: a pair 1 0 is 1 both as RI and as MA. As S it
  // gives Y = (1-1)/(1+1)/R = 0 and as Z it has an inverse, so the parse succeeds and only the
  // options are under test.
  const TouchstoneStatus status = testing::parse(std::string(c.option_line) + "\n1 1 0\n", 1, data);
  ASSERT_TRUE(status.ok()) << status.message;
  EXPECT_EQ(data.options.unit, c.unit);
  EXPECT_EQ(data.options.kind, c.kind);
  EXPECT_EQ(data.options.format, c.format);
  EXPECT_EQ(data.options.z0, c.z0);
}

// The place of a word decides what a single letter means. In "# G S M R 50" the M after the kind
// is the format MA, while in "# M Y R R 75" the leading M is the unit MHz. There the first R is
// the format RI and the second starts the resistance. Longer words count by their beginning, so
// kilohertz gives K and real gives R, and R50 is read like R 50.
const OptionCase kOptionCases[] = {
    {"single_letters", "# G S M R 50", 'G', 'S', 'M', 50.0},
    {"glued_resistance", "# GHz S MA R50", 'G', 'S', 'M', 50.0},
    {"mhz_y_ri", "# M Y R R 75", 'M', 'Y', 'R', 75.0},
    {"long_words", "# kilohertz Z real R 1", 'K', 'Z', 'R', 1.0},
};

INSTANTIATE_TEST_SUITE_P(Lines, TouchstoneOptionWords, ::testing::ValuesIn(kOptionCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------- whole files

class TouchstoneHeaderRead : public ::testing::TestWithParam<ReadCase> {};

// The header cases run through whole files because a wrong unit, kind or resistance shows up in
// the resulting frequency and Y values, not only in the option fields.
TEST_P(TouchstoneHeaderRead, GivesTheExpectedPoints) {
  testing::expect_read(GetParam());
}

// The rows have the same fields as in the data block test: text, ports, points, first frequency in
// Hz, first point, tolerance. Where S is 0 the matrix Y is 1/z0 on the diagonal and 0 elsewhere,
// which makes the resistance visible: 1/75 shows that [Reference] won over R 50, which would give
// 0.02, and 25 25 gives 0.04. In default_reference_denormalises_y the written 50 and 100 become
// 50/50 = 1 and 100/50 = 2. In version2_sections_skipped the numbers under [Noise Data] and the
// text after [End] must not add points, so the count stays 2.
const ReadCase kTouchstoneHeaderReadCases[] = {
    {"lower_case_options", "# ghz y ri r 1\n1.5 1 2\n", 1, 1, 1.5e9, {{1.0, 2.0}}, 0.0},
    {"mixed_case_and_khz", "# kHz Y Ri R 1\n2 1 0\n", 1, 1, 2e3, {{1.0, 0.0}}, 0.0},
    {"thz", "#THz Y RI R 1\n0.5 1 0\n", 1, 1, 0.5e12, {{1.0, 0.0}}, 0.0},
    {"no_space_after_mark", "#MHz Y RI R 50.0\n1 50 100\n", 1, 1, 1e6, {{1.0, 2.0}}, 1e-15},
    {"options_in_any_order", "# RI R 1 Y hz\n3 1 0\n", 1, 1, 3.0, {{1.0, 0.0}}, 0.0},
    // Every field missing: GHz, S, MA, R 50. S = 0.5 gives (0.5/1.5)/50.
    {"all_defaults", "#\n1 0.5 0\n", 1, 1, 1e9, {{1.0 / 150.0, 0.0}}, 1e-17},
    // No R: 50, and version 1 Y is normalised, Y·50 written.
    {"default_reference_denormalises_y", "# MHz Y RI\n1 50 100\n", 1, 1, 1e6, {{1.0, 2.0}}, 1e-15},
    {"lead_in_without_comment_mark",
     "made by hand\nsecond line\n# Hz Y RI R 1\n1 7 0\n",
     1,
     1,
     1.0,
     {{7.0, 0.0}},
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

INSTANTIATE_TEST_SUITE_P(Files, TouchstoneHeaderRead,
                         ::testing::ValuesIn(kTouchstoneHeaderReadCases),
                         [](const auto& row) { return std::string(row.param.name); });

class TouchstoneHeaderBad : public ::testing::TestWithParam<BadCase> {};

// A missing option line has a failure kind of its own, and its message begins with a fixed
// sentence on a separate line. The other header refusals here share kBadContent and differ only in
// their text.
TEST_P(TouchstoneHeaderBad, IsRefusedWithItsMessage) {
  testing::expect_refused(GetParam());
}

// A message names a line when one line is at fault, and only the file when something is absent
// from all of it, such as [Network Data] or [Two-Port Data Order], or when the name and a keyword
// disagree. Several texts stop right after the faulty line: the header is read in order and
// refused there, so the missing rest is not reported instead. In keyword_value_on_next_line the 1
// is not taken, as a single value must stand on the keyword's own line, unlike the list of
// [Reference]. In unclosed_keyword_at_end the text is quoted as found, without a closing bracket.
const BadCase kTouchstoneHeaderBadCases[] = {
    {"no_option_line", "! only a comment\n1 2 3\n", 1, TouchstoneFailure::kNoOptionLine,
     "Check the Touchstone file. Exiting...\nbad.snp: no option line (a line that begins with "
     "'#', such as # GHz S MA R 50)"},
    {"empty_file", "", 1, TouchstoneFailure::kNoOptionLine,
     "Check the Touchstone file. Exiting...\nbad.snp: no option line (a line that begins with "
     "'#', such as # GHz S MA R 50)"},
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
    {"port_count_zero", "# Hz S RI R 50\n1 0 0\n", 0, TouchstoneFailure::kBadContent,
     "bad.snp: the port count is 0: the name gives no port count (an extension such as .s4p) and "
     "the file has no [Number of Ports]"},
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
    {"name_and_keyword_disagree",
     "[Version] 2.0\n# Hz Y RI R 1\n[Number of Ports] 1\n[Network Data]\n1 1 0\n", 4,
     TouchstoneFailure::kBadContent,
     "bad.snp: the name gives 4 ports but [Number of Ports] says 1"},
    {"no_network_data", "[Version] 2.0\n# Hz Y RI R 1\n[Number of Ports] 1\n", 1,
     TouchstoneFailure::kBadContent, "bad.snp: no [Network Data] in the file"},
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
};

INSTANTIATE_TEST_SUITE_P(Files, TouchstoneHeaderBad, ::testing::ValuesIn(kTouchstoneHeaderBadCases),
                         [](const auto& row) { return std::string(row.param.name); });

class TouchstoneHeaderRefusal : public ::testing::TestWithParam<RefusalCase> {};

// The check is on the message alone, for a line where the reader has to choose between two
// meanings of a word.
TEST_P(TouchstoneHeaderRefusal, SaysWhy) {
  testing::expect_refused(GetParam());
}

// A leading G can mean GHz or G-parameters. In "# G S M R 50" above, the kind S is given and G is
// the unit. Here no S, Y or Z follows, and the line is refused instead of being read as GHz with
// the default kind S.
const RefusalCase kTouchstoneHeaderRefusalCases[] = {
    {"ambiguous_option_word", "# G MA R 50\n1 0 0\n", 1,
     "bad.snp, line 1: G-parameters are not supported (S, Y or Z)"},
};

INSTANTIATE_TEST_SUITE_P(Files, TouchstoneHeaderRefusal,
                         ::testing::ValuesIn(kTouchstoneHeaderRefusalCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tesk
