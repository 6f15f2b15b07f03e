// The poles-and-residues file (*.mNp): every pole of the four groups with its
// full N×N residue matrix, poles in rad/s, "%30.20E" numbers (21 significant
// digits, enough to give every double back exactly). poles_residues_reader.h
// reads it back.
#pragma once

#include <ostream>
#include <string>

#include "model/macromodel.h"

namespace tesk {

// Writes the file's text: a three-line banner, the domain line ("! Domain: Y",
// or "! Domain: S, reference resistances (ohm): r1 ... rN" for a scattering
// model), then per group (L, B, H, A) a
// count line and one block per entry (pole line, N² residue lines with rows
// outer and columns inner, an empty line). Band-pass groups list both members
// of every pair; all-pass entries list their pole as 1.0, 1.0 and their
// residues (constant term D as real part, coefficient E of s as imaginary
// part) one entry after another.
void write_poles_residues(std::ostream& out, int N, const Macromodel& model);

// Writes the file at `path` atomically (see atomic_file.h). Returns whether
// the file was written; otherwise `reason` says why.
bool write_poles_residues(const std::string& path, int N, const Macromodel& model,
                          std::string* reason);

}  // namespace tesk
