// Checks of option values that say in plain words what is wrong: the number
// as the user typed it, the range in short figures, and NaN refused (CLI11's
// own range checks print the bounds of a double in hundreds of digits and let
// NaN through).
#pragma once

#include <CLI/CLI.hpp>

namespace tesk::cli {

// A finite decimal number above 0 ("1e-3", "30"); NaN, infinities and words
// are refused.
CLI::Validator positive_number();

// A whole number of at least `least` that fits an int ("3"; not "2.5", "-1").
CLI::Validator whole_number_from(int least);

// Text that is not empty (a folder name given as "" is refused).
CLI::Validator not_empty(const char* what);

}  // namespace tesk::cli
