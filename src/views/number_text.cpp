/*
 * Reads a number from the start of typed text and formats one for display. Both parsers cut the
 * text to max_chars, skip blanks, take one sign and scan digits by index, ignoring whatever
 * follows. leading_number only marks where the number ends and leaves the conversion to
 * std::from_chars, while leading_integer adds up the digits itself.
 */
#include "views/number_text.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <system_error>

namespace tesk::views {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The cast matters: std::isspace is undefined for negative values, which a plain char may hold for
// non-ASCII bytes.
bool is_blank(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Index of the first character after the digits that start at `i`.
std::size_t skip_digits(const std::string& s, std::size_t i) {
  while (i < s.size() && is_digit(s[i])) ++i;
  return i;
}

}  // namespace

double leading_number(const std::string& text, int max_chars) {
  const std::string s = text.substr(0, static_cast<std::size_t>(max_chars < 0 ? 0 : max_chars));
  std::size_t i = 0;
  while (i < s.size() && is_blank(s[i])) ++i;
  bool negative = false;
  // std::from_chars accepts no leading plus, so the sign is consumed here and applied at the
  // return.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const std::size_t start = i;
  std::size_t end = skip_digits(s, i);
  bool has_digits = end > start;
  if (end < s.size() && s[end] == '.') {
    const std::size_t after_point = skip_digits(s, end + 1);
    has_digits = has_digits || after_point > end + 1;
    end = after_point;
  }
  // A lone sign or point stops here. "-.5e" passes: the bare e is left out, ".5" is converted and
  // the result is -0.5.
  if (!has_digits) return 0.0;
  if (end < s.size() && (s[end] == 'e' || s[end] == 'E')) {
    std::size_t e = end + 1;
    if (e < s.size() && (s[e] == '+' || s[e] == '-')) ++e;
    const std::size_t exponent_end = skip_digits(s, e);
    if (exponent_end > e) end = exponent_end;  // an exponent needs digits
  }
  double value = 0.0;
  const auto [ptr, error] =
      std::from_chars(s.data() + start, s.data() + end, value, std::chars_format::general);
  (void)ptr;
  if (error == std::errc::result_out_of_range) {
    // Too large gives infinity, too small zero, as strtod would.
    const std::size_t e = s.find_first_of("eE", start);
    // "1e-400" gives zero and "1e400" infinity. Without an exponent e is npos, so the test fails
    // before s[e + 1] is read.
    const bool tiny = e < end && s[e + 1] == '-';
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  }
  return negative ? -value : value;
}

int leading_integer(const std::string& text, int max_chars) {
  const std::string s = text.substr(0, static_cast<std::size_t>(max_chars < 0 ? 0 : max_chars));
  std::size_t i = 0;
  while (i < s.size() && is_blank(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long value = 0;
  for (; i < s.size() && is_digit(s[i]); ++i) {
    value = value * 10 + (s[i] - '0');
    // Stopping here keeps the long long from overflowing on long input. The limit is INT_MAX + 1
    // so that -2147483648 is still read exactly.
    if (value > static_cast<long long>(INT_MAX) + 1) break;  // clamped below
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

std::string fixed_7_3(double value) {
  char buffer[400];  // room for the largest double in fixed notation
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
  std::string text = error == std::errc() ? std::string(buffer, end) : std::string("?");
  // 12.5 becomes "12.500" and gets one blank; "1234.500" is already longer and stays whole.
  if (text.size() < 7) text.insert(0, 7 - text.size(), ' ');
  return text;
}

}  // namespace tesk::views
