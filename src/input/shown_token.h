// A token of an input file as a message shows it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tesk {

// The most characters of a token a message quotes; a longer one is cut there
// and "..." follows.
inline constexpr std::size_t kShownTokenLength = 60;

// `token` between double quotes, cut to kShownTokenLength characters (then
// "..." after them), with every control byte (below 0x20, and 0x7f) written as
// \xNN, so that a message stays one readable line whatever the file holds.
std::string shown_token(std::string_view token);

}  // namespace tesk
