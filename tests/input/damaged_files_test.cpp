// Damaged files: every cut and many one-byte changes of valid Touchstone and
// setup-information files. Each must be read or refused with a message; what
// is read must hold finite values (frequencies strictly rising, plan bands in
// range). Under the sanitizers this also proves that no damage reads outside
// the text or the arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "input/fitting_plan.h"
#include "input/setup_information.h"
#include "input/touchstone_reader.h"
#include "support/test_support.h"

namespace tesk {
namespace {

// What is read must be usable by everything after the reader.
void expect_sound(const TouchstoneStatus& status, const TouchstoneData& data,
                  const std::string& what) {
  if (!status.ok()) {
    EXPECT_FALSE(status.message.empty()) << what;
    return;
  }
  ASSERT_GT(data.port_count, 0) << what;
  ASSERT_GT(data.freq_count, 0) << what;
  const int N2 = data.port_count * data.port_count;
  // S data without Y (an ideal junction, a damaged value of -1) are kept in
  // S alone.
  const ComplexMatrix& table = data.has_y ? data.y_all : data.s_all;
  ASSERT_EQ(table.rows(), data.freq_count) << what;
  ASSERT_TRUE(data.has_y || data.y_all.empty()) << what;
  for (int k = 1; k <= data.freq_count; ++k) {
    ASSERT_TRUE(std::isfinite(data.frequencies[k].im)) << what;
    if (k > 1) {
      ASSERT_GT(data.frequencies[k].im, data.frequencies[k - 1].im) << what;
    }
    for (int m = 1; m <= N2; ++m) {
      ASSERT_TRUE(std::isfinite(table[k][m].re) && std::isfinite(table[k][m].im))
          << what << " point " << k << " entry " << m;
    }
  }
}

struct TouchstoneFile {
  const char* name;
  int N;  // as the file name would give it; 0 for [Number of Ports]
  std::string text;
};

const TouchstoneFile kTouchstoneFiles[] = {
    {"v1_two_port_s_ma", 2,
     "! two-port\n# GHz S MA R 50\n1.0 0.5 -30 0.2 45 0.2 45 0.4 10\n"
     "2.0 0.4 -60 0.3 30 0.3 30 0.5 -20\n2.0 1.5 0.3 45 0.2\n"},
    {"v1_three_port_ri_wrapped", 3,
     "# MHz Y RI R 1\n10 1 0 0.1 0 0 0\n 0.1 0 2 0 0.2 0\n 0 0 0.2 0 3 0\n"
     "20 1 -0.1 0.1 0 0 0 ! wrapped\n 0.1 0 2 -0.2 0.2 0\n 0 0 0.2 0 3 -0.3\n"},
    {"v2_lower_matrix", 0,
     "[Version] 2.0\n# Hz Z DB R 50\n[Number of Ports] 2\n[Two-Port Data Order] 12_21\n"
     "[Number of Frequencies] 2\n[Reference] 50 50\n[Matrix Format] Lower\n[Network Data]\n"
     "1e6 40 10\n 3 -5 40 20\n2e6 38 15\n 2 -8 39 25\n[End]\n"},
    {"v1_solver_port_impedances", 2,
     "! Data is not renormalized\n# GHz S RI R 50\n1 0.1 0.2 0.3 0 0.3 0 0.2 0.1\n"
     "! Gamma ! 0 1\n! 0 1.1\n! Port Impedance 45 -3\n! 52 2\n"
     "2 0.2 0.1 0.2 0 0.2 0 0.1 0.2\n! Gamma ! 0 1\n! 0 1.1\n! Port Impedance 44 -3\n! 53 2\n"},
    {"v2_mixed_mode_per_port_references", 0,
     "[Version] 2.0\n# Hz S RI R 50\n[Number of Ports] 2\n[Two-Port Data Order] 12_21\n"
     "[Reference] 50\n 75\n[Mixed-Mode Order] D1,2 C1,2\n[Network Data]\n"
     "1 0.1 0 0.2 0 0.2 0 0.3 0\n2 0.1 0.1 0.2 0 0.2 0 0.3 0.1\n[End]\n"},
    {"v1_singular_point_and_repeat", 1,
     "# Hz S RI R 50\n1 0.2 0\n2 -1 0\n3 0.5 0.1\n3 0.5 0.1\n4 0.4 0\n"},
};

class DamagedTouchstone : public ::testing::TestWithParam<TouchstoneFile> {};

TEST_P(DamagedTouchstone, IsReadSoundlyOrRefused) {
  const TouchstoneFile& file = GetParam();
  TouchstoneData whole;
  const TouchstoneStatus status = parse_touchstone(file.text, "f", file.N, whole);
  ASSERT_TRUE(status.ok()) << status.message;
  int refused = 0;
  for (const std::string& text : testing::damaged_copies(file.text)) {
    TouchstoneData data;
    const TouchstoneStatus s = parse_touchstone(text, "f", file.N, data);
    expect_sound(s, data, text);
    if (HasFatalFailure()) return;
    refused += s.ok() ? 0 : 1;
  }
  EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedTouchstone, ::testing::ValuesIn(kTouchstoneFiles),
                         [](const auto& row) { return std::string(row.param.name); });

// A real file from an instrument or solver cut at a hundred places.
TEST(DamagedTouchstone, CutSharedFilesAreReadSoundlyOrRefused) {
  const std::filesystem::path folder = testing::shared_data_dir();
  if (folder.empty()) GTEST_SKIP() << "no shared data folder";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string path = entry.path().string();
    const int N = port_count_from_path(path);
    if (N < 1) continue;
    const std::string text = testing::read_text(path);
    for (std::size_t cut = 0; cut < text.size(); cut += text.size() / 100 + 1) {
      TouchstoneData data;
      const TouchstoneStatus s = parse_touchstone(text.substr(0, cut), path, N, data);
      expect_sound(s, data, path + " cut at " + std::to_string(cut));
      if (HasFatalFailure()) return;
    }
  }
}

TEST(DamagedSetupInformation, IsReadSoundlyOrRefused) {
  const int nf = 100;
  const std::string text =
      "% band   orders  actions     selectors drop-pick\n"
      "1 (1 40) (4 4) (RR-- LB--) (LB--) (0)\n"
      "! a comment\n"
      "2 (30 100) (12 12) (-B-- ----) (-B-A) (2)\r\n";
  FittingPlan whole;
  ASSERT_EQ(parse_setup_information(text, "p.fss", nf, whole), "");
  ASSERT_EQ(whole.steps, 2);
  for (const std::string& damaged_text : testing::damaged_copies(text)) {
    FittingPlan plan;
    const std::string message = parse_setup_information(damaged_text, "p.fss", nf, plan);
    if (!message.empty()) {
      EXPECT_EQ(plan.steps, 0) << damaged_text;
      continue;
    }
    for (int i = 1; i <= plan.steps; ++i) {
      EXPECT_LE(1, plan.bands[i][1]) << damaged_text;
      EXPECT_LE(plan.bands[i][1], plan.bands[i][2]) << damaged_text;
      EXPECT_LE(plan.bands[i][2], nf) << damaged_text;
      EXPECT_GE(plan.orders[i][1], 0) << damaged_text;
      EXPECT_GE(plan.drop_picks[i], 0) << damaged_text;
    }
  }
}

}  // namespace
}  // namespace tesk
