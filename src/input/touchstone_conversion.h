// The conversion of a Touchstone file's points to Y: mixed-mode S back to
// single-ended S, then S, Y or Z of every point to Y with the references the
// plan gives, skipping points without an admittance.
#pragma once

#include <string>
#include <vector>

#include "input/touchstone_data_block.h"
#include "input/touchstone_header.h"
#include "input/touchstone_references.h"
#include "model/storage.h"

namespace tesk::touchstone {

// [Mixed-Mode Order] as the orthogonal matrix M of the mode waves:
// a_mixed = M·a_single, with Dp,n = (p − n)/√2, Cp,n = (p + n)/√2 and Sp = p.
// Single-ended S = Mᵀ·S_mixed·M. Fails when the order does not name every
// port exactly once as a single-ended port or as one pair with both modes.
Status mixed_mode_matrix(const Header& header, const std::string& name, int N,
                         std::vector<double>& m);

// row [1..N²] ← Mᵀ·row·M, through `work` (N² entries).
void to_single_ended(int N, const std::vector<double>& m, Complex* row, std::vector<Complex>& work);

// Pass 2: reads the blocks that pass 1 found and converts each point to Y on
// its own (many points at once, over the cores; the result does not depend on
// how many). A repeated frequency with the same values is kept once; a point
// without an admittance is skipped; both leave a note. Points are kept, and
// the first fault is told, in file order.
Status read_points(const std::string& name, const BlockLayout& layout, const Header& header,
                   const ReferencePlan& plan, const std::vector<BlockStart>& blocks,
                   TouchstoneData& out);

}  // namespace tesk::touchstone
