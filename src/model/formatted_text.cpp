#include "model/formatted_text.h"

#include <cstdarg>
#include <cstdio>

namespace tesk {

namespace {

std::string vformatted(const char* format, std::va_list args) {
  // Most lines fit the stack buffer; "%30.30f" of a huge value needs more.
  char buffer[256];
  std::va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, copy);
  va_end(copy);
  if (length < 0) return std::string();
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

}  // namespace tesk
