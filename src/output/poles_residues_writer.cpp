#include "output/poles_residues_writer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "model/formatted_text.h"
#include "model/parallel_for.h"
#include "output/atomic_file.h"

namespace tesk {

namespace {

// One entry's lines: the pole, then its N² residues after `indent`, each
// line's numbers as "%30.20E  %30.20E", then an empty line.
void append_entry(std::string& text, int N, Complex pole, const Complex* residues,
                  const char* indent) {
  auto append_line = [&text](const char* head, Complex value) {
    text += head;
    append_wide_scientific(text, value.re);
    text += "  ";
    append_wide_scientific(text, value.im);
    text += '\n';
  };
  append_line("", pole);
  for (int m = 1; m <= N * N; ++m) append_line(indent, residues[m]);
  text += '\n';
}

// The entries of a group; all-pass entries carry no pole: their pole line
// always holds 1.0 and 1.0, and their residue lines are indented by one blank
// more. Each entry's text is formatted alone, the entries over the cores,
// then written in order: the bytes do not depend on the thread count.
void write_entries(std::ostream& out, int N, const PoleGroup& group, bool all_pass) {
  std::vector<std::string> texts(static_cast<std::size_t>(std::max(group.count, 0)));
  // About a hundred operations to format one number, two numbers per line.
  parallel_for(group.count, 200.0 * N * N, [&](int i) {
    const int k = i + 1;
    append_entry(texts[static_cast<std::size_t>(i)], N,
                 all_pass ? Complex{1.0, 1.0} : group.poles[k], group.residues[k],
                 all_pass ? "           " : "          ");
  });
  for (const std::string& text : texts)
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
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
  // The domain of the residues, as a comment that other readers pass over.
  if (model.is_scattering()) {
    out << "! Domain: S, reference resistances (ohm):";
    for (const double r : model.s_references) write_formatted(out, " %.17g", r);
    out << "\n";
  } else {
    out << "! Domain: Y\n";
  }
  write_formatted(out, "! %d Low-pass poles and residues\n", lp.count);
  write_entries(out, N, lp, false);
  write_formatted(out, "! %d Band-pass poles and residues\n", bp.count);
  write_entries(out, N, bp, false);
  write_formatted(out, "! %d High-pass poles and residues\n", hp.count);
  write_entries(out, N, hp, false);
  write_formatted(out, "! %d All-pass poles and residues\n", ap.count);
  write_entries(out, N, ap, true);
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
