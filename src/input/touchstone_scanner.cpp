/*
 * Turns single tokens into numbers and into upper-case forms that can be compared without regard
 * to case. The functions share no state; a refused token shows only as false, and the output
 * argument may have been overwritten by then.
 */
#include "input/touchstone_scanner.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

namespace tesk::touchstone {

bool parse_number(std::string_view token, double& value) {
  const char* begin = token.data();
  const char* end = begin + token.size();
  if (begin != end && *begin == '+') {
    ++begin;
    // from_chars accepts no leading plus, so it is skipped; this test stops "+-5" from then
    // passing as -5.
    if (begin != end && (*begin == '+' || *begin == '-')) return false;
  }
  const auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
  if (stop != end) return false;
  if (error == std::errc::result_out_of_range) {
    // Underflow reads as the nearest denormal or zero, as strtod gives it;
    // overflow stays refused below.
    const std::string copy(begin, end);
    value = std::strtod(copy.c_str(), nullptr);
  } else if (error != std::errc()) {
    return false;
  }
  // Refuses "1e400", which strtod turned into infinity, and the "inf" and "nan" spellings that
  // from_chars accepts.
  return std::isfinite(value);
}

bool parse_count(std::string_view token, int& value) {
  const char* end = token.data() + token.size();
  const auto [stop, error] = std::from_chars(token.data(), end, value);
  // "12.5" fails because parsing stops at the point, "-3" by its sign.
  return error == std::errc() && stop == end && value >= 0;
}

std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

std::string keyword_key(std::string_view keyword) {
  std::string key;
  for (char c : keyword) {
    if (c != ' ' && c != '\t')
      key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return key;
}

bool contains_phrase(std::string_view text, std::string_view phrase) {
  const auto same = [](char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) ==
           std::toupper(static_cast<unsigned char>(b));
  };
  // An empty phrase is found in any text except an empty one.
  return std::search(text.begin(), text.end(), phrase.begin(), phrase.end(), same) != text.end();
}

}  // namespace tesk::touchstone
