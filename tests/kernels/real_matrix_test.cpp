/*
 * Checks the product and transpose of one-based square real matrices against 2×2 results worked by
 * hand, compared exactly because such small integers carry no floating-point rounding.
 */
#include "kernels/real_matrix.h"

#include <gtest/gtest.h>

namespace tesk {
namespace {

TEST(RealMatrix, ProductAndTransposeByHand) {
  // [[1,2],[3,4]]·[[5,6],[7,8]] = [[19,22],[43,50]].
  RealMatrix A = matrix(1, 2, 1, 2), B = matrix(1, 2, 1, 2), P, T;
  A[1][1] = 1, A[1][2] = 2, A[2][1] = 3, A[2][2] = 4;
  B[1][1] = 5, B[1][2] = 6, B[2][1] = 7, B[2][2] = 8;
  // P is passed without bounds of its own, so the call has to size it.
  real_matrix_product(2, A, B, P);
  EXPECT_EQ(P[1][1], 19.0);
  EXPECT_EQ(P[1][2], 22.0);
  EXPECT_EQ(P[2][1], 43.0);
  EXPECT_EQ(P[2][2], 50.0);
  // A must come through the product unchanged; its unequal off-diagonal entries 2 and 3 make the
  // swap visible.
  real_matrix_transpose(2, A, T);
  EXPECT_EQ(T[1][2], 3.0);
  EXPECT_EQ(T[2][1], 2.0);
  EXPECT_EQ(T[1][1], 1.0);
}

}  // namespace
}  // namespace tesk
