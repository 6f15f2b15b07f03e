/*
 * Checks what saving a finished model leaves on disk and tells the user: the proposed names, the
 * three choosers asked in a fixed order, and files that are replaced together with the time log or
 * not at all. The SaveFlow fixture gives each test its own folder, a known model and a scripted
 * UI. A test seeds old files, starts a time log if it needs one and scripts the chooser's answers,
 * all before save(); afterwards it compares the folder's contents with what the UI recorded.
 */
#include "app/save_flow.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/job.h"
#include "app/time_log.h"
#include "support/known_model.h"
#include "support/scripted_job_ui.h"
#include "support/test_support.h"

namespace tesk {
namespace {

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits and underscores, as GoogleTest requires.
struct DefaultNameCase {
  const char* name;
  std::string base;
  char letter;
  std::string expected;
};

class DefaultSaveName : public ::testing::TestWithParam<DefaultNameCase> {};

TEST_P(DefaultSaveName, ChangesOnlyTheExtensionsFirstLetter) {
  const DefaultNameCase& c = GetParam();
  EXPECT_EQ(default_save_name(c.base, c.letter), c.expected);
}

// With 'b', "net_Allof12.s12p" becomes "net_Allof12.b12p": one letter changes and the port count
// stays. In "/d.e/x" the only dot belongs to the folder, so the base name has no extension and
// gets ".b" without a count.
const DefaultNameCase kDefaultNames[] = {
    {"touchstone", "C:\\data\\board_Allof4.s4p", 's', "C:\\data\\board_Allof4.s4p"},
    {"poles_residues", "C:\\data\\board_Allof4.s4p", 'm', "C:\\data\\board_Allof4.m4p"},
    {"netlist", "C:\\data\\board_Allof4.s4p", 'b', "C:\\data\\board_Allof4.b4p"},
    {"two_digit_count_kept", "/d/net_Allof12.s12p", 'b', "/d/net_Allof12.b12p"},
    {"only_last_dot", "/d/x.y_2x4of4.s2p", 'm', "/d/x.y_2x4of4.m2p"},
    {"dot_in_folder_only", "/d.e/x", 'b', "/d.e/x.b"},
};
INSTANTIATE_TEST_SUITE_P(Cases, DefaultSaveName, ::testing::ValuesIn(kDefaultNames),
                         [](const auto& row) { return std::string(row.param.name); });

class SaveFlow : public ::testing::Test {
 protected:
  SaveFlow() : known_(testing::make_known_model(2, 3, 8, 1e6, 1e8, 7)) {
    job_.ui = &ui_;
    // The proposed names and the time log's name follow from this path: x_Allof2.m2p, x_Allof2.b2p
    // and x_Allof2.stt in the same folder.
    job_.file_name = (dir_.path() / "x_Allof2.s2p").string();
    // The vector runs from index 1 to 2, so the ports are stored at [1] and [2], not from 0.
    job_.selected_ports = ivector(1, 2);
    job_.selected_ports[1] = 1;
    job_.selected_ports[2] = 2;
  }
  void save() {
    const Macromodel& m = known_.model;
    save_model_files(job_, 2, known_.frequencies, known_.nf, m);
  }

  // Members are destroyed in reverse order: job_ goes first, while the UI it points to and the
  // folder its file name lies in still exist. Keep job_ last.
  testing::TempDir dir_;
  testing::KnownModel known_;
  testing::ScriptedJobUi ui_;
  Job job_;
};

TEST_F(SaveFlow, AsksForTheThreeFilesInOrderAndWritesThem) {
  save();
  // Stops the test here on a wrong count, because the loop below indexes three requests.
  ASSERT_EQ(ui_.save_requests.size(), 3u);
  const std::string titles[3] = {"SaveAs: Touchstone File", "SaveAs: Poles and Residues",
                                 "SaveAs: SPICE net lists"};
  const std::string patterns[3] = {"*.s*p;*.s*p", "*.m*p;*.m*p", "*.b*p;*.b*p"};
  const std::string names[3] = {"x_Allof2.s2p", "x_Allof2.m2p", "x_Allof2.b2p"};
  for (int i = 0; i < 3; ++i) {
    const FileRequest& request = ui_.save_requests[i];
    EXPECT_EQ(request.title, titles[i]);
    EXPECT_EQ(request.filter_pattern, patterns[i]);
    EXPECT_TRUE(request.all_files_entry);
    EXPECT_EQ(request.proposed_path, (dir_.path() / names[i]).string());
    // No answer is scripted in this test, so each file must appear under the very name that was
    // proposed.
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / names[i])) << names[i];
  }
  EXPECT_EQ(ui_.save_requests[0].filter_description, "Touchstone File (*.sNp)");
  EXPECT_EQ(ui_.save_requests[1].filter_description, "Poles & Residues (*.mNp)");
  EXPECT_EQ(ui_.save_requests[2].filter_description, "SPICE file (*.b*p)");
  EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(SaveFlow, CancelledChoosersWriteNothing) {
  ui_.cancel_saves = true;
  save();
  // Cancelling one chooser does not end the save: the other two are still asked.
  EXPECT_EQ(ui_.save_requests.size(), 3u);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
  EXPECT_TRUE(ui_.messages.empty());  // the chooser itself says "Cannot Save File."
}

// One file that cannot be written keeps the whole set as it was: the other
// two files and the time log are not replaced either, and the message says so.
TEST_F(SaveFlow, AFailedWriteKeepsTheWholeSetAndSaysWhy) {
  // The .m2p file is not seeded because its chooser is answered with another path below.
  for (const char* name : {"x_Allof2.s2p", "x_Allof2.b2p", "x_Allof2.stt"})
    dir_.write(name, "old\n");
  start_time_log(job_, "Time:new run");
  // The parent folder does not exist, so opening this file for writing fails.
  const std::string unwritable = (dir_.path() / "no such folder" / "model.m2p").string();
  // The answer refers to the local string above, so it may be called only while this test's body
  // runs.
  ui_.save_answer = [&](const FileRequest& request) -> std::optional<std::string> {
    return request.title == "SaveAs: Poles and Residues" ? unwritable : request.proposed_path;
  };
  save();
  ASSERT_EQ(ui_.messages.size(), 1u);
  const std::string& message = ui_.messages[0];
  // rfind with position 0 tests for a prefix; the cause of the failure stands between it and the
  // text sought next.
  EXPECT_EQ(message.rfind("Cannot write " + unwritable + ": ", 0), 0u) << message;
  EXPECT_NE(message.find("; none of the files of this save was changed"), std::string::npos)
      << message;
  for (const char* name : {"x_Allof2.s2p", "x_Allof2.b2p", "x_Allof2.stt"}) {
    EXPECT_EQ(testing::read_text(dir_.path() / name), "old\n") << name;
  }
  EXPECT_TRUE(ui_.written_files.empty());
  job_.interruption_note.reset();
}

// The time log goes with the three files, whole, as one set.
TEST_F(SaveFlow, TheTimeLogIsSavedWithTheFiles) {
  dir_.write("x_Allof2.stt", "an earlier run\n");
  start_time_log(job_, "Time:start");
  append_time_log(job_, "a step");
  save();
  EXPECT_TRUE(ui_.messages.empty());
  // The new log replaces the earlier run's text instead of being added to it, with a newline after
  // each entry.
  EXPECT_EQ(testing::read_text(dir_.path() / "x_Allof2.stt"), "Time:start\na step\n");
  // The three files and the model's S beside its Y file.
  EXPECT_EQ(ui_.written_files.size(), 4u);
  job_.interruption_note.reset();
}

// A signal before the set is in place (here while the choosers are open, in
// a child process) leaves the previous set whole, and its time log says that
// a later run was interrupted.
TEST_F(SaveFlow, AnInterruptedSaveLeavesThePreviousSetAndSaysSo) {
  const char* names[] = {"x_Allof2.s2p", "x_Allof2.m2p", "x_Allof2.b2p"};
  for (const char* name : names) dir_.write(name, "old\n");
  dir_.write("x_Allof2.stt", "old log\n");
  // The statement runs in a child process, so its changes to job_ and ui_ never reach this one;
  // only the files can be compared afterwards. If the signal did not end the child, exit(0) would,
  // and the check would fail.
  EXPECT_EXIT(
      {
        start_time_log(job_, "Time:12 17, 2026 21hour 0min 0sec");
        ui_.save_answer = [](const FileRequest& request) -> std::optional<std::string> {
          // Raised at the last of the three choosers, when two paths have already been answered:
          // even then no file may have changed.
          if (request.title == "SaveAs: SPICE net lists") std::raise(SIGTERM);
          return request.proposed_path;
        };
        save();
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  for (const char* name : names) EXPECT_EQ(testing::read_text(dir_.path() / name), "old\n");
  // The old log is kept and one line is added, which repeats the start line given to
  // start_time_log.
  EXPECT_EQ(testing::read_text(dir_.path() / "x_Allof2.stt"),
            "old log\nInterrupted: the job whose run started at Time:12 17, 2026 21hour 0min 0sec "
            "ended before its files were saved; the files beside this log are unchanged\n");
}

}  // namespace
}  // namespace tesk
