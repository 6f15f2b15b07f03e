// The whole job on data generated from known models: Setup with a Manual plan
// of one step over the whole band, Run, End with one Save pass; the fit and
// the saved Touchstone file are judged against the true model.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>

#include "app/job.h"
#include "app/job_commands.h"
#include "input/touchstone_reader.h"
#include "support/known_job.h"
#include "support/known_model.h"
#include "support/scripted_job_ui.h"
#include "support/test_support.h"

namespace tesk {
namespace {

struct KnownCase {
  const char* name;
  int N;
  int order;
  int nf;
};

class ManualJobOnKnownModel : public ::testing::TestWithParam<KnownCase> {};

TEST_P(ManualJobOnKnownModel, FitsTheModelAndSavesIt) {
  const KnownCase& c = GetParam();
  const testing::KnownModel known = testing::make_known_model(c.N, c.order, c.nf, 1e7, 1e9, 17);
  const testing::TempDir dir;
  testing::ScriptedJobUi ui;
  Job job;
  testing::run_job_on_known_model(known, 'M', c.order, dir, ui, job);
  if (HasFatalFailure()) return;

  // The fit against the truth: noise-free data of the model's own order.
  const ComplexMatrix fitted = model_response(job.model, known.frequencies, c.nf);
  EXPECT_LE(testing::relative_rms_error(c.N, known.response, fitted, c.nf), 1e-8);

  // The saved Touchstone Y file holds the model (the default reduction removes
  // nothing here), to the 21 significant digits it is written with.
  ASSERT_EQ(ui.save_requests.size(), 3u);
  const std::string saved = ui.save_requests[0].proposed_path;
  EXPECT_EQ(saved,
            (dir.path() / ("known_Allof" + std::to_string(c.N) + ".s" + std::to_string(c.N) + "p"))
                .string());
  TouchstoneData back;
  const TouchstoneStatus status = load_touchstone(saved, c.N, back);
  ASSERT_TRUE(status.ok()) << status.message;
  ASSERT_EQ(back.freq_count, c.nf);
  double worst = 0.0;
  for (int k = 1; k <= c.nf; ++k) {
    EXPECT_NEAR(back.frequencies[k].im, known.frequencies[k].im, 1e-12 * known.frequencies[k].im);
    for (int m = 1; m <= c.N * c.N; ++m) {
      const Complex d = back.y_all[k][m] - fitted[k][m];
      worst = std::fmax(worst, std::sqrt(squared_modulus(d) / squared_modulus(fitted[k][m])));
    }
  }
  EXPECT_LE(worst, 1e-14);
  // The counts, the model's S figures (at rounding: it reproduces the data),
  // the verdict.
  const std::regex end_line(
      "End: LP:" + std::to_string(job.model.lp.count) + " BP:" +
      std::to_string(job.model.bp.count) + " HP:0 AP:" + std::to_string(job.model.ap.count) +
      R"(  S: relative RMS \d\.\de-(0[7-9]|[1-9]\d), largest abs\(dS\) \S+ \(-\d+\.\d dB\))"
      "  Passivity: passive \\(proven\\)");
  EXPECT_TRUE(std::regex_match(status_line(job), end_line)) << status_line(job);
}

const KnownCase kKnownCases[] = {
    {"four_ports_order_5", 4, 5, 60},
    {"four_ports_order_17", 4, 17, 120},
};
INSTANTIATE_TEST_SUITE_P(Cases, ManualJobOnKnownModel, ::testing::ValuesIn(kKnownCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tesk
