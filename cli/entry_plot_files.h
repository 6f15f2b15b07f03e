// The batch plots of a model against its data, as files: for every entry
// Y(i,j) and S(i,j) a picture (magnitude and phase, data against model, with
// the error curve) and its curves, <folder>/<stem>_Y<i>_<j>.png and .csv,
// <folder>/<stem>_S<i>_<j>.png and .csv.
#pragma once

#include <string>

#include "input/network_data.h"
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

// The S pictures: for every entry S(i,j) of the data's and the model's S
// tables [1..nf][1..N²] (at the same references) the magnitude in dB and the
// unwrapped phase of data and model, the error |ΔS| in dB, and the curves
// (panel_csv), named <stem>_S<i>_<j>. `references` names the references in
// the titles ("50 Ω", "50, 75 Ω"). As write_entry_plots otherwise.
bool write_s_entry_plots(const std::string& folder, const std::string& base_name, int N,
                         const ComplexVector& frequencies, int nf, const ComplexMatrix& data_s,
                         const ComplexMatrix& model_s, const std::string& references);

// Both sets for an admittance model against its data set (the S pictures
// alone for data without Y, whose model is in S): the Y pictures,
// then the S pictures in the S the figures judge (fit_measures.h): the
// data's own S (its Y converted where it has none) against the model's Y
// converted, both at the data's references.
bool write_model_plots(const std::string& folder, const std::string& base_name,
                       const NetworkData& data, const Macromodel& model);

}  // namespace tesk::cli
