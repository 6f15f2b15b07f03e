/*
 * Builds the text and status of the reader's failures: bad_line and bad_file put the place before
 * the reason and hand both to failure, while shown, quoted and number_text prepare file text and
 * values to go into that reason.
 */
#include "input/touchstone_messages.h"

#include <cstdio>
#include <string>
#include <utility>

namespace tesk::touchstone {

Status failure(TouchstoneFailure kind, std::string message) {
  return {kind, std::move(message)};
}

Status bad_line(const std::string& name, int line, const std::string& what) {
  return failure(TouchstoneFailure::kBadContent,
                 name + ", line " + std::to_string(line) + ": " + what);
}

Status bad_file(const std::string& name, const std::string& what) {
  return failure(TouchstoneFailure::kBadContent, name + ": " + what);
}

std::string shown(std::string_view token) {
  constexpr std::size_t kShown = 60;
  std::string result;
  for (char c : token.substr(0, kShown)) {
    // The cast keeps bytes from 0x80 up, such as those of UTF-8 text, out of the control range
    // where char is signed: 0xC3 would otherwise be -61, which is below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(byte));
      result.append(escaped);
    } else {
      result.push_back(c);
    }
  }
  if (token.size() > kShown) result.append("...");
  return result;
}

std::string quoted(std::string_view token) {
  return '"' + shown(token) + '"';
}

std::string number_text(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.10g", value);
  return buffer;
}

}  // namespace tesk::touchstone
