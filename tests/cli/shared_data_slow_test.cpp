// tesk-cli fit on every real instrument and solver file of the shared data
// folder, two passes each. Skipped when the folder is absent.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "support/test_support.h"

namespace tesk {
namespace {

using testing::quoted;

// tee.s3p holds a network without an admittance matrix: refused at load.
const char* const kRefusedAtLoad = "tee.s3p";

TEST(SharedDataFit, EveryFileFitsInTwoPassesOrIsRefusedAtLoad) {
  const std::filesystem::path data = testing::shared_data_dir();
  if (data.empty()) GTEST_SKIP() << "no shared data folder";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(data)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  ASSERT_FALSE(files.empty());
  for (const std::filesystem::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    testing::TempDir dir;
    const testing::CliResult r = testing::run_cli(
        {"fit", quoted(file.string()), "--passes", "2", "--out-dir", quoted(dir.path().string())},
        dir.path());
    if (file.filename() == kRefusedAtLoad) {
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_FALSE(r.err.empty());
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Passes: 2"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("SPICE netlist: "), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace tesk
