#include "model/kept_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "model/measures.h"

namespace tesk {
namespace {

// A 2-port with a real pole, a pair and a constant and s-term.
Macromodel two_port() {
  Macromodel model;
  model.port_count = 2;
  const Complex residues[4] = {{1.0, 0.0}, {0.25, 0.0}, {0.25, 0.0}, {2.0, 0.0}};
  auto fill = [&](PoleGroup& group, int count) {
    group.count = count;
    group.poles = fcvector(1, count);
    group.residues = fcmatrix(1, count, 1, 4);
    for (int p = 1; p <= count; ++p) {
      for (int m = 1; m <= 4; ++m) group.residues[p][m] = residues[m - 1];
    }
  };
  fill(model.lp, 1);
  model.lp.poles[1] = {-3e6, 0.0};
  fill(model.bp, 2);
  model.bp.poles[1] = {-1e5, 6e7};
  model.bp.poles[2] = {-1e5, -6e7};
  for (int m = 1; m <= 4; ++m) model.bp.residues[2][m] = conjugate(model.bp.residues[1][m]);
  fill(model.ap, 1);
  return model;
}

ComplexVector frequencies(int nf) {
  ComplexVector f = fcvector(1, nf);
  for (int k = 1; k <= nf; ++k) f[k] = {0.0, 1e6 * k};
  return f;
}

bool same_bits(const ComplexMatrix& a, const ComplexMatrix& b) {
  return a.rows() == b.rows() && a.cols() == b.cols() &&
         std::memcmp(a.data(), b.data(), sizeof(Complex) * a.rows() * a.cols()) == 0;
}

// The kept response is the model's response, bit for bit, and it is handed
// out again for the same model and frequencies; a model changed in the last
// bit of one residue, or other frequencies, get their own.
TEST(KeptModelResponse, AnswersTheSameModelOnlyAndAlwaysWithItsOwnResponse) {
  forget_kept_model_response();
  const Macromodel model = two_port();
  const ComplexVector f = frequencies(40);
  const auto first = kept_model_response(model, f, 40);
  EXPECT_TRUE(same_bits(*first, model_response(model, f, 40)));
  const Macromodel copy = copy_model(2, model);
  EXPECT_EQ(kept_model_response(copy, f, 40).get(), first.get());
  EXPECT_EQ(model_response_if_kept(copy, f, 40).get(), first.get());

  Macromodel changed = copy_model(2, model);
  changed.bp.residues[1][3].re = std::nextafter(changed.bp.residues[1][3].re, 1.0);
  EXPECT_EQ(model_response_if_kept(changed, f, 40), nullptr);
  const auto other = kept_model_response(changed, f, 40);
  EXPECT_NE(other.get(), first.get());
  EXPECT_TRUE(same_bits(*other, model_response(changed, f, 40)));
  EXPECT_FALSE(same_bits(*other, *first));

  const ComplexVector g = frequencies(39);
  EXPECT_EQ(model_response_if_kept(changed, g, 39), nullptr);
  forget_kept_model_response();
  EXPECT_EQ(model_response_if_kept(changed, f, 40), nullptr);
}

// model_error reads a kept response when there is one: the same number as
// evaluating the model afresh.
TEST(KeptModelResponse, ModelErrorIsTheSameWithAndWithoutIt) {
  forget_kept_model_response();
  const Macromodel model = two_port();
  const ComplexVector f = frequencies(100);
  ComplexMatrix data = fcmatrix(1, 100, 1, 4);
  for (int k = 1; k <= 100; ++k) {
    for (int m = 1; m <= 4; ++m) data[k][m] = {0.5 * m, -0.01 * k};
  }
  const double fresh = model_error(2, data, f, model, 1, 100);
  const auto kept = kept_model_response(model, f, 100);
  EXPECT_EQ(model_error(2, data, f, model, 1, 100), fresh);
  forget_kept_model_response();
}

}  // namespace
}  // namespace tesk
