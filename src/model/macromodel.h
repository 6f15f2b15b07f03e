// The macromodel: a rational approximation of the N×N admittance matrix with
// one common set of poles, held in four groups of different kind.
//
// Contribution of entry p of a group to position m = (i-1)·N + j at complex
// frequency s = j·2π·f (f in Hz, poles in rad/s):
//   'L' low-pass   R/(s - p)          (real poles)
//   'B' band-pass  R/(s - p)          (conjugate pairs, see below)
//   'H' high-pass  R·s/(s - p)
//   'A' all-pass   Re R + j·Im(s)·Im R  (a constant D plus s·E; pole unused, 0)
//
// Band-pass invariant: entries 2k-1 and 2k are pair k; entry 2k-1 has the
// positive imaginary part, entry 2k (pole and residue row) is its exact
// conjugate; the count is even. Every operation here keeps it.
#pragma once

#include <vector>

#include "model/storage.h"

namespace tesk {

struct PoleGroup {
  int count = 0;
  ComplexVector poles;     // [1..count], rad/s; absent when count = 0
  ComplexMatrix residues;  // [1..count][1..N²]; absent when count = 0
};

// Kind letters, in the fixed order of every listing.
inline constexpr char kGroupKinds[4] = {'L', 'B', 'H', 'A'};

struct Macromodel {
  int port_count = 0;
  PoleGroup lp, bp, hp, ap;
  // The domain of the residues. Empty: the model is the admittance Y(s)
  // (siemens). Otherwise it is the scattering matrix S(s), normalised to
  // these real reference resistances (ohms, one per port): the model of data
  // that have no admittance matrix (an ideal junction or through), whose S
  // model has no admittance form either.
  std::vector<double> s_references;
  bool is_scattering() const { return !s_references.empty(); }

  PoleGroup& group(int index) { return index == 0 ? lp : index == 1 ? bp : index == 2 ? hp : ap; }
  const PoleGroup& group(int index) const {
    return index == 0 ? lp : index == 1 ? bp : index == 2 ? hp : ap;
  }
};

// The model's order: its poles of the low-pass, band-pass and high-pass groups
// (the all-pass entries are no poles).
inline int model_order(const Macromodel& model) {
  return model.lp.count + model.bp.count + model.hp.count;
}

// Adds the group's contribution at frequencies[1..nf] to response[1..nf][1..N²].
// nf < 1, count <= 0 or an unknown kind add nothing. The division is the
// Smith quotient of Complex; a pole equal to s gives infinities or NaN there.
void evaluate_group(int N, ComplexMatrix& response, const ComplexVector& frequencies, int nf,
                    char kind, const ComplexVector& poles, const ComplexMatrix& residues,
                    int count);
inline void evaluate_group(int N, ComplexMatrix& response, const ComplexVector& frequencies, int nf,
                           char kind, const PoleGroup& group) {
  evaluate_group(N, response, frequencies, nf, kind, group.poles, group.residues, group.count);
}
// The same sum written out term by term: the definition that evaluate_group
// must reproduce bit for bit (kept for the tests and the benchmark).
void evaluate_group_reference(int N, ComplexMatrix& response, const ComplexVector& frequencies,
                              int nf, char kind, const ComplexVector& poles,
                              const ComplexMatrix& residues, int count);

// A new zero-filled response [1..nf][1..N²] with the group evaluated into it.
ComplexMatrix group_response(int N, const ComplexVector& frequencies, int nf, char kind,
                             const PoleGroup& group);

// The four groups evaluated in the order L, B, H, A into a new zero-filled
// response [1..nf][1..N²].
ComplexMatrix model_response(const Macromodel& model, const ComplexVector& frequencies, int nf);

// Whether two models are the same, bit for bit: port count, domain, and every
// group's count, poles and residues.
bool identical_models(const Macromodel& a, const Macromodel& b);

// destination := a copy of source (new arrays; empty when source is empty).
void copy_group(int N, const PoleGroup& source, PoleGroup& destination);
// destination := source's poles (copied) and residues (taken: source keeps
// its count and poles, without residues). For the relocation loops that keep
// their best iteration: the next iteration drops the working residues anyway,
// and a copy of them (megabytes of fresh pages at 64 ports) was work on one
// core while the other waited.
void take_group(PoleGroup& source, PoleGroup& destination);
// A copy of the N-port `model` (new arrays, the same domain).
Macromodel copy_model(int N, const Macromodel& model);
// target := target's entries followed by added's entries.
void append_group(int N, const PoleGroup& added, PoleGroup& target);
// Empties the group (releases its arrays).
void free_group(int N, PoleGroup& group);
// Removes entries first..last (inclusive, 1-based; 1 <= first <= last + 1,
// last <= count). On a band-pass group the range must cover whole pairs (first
// odd, last even) to keep the pairs.
void remove_entries(int N, PoleGroup& group, int first, int last);
// Removes every entry whose residue row is exactly zero in all N² positions.
void compact_group(int N, PoleGroup& group);
// 'L': ascending -Re(p); 'B': pairs ascending by Im of the first member,
// second members regenerated as conjugates; other kinds: unchanged.
void sort_group(int N, PoleGroup& group, char kind);

// destination := a copy of source[1..count], destination_count := count
// (destination absent when count is 0).
void copy_vector(const ComplexVector& source, int count, ComplexVector& destination,
                 int& destination_count);
// If count != 0: releases the vector, count := 0.
void free_vector_if(ComplexVector& vector, int& count);
// If rows != 0: releases the [1..rows][1..N²] matrix.
void free_matrix_if(int N, ComplexMatrix& matrix, int rows);

}  // namespace tesk
