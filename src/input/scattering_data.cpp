/*
 * Settles one real reference resistance per kept port, starting from the option line's value and
 * overriding it only for S data, then converts the Y table to S with those references.
 */
#include "input/scattering_data.h"

#include <cmath>

#include "kernels/scattering_domain.h"

namespace tesk {

void attach_scattering_data(NetworkData& data, const LoadedNetwork& loaded,
                            const IntVector& selection, const std::string& name) {
  const int M = data.port_count;
  const int nf = data.freq_count;
  data.s_table.reset();
  data.s_references.assign(static_cast<std::size_t>(M), loaded.options.z0);
  const TouchstoneReferences& refs = loaded.references;
  if (loaded.options.kind == 'S' && refs.source == ReferenceSource::kSolverComments) {
    // Complex references that change with frequency have no state-space
    // model of their own: S is taken at 50 Ω, as a network analyser shows it.
    data.s_references.assign(static_cast<std::size_t>(M), 50.0);
    data.notes.push_back(name +
                         ": the S-parameters are judged renormalised to 50 Ω (the file's "
                         "port references are complex and change with frequency)");
  } else if (loaded.options.kind == 'S') {
    for (int i = 1; i <= M; ++i) {
      const std::size_t port = static_cast<std::size_t>(selection[i] - 1);
      // A port without an entry, or whose first-point reference is complex or not positive, keeps
      // z0. With selection[1] = 3, first_point[2] sets s_references[0].
      if (port < refs.first_point.size() && refs.first_point[port].im == 0.0 &&
          refs.first_point[port].re > 0.0) {
        data.s_references[static_cast<std::size_t>(i - 1)] = refs.first_point[port].re;
      }
    }
  }
  // Without points or ports the S table stays reset, but the references above are already
  // assigned.
  if (nf < 1 || M < 1) return;
  data.s_table = fcmatrix(1, nf, 1, M * M);
  admittance_to_scattering(M, data.y_table, nf, data.s_references, data.s_table);
}

}  // namespace tesk
