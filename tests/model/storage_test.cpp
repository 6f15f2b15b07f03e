/*
 * Checks the allocators for vectors and matrices indexed from 1: zero filling, contiguous rows,
 * moves, and what happens when a request fails. For the failures, set_allocation_limit_for_testing
 * makes requests above a limit fail inside a child process, which must end with status 1 and write
 * its message both to standard error and to error_msg.txt in the working directory.
 */
#include "model/storage.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace tesk {
namespace {

TEST(Storage, VectorsAreZeroFilledAndOneBased) {
  ComplexVector v = fcvector(1, 3);
  ASSERT_EQ(v.size(), 3);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(v[i], (Complex{0.0, 0.0}));
  // Bounds 1 to 0 mean zero elements, and then no storage is held: data() is null.
  IntVector empty = ivector(1, 0);
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.data(), nullptr);
}

TEST(Storage, MatrixRowsAreContiguous) {
  ComplexMatrix m = fcmatrix(1, 2, 1, 3);
  ASSERT_EQ(m.rows(), 2);
  ASSERT_EQ(m.cols(), 3);
  EXPECT_EQ(&m[1][3] + 1, &m[2][1]);
  EXPECT_EQ(&m[1][1], m.data());
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(m[i][j], (Complex{0.0, 0.0}));
  m[2][3] = {1.0, 2.0};
  // Element [2][3] lies at offset (2 - 1)·3 + (3 - 1) = 5 in the row-major block.
  EXPECT_EQ(m.data()[5], (Complex{1.0, 2.0}));
}

TEST(Storage, MoveTransfersOwnership) {
  RealVector a = vector(1, 4);
  a[4] = 7.0;
  RealVector b = std::move(a);
  EXPECT_EQ(b[4], 7.0);
  EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): moved-from is empty by contract
}

struct FailureCase {
  const char* name;
  std::size_t limit;  // largest single request that still succeeds
  void (*allocate)();
  const char* message;
};

class StorageFailure : public ::testing::TestWithParam<FailureCase> {};

// The data block of a 100×100 complex matrix is 160016 bytes, its row-pointer
// block 808 bytes: a limit between the two fails the second request only.
const FailureCase kFailures[] = {
    {"fcvector", 8, [] { (void)fcvector(1, 10); }, "allocation failure in fcvector()"},
    {"ivector", 8, [] { (void)ivector(1, 10); }, "allocation failure in ivector()"},
    {"vector", 8, [] { (void)vector(1, 10); }, "allocation failure in vector()"},
    {"fcmatrix_rows", 8, [] { (void)fcmatrix(1, 100, 1, 100); },
     "allocation failure 1 in fcmatrix()"},
    {"fcmatrix_data", 1000, [] { (void)fcmatrix(1, 100, 1, 100); },
     "allocation failure 2 in dcmatrix()"},
    {"imatrix_data", 1000, [] { (void)imatrix(1, 100, 1, 100); },
     "allocation failure 2 in matrix()"},
    {"cmatrix_rows", 8, [] { (void)cmatrix(1, 100, 1, 100); }, "allocation failure 1 in matrix()"},
};

TEST_P(StorageFailure, EndsWithStatusOneAndLogsTheMessage) {
  const FailureCase& c = GetParam();
  testing::TempDir dir;
  const auto old = std::filesystem::current_path();
  // The child inherits this directory, so its log lands in dir. The old path is restored at the
  // end, before dir goes out of scope.
  std::filesystem::current_path(dir.path());
  EXPECT_EXIT(
      {
        set_allocation_limit_for_testing(c.limit);
        c.allocate();
      },
      ::testing::ExitedWithCode(1), c.message);
  // The file must match the message exactly, while EXPECT_EXIT only searches standard error for it
  // as a regular expression.
  EXPECT_EQ(testing::read_text(dir.path() / "error_msg.txt"), c.message);
  std::filesystem::current_path(old);
}

INSTANTIATE_TEST_SUITE_P(Allocators, StorageFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tesk
