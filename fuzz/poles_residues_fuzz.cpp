// libFuzzer target of the poles-and-residues reader (*.mNp). Input: the
// file's text. Contract: the model is accepted and sound (a port count of at
// least 1, every group's arrays sized to its count, finite values, the
// band-pass pairs exact conjugates), or it is refused with a message naming
// the line and the model is left unchanged.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz_support.h"
#include "input/poles_residues_reader.h"
#include "model/macromodel.h"

namespace {

bool finite(const tesk::Complex& z) {
  return std::isfinite(z.re) && std::isfinite(z.im);
}

void check_group(const tesk::PoleGroup& group, int entries, bool band_pass) {
  using tesk::fuzz::require;
  require(group.count >= 0, "a negative count");
  if (group.count == 0) return;
  require(group.poles.size() == group.count, "poles not sized to the count");
  require(group.residues.rows() == group.count && group.residues.cols() == entries,
          "residues not sized to the count and N squared");
  for (int k = 1; k <= group.count; ++k) {
    require(finite(group.poles[k]), "a pole that is not finite");
    for (int m = 1; m <= entries; ++m)
      require(finite(group.residues[k][m]), "a residue that is not finite");
  }
  if (!band_pass) return;
  require(group.count % 2 == 0, "an odd band-pass count");
  for (int k = 1; k < group.count; k += 2) {
    const tesk::Complex a = group.poles[k];
    const tesk::Complex b = group.poles[k + 1];
    require(a.re == b.re && a.im == -b.im, "a band-pass pair that is not conjugate");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tesk::fuzz::install_harness(std::size_t{64} << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(bytes), size));
  tesk::Macromodel model;
  std::string message;
  try {
    if (tesk::read_poles_residues(in, model, message)) {
      tesk::fuzz::require(model.port_count >= 1, "accepted with no port");
      const int entries = model.port_count * model.port_count;
      check_group(model.lp, entries, false);
      check_group(model.bp, entries, true);
      check_group(model.hp, entries, false);
      // The domain line: Y (no references) or one positive finite
      // reference resistance per port.
      tesk::fuzz::require(model.s_references.empty() ||
                              static_cast<int>(model.s_references.size()) == model.port_count,
                          "reference resistances not one per port");
      for (const double r : model.s_references) {
        tesk::fuzz::require(std::isfinite(r) && r > 0.0, "a reference that is not positive");
      }
      check_group(model.ap, entries, false);
    } else {
      tesk::fuzz::require_sound_message(message, "line");
      tesk::fuzz::require(model.port_count == 0 && model.lp.count == 0 && model.bp.count == 0 &&
                              model.hp.count == 0 && model.ap.count == 0,
                          "a refused model that was changed");
    }
  } catch (const tesk::fuzz::FatalPathTaken& fatal) {
    tesk::fuzz::require(!fatal.message.empty(), "a fatal path without a message");
  }
  return 0;
}
