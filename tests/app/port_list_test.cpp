/*
 * Tests two readers of a typed port list that treat bad input in opposite ways. parse_port_list
 * drops tokens without a usable port number and keeps the rest, while parse_port_list_exactly
 * refuses the whole text and explains why in a message. Each has a table of cases run through one
 * parameterized test; separate tests cover the length limit of the first reader and the list of
 * all ports.
 */
#include "app/port_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tesk {
namespace {

// Copying to a std::vector lets one comparison check length, order and values, whatever index the
// IntVector starts from.
std::vector<int> to_std(const IntVector& list) {
  return {list.begin(), list.end()};
}

struct PortListCase {
  const char* name;
  std::string text;
  int port_total;
  std::vector<int> expected;
};

class PortList : public ::testing::TestWithParam<PortListCase> {};

TEST_P(PortList, KeepsValidTokensInTypedOrder) {
  const PortListCase& c = GetParam();
  EXPECT_EQ(to_std(parse_port_list(c.text, c.port_total)), c.expected);
}

// A token counts by its leading integer, so "1.9" gives 1, and is dropped when that lies outside
// 1..port_total. In the huge-number case 4294967297 is 2^32 + 1: cut to 32 bits it would become 1
// and pass as a valid port.
const PortListCase kCases[] = {
    {"two_of_four", "2 4", 4, {2, 4}},
    {"typed_order_and_extra_spaces", "   4     2   ", 4, {4, 2}},
    {"out_of_range_zero_and_word_dropped", "2 7 0 x", 4, {2}},
    {"repeats_kept", "2 2", 4, {2, 2}},
    {"leading_integer_of_a_token", "3abc 1.9", 4, {3, 1}},
    {"explicit_plus_sign", "+2", 4, {2}},
    {"negative_dropped", "-1 -3", 4, {}},
    // Only spaces separate: a tab or comma stays inside its token, and the
    // token's value is its leading integer.
    {"tab_is_not_a_separator", "1\t3", 4, {1}},
    {"comma_is_not_a_separator", "1,3", 4, {1}},
    {"sign_without_digits", "+ -", 4, {}},
    {"empty_text", "", 4, {}},
    {"spaces_only", "     ", 4, {}},
    {"huge_number_does_not_wrap", "99999999999999999999 4294967297", 4, {}},
    {"upper_bound_inclusive", "4 5", 4, {4}},
    {"no_ports_in_file", "1 2", 0, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, PortList, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(PortList, ReadsOnlyTheFirst255Characters) {
  // 254 spaces then "3": the 3 is character 255 and is kept; one more space
  // pushes it past the field's capacity.
  EXPECT_EQ(to_std(parse_port_list(std::string(254, ' ') + "3", 4)), std::vector<int>{3});
  EXPECT_TRUE(parse_port_list(std::string(255, ' ') + "3", 4).empty());
}

// A count of zero gives an empty list, not a failure.
TEST(PortList, AllPortsInNaturalOrder) {
  EXPECT_EQ(to_std(all_ports(3)), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(all_ports(0).empty());
}

// ---------------------------------------------------------------- the command line's list

struct ExactCase {
  const char* name;
  std::string text;
  std::vector<int> expected;  // empty: refused
  std::string problem;        // the whole message when refused
};

class ExactPortList : public ::testing::TestWithParam<ExactCase> {};

// Every case against a 4-port file.
TEST_P(ExactPortList, TakesDistinctPortNumbersOrNamesTheToken) {
  // An empty expected list doubles as the sign of refusal. This works because a text that names no
  // port is itself refused, so no accepted case has an empty list.
  const ExactCase& c = GetParam();
  IntVector list;
  std::string problem;
  const bool taken = parse_port_list_exactly(c.text, 4, list, problem);
  EXPECT_EQ(taken, !c.expected.empty()) << problem;
  if (taken) {
    EXPECT_EQ(to_std(list), c.expected);
  } else {
    EXPECT_EQ(problem, c.problem);
    // A refusal must leave no ports behind, even when valid ones came before the bad token, as in
    // "1 5".
    EXPECT_TRUE(list.empty());
  }
}

// Must stay above kExactCases: both are initialized at run time in order of definition, and the
// table's messages are built from this string.
const std::string kRule =
    " is not a port number of the file (1..4; write whole numbers separated "
    "by spaces or commas)";

// Several texts the other reader accepts are refused here: "+2", "1.5 2", "2 2" and a tab inside a
// token. The tab is shown in the message as the four characters \x09, so the token 1, tab, 2 reads
// "1\x092".
const ExactCase kExactCases[] = {
    // Accepted: spaces, commas or both between distinct numbers 1..4.
    {"spaces", "2 4", {2, 4}, ""},
    {"commas", "1,2", {1, 2}, ""},
    {"comma_and_space", " 4, 1 ,3 ", {4, 1, 3}, ""},
    {"leading_zero", "03", {3}, ""},
    // Refused, naming the token.
    {"beyond_the_file", "1 5", {}, "\"5\"" + kRule},
    {"zero", "0 1", {}, "\"0\"" + kRule},
    {"letters_inside", "1x2", {}, "\"1x2\"" + kRule},
    {"tab_between", "1\t2", {}, "\"1\\x092\"" + kRule},
    {"twenty_digits", "12345678901234567890", {}, "\"12345678901234567890\"" + kRule},
    {"negative", "-1 2", {}, "\"-1\"" + kRule},
    {"plus_sign", "+2", {}, "\"+2\"" + kRule},
    {"fraction", "1.5 2", {}, "\"1.5\"" + kRule},
    {"repeat", "2 2", {}, "port 2 is named twice"},
    {"nothing", " , ", {}, "no port number is given (1..4)"},
    {"empty", "", {}, "no port number is given (1..4)"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ExactPortList, ::testing::ValuesIn(kExactCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tesk
