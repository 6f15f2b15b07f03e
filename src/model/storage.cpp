#include "model/storage.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "model/fatal_error.h"
#include "model/parallel_for.h"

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

void clear_block(void* block, std::size_t bytes) {
  // A table of every frequency and entry of a large network is hundreds of
  // megabytes, its pages mapped on first touch: clearing it is worth two
  // threads. Chunks of 1 MiB, each cleared alone.
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  auto* bytes_at = static_cast<unsigned char*>(block);
  const std::size_t chunks = (bytes + kChunk - 1) / kChunk;
  if (chunks <= 1) {
    std::memset(bytes_at, 0, bytes);
    return;
  }
  // Clearing a fresh MiB (mapping its pages) costs about as much as 1e6
  // floating-point operations.
  parallel_for(static_cast<int>(chunks), 1e6, [&](int chunk) {
    const std::size_t first = static_cast<std::size_t>(chunk) * kChunk;
    std::memset(bytes_at + first, 0, std::min(kChunk, bytes - first));
  });
}

void allocation_failed(const char* message) {
  report_fatal_error(message);
}

}  // namespace storage_detail
}  // namespace tesk
