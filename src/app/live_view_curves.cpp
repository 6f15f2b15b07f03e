/*
 * Computes the live view's data and model curves, either from tables the caller supplies or, for a
 * job, from its current model's response and the matching judged table.
 */
#include "app/live_view_curves.h"

#include "app/fit_measures.h"
#include "app/job.h"
#include "model/kept_table.h"
#include "model/measures.h"

namespace tesk {

void fill_live_view(LiveViewData& view, int N, const ComplexMatrix& data,
                    const ComplexVector& frequencies, int nf, const ComplexMatrix& response) {
  // This precedes the zero check so that a view still holding 200 points drops to n = 0 when nf is
  // 0.
  if (view.n != nf) view.prepare(nf);
  if (nf == 0) return;
  response_sum_curve(N, data, frequencies, nf, view.data_curve, view.x, 'L');
  response_sum_curve(N, response, frequencies, nf, view.model_curve, view.x, 'L');
}

void fill_live_view_from_model(Job& job) {
  const int nf = job.data.freq_count;
  // Holding the pointer keeps the table alive while the call below reads it by reference.
  const std::shared_ptr<const ComplexMatrix> response =
      kept_model_response(current_model(job), job.data.frequencies, nf);
  fill_live_view(job.live_view, job.port_count, judged_table(job.data, current_model(job)),
                 job.data.frequencies, nf, *response);
}

}  // namespace tesk
