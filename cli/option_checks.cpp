/*
 * Builds CLI11 validators that judge an option's text before it is converted. Each lambda returns
 * an empty string to accept the text, or the message that refuses it. The text is not changed, and
 * a number parsed here is dropped after the test.
 */
#include "option_checks.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

#include "input/shown_token.h"

namespace tesk::cli {

CLI::Validator positive_number() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        const char* begin = text.c_str();
        char* end = nullptr;
        errno = 0;
        const double value = std::strtod(begin, &end);
        const bool whole = end != begin && *end == '\0';
        // "inf" and "nan" parse but are not finite; ERANGE refuses values out of double's range,
        // such as 1e999.
        if (!whole || !std::isfinite(value) || errno == ERANGE || !(value > 0.0)) {
          return shown_token(text) + " is not a number above 0";
        }
        return {};
      },
      "NUMBER > 0", "positive number");
}

CLI::Validator whole_number_from(int least) {
  return CLI::Validator(
      [least](std::string& text) -> std::string {
        long long value = 0;
        const char* begin = text.data();
        const char* end = begin + text.size();
        // Parsing as long long lets 3000000000 be read and then refused by the int limit; still
        // longer numbers set the error.
        const auto [stop, error] = std::from_chars(begin, end, value);
        if (error != std::errc() || stop != end || value < least ||
            value > std::numeric_limits<int>::max()) {
          return shown_token(text) + " is not a whole number from " + std::to_string(least) +
                 " to " + std::to_string(std::numeric_limits<int>::max());
        }
        return {};
      },
      "INT >= " + std::to_string(least), "whole number");
}

// The lambda keeps the pointer, not a copy, so what must outlive the validator.
CLI::Validator not_empty(const char* what) {
  return CLI::Validator(
      [what](std::string& text) -> std::string {
        if (text.empty()) return std::string("an empty name is not ") + what;
        return {};
      },
      "", "not empty");
}

}  // namespace tesk::cli
