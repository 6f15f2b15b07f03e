// A table computed from a model, kept for the next caller who asks for the
// very same one.
//
// A run evaluates its final model at the data frequencies again and again:
// for the search's figures, the summary's Y and S figures, the passivity
// step's error, the reduction dialog's figures and live view, the saved Y
// and S files. At 64 ports and 500 points each evaluation costs about as
// much as a step of the fit, and each conversion to S an N×N inversion per
// frequency. A KeptTable holds the last table it made together with its key:
// every bit of what the table was made from (the model's poles, residues and
// domain, the frequencies, and whatever else the maker reads, such as
// reference resistances). A caller whose key is equal, word for word, gets
// the kept table; any other key makes a new one, which replaces it. So a
// model changed in its last bit is never answered from the kept table, and
// the answer is always the table the maker gives for that key.
//
// Thread-safe. The maker runs outside the lock (it may use every core), so
// two callers with the same new key may both make it; one of the two equal
// tables is kept.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "model/macromodel.h"
#include "model/storage.h"

namespace tesk {

using TableKey = std::vector<std::uint64_t>;

// Appends every bit of the model (port count, domain, each group's count,
// poles and residues) to `key`.
void append_model_key(const Macromodel& model, TableKey& key);
// Appends nf and every bit of frequencies[1..nf].
void append_frequencies_key(const ComplexVector& frequencies, int nf, TableKey& key);
// Appends the bits of one double.
void append_double_key(double value, TableKey& key);

class KeptTable {
 public:
  // The table for `key`: the kept one when its key is equal, else make()'s,
  // which is kept from then on.
  std::shared_ptr<const ComplexMatrix> find_or_make(TableKey key,
                                                    const std::function<ComplexMatrix()>& make);
  // The kept table when its key is `key`, else null (nothing is made).
  std::shared_ptr<const ComplexMatrix> find(const TableKey& key);
  // Releases the kept table (its memory returns when the last user lets go).
  void forget();

 private:
  std::mutex mutex_;
  TableKey key_;
  std::shared_ptr<const ComplexMatrix> table_;
};

// model_response(model, frequencies, nf), kept for the last model and
// frequencies asked for here; the table is the same, bit for bit.
std::shared_ptr<const ComplexMatrix> kept_model_response(const Macromodel& model,
                                                         const ComplexVector& frequencies, int nf);

// The table kept_model_response holds for this model and these frequencies,
// or null when it holds none for them (nothing is evaluated).
std::shared_ptr<const ComplexMatrix> model_response_if_kept(const Macromodel& model,
                                                            const ComplexVector& frequencies,
                                                            int nf);

// A copy of kept_model_response's table, for a caller that owns its table
// (the job's model response, which the live view reads).
ComplexMatrix copied_model_response(const Macromodel& model, const ComplexVector& frequencies,
                                    int nf);

// Releases the response kept by kept_model_response (a job that lets its
// data go calls it).
void forget_kept_model_response();

}  // namespace tesk
