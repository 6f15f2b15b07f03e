// Numbers typed into and shown in the dialogs' edit fields. Independent of the
// process's locale (Qt sets it from the environment, where a decimal comma
// may be the rule): a point is always the decimal separator.
#pragma once

#include <string>

namespace tesk::views {

// The value of the leading decimal number of the first `max_chars` characters
// of `text`: leading white space, an optional sign, digits with an optional
// decimal point, an optional exponent. 0 when the text does not start with a
// number. Only decimal numbers count: "inf", "nan" and hexadecimal text read
// as 0 (a bound or percentage must be a plain number). A number beyond the
// range of double gives ±infinity or 0 as strtod would.
double leading_number(const std::string& text, int max_chars);

// The value of the leading decimal integer of the first `max_chars`
// characters: leading white space, an optional sign, digits. 0 when there are
// none; values beyond the range of int are clamped to it.
int leading_integer(const std::string& text, int max_chars);

// `value` as "%7.3f" formats it in the C locale: three decimals, padded with
// leading blanks to seven characters.
std::string fixed_7_3(double value);

}  // namespace tesk::views
