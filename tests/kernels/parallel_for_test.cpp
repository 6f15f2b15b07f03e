#include "kernels/parallel_for.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tesk
