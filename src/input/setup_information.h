// The setup-information file (*.fss): the user's fitting plan for the Manual
// method, one data line per step.
//
// Kinds of line, by their first character:
//   '!'          a comment;
//   '%'          not a step (a heading, say);
//   none         an empty line, not a step; a line of nothing but blanks
//                (spaces, tabs) counts as empty too;
//   anything else (a space too) a step: a label without '(' and five groups,
//                e.g.  1 (1 40) (21 21) (RR-- LB--) (LB--) (0)
//     group 1  two integers: the band, low and high data-frequency index (1-based)
//     group 2  two integers: orders[i][1], orders[i][2]
//     group 3  nine characters right after '(': actions 1-4, one separator
//              (dropped, whatever it is), actions 5-8
//     group 4  four characters right after '(': the selectors
//     group 5  one integer: the drop-pick count
//   Blanks before the integers are skipped, none in groups 3 and 4; whatever
//   stands between a group's last value and the next '(' is skipped, and the
//   rest of the line after group 5 is ignored.
// Lines end with "\n" or "\r\n" and may be of any length; the last line needs
// no line end. accept is not in the file: it is left 0 for every step.
#pragma once

#include <string>
#include <string_view>

#include "input/fitting_plan.h"

namespace tesk {

// Fills `plan` (emptied first) from the file's text. nf is the number of data
// frequencies and N the data's port count (0 when not known): every band must
// lie in 1..nf with low <= high, orders lie in 0..max_plan_order(N, band's
// frequency count) and drop-pick counts in 0..kMaxDropPicks. Returns an empty
// string on success; otherwise the message, naming `path` and the line, with
// `plan` left empty.
std::string parse_setup_information(std::string_view text, const std::string& path, int nf,
                                    FittingPlan& plan, int N = 0);

// Reads the file at `path` into `plan`. A file that cannot be opened or read
// ends the program with "file open error" (error_msg.txt, status 1); a
// malformed plan ends it through fatal_exit with the message of
// parse_setup_information.
void read_setup_information(FittingPlan& plan, const std::string& path, int nf, int N = 0);

}  // namespace tesk
