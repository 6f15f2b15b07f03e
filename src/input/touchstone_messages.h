// The messages of the Touchstone reader: a failure that names the file (and
// the line), and the way file text and numbers appear in them.
#pragma once

#include <string>
#include <string_view>

#include "input/touchstone_reader.h"

namespace tesk::touchstone {

using Status = TouchstoneStatus;

// A failure of the given kind with its whole message.
Status failure(TouchstoneFailure kind, std::string message);

// A bad file: "name, line L: what".
Status bad_line(const std::string& name, int line, const std::string& what);

// A bad file where no single line is to blame: "name: what".
Status bad_file(const std::string& name, const std::string& what);

// Text of a file as a message shows it: at most 60 characters, then "...";
// control bytes as \xHH, so that a message stays one readable line.
std::string shown(std::string_view token);

// A token as a message shows it: quoted, long ones cut.
std::string quoted(std::string_view token);

// A number as messages print it: at most ten significant digits.
std::string number_text(double value);

}  // namespace tesk::touchstone
