// Filling the live view's curves from the data and a model response.
#pragma once

#include "app/live_view_data.h"
#include "model/storage.h"

namespace tesk {

struct Job;

// The three curves of `view` from data and response ([1..nf][1..N²]) at
// frequencies [1..nf]: abscissa in Hz, data and model curves the per-frequency
// sums of log10 |Y|² over all N² entries. Reallocates the curves when their
// point count is not nf.
void fill_live_view(LiveViewData& view, int N, const ComplexMatrix& data,
                    const ComplexVector& frequencies, int nf, const ComplexMatrix& response);

// The same for the job's live view with its current model (current_model), evaluated anew
// (the window side's refresh when model_updated is 1, which then clears it).
void fill_live_view_from_model(Job& job);

}  // namespace tesk
