// Reads a poles-and-residues file (*.mNp) back into a macromodel: exactly the
// text that write_poles_residues writes, with exponents of two or three
// digits (E-09 or E-009, as C libraries differ) and lines ended by "\n" or
// "\r\n". Anything else is refused with a message that names the line.
#pragma once

#include <istream>
#include <string>

#include "model/macromodel.h"

namespace tesk {

// On success fills `model` (port count and four groups, all-pass poles 0 + 0j)
// and returns true. Otherwise returns false with `message` naming the line
// ("line 12: ...") and leaves `model` unchanged. Refused besides malformed text:
// a port count below 1, a value that is not finite, an all-pass pole line other
// than 1.0 and 1.0, an odd band-pass count, and a band-pass entry 2k that is not
// the exact conjugate of entry 2k-1 (pole and every residue).
bool read_poles_residues(std::istream& in, Macromodel& model, std::string& message);

// The same for the file at `path`; `message` then starts with nothing of the
// path (the caller names it) and also covers a file that cannot be opened.
bool read_poles_residues(const std::string& path, Macromodel& model, std::string& message);

}  // namespace tesk
