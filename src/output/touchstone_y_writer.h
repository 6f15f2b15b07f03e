// The macromodel's admittance matrices as a Touchstone file ("# HZ Y RI R
// 1.0": frequencies in Hz, Y in siemens as real and imaginary parts), at the
// frequencies of the network data set.
//
// Layout, every number "%30.20E": one and two ports put the frequency and all
// pairs of a point on one line, two-port pairs in the Touchstone order 11, 21,
// 12, 22; three ports and more put the frequency and the first matrix row on
// the first line and start every further row on a new line, at most four pairs
// a line (continuation lines are indented by the width of the frequency).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "model/macromodel.h"
#include "model/storage.h"

namespace tesk {

// Writes the option line and, for each of the nf frequencies (0 + j·f, f in
// Hz), the model's Y matrix there (the four groups evaluated in the order L,
// B, H, A).
void write_touchstone_y(std::ostream& out, int N, const ComplexVector& frequencies, int nf,
                        const Macromodel& model);

// Writes the file at `path` atomically (see atomic_file.h). Returns whether
// the file was written; otherwise `reason` says why.
bool write_touchstone_y(const std::string& path, int N, const ComplexVector& frequencies, int nf,
                        const Macromodel& model, std::string* reason);

// The model's S-parameters as a Touchstone file: s[1..nf][1..N²] (normalised
// to `references`, ohms, one per port) at the nf frequencies, real and
// imaginary parts, in the layout above. One reference for all ports gives a
// version 1 file "# HZ S RI R <r>"; different ones a version 2.0 file with
// [Reference] (two-ports in the order 21_12, as version 1 writes them).
void write_touchstone_s(std::ostream& out, int N, const ComplexVector& frequencies, int nf,
                        const ComplexMatrix& s, const std::vector<double>& references);
bool write_touchstone_s(const std::string& path, int N, const ComplexVector& frequencies, int nf,
                        const ComplexMatrix& s, const std::vector<double>& references,
                        std::string* reason);

}  // namespace tesk
