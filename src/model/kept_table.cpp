/*
 * Remembers one model response together with the bits of all its inputs, so a repeated request
 * costs a key comparison instead of an evaluation. Lookups build their key from the frequencies
 * first and the model second; both must keep that order or equal inputs would not match. The
 * single process-wide table is handed out as shared and read-only, so a caller's table survives
 * its replacement.
 */
#include "model/kept_table.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "model/parallel_for.h"

namespace tesk {

namespace {

static_assert(sizeof(Complex) == 2 * sizeof(std::uint64_t), "a Complex is two doubles");

// Bits are compared, not values: 0.0 and -0.0 make different keys, and a NaN matches itself when
// its bits agree.
void append_complex(Complex value, TableKey& key) {
  key.push_back(std::bit_cast<std::uint64_t>(value.re));
  key.push_back(std::bit_cast<std::uint64_t>(value.im));
}

KeptTable& kept_responses() {
  static KeptTable table;
  return table;
}

}  // namespace

void append_double_key(double value, TableKey& key) {
  key.push_back(std::bit_cast<std::uint64_t>(value));
}

// Each count goes in ahead of its data, so models with different group sizes cannot run together
// into the same words.
void append_model_key(const Macromodel& model, TableKey& key) {
  const int N = model.port_count;
  std::size_t total = 0;
  for (int g = 0; g < 4; ++g) {
    total += static_cast<std::size_t>(std::max(model.group(g).count, 0)) * (2 + 2 * N * N);
  }
  // An entry takes 2 words for its pole and 2·N·N for its residues, 10 at N = 2; the 6 are the
  // port count, the reference count and four group counts.
  key.reserve(key.size() + total + model.s_references.size() + 6);
  key.push_back(static_cast<std::uint64_t>(N));
  key.push_back(model.s_references.size());
  for (const double r : model.s_references) append_double_key(r, key);
  for (int g = 0; g < 4; ++g) {
    const PoleGroup& group = model.group(g);
    const int count = group.count > 0 ? group.count : 0;
    key.push_back(static_cast<std::uint64_t>(count));
    for (int p = 1; p <= count; ++p) {
      append_complex(group.poles[p], key);
      // The row's bits as they are: two words per entry.
      const std::size_t at = key.size();
      const std::size_t words = 2 * static_cast<std::size_t>(N) * N;
      key.resize(at + words);
      std::memcpy(key.data() + at, group.residues[p] + 1, words * sizeof(std::uint64_t));
    }
  }
}

void append_frequencies_key(const ComplexVector& frequencies, int nf, TableKey& key) {
  key.push_back(static_cast<std::uint64_t>(nf > 0 ? nf : 0));
  for (int k = 1; k <= nf; ++k) append_complex(frequencies[k], key);
}

std::shared_ptr<const ComplexMatrix> KeptTable::find_or_make(
    TableKey key, const std::function<ComplexMatrix()>& make) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (table_ != nullptr && key == key_) return table_;
    // Another key: the old table is let go before the new one is made, so
    // that the keeper never holds both (262 MB each at 128 ports and 1,000
    // points).
    table_.reset();
    // Assigning a fresh vector, unlike clear(), also lets go of the key's storage, which holds a
    // copy of every residue.
    key_ = TableKey{};
  }
  // If make() throws, the keeper simply stays empty. When two makers overlap, the last to finish
  // is kept, whatever its key, so each caller returns its own local table and not table_.
  auto table = std::make_shared<const ComplexMatrix>(make());
  const std::lock_guard<std::mutex> lock(mutex_);
  key_ = std::move(key);
  table_ = table;
  return table;
}

std::shared_ptr<const ComplexMatrix> KeptTable::find(const TableKey& key) {
  const std::lock_guard<std::mutex> lock(mutex_);
  return table_ != nullptr && key == key_ ? table_ : nullptr;
}

void KeptTable::forget() {
  const std::lock_guard<std::mutex> lock(mutex_);
  table_.reset();
  key_ = TableKey{};
}

std::shared_ptr<const ComplexMatrix> kept_model_response(const Macromodel& model,
                                                         const ComplexVector& frequencies, int nf) {
  TableKey key;
  append_frequencies_key(frequencies, nf, key);
  append_model_key(model, key);
  // Capturing by reference is enough because the maker runs, if at all, before find_or_make
  // returns.
  return kept_responses().find_or_make(std::move(key),
                                       [&] { return model_response(model, frequencies, nf); });
}

std::shared_ptr<const ComplexMatrix> model_response_if_kept(const Macromodel& model,
                                                            const ComplexVector& frequencies,
                                                            int nf) {
  TableKey key;
  append_frequencies_key(frequencies, nf, key);
  append_model_key(model, key);
  return kept_responses().find(key);
}

ComplexMatrix copied_model_response(const Macromodel& model, const ComplexVector& frequencies,
                                    int nf) {
  // Holding this pointer keeps the source alive while it is copied, even if another thread
  // replaces or forgets the kept table.
  const std::shared_ptr<const ComplexMatrix> kept = kept_model_response(model, frequencies, nf);
  const int rows = kept->rows();
  const int cols = kept->cols();
  ComplexMatrix copy = fcmatrix(1, rows, 1, cols);
  // Blocks of rows over the cores: the copy's fresh pages are mapped where
  // they are first written.
  constexpr int kRowsPerBlock = 16;
  // The block count rounds up: 500 rows give 32 blocks, the last covering rows 497 to 500. Blocks
  // write separate rows, so they need no lock.
  parallel_for((rows + kRowsPerBlock - 1) / kRowsPerBlock, 2.0 * kRowsPerBlock * cols,
               [&](int block) {
                 const int last = std::min(rows, (block + 1) * kRowsPerBlock);
                 for (int k = block * kRowsPerBlock + 1; k <= last; ++k) {
                   std::copy((*kept)[k] + 1, (*kept)[k] + 1 + cols, copy[k] + 1);
                 }
               });
  return copy;
}

void forget_kept_model_response() {
  kept_responses().forget();
}

}  // namespace tesk
