/*
 * Turns typed text into a 1-based list of port numbers, with one lenient and one strict parser.
 * The lenient one drops tokens it cannot use and keeps repeats; the strict one stops at the first
 * bad token and reports it. Both gather ports in a temporary vector first, because the list's size
 * is known only at the end.
 */
#include "app/port_list.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <string_view>
#include <vector>

#include "input/shown_token.h"

namespace tesk {
namespace {

// The leading integer of a token, saturated well above any port count so that
// a long run of digits cannot overflow.
long long leading_integer(std::string_view token) {
  // Ten times this limit plus 9 still fits in long long, and the limit itself lies above any
  // 32-bit port total, so a saturated value fails the caller's range check.
  constexpr long long kSaturation = 1'000'000'000'000LL;
  std::size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
    negative = token[i] == '-';
    ++i;
  }
  long long value = 0;
  for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
    value = std::min(value * 10 + (token[i] - '0'), kSaturation);
  }
  return negative ? -value : value;
}

}  // namespace

IntVector parse_port_list(const std::string& text, int port_total) {
  const std::string_view typed =
      std::string_view(text).substr(0, static_cast<std::size_t>(kPortListCapacity));
  std::vector<int> taken;
  std::size_t pos = 0;
  while (pos < typed.size()) {
    if (typed[pos] == ' ') {
      ++pos;
      continue;
    }
    // When no space follows, find returns npos and the minimum turns it into the end of the text.
    const std::size_t end = std::min(typed.find(' ', pos), typed.size());
    const long long value = leading_integer(typed.substr(pos, end - pos));
    // The range is checked before narrowing to int. With 4 ports, "3 x 12 2" yields 3 and 2, and
    // "2,4" is a single token worth 2.
    if (value >= 1 && value <= port_total) taken.push_back(static_cast<int>(value));
    pos = end;
  }
  IntVector list = ivector(1, static_cast<int>(taken.size()));
  for (std::size_t i = 0; i < taken.size(); ++i) list[static_cast<int>(i) + 1] = taken[i];
  return list;
}

bool parse_port_list_exactly(const std::string& text, int port_total, IntVector& list,
                             std::string& problem) {
  const std::string range = "1.." + std::to_string(port_total);
  std::vector<int> taken;
  std::set<int> seen;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == ' ' || text[pos] == ',') {
      ++pos;
      continue;
    }
    const std::size_t end = std::min(text.find_first_of(" ,", pos), text.size());
    const std::string_view token = std::string_view(text).substr(pos, end - pos);
    const char* first = token.data();
    const char* last = first + token.size();
    int value = 0;
    // Digits only: from_chars takes no '+', and a '-' is refused by the range.
    const auto [stop, error] = std::from_chars(first, last, value);
    const bool digits_only = std::all_of(first, last, [](char c) { return c >= '0' && c <= '9'; });
    // For "2.5", from_chars reads 2 and stops at the point, so stop differs from last. Digits too
    // many for an int set error and leave value at 0.
    if (!digits_only || stop != last || error != std::errc() || value < 1 || value > port_total) {
      problem = shown_token(token) + " is not a port number of the file (" + range +
                "; write whole numbers separated by spaces or commas)";
      return false;
    }
    // The set serves only to detect repeats; taken keeps the order written, which the set would
    // lose.
    if (!seen.insert(value).second) {
      problem = "port " + std::to_string(value) + " is named twice";
      return false;
    }
    taken.push_back(value);
    pos = end;
  }
  if (taken.empty()) {
    problem = "no port number is given (" + range + ")";
    return false;
  }
  // Assigned only after the last check that can refuse, which is what leaves the caller's list
  // untouched on failure.
  list = ivector(1, static_cast<int>(taken.size()));
  for (std::size_t i = 0; i < taken.size(); ++i) list[static_cast<int>(i) + 1] = taken[i];
  return true;
}

IntVector all_ports(int port_total) {
  IntVector list = ivector(1, port_total);
  // Position i holds port i, so list positions and port numbers coincide.
  for (int i = 1; i <= port_total; ++i) list[i] = i;
  return list;
}

}  // namespace tesk
