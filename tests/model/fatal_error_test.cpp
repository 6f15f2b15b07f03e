// Allocations that fail outside the one-based arrays take the same fatal path
// as theirs: message, error_msg.txt, status 1; also on another thread.
#include "model/fatal_error.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <new>
#include <thread>

#include "support/test_support.h"

namespace tesk {
namespace {

struct AllocationCase {
  const char* name;
  void (*allocate)();
  bool needs_plain_allocator;  // a sanitizer's allocator reports the failure itself
};

// Eigen throws std::bad_alloc itself when rows·cols overflows, before asking
// for memory.
void eigen_matrix_too_large() {
  const Eigen::Index huge = Eigen::Index{1} << 33;
  Eigen::MatrixXd m(huge, huge);
  m(0, 0) = 1.0;
}

// operator new that finds no memory.
void operator_new_too_large() {
  void* volatile p = ::operator new(std::numeric_limits<std::size_t>::max() / 2);
  ::operator delete(p);
}

// The death test would catch an exception escaping on its own thread: a
// noexcept boundary lets none escape, as in a program with nobody to catch it.
void uncaught(void (*allocate)()) noexcept {
  allocate();
}

void on_worker(void (*allocate)()) {
  std::thread worker(allocate);
  worker.join();
}

// AddressSanitizer's operator new ends the program itself instead of throwing
// std::bad_alloc. GCC says it is on by __SANITIZE_ADDRESS__, clang by
// __has_feature(address_sanitizer).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPlainAllocator = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPlainAllocator = false;
#else
constexpr bool kPlainAllocator = true;
#endif
#else
constexpr bool kPlainAllocator = true;
#endif

const AllocationCase kCases[] = {
    {"eigen", [] { uncaught(eigen_matrix_too_large); }, false},
    {"eigen_on_worker", [] { on_worker(eigen_matrix_too_large); }, false},
    {"operator_new", operator_new_too_large, true},
};

class AllocationFailure : public ::testing::TestWithParam<AllocationCase> {};

TEST_P(AllocationFailure, EndsWithStatusOneAndLogsTheMessage) {
  const AllocationCase& c = GetParam();
  if (c.needs_plain_allocator && !kPlainAllocator) GTEST_SKIP() << "sanitizer allocator";
  testing::TempDir dir;
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  EXPECT_EXIT(
      {
        install_allocation_failure_handlers();
        c.allocate();
      },
      ::testing::ExitedWithCode(1), kOutOfMemoryMessage);
  EXPECT_EQ(testing::read_text(dir.path() / "error_msg.txt"), kOutOfMemoryMessage);
  std::filesystem::current_path(old);
}

INSTANTIATE_TEST_SUITE_P(Allocations, AllocationFailure, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tesk
