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

void release_block(void* block) {
  std::free(block);
}

void allocation_failed(const char* message) {
  report_fatal_error(message);
}

}  // namespace storage_detail
}  // namespace tesk
