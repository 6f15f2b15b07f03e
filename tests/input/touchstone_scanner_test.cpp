// The scanner of the Touchstone reader: tokens, lines and line ends, comments,
// and the number forms of the data; then whole files whose syntax is the
// scanner's alone.
#include "input/touchstone_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "input/touchstone_cases.h"

namespace tesk {
namespace {

using testing::ReadCase;

// Holds its own string rather than a view, so the expected rows can be written as plain literals.
// The defaulted comparison covers all three fields, so one vector comparison also checks line
// numbers and line starts.
struct Seen {
  std::string text;
  int line;
  bool line_start;
  bool operator==(const Seen&) const = default;
};

// Drains the scanner until next() returns false, so an expected list also proves that no further
// token follows.
std::vector<Seen> tokens_of(std::string_view text) {
  TouchstoneScanner scanner(text);
  TouchstoneToken token;
  std::vector<Seen> seen;
  while (scanner.next(token))
    seen.push_back({std::string(token.text), token.line, token.line_start});
  return seen;
}

TEST(TouchstoneScanner, SplitsTokensAndCountsEveryKindOfLineEnd) {
  // \r\n, a lone \r and \n each end one line; comments vanish; '#' and a
  // keyword are tokens of their own, "2!x" ends before the '!'.
  const std::vector<Seen> expected = {
      {"#", 2, true},  {"Hz", 2, false}, {"[Number of Ports]", 2, false},
      {"2", 2, false}, {"1", 3, true},   {"2", 3, false},
      {"3", 4, true},  {"4", 6, true},
  };
  EXPECT_EQ(tokens_of("! c\n#Hz [Number of Ports] 2\r\n1 2!x\r3\n\n\t\v\f4"), expected);
}

// A keyword without its bracket is still delivered, cut where it stops: "[Ref" at the '!', whose
// comment swallows the "]", and "[c" at the end of the input. Blanks inside brackets do not split,
// and the closing bracket ends the token even with "x" glued to it.
TEST(TouchstoneScanner, KeywordEndsAtItsBracketACommentOrTheLineEnd) {
  const std::vector<Seen> expected = {
      {"[Ref", 1, true}, {"[a b]", 2, true}, {"x", 2, false}, {"[c", 3, true}};
  EXPECT_EQ(tokens_of("[Ref!]\n[a b]x\n[c"), expected);
}

// A '#' splits only at the start of a token, so "ab#cd" comes out whole and the caller has to cut
// it. Offset 2 is the '#' itself: resume_after takes the address of the mark and goes on with the
// character behind it. The remainder "cd" is not a line start, since "ab" came before it on the
// line.
TEST(TouchstoneScanner, PeekDoesNotMoveAndResumeGoesOnAfterAMark) {
  TouchstoneScanner scanner("ab#cd ef");
  TouchstoneToken token;
  ASSERT_TRUE(scanner.peek(token));
  EXPECT_EQ(token.text, "ab#cd");
  ASSERT_TRUE(scanner.next(token));
  scanner.resume_after(token.text.data() + 2);  // right after the '#'
  ASSERT_TRUE(scanner.next(token));
  EXPECT_EQ(token.text, "cd");
  EXPECT_FALSE(token.line_start);
  // Drops "ef"; with no line after it, the next call reports the end.
  scanner.skip_rest_of_line();
  EXPECT_FALSE(scanner.next(token));
}

TEST(TouchstoneLines, NumberLinesAsTheScannerDoes) {
  touchstone::LineWalker walker("a\r\nb\rc\n\nd");
  std::string_view line;
  int number = 0;
  std::vector<std::string> lines;
  std::vector<int> numbers;
  while (walker.next(line, number)) {
    lines.emplace_back(line);
    numbers.push_back(number);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "", "d"}));
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4, 5}));
}

// The key keeps its brackets and loses blanks and tabs. The phrase is the second argument and must
// occur whole: "renormal" is only a part of "renormalized". Counts are plain digits within int,
// whose maximum of 2147483647 is below 99999999999.
TEST(TouchstoneWords, KeywordsAndPhrasesIgnoreCaseAndBlanks) {
  EXPECT_EQ(touchstone::keyword_key("[Number of\tPorts]"), "[NUMBEROFPORTS]");
  EXPECT_EQ(touchstone::upper("gHz"), "GHZ");
  EXPECT_TRUE(touchstone::contains_phrase("Data is NOT Renormalized", "not renormalized"));
  EXPECT_FALSE(touchstone::contains_phrase("renormal", "renormalized"));
  int count = -1;
  EXPECT_TRUE(touchstone::parse_count("12", count));
  EXPECT_EQ(count, 12);
  EXPECT_FALSE(touchstone::parse_count("-1", count));
  EXPECT_FALSE(touchstone::parse_count("1.0", count));
  EXPECT_FALSE(touchstone::parse_count("99999999999", count));
}

// Number syntax of the data: "%lf" forms, without infinities and NaN.
struct NumberCase {
  const char* token;
  bool accepted;
  double value;
};

class TouchstoneNumber : public ::testing::TestWithParam<NumberCase> {};

// Each token is tried twice, directly and as the real part of the only entry of a 1-port file. Y
// data with R 1 need no scaling, so the file must give exactly the value of the direct call. The
// entry is y_all[1][1] because points and entries count from 1.
TEST_P(TouchstoneNumber, ReadsDecimalNumbersOnly) {
  const NumberCase& c = GetParam();
  double value = -7.0;
  EXPECT_EQ(touchstone::parse_number(c.token, value), c.accepted) << c.token;
  if (c.accepted) {
    EXPECT_EQ(value, c.value);
  }
  // The same token in a file: read, or refused with the reader's message.
  TouchstoneData data;
  const TouchstoneStatus status =
      testing::parse("# Hz Y RI R 1\n1 " + std::string(c.token) + " 0\n", 1, data, "n.s1p");
  if (!c.accepted) {
    EXPECT_EQ(status.message,
              "n.s1p, line 2: cannot read the number \"" + std::string(c.token) + "\"");
    return;
  }
  ASSERT_TRUE(status.ok()) << status.message;
  EXPECT_EQ(data.y_all[1][1].re, c.value);
}

// Underflow and overflow differ: 1e-400 is read as 0, while 1e999 is refused because it would
// become infinite. C's strtod would take "0x10", "nan" and "inf" whole, so accepting whatever it
// accepts is not enough. The value in a refused row is not compared.
const NumberCase kNumbers[] = {
    {"1e3", true, 1000.0}, {".5", true, 0.5},         {"5.", true, 5.0},     {"+2", true, 2.0},
    {"-3E-1", true, -0.3}, {"1.0E+002", true, 100.0}, {"1e-400", true, 0.0}, {"1e", false, 0},
    {"e3", false, 0},      {"--1", false, 0},         {"+-1", false, 0},     {"1.2.3", false, 0},
    {"0x10", false, 0},    {"nan", false, 0},         {"inf", false, 0},     {"1e999", false, 0},
    {"1d0", false, 0},     {"1,5", false, 0},
};

INSTANTIATE_TEST_SUITE_P(Tokens, TouchstoneNumber, ::testing::ValuesIn(kNumbers));

// ---------------------------------------------------------------- whole files

class TouchstoneScannedFile : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TouchstoneScannedFile, GivesTheExpectedPoints) {
  testing::expect_read(GetParam());
}

// Admittances with R 1 come through unscaled, so the expected numbers are those typed in the file;
// the frequency is in hertz, 2 MHz giving 2e6. In the lone \r row the first comment would swallow
// the whole file if \r did not end a line.
const ReadCase kTouchstoneScannedFileCases[] = {
    {"tabs_separate", "#\tMHz\tY\tRI\tR\t1\n2\t3\t4\n", 1, 1, 2e6, {{3.0, 4.0}}, 0.0},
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
    // A '#' inside a comment is not the option line ("below" would be refused).
    {"mark_inside_comment", "! see # below\n# Hz Y RI R 1\n1 7 0\n", 1, 1, 1.0, {{7.0, 0.0}}, 0.0},
};

INSTANTIATE_TEST_SUITE_P(Files, TouchstoneScannedFile,
                         ::testing::ValuesIn(kTouchstoneScannedFileCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tesk
