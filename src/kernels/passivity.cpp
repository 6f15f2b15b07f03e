#include "kernels/passivity.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kernels/eigen_service.h"
#include "kernels/real_matrix.h"
#include "model/macromodel.h"
#include "model/parallel_for.h"

namespace tesk {

namespace {

// F from a real part a_re (both N·N, row-major): the eigenvalues of the
// symmetric part floored, the antisymmetric part added back. Entries with
// a_re[i][j] == a_re[j][i] are split without rounding (S = a, K = 0), so a
// symmetric matrix goes through the floor exactly as it is.
void floor_real_part(int N, double lambda_min, const double* a_re, double* f) {
  const int size = N * N;
  RealVector symmetric = vector(1, size);
  RealVector antisymmetric = vector(1, size);
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) {
      const double a = a_re[i * N + j];
      const double b = a_re[j * N + i];
      symmetric.data()[i * N + j] = a == b ? a : 0.5 * a + 0.5 * b;
      antisymmetric.data()[i * N + j] = a == b ? 0.0 : 0.5 * a - 0.5 * b;
    }
  }
  RealVector eigenvalues = vector(1, N);
  RealVector eigenvectors = vector(1, size);
  symmetric_eigen_decomposition(N, symmetric.data(), eigenvalues.data(), eigenvectors.data());

  // Eigenvector j holds entry i at (j−1)·N + (i−1): column j of V.
  RealMatrix D = matrix(1, N, 1, N);
  RealMatrix V = matrix(1, N, 1, N);
  for (int i = 1; i <= N; ++i) {
    D[i][i] = eigenvalues[i];
    for (int j = 1; j <= N; ++j) V[i][j] = eigenvectors[(j - 1) * N + i];
  }
  floor_eigenvalues(N, lambda_min, D, V, f);
  for (int e = 0; e < size; ++e) f[e] += antisymmetric.data()[e];
}

// True when every eigenvalue of the (symmetric part of the) row-major N×N
// matrix m is at least lambda_min. NaN never passes.
bool eigenvalues_at_least(int N, double lambda_min, const double* m, double* eigenvalues) {
  symmetric_eigen_decomposition(N, m, eigenvalues, nullptr);
  for (int i = 0; i < N; ++i)
    if (!(eigenvalues[i] >= lambda_min)) return false;
  return true;
}

// The two test matrices of weight w: the real part of the pair's term on the
// jω axis is a positive combination of them.
bool passes_pair_test(int N, double lambda_min, Complex pole, double w, const double* f,
                      const double* a_im) {
  const int size = N * N;
  RealVector m2 = vector(1, size);
  RealVector m3 = vector(1, size);
  for (int e = 0; e < size; ++e) {
    m2.data()[e] = w * pole.im * a_im[e] - pole.re * f[e];
    m3.data()[e] = -pole.re * f[e] - w * pole.im * a_im[e];
  }
  RealVector eigenvalues = vector(1, N);
  return eigenvalues_at_least(N, lambda_min, m2.data(), eigenvalues.data()) &&
         eigenvalues_at_least(N, lambda_min, m3.data(), eigenvalues.data());
}

// R = F + j·a after a passed test of weight w. For a real pole t is infinite
// (or 0/0 where F[e] = 0): the imaginary part stays w·A_im[e].
void assemble_residue(int N, Complex pole, double w, const double* f, const double* a_im,
                      Complex* residue) {
  for (int e = 0; e < N * N; ++e) {
    double a = w * a_im[e];
    if (pole.im != 0.0) {
      const double t = (f[e] * pole.re) / pole.im;
      if (std::fabs(t) <= std::fabs(a)) a = -0.9 * t;
    }
    residue[e] = {f[e], a};
  }
}

// Floors one real matrix held in one part of a residue row (the real parts
// when `real_parts`, else the imaginary parts) and writes F back there.
void floor_residue_part(int N, double lambda_min, Complex* residue, bool real_parts) {
  const int size = N * N;
  RealVector part = vector(1, size);
  RealVector f = vector(1, size);
  for (int e = 0; e < size; ++e) part.data()[e] = real_parts ? residue[e].re : residue[e].im;
  floor_real_part(N, lambda_min, part.data(), f.data());
  for (int e = 0; e < size; ++e) (real_parts ? residue[e].re : residue[e].im) = f.data()[e];
}

// Entries of a group that both arrays really hold; a count beyond them is a
// caller's fault, and nothing outside the arrays is touched.
int usable_count(int N, int count, const ComplexVector* poles, const ComplexMatrix& residues) {
  if (N <= 0 || residues.cols() < N * N) return 0;
  int usable = std::min(count, residues.rows());
  if (poles != nullptr) usable = std::min(usable, poles->size());
  return std::max(usable, 0);
}

enum class Task { kOwnPole, kPair, kAllPass };

struct WorkItem {
  Task task;
  const ComplexVector* poles;
  ComplexMatrix* residues;
  int entry;  // 1-based row (first member for a pair)
};

void add_entries(std::vector<WorkItem>& items, Task task, const ComplexVector* poles,
                 ComplexMatrix& residues, int count, int step) {
  for (int p = 1; p + step - 1 <= count; p += step) items.push_back({task, poles, &residues, p});
}

}  // namespace

void floor_eigenvalues(int N, double lambda_min, RealMatrix& D, const RealMatrix& V, double* out) {
  if (N <= 0) return;
  for (int i = 1; i <= N; ++i)
    if (lambda_min > D[i][i]) D[i][i] = lambda_min;
  RealMatrix t1, t2, product;
  real_matrix_product(N, V, D, t1);
  real_matrix_transpose(N, V, t2);
  real_matrix_product(N, t1, t2, product);
  for (int i = 1; i <= N; ++i)
    for (int j = 1; j <= N; ++j) out[(i - 1) * N + (j - 1)] = product[i][j];
}

void correct_residue_matrix(int N, double lambda_min, Complex pole, Complex* residue) {
  if (N <= 0) return;
  const int size = N * N;
  RealVector a_re = vector(1, size);
  RealVector a_im = vector(1, size);
  RealVector f = vector(1, size);
  for (int e = 0; e < size; ++e) {
    a_re.data()[e] = residue[e].re;
    a_im.data()[e] = residue[e].im;
  }
  floor_real_part(N, lambda_min, a_re.data(), f.data());
  for (const double w : {1.0, 0.0}) {
    if (passes_pair_test(N, lambda_min, pole, w, f.data(), a_im.data())) {
      assemble_residue(N, pole, w, f.data(), a_im.data(), residue);
      return;
    }
  }
  for (int e = 0; e < size; ++e) residue[e] = {f.data()[e], 0.0};
}

void enforce_passivity(int N, const PassivityCorrection& correction, Macromodel& model) {
  const double lambda_min = correction.floor;
  std::vector<WorkItem> items;
  auto add_group = [&](bool on, Task task, PoleGroup& group, int stride) {
    if (!on) return;
    const ComplexVector* poles = task == Task::kAllPass ? nullptr : &group.poles;
    add_entries(items, task, poles, group.residues,
                usable_count(N, group.count, poles, group.residues), stride);
  };
  add_group(correction.low_pass, Task::kOwnPole, model.lp, 1);
  add_group(correction.band_pass, Task::kPair, model.bp, 2);
  add_group(correction.high_pass, Task::kOwnPole, model.hp, 1);
  const bool ap_constant = correction.constant;
  const bool ap_slope = correction.slope;
  add_group(ap_constant || ap_slope, Task::kAllPass, model.ap, 1);

  // One correction: up to five symmetric eigen-decompositions of order N
  // (some 10·N³ operations each) and two N×N products.
  const double work_per_item = 50.0 * N * N * N;
  parallel_for(static_cast<int>(items.size()), work_per_item, [&](int index) {
    const WorkItem& item = items[static_cast<std::size_t>(index)];
    Complex* row = &(*item.residues)[item.entry][1];
    switch (item.task) {
      case Task::kOwnPole:
        correct_residue_matrix(N, lambda_min, (*item.poles)[item.entry], row);
        break;
      case Task::kPair: {
        correct_residue_matrix(N, lambda_min, (*item.poles)[item.entry], row);
        Complex* mate = &(*item.residues)[item.entry + 1][1];
        for (int e = 0; e < N * N; ++e) mate[e] = conjugate(row[e]);
        break;
      }
      case Task::kAllPass:
        if (ap_constant) floor_residue_part(N, lambda_min, row, true);
        if (ap_slope) floor_residue_part(N, lambda_min, row, false);
        break;
    }
  });
}

}  // namespace tesk
