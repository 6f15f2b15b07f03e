#include "output/poles_residues_writer.h"

#include "model/formatted_text.h"
#include "output/atomic_file.h"

namespace tesk {

namespace {

void write_entries(std::ostream& out, int N, const PoleGroup& group) {
  for (int k = 1; k <= group.count; ++k) {
    write_formatted(out, "%30.20E  %30.20E\n", group.poles[k].re, group.poles[k].im);
    for (int m = 1; m <= N * N; ++m) {
      const Complex r = group.residues[k][m];
      write_formatted(out, "          %30.20E  %30.20E\n", r.re, r.im);
    }
    out << "\n";
  }
}

// All-pass entries carry no pole: the pole line always holds 1.0 and 1.0, and
// the residue lines are indented by one blank more.
void write_all_pass_entries(std::ostream& out, int N, const PoleGroup& group) {
  for (int k = 1; k <= group.count; ++k) {
    write_formatted(out, "%30.20E  %30.20E\n", 1.0, 1.0);
    for (int m = 1; m <= N * N; ++m) {
      const Complex r = group.residues[k][m];
      write_formatted(out, "           %30.20E  %30.20E\n", r.re, r.im);
    }
    out << "\n";
  }
}

}  // namespace

void write_poles_residues(std::ostream& out, int N, const Macromodel& model) {
  const PoleGroup& lp = model.lp;
  const PoleGroup& bp = model.bp;
  const PoleGroup& hp = model.hp;
  const PoleGroup& ap = model.ap;
  out << "! Quorvane Version 3.0\n";
  out << "!\n";
  write_formatted(out, "! %d-port Y-macromodels [Unit:Rad]\n", N);
  write_formatted(out, "! %d Low-pass poles and residues\n", lp.count);
  write_entries(out, N, lp);
  write_formatted(out, "! %d Band-pass poles and residues\n", bp.count);
  write_entries(out, N, bp);
  write_formatted(out, "! %d High-pass poles and residues\n", hp.count);
  write_entries(out, N, hp);
  write_formatted(out, "! %d All-pass poles and residues\n", ap.count);
  write_all_pass_entries(out, N, ap);
}

bool write_poles_residues(const std::string& path, int N, const Macromodel& model,
                          std::string* reason) {
  return write_file_atomically(
      path,
      [&](std::ostream& out, std::string*) {
        write_poles_residues(out, N, model);
        return true;
      },
      reason);
}

}  // namespace tesk
