#include "kernels/solve_workspace.h"

#include <utility>

namespace tesk {

namespace {
// The keeper of this thread's buffers, when one lives.
thread_local KeptSolveBuffers* thread_keeper = nullptr;
}  // namespace

SolveWorkspace::SolveWorkspace() {
  if (thread_keeper == nullptr) return;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    buffers_[slot] = std::move(thread_keeper->buffers_[slot]);
    thread_keeper->buffers_[slot] = Buffer{};
  }
}

SolveWorkspace::~SolveWorkspace() {
  if (thread_keeper == nullptr) return;
  // Of two workspaces alive at once, the larger buffer of each slot is kept.
  for (int slot = 0; slot < kSlotCount; ++slot) {
    Buffer& kept = thread_keeper->buffers_[slot];
    if (buffers_[slot].size > kept.size) kept = std::move(buffers_[slot]);
  }
}

KeptSolveBuffers::KeptSolveBuffers() {
  if (thread_keeper != nullptr) return;
  thread_keeper = this;
  active_ = true;
}

KeptSolveBuffers::~KeptSolveBuffers() {
  if (active_) thread_keeper = nullptr;
}

}  // namespace tesk
