#include "model/storage.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "model/fatal_error.h"

namespace tesk {
namespace {
std::atomic<std::size_t> g_limit{0};
}  // namespace

void set_allocation_limit_for_testing(std::size_t bytes) {
  g_limit = bytes;
}

void prefer_large_pages(void* block, std::size_t bytes) {
  // The system's large pages are 2 MB on x86-64. Only the whole large pages
  // inside the block are advised: the advice covers whole pages, and the
  // bytes just before and after the block may belong to other allocations.
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  if (bytes < 2 * kLargePage) return;
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t last = (start + bytes) & ~(kLargePage - 1);
  if (last <= first) return;
  // Advice only: where the system has no large pages to give, or refuses,
  // the block is used with ordinary pages as before.
  static_cast<void>(::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE));
}

namespace storage_detail {

void* allocate_block(std::size_t bytes) {
  const std::size_t limit = g_limit;
  if (limit != 0 && bytes > limit) return nullptr;
  return std::malloc(bytes);
}

void* allocate_zeroed_block(std::size_t bytes) {
  const std::size_t limit = g_limit;
  if (limit != 0 && bytes > limit) return nullptr;
  // A table of every frequency and entry of a large network is tens to
  // hundreds of megabytes. Memory fresh from the system is zero already, and
  // calloc knows it: it clears only a block it reuses (whose pages are mapped
  // already, so the clearing is one quick pass), where malloc and a separate
  // clearing would also write every fresh page once more before its use.
  void* block = std::calloc(bytes, 1);
  if (block != nullptr) prefer_large_pages(block, bytes);
  return block;
}

void release_block(void* block) {
  std::free(block);
}

void allocation_failed(const char* message) {
  report_fatal_error(message);
}

}  // namespace storage_detail
}  // namespace tesk
