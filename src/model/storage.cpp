#include "model/storage.h"

#include <atomic>
#include <cstdlib>

#include "model/fatal_error.h"

namespace tesk {
namespace {
std::atomic<std::size_t> g_limit{0};
}  // namespace

void set_allocation_limit_for_testing(std::size_t bytes) {
  g_limit = bytes;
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
  return std::calloc(bytes, 1);
}

void release_block(void* block) {
  std::free(block);
}

void allocation_failed(const char* message) {
  report_fatal_error(message);
}

}  // namespace storage_detail
}  // namespace tesk
