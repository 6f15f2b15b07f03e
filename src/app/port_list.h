// The list of ports a job works on, as the user types it in the options
// dialog ("2 4") or takes them all.
#pragma once

#include <string>

#include "model/storage.h"

namespace tesk {

// The edit field holds at most this many characters; longer text is cut.
inline constexpr int kPortListCapacity = 255;

// Turns the typed text into the file's port numbers, in the order typed.
//
// Tokens are runs of characters other than the space character (only spaces
// separate; a tab belongs to its token). A token's value is its leading decimal
// integer, an optional sign and digits; a token that does not start that way
// counts as 0. Tokens whose value lies in 1..port_total are kept, repeats
// included; all others are dropped. The result's size is the number kept
// (empty when none). Only the first kPortListCapacity characters are read.
IntVector parse_port_list(const std::string& text, int port_total);

// The port list of the command line, taken exactly: distinct port numbers
// 1..port_total, written as plain decimal digits and separated by spaces or
// commas (any run of them). Anything else (a sign, a fraction, a tab, a
// letter, a number outside 1..port_total, a repeat, nothing at all) is
// refused: false, with `problem` naming the token and the rule, and `list`
// unchanged. On success `list` holds the ports in the order written.
bool parse_port_list_exactly(const std::string& text, int port_total, IntVector& list,
                             std::string& problem);

// Every port in natural order: 1, 2, ..., port_total (empty when port_total < 1).
IntVector all_ports(int port_total);

}  // namespace tesk
