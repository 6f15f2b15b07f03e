// The Global method in the scattering domain: the S table it fits, the
// references it is normalised to, the passivity step on the S model and its
// exact admittance form, which the rest of the job (figures, reduction,
// writers) takes as its model.
#pragma once

#include <string>
#include <vector>

#include "input/network_data.h"
#include "model/macromodel.h"
#include "model/storage.h"

namespace tesk {

struct Job;
struct StepContext;

// The real reference resistances (ohms, one per port) at which a job's model
// is fitted in S, shown and written as S: the data set's own when they are
// real, positive and the same at every point (the option line's R, or
// [Reference] per port); 50 Ω for every port otherwise (complex references
// or ones that change with frequency, as field solvers write them: the S of
// such references is no rational function of s, and 50 Ω is what a network
// analyser shows). `own` (when given) tells which.
std::vector<double> model_s_references(const NetworkData& data, bool* own = nullptr);

// The data's S at `references` [1..nf][1..N²]: the file's own S when the
// references are the data set's own and the set holds it, else its Y
// converted.
ComplexMatrix data_s_at(const NetworkData& data, const std::vector<double>& references);

// The S of an admittance model at the nf frequencies and real `references`
// (one per port); a point where I + R^½·Y·R^½ is singular holds infinities.
ComplexMatrix model_s_table(int N, const Macromodel& y_model, const ComplexVector& frequencies,
                            int nf, const std::vector<double>& references);

// The Global search on the job's S table. Sets job.s_model (the S model at
// job.s_references), job.s_runners_up, job.global_outcome (its error in S)
// and job.model: the S model's exact admittance form, or the S model itself
// when the data have no Y or that form does not reproduce it (the time log
// says which). False when the data set cannot be fitted in S (its S does
// not exist at some point), or when the S model has no exact admittance
// form and was fitted at 50 Ω for want of the file's own references; the
// job is then to be fitted in Y.
bool run_global_in_scattering(Job& job, StepContext& context);

// The passivity step of a job fitted in S: the S model is checked (and, when
// asked, made) bounded-real with its alternatives, then converted to its
// admittance form, which is passive exactly when the S model is
// bounded-real (or kept in S when that form is not exact). False when
// enforcement was asked for on passive data and no S model was proven
// passive, or when the model has no exact admittance form and was fitted at
// 50 Ω for want of the file's own references: the job is then to be fitted
// in Y (job.passivity says what the S step found).
bool run_scattering_passivity_step(Job& job);

}  // namespace tesk
