#include "engine/global_method.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "engine/fitting_step.h"
#include "engine/order_growth.h"
#include "engine/slope_term.h"
#include "kernels/fitting_kernel.h"
#include "kernels/least_squares.h"
#include "kernels/solve_workspace.h"
#include "model/measures.h"
#include "model/parallel_for.h"

namespace tesk {
namespace {

// An iteration counts as a gain when it lowers the best error by more than
// this fraction.
constexpr double kMinimumFall = 0.01;
// A fall of the error by more than this factor from one progress to the next
// marks the order of noise-free data as crossed.
constexpr double kLargeFall = 10.0;
// A relative error this small is rounding: the iterations stop there.
constexpr double kRoundingFloor = 1e-13;
// A relative error this low is out of reach of measured data (a network
// analyser's trace noise alone is about 1e-4 of the largest entry): the data
// are a simulation or a closed form.
constexpr double kNoiseFreeError = 1e-5;
// Every step fits the whole band with low-pass and band-pass poles and the
// constant and s-terms (the real zeros of the weighting function are not
// taken twice as high-pass poles), and corrects no residue: passivity is
// checked and enforced on the finished model.
const RelocationOptions kWholeBand{0, 0, {true, true, false, true}, {}};

// A fitted model and its measures.
struct Candidate {
  Macromodel model;
  ComplexMatrix response;  // [1..nf][1..N²]
  int requested = 0;       // the order P the step was asked for
  int order = 0;
  double relative_error = std::numeric_limits<double>::infinity();
  double error = 0.0;
  bool settled = false;  // its relocation stopped gaining, or it was polished
};

double highest_frequency(const ComplexVector& frequencies, int nf) {
  double f_max = 0.0;
  for (int k = 1; k <= nf; ++k) f_max = std::max(f_max, frequencies[k].im);
  return f_max;
}

// Σ|x|² over rows 1..nf and all N² positions.
// Rows per block of the loops over a response table below: fixed, so that
// each block's sum, and the sum of the blocks in their order, is the same on
// any number of threads.
constexpr int kRowsPerBlock = 16;

int row_blocks(int nf) {
  return (nf + kRowsPerBlock - 1) / kRowsPerBlock;
}

// Rows 1..nf of `table` [1..nf][1..N²] set to zero, over the cores.
void clear_rows(int N, ComplexMatrix& table, int nf) {
  parallel_for(row_blocks(nf), 2.0 * kRowsPerBlock * N * N, [&](int block) {
    const int last = std::min(nf, (block + 1) * kRowsPerBlock);
    for (int k = block * kRowsPerBlock + 1; k <= last; ++k) {
      std::fill(table[k] + 1, table[k] + 1 + N * N, Complex{});
    }
  });
}

// Σ over rows 1..nf and all N² entries of |a − b|²: each block of rows
// summed alone over the cores, then the blocks' sums added in order.
double squared_difference(int N, const ComplexMatrix& a, const ComplexMatrix& b, int nf) {
  std::vector<double> sums(static_cast<std::size_t>(row_blocks(nf)), 0.0);
  parallel_for(row_blocks(nf), 4.0 * kRowsPerBlock * N * N, [&](int block) {
    const int last = std::min(nf, (block + 1) * kRowsPerBlock);
    double sum = 0.0;
    for (int k = block * kRowsPerBlock + 1; k <= last; ++k) {
      for (int m = 1; m <= N * N; ++m) sum += squared_modulus(a[k][m] - b[k][m]);
    }
    sums[static_cast<std::size_t>(block)] = sum;
  });
  double total = 0.0;
  for (const double sum : sums) total += sum;
  return total;
}

double squared_norm(int N, const ComplexMatrix& table, int nf) {
  double sum = 0.0;
  for (int k = 1; k <= nf; ++k) {
    for (int m = 1; m <= N * N; ++m) sum += squared_modulus(table[k][m]);
  }
  return sum;
}

// Fits order P (iterating until the target or until settled) and measures
// it against the data.
// `start`: refine its poles instead of fitting from the starting poles of P.
// `spare`: a table of an earlier candidate, [1..nf][1..N²], refilled with the
// response instead of a new one (a fresh table of 32 MB at 64 ports is
// cleared page by page by the system; empty: a new table).
Candidate fit_candidate(int N, int nf, const ComplexVector& frequencies, const ComplexMatrix& data,
                        double data_norm, int P, double target, const Macromodel* start,
                        const GlobalSettings& settings, ComplexMatrix spare) {
  Candidate c;
  if (start != nullptr) {
    refine_whole_band(N, nf, frequencies, data, *start, c.model, settings.domain,
                      settings.constant_bound, settings.max_iterations);
  } else {
    c.settled = fit_whole_band(N, nf, frequencies, data, P, c.model, target, settings.domain,
                               settings.constant_bound, settings.max_iterations);
  }
  c.requested = P;
  c.order = model_order(c.model);
  if (spare.rows() == nf && spare.cols() == N * N) {
    clear_rows(N, spare, nf);
    for (int g = 0; g < 4; ++g) {
      evaluate_group(N, spare, frequencies, nf, kGroupKinds[g], c.model.group(g));
    }
    c.response = std::move(spare);
  } else {
    c.response = model_response(c.model, frequencies, nf);
  }
  const double difference = squared_difference(N, data, c.response, nf);
  // The error measure of model_error: ‖data − model‖ / (nf·N²).
  c.error = std::sqrt(difference) / (static_cast<double>(nf) * N * N);
  const double relative = data_norm > 0.0     ? std::sqrt(difference) / data_norm
                          : difference == 0.0 ? 0.0
                                              : std::numeric_limits<double>::infinity();
  // A model that cannot be measured never wins.
  c.relative_error = std::isnan(relative) ? std::numeric_limits<double>::infinity() : relative;
  return c;
}

// Whether `c` beats `best` (see the header).
bool better(const Candidate& c, const Candidate& best, bool have_best, double target) {
  if (!have_best) return true;
  const bool c_reached = c.relative_error <= target;
  const bool best_reached = best.relative_error <= target;
  if (c_reached != best_reached) return c_reached;
  if (c_reached) {
    return c.order < best.order ||
           (c.order == best.order && c.relative_error < best.relative_error);
  }
  if (c.relative_error != best.relative_error) return c.relative_error < best.relative_error;
  return c.order < best.order;
}

class Search {
 public:
  Search(StepContext& context, int N, int nf, const ComplexVector& frequencies,
         const ComplexMatrix& data, const GlobalSettings& settings, Macromodel& model)
      : context_(context),
        N_(N),
        nf_(nf),
        frequencies_(frequencies),
        data_(data),
        settings_(settings),
        model_(model),
        data_norm_(std::sqrt(squared_norm(N, data, nf))) {}

  // Runs one step at order P; false when a stop request ended the search
  // instead. `relative` receives the step's relative error.
  bool step(int P, double& relative, int& order) {
    return run_step(P, StepKind::kGrowth, relative, order);
  }

  // A fit at order P below the kept model's, its iterations run until the
  // poles settle (not ended at the target); it replaces the kept model only
  // when it is more accurate (gains_below).
  bool step_below(int P, double& relative, int& order) {
    return run_step(P, StepKind::kBelow, relative, order);
  }

  // A fit at order P above the kept model's, after the search reached the
  // target, its iterations run until the poles settle; it
  // replaces the kept model only when it makes progress as a growth step
  // would (order_growth.h): more than its extra poles would take off white
  // noise, and by a few per cent.
  bool step_above(int P, double& relative, int& order) {
    return run_step(P, StepKind::kAbove, relative, order);
  }

  // The order the kept model's step was asked for (0 before any step).
  int best_requested() const { return have_best_ ? best_.requested : 0; }

  // The kept model's relative error (infinite before any step).
  double best_error() const {
    return have_best_ ? best_.relative_error : std::numeric_limits<double>::infinity();
  }

  // The last step: the kept model's poles relocated further, the iterations
  // not ended at the target but run until the poles settle (or rounding is
  // met); it replaces the kept model when it is more accurate at no higher
  // order. The search stops at the first model that reaches the target,
  // which on noise-free data is often orders of magnitude short of what its
  // poles can give. Not run when the kept step's iterations settled:
  // relocation is deterministic, so from its best poles it would only repeat
  // the iterations that followed them, which gained nothing. Afterwards the
  // kept model counts as settled, whichever of the two it is: the polish is
  // not run twice on the same model.
  void polish() {
    // Nothing to relocate, or nothing left to gain.
    if (!have_best_ || outcome_.stopped || best_.order == 0 || best_.settled ||
        best_.relative_error <= kRoundingFloor) {
      return;
    }
    outcome_.polished = true;
    double relative = 0.0;
    int order = 0;
    run_step(best_.requested, StepKind::kPolish, relative, order);
    best_.settled = true;
  }

 private:
  // A growth step stops its iterations at the target and is judged by
  // `better`. A step below the kept order and the polish iterate until the
  // poles settle and win only by accuracy: the kept model already reaches
  // the target, and another that merely reaches it too is no gain (see
  // gains_below; the polish wins when it is more accurate at no higher
  // order). The polish starts from the kept model's poles.
  enum class StepKind { kGrowth, kBelow, kAbove, kPolish };

  // A step below wins with fewer poles at no larger error, or at its order
  // with an error lower by more than kMinimumFall: refits of the same poles
  // differ in the last digits, and swapping one for the other gains nothing.
  static bool gains_below(const Candidate& c, const Candidate& best) {
    if (c.order > best.order) return false;
    if (c.order < best.order) return c.relative_error <= best.relative_error;
    return c.relative_error < (1.0 - kMinimumFall) * best.relative_error;
  }

  bool run_step(int P, StepKind kind, double& relative, int& order) {
    if (stop_is_requested(context_)) {
      if (context_.running != nullptr) context_.running->store(0);
      show_status(context_, "Stopping...");
      repaint_now(context_);
      outcome_.stopped = true;
      return false;
    }
    const double target = kind == StepKind::kGrowth ? settings_.target_error : 0.0;
    Candidate c = fit_candidate(N_, nf_, frequencies_, data_, data_norm_, P, target,
                                kind == StepKind::kPolish ? &best_.model : nullptr, settings_,
                                std::move(spare_));
    ++outcome_.steps;
    relative = c.relative_error;
    order = c.order;
    char line[256];
    std::snprintf(line, sizeof line, "G(%d %d) LP:%d BP:%d HP:%d AP:%d Error(Norm2): %e", 1, nf_,
                  c.model.lp.count, c.model.bp.count, c.model.hp.count, c.model.ap.count, c.error);
    bool keep = false;
    if (kind == StepKind::kGrowth) {
      keep = better(c, best_, have_best_, settings_.target_error);
    } else if (kind == StepKind::kBelow) {
      keep = gains_below(c, best_);
    } else if (kind == StepKind::kAbove) {
      const GrowthState kept{best_.relative_error, best_.order, 0};
      keep =
          judge_growth_step(N_, nf_, kept, P, c.order, c.relative_error) == GrowthStep::kProgress;
    } else {
      keep = c.relative_error < best_.relative_error && c.order <= best_.order;
    }
    if (keep) {
      if (have_best_) remember(std::move(best_));
      install(std::move(c));
    } else {
      remember(std::move(c));
    }
    show_status(context_, line);
    if (context_.log_line) context_.log_line(line);
    if (keep) set_model_updated(context_, 1);
    repaint_now(context_);
    return true;
  }

 public:
  GlobalOutcome outcome() const {
    GlobalOutcome o = outcome_;
    if (have_best_) {
      o.order = best_.order;
      o.relative_error = best_.relative_error;
      o.error = best_.error;
      o.target_reached = best_.relative_error <= settings_.target_error;
    }
    return o;
  }

  // The runners-up, best first.
  void hand_over_runners_up(std::vector<Macromodel>& models) {
    models.clear();
    for (Candidate& c : runners_up_) models.push_back(std::move(c.model));
    runners_up_.clear();
  }

 private:
  // The new best model becomes the job's model; the model response follows
  // before the live view is told.
  void install(Candidate c) {
    set_model_updated(context_, 0);
    for (int g = 0; g < 4; ++g) {
      free_group(N_, model_.group(g));
      copy_group(N_, c.model.group(g), model_.group(g));
    }
    model_.port_count = N_;
    if (context_.model_response != nullptr) {
      // The table shown so far is the next candidate's.
      std::swap(*context_.model_response, c.response);
      spare_ = std::move(c.response);
    }
    best_ = std::move(c);
    have_best_ = true;
  }

  // A model that is not kept (or no longer) joins the runners-up when it is
  // among the kRunnersUp most accurate of them; its response table serves
  // the next candidate.
  void remember(Candidate c) {
    if (!c.response.empty()) spare_ = std::move(c.response);
    if (!std::isfinite(c.relative_error) || c.order == 0) return;
    const auto at = std::find_if(runners_up_.begin(), runners_up_.end(), [&c](const Candidate& r) {
      return c.relative_error < r.relative_error;
    });
    runners_up_.insert(at, std::move(c));
    if (runners_up_.size() > static_cast<std::size_t>(kRunnersUp)) runners_up_.pop_back();
  }

  StepContext& context_;
  const int N_;
  const int nf_;
  const ComplexVector& frequencies_;
  const ComplexMatrix& data_;
  const GlobalSettings& settings_;
  Macromodel& model_;
  const double data_norm_;
  Candidate best_;
  bool have_best_ = false;
  GlobalOutcome outcome_;
  std::vector<Candidate> runners_up_;
  ComplexMatrix spare_;  // a response table for the next candidate
};

// Peak over the data frequencies of the Frobenius norm of one entry's term.
// Low-pass R/(s − p) and high-pass R·s/(s − p) scale the matrix R by one
// complex number; a pair R·a + R̄·b with a = 1/(s − p), b = 1/(s − p̄) is
// Rr·u + Ri·v with u = a + b, v = j(a − b), whose squared norm is
// |u|²‖Rr‖² + |v|²‖Ri‖² + 2·Re(u·v̄)·⟨Rr, Ri⟩.
double entry_peak(int N, const ComplexVector& frequencies, int nf, char kind,
                  const PoleGroup& group, int k) {
  double rr = 0.0, ri = 0.0, cross = 0.0, whole = 0.0;
  for (int m = 1; m <= N * N; ++m) {
    const Complex r = group.residues[k][m];
    rr += r.re * r.re;
    ri += r.im * r.im;
    cross += r.re * r.im;
    whole += squared_modulus(r);
  }
  const Complex p = group.poles[k];
  double peak = 0.0;
  for (int f = 1; f <= nf; ++f) {
    const Complex s = {kTwoPi * frequencies[f].re, kTwoPi * frequencies[f].im};
    double squared = 0.0;
    if (kind == 'B') {
      const Complex a = reciprocal(s - p);
      const Complex b = reciprocal(s - conjugate(p));
      const Complex u = a + b;
      const Complex d = a - b;
      const Complex v = {-d.im, d.re};
      squared = squared_modulus(u) * rr + squared_modulus(v) * ri +
                2.0 * (u.re * v.re + u.im * v.im) * cross;
    } else {
      const Complex basis = kind == 'H' ? s / (s - p) : reciprocal(s - p);
      squared = squared_modulus(basis) * whole;
    }
    peak = std::max(peak, std::sqrt(std::max(squared, 0.0)));
  }
  return peak;
}

// Relocation iterations of the kernel on `working` (poles in, kernel units)
// until they settle: at least kMinimumRelocationIterations, at most `most`,
// ending after two in a row that do not lower the best error by more than
// 1 %, or as soon as the error measure is at most `enough` (more iterations
// could not change what the search decides). The best iteration's model goes
// to `best`, entries without residues removed (as the kernel does). Returns
// whether the iterations ended for want of gain (settled).
bool relocate_until_settled(int N, int nf, const ComplexVector& scaled, const ComplexMatrix& data,
                            double enough, FitDomain domain, int most, Macromodel& working,
                            Macromodel& best) {
  SolveWorkspace workspace;
  double best_error = std::numeric_limits<double>::infinity();
  int still = 0;
  bool settled = false;
  const int iterations = std::max(most, kMinimumRelocationIterations);
  for (int t = 1; t <= iterations; ++t) {
    const double error = fit_iteration({N, nf, data, scaled, domain == FitDomain::kScattering},
                                       kWholeBand, working, workspace);
    const bool fell = error < (1.0 - kMinimumFall) * best_error;
    if (error < best_error) {
      best_error = error;
      // The next iteration starts from the poles alone.
      for (int g = 0; g < 4; ++g) take_group(working.group(g), best.group(g));
    }
    still = fell ? 0 : still + 1;
    if (best_error <= enough) break;
    if (t >= kMinimumRelocationIterations && still >= 2) {
      settled = true;
      break;
    }
  }
  compact_group(N, best.lp);
  compact_group(N, best.bp);
  compact_group(N, best.hp);
  return settled;
}

// The s-term E of a passive model is a capacitance matrix: symmetric, with no
// negative eigenvalue. Else the Hermitian part of Y(jω) turns indefinite as
// ω grows: a negative eigenvalue of E gives −ω·|λ|, an antisymmetric part Ê
// (measured data are reciprocal only to their noise) adds jω·Ê, whose
// eigenvalues are ±ω·σ(Ê). Enforcement must then change E, which moves the
// band by jω·ΔE. On data of a narrow band far from DC the s-term and the
// poles outside the band are nearly collinear, and the free fit can pair a
// large negative E with poles that cancel it in the band; lifting it
// afterwards costs far more than the fit gained. So a fitted E that is not
// symmetric positive semi-definite is replaced by the nearest such matrix
// (the symmetric part, its negative eigenvalues set to zero) and the other
// residues are fitted again with it fixed. The check then also works on the
// Hamiltonian matrix instead of the three times slower pencil.
void settle_fitted_slope(const SampledTarget& target, Macromodel& model) {
  const int N = target.ports;
  if (model.ap.count != 1 || N < 1) return;
  const Eigen::MatrixXd e = slope_matrix(model);
  const Eigen::MatrixXd lifted = passive_slope(e);
  // Already passive, or not finite: nothing to settle.
  if (!lifted.allFinite() || lifted == e) return;
  RealVector slope = vector(1, N * N);
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) slope[i * N + j + 1] = lifted(i, j);
  }
  identify_residues_with_slope(target, slope, model);
}

// A scattering matrix is bounded at infinite frequency: its model has no
// s-term. The free fit's s-term (on band-limited data it can stand in for
// poles far above the band) is set to zero and the other residues are fitted
// again without it.
void remove_fitted_slope(const SampledTarget& target, Macromodel& model) {
  const int N = target.ports;
  if (model.ap.count != 1 || N < 1) return;
  bool any = false;
  for (int m = 1; m <= N * N; ++m) any = any || model.ap.residues[1][m].im != 0.0;
  if (!any) return;
  RealVector slope = vector(1, N * N);
  for (int m = 1; m <= N * N; ++m) slope[m] = 0.0;
  identify_residues_with_slope(target, slope, model);
}

// S(∞) = D of a passive S model is a contraction (no singular value above
// 1). On data of a narrow band far from DC the constant and the poles
// outside the band are nearly collinear, and the free fit can pair a large D
// with poles that cancel it in the band; making such a model passive
// afterwards costs far more than the fit gained. So a fitted D with a
// singular value above 1 is replaced by a contraction near it (its
// singular values clipped to kLargestConstant) and the other residues are
// fitted again to the data minus it. Not to 1 itself: S(∞) would then have
// the eigenvalue −1 wherever the clipped direction gives it, which leaves
// the model without an admittance form that the data (band-limited, far
// from infinity) did not ask for.
constexpr double kLargestConstant = 1.0 - 1e-3;
constexpr double kConstantTolerance = 1e-6;
void settle_fitted_constant(const SampledTarget& target, Macromodel& model) {
  const int N = target.ports;
  if (model.ap.count != 1 || N < 1) return;
  Eigen::MatrixXd d(N, N);
  for (int m = 1; m <= N * N; ++m) d((m - 1) / N, (m - 1) % N) = model.ap.residues[1][m].re;
  if (!d.allFinite()) return;
  const Eigen::JacobiSVD<Eigen::MatrixXd> svd(d, Eigen::ComputeFullU | Eigen::ComputeFullV);
  // A lossless network's S(∞) is unitary (a shunt capacitance at every port
  // gives −I): its fit reaches 1 to within rounding, and that stays as it is.
  if (svd.singularValues()(0) <= 1.0 + kConstantTolerance) return;
  const Eigen::MatrixXd clipped = svd.matrixU() *
                                  svd.singularValues().cwiseMin(kLargestConstant).asDiagonal() *
                                  svd.matrixV().transpose();
  const int K = target.samples;
  ComplexMatrix rest = fcmatrix(1, K, 1, N * N);
  for (int k = 1; k <= K; ++k) {
    for (int m = 1; m <= N * N; ++m) {
      rest[k][m] = target.values[k][m] - Complex{clipped((m - 1) / N, (m - 1) % N), 0.0};
    }
  }
  PoleGroup constant;
  copy_group(N, model.ap, constant);
  free_group(N, model.ap);
  identify_residues({N, K, rest, target.frequencies}, model);
  free_group(N, model.ap);
  model.ap = std::move(constant);
  for (int m = 1; m <= N * N; ++m) {
    model.ap.residues[1][m] = {clipped((m - 1) / N, (m - 1) % N), 0.0};
  }
}

}  // namespace

int next_global_order(int P) {
  return P + 2 * std::max(1, (P + 5) / 6);
}

void remove_negligible_entries(int N, const ComplexVector& frequencies, int nf, double threshold,
                               Macromodel& model) {
  for (const char kind : {'L', 'H'}) {
    PoleGroup& group = kind == 'L' ? model.lp : model.hp;
    for (int k = group.count; k >= 1; --k) {
      if (entry_peak(N, frequencies, nf, kind, group, k) < threshold) {
        remove_entries(N, group, k, k);
      }
    }
  }
  for (int k = model.bp.count - 1; k >= 1; k -= 2) {
    if (entry_peak(N, frequencies, nf, 'B', model.bp, k) < threshold) {
      remove_entries(N, model.bp, k, k + 1);
    }
  }
}

bool skim_spurious_pairs(const SampledTarget& target, Macromodel& model) {
  const int N = target.ports;
  const int nf = target.samples;
  double low = std::numeric_limits<double>::infinity();
  double high = 0.0;
  for (int k = 1; k <= nf; ++k) {
    low = std::min(low, target.frequencies[k].im);
    high = std::max(high, target.frequencies[k].im);
  }
  const double limit = kSpuriousPeak * peak_frobenius_norm(N, target.values, nf);
  ComplexVector at = fcvector(1, 1);
  bool removed = false;
  for (int k = model.bp.count - 1; k >= 1; k -= 2) {
    const double resonance = std::abs(model.bp.poles[k].im) / kTwoPi;
    if (resonance >= low && resonance <= high) continue;
    at[1] = {0.0, resonance};
    if (entry_peak(N, at, 1, 'B', model.bp, k) > limit) {
      remove_entries(N, model.bp, k, k + 1);
      removed = true;
    }
  }
  if (removed) identify_residues(target, model);
  return removed;
}

namespace {

// Relocation from the poles in `working` (kernel units) over the scaled
// frequencies, then back to true frequencies, sorted, negligible entries
// removed (see fit_whole_band).
bool relocate_and_finish(int N, int nf, const ComplexVector& frequencies, const ComplexMatrix& data,
                         double f_max, const ComplexVector& scaled, double target, FitDomain domain,
                         ConstantBound bound, int max_iterations, Macromodel& working,
                         Macromodel& model) {
  // The target in the kernel's error measure ‖data − model‖ / (nf·N²), and
  // never below what rounding leaves of the data (relative 1e-13).
  const double enough = std::max(target, kRoundingFloor) * std::sqrt(squared_norm(N, data, nf)) /
                        (static_cast<double>(nf) * N * N);
  const bool settled =
      relocate_until_settled(N, nf, scaled, data, enough, domain, max_iterations, working, model);
  if (domain == FitDomain::kScattering) {
    skim_spurious_pairs({N, nf, data, scaled}, model);
    remove_fitted_slope({N, nf, data, scaled}, model);
    if (bound == ConstantBound::kContraction) settle_fitted_constant({N, nf, data, scaled}, model);
  } else {
    settle_fitted_slope({N, nf, data, scaled}, model);
  }
  for (int g = 0; g < 4; ++g) rescale_group(N, f_max, kGroupKinds[g], model.group(g));
  sort_group(N, model.lp, 'L');
  sort_group(N, model.bp, 'B');
  const double data_peak = peak_frobenius_norm(N, data, nf);
  remove_negligible_entries(N, frequencies, nf, kNegligibleFraction * data_peak, model);
  return settled;
}

// The highest sample frequency (1 when there is none above 0) and the
// frequencies divided by it.
double scaled_frequencies(const ComplexVector& frequencies, int nf, ComplexVector& scaled) {
  double f_max = highest_frequency(frequencies, nf);
  if (!(f_max > 0.0)) f_max = 1.0;
  scaled = fcvector(1, nf);
  for (int k = 1; k <= nf; ++k) {
    scaled[k] = {frequencies[k].re / f_max, frequencies[k].im / f_max};
  }
  return f_max;
}

// The poles of `group` (true frequencies) divided by f_max, residues zero.
void copy_scaled_poles(int N, const PoleGroup& group, double f_max, PoleGroup& out) {
  out = PoleGroup{};
  out.count = group.count;
  if (group.count == 0) return;
  out.poles = fcvector(1, group.count);
  out.residues = fcmatrix(1, group.count, 1, N * N);
  for (int q = 1; q <= group.count; ++q) {
    out.poles[q] = {group.poles[q].re / f_max, group.poles[q].im / f_max};
  }
}

}  // namespace

bool fit_whole_band(int N, int nf, const ComplexVector& frequencies, const ComplexMatrix& data,
                    int P, Macromodel& model, double target, FitDomain domain, ConstantBound bound,
                    int max_iterations) {
  for (int g = 0; g < 4; ++g) free_group(N, model.group(g));
  model.port_count = N;
  if (nf < 1 || N < 1) return false;
  // The kernel works on frequencies scaled so that the band ends at 1, as a
  // fitting step calls it; the groups are scaled back afterwards.
  ComplexVector scaled;
  const double f_max = scaled_frequencies(frequencies, nf, scaled);
  Macromodel working;
  working.port_count = N;
  place_starting_poles({N, nf, data, scaled}, std::max(P, 0), working);
  return relocate_and_finish(N, nf, frequencies, data, f_max, scaled, target, domain, bound,
                             max_iterations, working, model);
}

void refine_whole_band(int N, int nf, const ComplexVector& frequencies, const ComplexMatrix& data,
                       const Macromodel& start, Macromodel& model, FitDomain domain,
                       ConstantBound bound, int max_iterations) {
  for (int g = 0; g < 4; ++g) free_group(N, model.group(g));
  model.port_count = N;
  if (nf < 1 || N < 1) return;
  ComplexVector scaled;
  const double f_max = scaled_frequencies(frequencies, nf, scaled);
  Macromodel working;
  working.port_count = N;
  copy_scaled_poles(N, start.lp, f_max, working.lp);
  copy_scaled_poles(N, start.bp, f_max, working.bp);
  relocate_and_finish(N, nf, frequencies, data, f_max, scaled, 0.0, domain, bound, max_iterations,
                      working, model);
}

namespace {

// Fitted orders, so that no order is fitted twice (a fit is deterministic).
class TriedOrders {
 public:
  void add(int P) { tried_.push_back(P); }
  bool contains(int P) const { return std::find(tried_.begin(), tried_.end(), P) != tried_.end(); }

 private:
  std::vector<int> tried_;
};

// An untried order inside the open interval (low, high), in whole pairs from
// low, about a quarter of the way up (a bisection in pairs); -1 when there is
// none.
int order_between(int low, int high, const TriedOrders& tried) {
  for (int P = low + 2 * std::max(1, (high - low) / 4); P < high; P += 2) {
    if (!tried.contains(P)) return P;
  }
  return -1;
}

// The first untried order of the growth sequence after P, at most max_order;
// -1 when there is none.
int order_above(int P, int max_order, const TriedOrders& tried) {
  for (int next = next_global_order(P);; next = next_global_order(next)) {
    const int capped = std::min(next, max_order);
    if (capped <= P) return -1;
    if (!tried.contains(capped)) return capped;
    if (capped == max_order) return -1;
  }
}

// The search's outcome after its last step, the polish of the kept model.
GlobalOutcome polished(Search& search, std::vector<Macromodel>* runners_up) {
  search.polish();
  if (runners_up != nullptr) search.hand_over_runners_up(*runners_up);
  return search.outcome();
}

}  // namespace

GlobalOutcome run_global_method(StepContext& context, int N, int nf,
                                const ComplexVector& frequencies, const ComplexMatrix& data,
                                const GlobalSettings& settings, Macromodel& model,
                                std::vector<Macromodel>* runners_up) {
  // The kernel's large buffers serve every order of the search, mapped once.
  const KeptSolveBuffers kept_buffers;
  if (runners_up != nullptr) runners_up->clear();
  Search search(context, N, nf, frequencies, data, settings, model);
  if (nf < 1 || N < 1) return search.outcome();
  const int max_order = std::min(std::max(0, settings.max_order), largest_determined_order(N, nf));
  const double target = settings.target_error;
  TriedOrders tried;
  double relative = 0.0;
  int order = 0;  // the order of the step's model (after negligible entries went)
  auto step = [&](int P) {
    tried.add(P);
    return search.step(P, relative, order);
  };

  // After a large fall of the error at order `above` (noise-free data: their
  // order lies between `below`, the progress before, and `above`), a fit with
  // too many poles can be far worse than one at the right order, and fits
  // above `above` tend to break down: the gap is searched first, lower and
  // lower while a step beats the error at `above`. `reached` receives the
  // order of a model that reaches the target (else it stays -1) and `below`
  // the highest order known to miss it; false when a stop request ended the
  // search.
  auto search_gap = [&](int& below, int above, double gap_best, int& reached) {
    for (int middle = order_between(below, above, tried); middle >= 0;
         middle = order_between(below, above, tried)) {
      if (!step(middle)) return false;
      if (relative <= target) {
        reached = std::min(middle, order);
        return true;
      }
      if (relative < gap_best) {
        gap_best = relative;
        above = middle;
      } else {
        below = middle;
      }
    }
    return true;
  };

  // The kept model polished, then every order below `end` fitted until its
  // poles settle and taken when it is more accurate (see the two uses
  // below); false when a stop request ended the search.
  auto fit_orders_below = [&](int end) {
    search.polish();
    for (int P = 1; P < end; ++P) {
      if (!search.step_below(P, relative, order)) return false;
    }
    return true;
  };

  // Reaching the target says nothing of how many poles the data hold: the
  // search stops at the first order that reaches it, which on noise-free
  // data is often short of their own order (a band-limited simulation,
  // ring_slot.s2p: 2.2e-8 at order 6, 1.2e-8 at order 8 in the kernel's
  // measure; an RLC network of 8 ports in S: 7e-4 at order 22, rounding at
  // its own order 37). So, once the kept model is polished and not at
  // rounding, the orders above are fitted in turn while each makes progress
  // as the growth judges it (by more than noise would, and a few per cent);
  // the first that does not ends the climb. Measured data, whose error at
  // the target is near their noise, stop at the first.
  auto climb_above = [&](int from) {
    search.polish();
    for (int P = order_above(from, max_order, tried); P >= 0;
         P = order_above(P, max_order, tried)) {
      const double before = search.best_error();
      if (before <= kRoundingFloor) return;
      tried.add(P);
      if (!search.step_above(P, relative, order) || !(search.best_error() < before)) return;
    }
  };

  // Growth. `low` is the highest order that made progress (none yet: -1),
  // `growth` its error and the steps since.
  int low = -1;
  GrowthState growth;
  int reached = -1;  // the lowest order known to reach the target
  const int start = std::min(kGlobalStartOrder, max_order);
  for (int P = start; P >= 0;) {
    if (!step(P)) return search.outcome();
    if (relative <= target) {
      // Its own order: entries without weight may have gone.
      reached = std::min(P, order);
      break;
    }
    const GrowthStep verdict = judge_growth_step(N, nf, growth, P, order, relative);
    const double best_before = growth.best;
    record_growth_step(verdict, P, order, relative, growth);
    if (verdict == GrowthStep::kProgress) {
      // Grow by about a third, after the gap below when the error fell by
      // more than kLargeFall.
      const int previous = low;
      const bool large_fall = previous >= 0 && best_before > kLargeFall * relative;
      low = P;
      if (large_fall) {
        int below = previous;
        if (!search_gap(below, P, relative, reached)) return search.outcome();
        if (reached >= 0) {
          low = below;
          break;
        }
      }
      P = order_above(P, max_order, tried);
    } else {
      // No progress. Either the error stalled (under-modelled data often
      // stall for a step), then the growth goes on; or the fit broke down (a
      // fit with too many poles for noise-free data can), then an order
      // between the last progress and this one comes first.
      if (verdict == GrowthStep::kEnd) break;
      const bool broke_down = verdict == GrowthStep::kBreakdown;
      const int between = broke_down && low >= 0 ? order_between(low, P, tried) : -1;
      P = between >= 0 ? between : order_above(P, max_order, tried);
    }
  }
  if (reached < 0) {
    // No order reached the target. On noise-free data of a low order (an
    // R–L network in S, true order 1) the start step's spare poles can
    // stall the relocation far above rounding (1e-8 to 1e-5 where the true
    // order reaches 1e-15), depending on the last bits of the data, and the
    // orders above do little or no better. So the orders below the start
    // are fitted too, as after a first step that reached the target, when
    // the error shows noise-free data or when no order above the start did
    // better. Measured data reach neither: their noise keeps them above
    // kNoiseFreeError, and their growth makes progress.
    if (search.best_error() <= kNoiseFreeError || search.best_requested() == start) {
      fit_orders_below(start);
    }
    return polished(search, runners_up);
  }

  if (low < 0) {
    // The first step already reached the target, so no lower order was
    // fitted. On noise-free data of a low order (a filter of order 3) that
    // step holds spare poles, whose near-cancelling terms can cap its error
    // orders of magnitude above what the true order reaches; and which
    // spare poles it keeps changes with the last bits of the arithmetic. So
    // the kept model is polished first, and then every lower order is
    // fitted until its poles settle and taken when it is more accurate.
    // These fits are small beside the first step.
    if (fit_orders_below(reached)) climb_above(reached);
    return polished(search, runners_up);
  }

  // `reached` reached the target and `low` did not: bisect the orders between
  // them for the lowest that reaches it.
  for (int middle = order_between(low, reached, tried); middle >= 0;
       middle = order_between(low, reached, tried)) {
    if (!step(middle)) break;
    if (relative <= target) {
      reached = std::min(middle, order);
    } else {
      low = middle;
    }
  }
  climb_above(reached);
  return polished(search, runners_up);
}

}  // namespace tesk
