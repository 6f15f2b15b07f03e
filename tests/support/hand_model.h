// Pole groups written out by hand in tests: poles and residue matrices as
// literals, row by row, positions m = (i-1)·N + j.
#pragma once

#include <cassert>
#include <vector>

#include "model/macromodel.h"
#include "model/storage.h"

namespace tesk::testing {

// One entry: its pole (rad/s) and its N×N residue matrix, row by row.
struct HandEntry {
  Complex pole;
  std::vector<Complex> residues;
};

// A group holding the entries in the given order.
inline PoleGroup hand_group(int N, const std::vector<HandEntry>& entries) {
  PoleGroup group;
  group.count = static_cast<int>(entries.size());
  if (group.count == 0) return group;
  group.poles = fcvector(1, group.count);
  group.residues = fcmatrix(1, group.count, 1, N * N);
  for (int k = 1; k <= group.count; ++k) {
    const HandEntry& entry = entries[static_cast<std::size_t>(k - 1)];
    assert(static_cast<int>(entry.residues.size()) == N * N);
    group.poles[k] = entry.pole;
    for (int m = 1; m <= N * N; ++m)
      group.residues[k][m] = entry.residues[static_cast<std::size_t>(m - 1)];
  }
  return group;
}

// A band-pass group from the first member of each pair; the second member
// (pole and residues) is added as the exact conjugate.
inline PoleGroup hand_band_pass(int N, const std::vector<HandEntry>& first_members) {
  std::vector<HandEntry> entries;
  for (const HandEntry& first : first_members) {
    entries.push_back(first);
    HandEntry second{conjugate(first.pole), {}};
    for (const Complex r : first.residues) second.residues.push_back(conjugate(r));
    entries.push_back(second);
  }
  return hand_group(N, entries);
}

// Ports numbered by the given list, [1..N].
inline IntVector port_list(const std::vector<int>& numbers) {
  IntVector ports = ivector(1, static_cast<int>(numbers.size()));
  for (int i = 1; i <= ports.size(); ++i) ports[i] = numbers[static_cast<std::size_t>(i - 1)];
  return ports;
}

// A model holding copies of four groups.
inline Macromodel model_of(int N, const PoleGroup& lp, const PoleGroup& bp, const PoleGroup& hp,
                           const PoleGroup& ap) {
  Macromodel model;
  model.port_count = N;
  copy_group(N, lp, model.lp);
  copy_group(N, bp, model.bp);
  copy_group(N, hp, model.hp);
  copy_group(N, ap, model.ap);
  return model;
}

}  // namespace tesk::testing
