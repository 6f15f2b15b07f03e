// Work storage of one kernel call, reused by every solve in it.
//
// The fitting kernel solves systems of the same few shapes again and again
// (every iteration, every port, every block of positions). Their large buffers
// (the basis block, its orthogonal factor, the borders of every port) are
// taken from here instead of being allocated afresh each time: a freshly
// allocated large block is handed out by the operating system page by page
// on first touch, and that mapping cost about a third of the kernel's time on
// the 2-core machine it was measured on. What one block of positions or one
// port needs alone (its targets, its weighting columns) is a small table of
// the block's own, which the allocator serves again without new pages.
//
// Not thread-safe: take the buffers on the calling thread, then hand them to
// the workers. Everything is released with the object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tesk {

class KeptSolveBuffers;

class SolveWorkspace {
 public:
  // The buffers, one per use; a buffer is never shared between two uses.
  enum Slot { kBasis, kOrthogonalFactor, kBorders, kSlotCount };

  // Takes the buffers a KeptSolveBuffers of this thread holds, if any.
  SolveWorkspace();
  // Hands the buffers to that KeptSolveBuffers, if any.
  ~SolveWorkspace();
  SolveWorkspace(const SolveWorkspace&) = delete;
  SolveWorkspace& operator=(const SolveWorkspace&) = delete;

  // At least `count` doubles for `slot`; the contents are left from the
  // previous use (a new buffer is not cleared: every use writes what it
  // reads). The pointer stays valid until the slot is asked for more.
  double* buffer(Slot slot, std::size_t count) {
    Buffer& b = buffers_[slot];
    if (b.size < count) {
      b.data.reset();  // the old one first: the two need not both be held
      b.data = std::make_unique_for_overwrite<double[]>(count);
      b.size = count;
    }
    return b.data.get();
  }

  // What the basis and orthogonal-factor buffers hold: the triangular factor
  // and the key of the poles and samples it was computed for (see
  // factor_basis). An iteration's residue fit and the next iteration's
  // relocation use the same poles, so one factorisation serves both.
  std::vector<std::uint64_t> factor_key;
  std::vector<double> factor_r;

 private:
  friend class KeptSolveBuffers;
  struct Buffer {
    std::unique_ptr<double[]> data;
    std::size_t size = 0;
  };
  Buffer buffers_[kSlotCount];
};

// While one of these lives on a thread, the buffers of every workspace that
// ends on that thread are kept for the next workspace made there, instead of
// being returned to the system and mapped afresh: a search that fits order
// after order (each fit a kernel call with its own workspace) then pays for
// the pages of its buffers once. Only the buffers are kept, never what they
// held: a new workspace starts without a factorisation. Everything is
// released with the outermost keeper of the thread; inner ones do nothing.
class KeptSolveBuffers {
 public:
  KeptSolveBuffers();
  ~KeptSolveBuffers();
  KeptSolveBuffers(const KeptSolveBuffers&) = delete;
  KeptSolveBuffers& operator=(const KeptSolveBuffers&) = delete;

 private:
  friend class SolveWorkspace;
  bool active_ = false;
  SolveWorkspace::Buffer buffers_[SolveWorkspace::kSlotCount];
};

}  // namespace tesk
