// libFuzzer target of the Touchstone reader. Input: one byte choosing the port
// count the caller expects (byte mod 8; 0 takes it from [Number of Ports]),
// then the file's text. Contract: the file is accepted and the data are
// sound (the expected port count, frequencies finite and strictly rising,
// every Y entry finite), or it is refused with a message naming the file (a
// fixed text on the no-option-line path), or
// it ends on the fatal path with a message.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "input/touchstone_reader.h"

namespace {

constexpr const char* kName = "fuzz.snp";
// The Touchstone reader shows the control bytes of the tokens it echoes
// escaped, like the other readers.
constexpr bool kTouchstoneEscapesControlBytes = true;

void check_accepted(const tesk::TouchstoneData& data, int N) {
  using tesk::fuzz::require;
  require(data.port_count >= 1, "accepted with no port");
  require(N == 0 || data.port_count == N, "accepted with another port count than expected");
  require(data.freq_count >= 1, "accepted with no frequency");
  require(data.frequencies.size() == data.freq_count, "frequency count and vector differ");
  const int entries = data.port_count * data.port_count;
  // S data without Y: every point in S, no Y table, the points named.
  const tesk::ComplexMatrix& table = data.has_y ? data.y_all : data.s_all;
  if (!data.has_y) {
    require(data.y_all.empty(), "a Y table for data without Y");
    require(data.options.kind == 'S', "data without Y that are not S data");
    require(!data.without_y.empty(), "data without Y that name no point");
    require(data.without_y.size() <= static_cast<std::size_t>(data.freq_count),
            "more points without Y than points");
  }
  require(table.rows() == data.freq_count, "table rows differ from the frequency count");
  require(table.cols() == entries, "table columns are not N squared");
  double previous = -1.0;
  for (int k = 1; k <= data.freq_count; ++k) {
    const double f = data.frequencies[k].im;
    require(std::isfinite(f) && f >= 0.0, "a frequency that is not finite or negative");
    require(f > previous, "frequencies that do not rise");
    previous = f;
    for (int m = 1; m <= entries; ++m) {
      const tesk::Complex y = table[k][m];
      require(std::isfinite(y.re) && std::isfinite(y.im), "a table entry that is not finite");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tesk::fuzz::install_harness(std::size_t{64} << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const tesk::fuzz::SplitInput input = tesk::fuzz::split_input(bytes, size);
  const int N = static_cast<int>(input.selector % 8);
  tesk::TouchstoneData data;
  try {
    const tesk::TouchstoneStatus status = tesk::parse_touchstone(input.text, kName, N, data);
    if (status.ok()) {
      tesk::fuzz::require(status.message.empty(), "accepted with a message");
      check_accepted(data, N);
    } else {
      // The fixed texts of the fatal paths ("Check the Touchstone file.
      // Exiting..." and the like) get the file from the front end.
      const bool fixed_text = status.failure != tesk::TouchstoneFailure::kBadContent;
      tesk::fuzz::require_sound_message(status.message, fixed_text ? "" : kName,
                                        kTouchstoneEscapesControlBytes);
    }
  } catch (const tesk::fuzz::FatalPathTaken& fatal) {
    tesk::fuzz::require(!fatal.message.empty(), "a fatal path without a message");
  }
  return 0;
}
