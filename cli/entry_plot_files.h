// The batch plots of a model against its data, as files: for every entry
// Y(i,j) a picture (magnitude and phase, data against model, with the error
// curve) and its curves, <folder>/<stem>_Y<i>_<j>.png and .csv.
#pragma once

#include <string>

#include "model/macromodel.h"
#include "model/storage.h"

namespace tesk::cli {

// Writes the 2·N² files into `folder` (made when missing), named after
// `base_name` (a model file's name or the output base name; its own folder
// and extension are dropped). Data: [1..nf][1..N²] Y-parameters at
// frequencies [1..nf]; the model is evaluated there. Prints "Wrote PATH" on
// stdout for every file written and every problem on stderr; returns whether
// all were written. Runs without a display (Qt's offscreen platform); must be
// called on the main thread.
bool write_entry_plots(const std::string& folder, const std::string& base_name, int N,
                       const ComplexVector& frequencies, int nf, const ComplexMatrix& data,
                       const Macromodel& model);

}  // namespace tesk::cli
