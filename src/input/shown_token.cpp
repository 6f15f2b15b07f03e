/*
 * Turns raw file text into a quoted, length-limited string for messages.
 */
#include "input/shown_token.h"

#include <cstdio>

namespace tesk {

std::string shown_token(std::string_view token) {
  std::string result(1, '"');
  for (const char c : token.substr(0, kShownTokenLength)) {
    // Where char is signed, bytes from 0x80 up would be negative and get escaped; unsigned, they
    // pass unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      result.append(escaped);
    } else {
      result.push_back(c);
    }
  }
  if (token.size() > kShownTokenLength) result.append("...");
  result.push_back('"');
  return result;
}

}  // namespace tesk
