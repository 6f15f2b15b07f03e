// Files with a sample where Y is undefined within rounding, or one enormous
// admittance: analytic band-pass filters whose lossless series resonance
// falls on a sample (or 1e-12 beside it), and one whose first frequency is
// 0.1 Hz. Such a point has no Y, so the data are kept, and fitted, in S
// alone. No run may end with status 0 and a wrong model: either it says the
// fit failed (status 2), or the saved model meets the data to 1e-9 at every
// point (in S when the data have no Y).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "input/touchstone_reader.h"
#include "support/bandpass_filter.h"
#include "support/test_support.h"

namespace tesk {
namespace {

using testing::BandpassFilter;
using testing::quoted;
using testing::run_cli;

struct Reproducer {
  const char* name;
  BandpassFilter filter;
  double skipped_hz;  // the frequency that must be without Y; 0: none required
};

// 490 MHz / 150 MHz lossless, 1,000 linear points from 1 MHz to 1 GHz (a 1 MHz
// step), elements as designed: the series resonance is the sample at
// 490 MHz; then the same filter tuned 1e-12 above it; then the 1 GHz filter
// of the accuracy table sampled from 0.1 Hz, where the shunt inductors give
// an admittance of about 3e8 S.
const Reproducer kReproducers[] = {
    {"on_sample", {"on_sample", 490e6, 150e6, 0.0, 1e9, 1e6, false}, 490e6},
    {"beside_sample", {"beside_sample", 490e6 * (1 + 1e-12), 150e6, 0.0, 1e9, 1e6, false}, 490e6},
    {"first_at_0_1_Hz", {"first_at_0_1_Hz", 1e9, 200e6, 0.0, 2e9, 0.1, true}, 0.1},
};

class IllConditionedPoints : public ::testing::TestWithParam<Reproducer> {
 protected:
  testing::TempDir dir_;
};

// The largest relative error ‖Y_saved − Y_data‖_F / ‖Y_data‖_F over the
// saved model's frequencies, each looked up among the data's (S for S when
// the data have no Y).
double largest_point_error(const TouchstoneData& data, const TouchstoneData& saved) {
  const ComplexMatrix& want = data.has_y ? data.y_all : data.s_all;
  const ComplexMatrix& got = data.has_y ? saved.y_all : saved.s_all;
  double largest = 0.0;
  int k = 1;
  for (int j = 1; j <= saved.freq_count; ++j) {
    while (k <= data.freq_count && data.frequencies[k].im != saved.frequencies[j].im) ++k;
    if (k > data.freq_count) return INFINITY;  // a saved frequency the data do not have
    double difference = 0.0;
    double reference = 0.0;
    for (int m = 1; m <= 4; ++m) {
      const std::complex<double> d{want[k][m].re, want[k][m].im};
      const std::complex<double> s{got[j][m].re, got[j][m].im};
      difference += std::norm(s - d);
      reference += std::norm(d);
    }
    largest = std::max(largest, std::sqrt(difference / reference));
  }
  return largest;
}

TEST_P(IllConditionedPoints, EndWithAFailedFitOrAModelRightAtEveryKeptPoint) {
  const Reproducer& c = GetParam();
  const std::string path = (dir_.path() / (std::string(c.name) + ".s2p")).string();
  std::string reason;
  ASSERT_TRUE(write_filter_touchstone(path, testing::sample_filter(c.filter), &reason)) << reason;

  // The doubtful point is named by info, with the reason.
  const testing::CliResult info = run_cli({"info", quoted(path)}, dir_.path());
  ASSERT_EQ(info.status, 0) << info.out << info.err;
  if (c.skipped_hz > 0) {
    EXPECT_NE(info.out.find("Points without Y: 1 of 1000"), std::string::npos) << info.out;
    char line[64];
    std::snprintf(line, sizeof line, "  %.15e Hz: ", c.skipped_hz);
    EXPECT_NE(info.out.find(line), std::string::npos) << info.out;
  }

  const testing::CliResult r =
      run_cli({"fit", quoted(path), "--out-dir", quoted(dir_.path().string())}, dir_.path());
  ASSERT_TRUE(r.status == 0 || r.status == 2) << r.out << r.err;
  if (r.status == 2) {
    EXPECT_NE(r.out.find("\nFit failed: "), std::string::npos) << r.out;
    return;
  }
  TouchstoneData data;
  ASSERT_TRUE(load_touchstone(path, 2, data).ok());
  TouchstoneData saved;
  const std::string saved_path =
      (dir_.path() / (std::string(c.name) + (data.has_y ? "_Allof2.s2p" : "_Allof2_S.s2p")))
          .string();
  ASSERT_TRUE(load_touchstone(saved_path, 2, saved).ok()) << saved_path;
  EXPECT_EQ(saved.freq_count, data.freq_count);
  EXPECT_LE(largest_point_error(data, saved), 1e-9) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Filters, IllConditionedPoints, ::testing::ValuesIn(kReproducers),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tesk
