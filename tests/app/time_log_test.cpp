#include "app/time_log.h"

#include <gtest/gtest.h>

#include <regex>

#include "app/job.h"
#include "support/scripted_job_ui.h"
#include "support/test_support.h"

namespace tesk {
namespace {

TEST(TimeLog, PathReplacesTheBaseNamesExtension) {
  EXPECT_EQ(time_log_path("/d/x_2x4of4.s2p"), "/d/x_2x4of4.stt");
  EXPECT_EQ(time_log_path("C:\\data\\board_Allof4.s4p"), "C:\\data\\board_Allof4.stt");
}

TEST(TimeLog, TimeLineHasMonthDayYearHourMinuteSecond) {
  const std::regex form(
      R"(Time:(\d{1,2}) (\d{1,2}), (\d{4}) (\d{1,2})hour (\d{1,2})min (\d{1,2})sec)");
  std::smatch parts;
  const std::string line = local_time_line();
  ASSERT_TRUE(std::regex_match(line, parts, form)) << line;
  EXPECT_GE(std::stoi(parts[1]), 1);
  EXPECT_LE(std::stoi(parts[1]), 12);
  EXPECT_LE(std::stoi(parts[4]), 23);
}

TEST(TimeLog, StartsAnewAndAppends) {
  testing::TempDir dir;
  Job job;
  job.file_name = (dir.path() / "x_Allof2.s2p").string();
  dir.write("x_Allof2.stt", "old text\n");
  start_time_log(job, "first");
  append_time_log(job, "second");
  EXPECT_EQ(testing::read_text(dir.path() / "x_Allof2.stt"), "first\nsecond\n");
  EXPECT_EQ(job.time_log_failed, 0);
}

TEST(TimeLog, UnwritableLogIsReportedOnceAndNothingElseHappens) {
  testing::TempDir dir;
  testing::ScriptedJobUi ui;
  Job job;
  job.ui = &ui;
  job.file_name = (dir.path() / "missing" / "x_Allof2.s2p").string();
  start_time_log(job, "first");
  append_time_log(job, "second");
  append_time_log(job, "third");
  ASSERT_EQ(ui.statuses().size(), 1u);
  EXPECT_EQ(ui.statuses()[0], "Cannot write the time log " +
                                  (dir.path() / "missing" / "x_Allof2.stt").string() +
                                  "; the run goes on without it.");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

}  // namespace
}  // namespace tesk
