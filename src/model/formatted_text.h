// printf-style text into a stream, for the writers whose file lines are given
// as printf formats. The compiler checks every call's format against its
// arguments. Numbers print as the C library prints them (glibc: two-digit
// exponents such as E-09, three digits from E+100 on).
#pragma once

#include <ostream>
#include <string>

namespace tesk {

[[gnu::format(printf, 1, 2)]] std::string formatted(const char* format, ...);
[[gnu::format(printf, 2, 3)]] void write_formatted(std::ostream& out, const char* format, ...);

// Appends `value` to `text` exactly as "%30.20E" prints it: right-aligned in
// 30 characters, 21 significant digits, correctly rounded. The Touchstone
// tables of many ports hold millions of such numbers; std::to_chars prints
// the same digits about five times faster than the C library.
void append_wide_scientific(std::string& text, double value);

}  // namespace tesk
