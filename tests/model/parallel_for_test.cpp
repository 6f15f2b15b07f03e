#include "model/parallel_for.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tesk {
namespace {

TEST(ParallelFor, CallsEveryItemExactlyOnce) {
  for (int threads : {1, 2, 3}) {
    set_kernel_thread_count(threads);
    for (int count : {0, 1, 2, 7, 1000}) {
      std::vector<int> calls(static_cast<std::size_t>(count), 0);
      // A large cost per item, so that the threads are really started.
      parallel_for(count, 1e9, [&](int i) { ++calls[static_cast<std::size_t>(i)]; });
      for (int i = 0; i < count; ++i) EXPECT_EQ(calls[i], 1) << threads << " threads, item " << i;
    }
  }
  set_kernel_thread_count(0);
  EXPECT_GE(kernel_thread_count(), 1);
}

// An item that starts a parallel_for of its own runs it on its own thread:
// the outer loop already keeps the cores busy.
TEST(ParallelFor, NestedLoopsRunOnTheItemsThread) {
  set_kernel_thread_count(2);
  std::vector<int> calls(8, 0);
  std::vector<int> nested_elsewhere(2, 0);
  parallel_for(2, 1e9, [&](int i) {
    const std::thread::id outer = std::this_thread::get_id();
    parallel_for(4, 1e9, [&](int j) {
      ++calls[static_cast<std::size_t>(4 * i + j)];
      if (std::this_thread::get_id() != outer) ++nested_elsewhere[static_cast<std::size_t>(i)];
    });
  });
  set_kernel_thread_count(0);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(calls[static_cast<std::size_t>(k)], 1) << "item " << k;
  EXPECT_EQ(nested_elsewhere, std::vector<int>(2, 0));
}

}  // namespace
}  // namespace tesk
