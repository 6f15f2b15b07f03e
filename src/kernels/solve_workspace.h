// Work storage of one kernel call, reused by every solve in it.
//
// The fitting kernel solves systems of the same few shapes again and again
// (every iteration, every port, every block of positions). Their large buffers
// (the basis block, its orthogonal factor, the weighting columns of every
// port, the target columns) are taken from here instead of being allocated
// afresh each time: a freshly allocated large block is handed out by the
// operating system page by page on first touch, and that mapping cost about a
// third of the kernel's time on the 2-core machine it was measured on.
//
// Not thread-safe: take the buffers on the calling thread, then hand them to
// the workers. Everything is released with the object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tesk {

class SolveWorkspace {
 public:
  // The buffers, one per use; a buffer is never shared between two uses.
  enum Slot { kBasis, kOrthogonalFactor, kPortColumns, kTargetColumns, kBorders, kSlotCount };

  // At least `count` doubles for `slot`; the contents are left from the
  // previous use. The pointer stays valid until the slot is asked for more.
  double* buffer(Slot slot, std::size_t count) {
    std::vector<double>& b = buffers_[slot];
    if (b.size() < count) b.resize(count);
    return b.data();
  }

  // What the basis and orthogonal-factor buffers hold: the triangular factor
  // and the key of the poles and samples it was computed for (see
  // factor_basis). An iteration's residue fit and the next iteration's
  // relocation use the same poles, so one factorisation serves both.
  std::vector<std::uint64_t> factor_key;
  std::vector<double> factor_r;

 private:
  std::vector<double> buffers_[kSlotCount];
};

}  // namespace tesk
