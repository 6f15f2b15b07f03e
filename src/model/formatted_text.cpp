/*
 * Formats printf-style text into strings by trying a stack buffer first and formatting again into
 * an exact heap string when it overflows. A separate path prints doubles in fixed scientific form
 * without parsing a format.
 */
#include "model/formatted_text.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace tesk {

namespace {

std::string vformatted(const char* format, std::va_list args) {
  // Most lines fit the stack buffer; "%30.30f" of a huge value needs more.
  char buffer[256];
  // The first pass uses up its argument list, so it runs on a copy and leaves args intact for a
  // second.
  std::va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, copy);
  va_end(copy);
  if (length < 0) return std::string();
  // The returned length excludes the terminator: 255 characters still fit here, 256 need the
  // second pass.
  if (static_cast<std::size_t>(length) < sizeof buffer) return std::string(buffer, length);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

}  // namespace

std::string formatted(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = vformatted(format, args);
  va_end(args);
  return text;
}

void write_formatted(std::ostream& out, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const std::string text = vformatted(format, args);
  va_end(args);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void append_wide_scientific(std::string& text, double value) {
  constexpr int kWidth = 30;
  constexpr int kPrecision = 20;
  // Infinities and NaN: the C library's own spelling (INF, NAN).
  if (!std::isfinite(value)) {
    text += formatted("%30.20E", value);
    return;
  }
  char digits[64];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value,
                                                 std::chars_format::scientific, kPrecision);
  const int length = static_cast<int>(end.ptr - digits);
  // 1.0 takes 26 characters (1.00000000000000000000e+00) and gets four spaces in front; a negative
  // value with a three-digit exponent takes 28.
  if (length < kWidth) text.append(static_cast<std::size_t>(kWidth - length), ' ');
  for (int i = 0; i < length; ++i) text += digits[i] == 'e' ? 'E' : digits[i];
}

}  // namespace tesk
