/*
 * Picks the netlist writer by the model's domain first and the requested form second, and packs
 * that choice into a callback that the atomic file writer runs against a temporary file.
 */
#include "output/netlist_form.h"

#include "output/atomic_file.h"
#include "output/spice_writer.h"
#include "output/state_space_netlist.h"

namespace tesk {

const char* netlist_form_name(NetlistForm form) {
  return form == NetlistForm::kStateSpace ? "state-space" : "branches";
}

TextWriter netlist_text_writer(const std::string& path, NetlistForm form, int N,
                               const IntVector& ports, const Macromodel& model) {
  // Taken from the target path, not the temporary one: out/2port.b2p gives _2port, as a leading
  // digit gets an underscore.
  const std::string name = subcircuit_name(path);
  const NetlistTime time = local_netlist_time();
  return [name, time, form, N, &ports, &model](std::ostream& out, std::string* refusal) {
    // A scattering model has its own form; the branches realise Y only.
    if (model.is_scattering()) {
      if (form == NetlistForm::kBranches) {
        if (refusal) {
          *refusal =
              "the model is in S (it has no admittance form), and the branch form realises Y: "
              "its netlist has the scattering form, which the state-space form gives";
        }
        // On false the atomic writer deletes its temporary file, so an existing target stays as it
        // was.
        return false;
      }
      return write_scattering_netlist(out, name, N, ports, model, time, refusal);
    }
    return form == NetlistForm::kBranches
               ? write_spice_netlist(out, name, N, ports, model, time, refusal)
               : write_state_space_netlist(out, name, N, ports, model, time, refusal);
  };
}

bool write_netlist_file(const std::string& path, NetlistForm form, int N, const IntVector& ports,
                        const Macromodel& model, std::string* reason) {
  // The callback runs before this call returns, so its references to ports and model stay valid.
  return write_file_atomically(path, netlist_text_writer(path, form, N, ports, model), reason);
}

}  // namespace tesk
