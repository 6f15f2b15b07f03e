/*
 * Checks the time log on its own: its path, the form of its start line, and its way from lines
 * held in the job to a file. start_time_log and append_time_log only collect text, and
 * write_time_log puts it on disk in one go. A log that cannot be written costs one status line and
 * does not stop the job.
 */
#include "app/time_log.h"

#include <gtest/gtest.h>

#include <regex>

#include "app/job.h"
#include "support/scripted_job_ui.h"
#include "support/test_support.h"

namespace tesk {
namespace {

// The whole extension goes, port count included: ".s4p" becomes ".stt", not ".st4".
TEST(TimeLog, PathReplacesTheBaseNamesExtension) {
  EXPECT_EQ(time_log_path("/d/x_2x4of4.s2p"), "/d/x_2x4of4.stt");
  EXPECT_EQ(time_log_path("C:\\data\\board_Allof4.s4p"), "C:\\data\\board_Allof4.stt");
}

TEST(TimeLog, TimeLineHasMonthDayYearHourMinuteSecond) {
  const std::regex form(
      R"(Time:(\d{1,2}) (\d{1,2}), (\d{4}) (\d{1,2})hour (\d{1,2})min (\d{1,2})sec)");
  std::smatch parts;
  const std::string line = local_time_line();
  // regex_match must cover the entire line, and the groups read below exist only if it did. Group
  // 1 is the month and group 4 the hour.
  ASSERT_TRUE(std::regex_match(line, parts, form)) << line;
  EXPECT_GE(std::stoi(parts[1]), 1);
  EXPECT_LE(std::stoi(parts[1]), 12);
  EXPECT_LE(std::stoi(parts[4]), 23);
}

// The lines stay with the job until the log is written whole: the file keeps
// the earlier run's log until then.
TEST(TimeLog, IsWrittenWholeWhenAsked) {
  testing::TempDir dir;
  Job job;
  job.file_name = (dir.path() / "x_Allof2.s2p").string();
  dir.write("x_Allof2.stt", "old text\n");
  start_time_log(job, "first");
  append_time_log(job, "second");
  // Still the earlier text after two entries: nothing may reach the file before write_time_log.
  EXPECT_EQ(testing::read_text(dir.path() / "x_Allof2.stt"), "old text\n");
  EXPECT_EQ(time_log_text(job), "first\nsecond\n");
  write_time_log(job);
  EXPECT_EQ(testing::read_text(dir.path() / "x_Allof2.stt"), "first\nsecond\n");
  EXPECT_EQ(job.time_log_failed, 0);
  job.interruption_note.reset();
}

TEST(TimeLog, UnwritableLogIsReportedOnceAndNothingElseHappens) {
  testing::TempDir dir;
  testing::ScriptedJobUi ui;
  Job job;
  job.ui = &ui;
  // The folder "missing" is never created, so each attempt to write the log fails.
  job.file_name = (dir.path() / "missing" / "x_Allof2.s2p").string();
  start_time_log(job, "first");
  append_time_log(job, "second");
  write_time_log(job);
  // The second attempt fails like the first but must not add another status line.
  write_time_log(job);
  ASSERT_EQ(ui.statuses().size(), 1u);
  const std::string prefix =
      "Cannot write the time log " + (dir.path() / "missing" / "x_Allof2.stt").string() + ": ";
  EXPECT_EQ(ui.statuses()[0].rfind(prefix, 0), 0u) << ui.statuses()[0];
  EXPECT_NE(ui.statuses()[0].find("; the job goes on without it."), std::string::npos);
  // Writing the log must not create the missing folder to make room for itself.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
  job.interruption_note.reset();
}

}  // namespace
}  // namespace tesk
