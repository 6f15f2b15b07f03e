/*
 * Draws a model against its data, one matrix entry at a time, as a PNG picture and a CSV file made
 * from the same curves. write_model_plots picks the domain, evaluates the model at the data's
 * frequencies, converts Y to S where needed and hands the tables to the two writers. A writer
 * makes the folder first, then goes through the entries; a failed file is reported and turns the
 * result false, but the remaining entries are still tried. Without TESK_WITH_PLOTS both writers
 * are replaced by bodies that print a message and return false, so not even the CSV files are
 * made.
 */
#include "entry_plot_files.h"

#include <cstdio>
#include <filesystem>
#include <utility>

#include "app/entry_plots.h"
#include "app/fit_measures.h"
#include "app/output_names.h"
#include "app/panel_curves.h"
#include "app/plot_csv.h"
#include "output/atomic_file.h"
#ifdef TESK_WITH_PLOTS
#include "views/plot_export.h"
#endif

namespace tesk::cli {

bool write_model_plots(const std::string& folder, const std::string& base_name,
                       const NetworkData& data, const Macromodel& model) {
  const int N = data.port_count;
  const int nf = data.freq_count;
  if (!data.has_y || model.is_scattering()) {
    // Data without Y and their model in S: the S pictures alone.
    const ComplexMatrix data_s = data_s_table(data);
    // Holds the response in the model's own domain: already S for a scattering model, otherwise Y,
    // which the next block converts.
    ComplexMatrix model_s = model_response(model, data.frequencies, nf);
    if (!model.is_scattering()) {
      // The Y table is moved out so that `model_s` can be given fresh storage; y_table_to_s reads
      // one table and fills the other, which must already have its size, [1..nf][1..N²].
      const ComplexMatrix y = std::move(model_s);
      model_s = fcmatrix(1, nf, 1, N * N);
      y_table_to_s(data, y, nf, model_s);
    }
    return write_s_entry_plots(folder, base_name, N, data.frequencies, nf, data_s, model_s,
                               s_references_text(data));
  }
  bool written = write_entry_plots(folder, base_name, N, data.frequencies, nf, data.y_table, model);
  // One failed Y file is enough to end here, without trying the S pictures.
  if (!written) return false;
  const ComplexMatrix data_s = data_s_table(data);
  ComplexMatrix model_s = fcmatrix(1, nf, 1, N * N);
  const ComplexMatrix model_y = model_response(model, data.frequencies, nf);
  y_table_to_s(data, model_y, nf, model_s);
  return write_s_entry_plots(folder, base_name, N, data.frequencies, nf, data_s, model_s,
                             s_references_text(data));
}

#ifdef TESK_WITH_PLOTS

namespace {

// Hands `written` back so that callers can collect it with &=. `reason` has to stay a reference:
// callers fill it in the same call expression, and it is read only in here, after the write has
// finished.
bool report(bool written, const std::string& path, const std::string& reason) {
  if (written) {
    std::printf("Wrote %s\n", path.c_str());
  } else {
    std::fprintf(stderr, "Cannot write %s: %s\n", path.c_str(), reason.c_str());
  }
  return written;
}

// Creates `folder` (and its parents); false, said on stderr, when it cannot.
bool made_plot_folder(const std::string& folder) {
  // Judged by the error code, since create_directories also returns false when the folder is
  // already there.
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!error) return true;
  std::fprintf(stderr, "Cannot create the plot folder %s: %s\n", folder.c_str(),
               error.message().c_str());
  return false;
}

}  // namespace

bool write_entry_plots(const std::string& folder, const std::string& base_name, int N,
                       const ComplexVector& frequencies, int nf, const ComplexMatrix& data,
                       const Macromodel& model) {
  if (!made_plot_folder(folder)) return false;
  const views::OffscreenPainting painting;
  // Evaluated once for the whole table, before the loops, so the N² entries share one model
  // evaluation.
  const ComplexMatrix response = model_response(model, frequencies, nf);
  const std::string base = move_to_folder(base_name, folder);
  bool all_written = true;
  EntryPlotData plot;
  // Indices count from 1. With N = 2 the entries are (1,1), (1,2), (2,1) and (2,2), which makes 8
  // files in this set.
  for (int i = 1; i <= N; ++i) {
    for (int j = 1; j <= N; ++j) {
      fill_entry_plot(N, data, response, frequencies, nf, i, j, plot);
      const std::string stem = entry_file_stem(base, i, j);
      std::string reason;
      // &= does not short-circuit, so the CSV file is still written when its picture has failed,
      // and later entries go on too.
      all_written &=
          report(views::write_entry_png(stem + ".png", plot, &reason), stem + ".png", reason);
      const bool csv = write_file_atomically(
          stem + ".csv",
          [&plot](std::ostream& out, std::string* /*reason*/) {
            write_entry_plot_csv(out, plot);
            return true;
          },
          &reason);
      all_written &= report(csv, stem + ".csv", reason);
    }
  }
  std::fflush(stdout);
  return all_written;
}

bool write_s_entry_plots(const std::string& folder, const std::string& base_name, int N,
                         const ComplexVector& frequencies, int nf, const ComplexMatrix& data_s,
                         const ComplexMatrix& model_s, const std::string& references) {
  if (!made_plot_folder(folder)) return false;
  const views::OffscreenPainting painting;
  const std::string base = move_to_folder(base_name, folder);
  bool all_written = true;
  for (int i = 1; i <= N; ++i) {
    for (int j = 1; j <= N; ++j) {
      // A panel with the single curve pair (i,j). The references are not among the arguments, so
      // they are set afterwards, before the picture is drawn.
      PanelCurves curves = panel_curves('S', N, data_s, model_s, frequencies, nf, {{i, j}});
      curves.reference_text = references;
      const std::string stem = entry_file_stem(base, i, j, 'S');
      std::string reason;
      all_written &=
          report(views::write_bode_png(stem + ".png", curves, &reason), stem + ".png", reason);
      const bool csv = write_file_atomically(
          stem + ".csv",
          [&curves](std::ostream& out, std::string* /*reason*/) {
            out << panel_csv(curves);
            return true;
          },
          &reason);
      all_written &= report(csv, stem + ".csv", reason);
    }
  }
  std::fflush(stdout);
  return all_written;
}

#else

// Same signature as the drawing version, so write_model_plots compiles unchanged in both builds.
// The false result makes a fit with --plots end with status 1.
bool write_s_entry_plots(const std::string& /*folder*/, const std::string& /*base_name*/, int /*N*/,
                         const ComplexVector& /*frequencies*/, int /*nf*/,
                         const ComplexMatrix& /*data_s*/, const ComplexMatrix& /*model_s*/,
                         const std::string& /*references*/) {
  std::fprintf(stderr,
               "This tesk-cli was built without Qt 6 (TESK_BUILD_GUI=OFF or Qt 6 not found): "
               "it cannot draw plots.\n");
  return false;
}

// As false ends write_model_plots before its S part, the message appears once and not twice.
bool write_entry_plots(const std::string& /*folder*/, const std::string& /*base_name*/, int /*N*/,
                       const ComplexVector& /*frequencies*/, int /*nf*/,
                       const ComplexMatrix& /*data*/, const Macromodel& /*model*/) {
  std::fprintf(stderr,
               "This tesk-cli was built without Qt 6 (TESK_BUILD_GUI=OFF or Qt 6 not found): "
               "it cannot draw plots.\n");
  return false;
}

#endif

}  // namespace tesk::cli
