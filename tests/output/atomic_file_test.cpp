/*
 * Runs write_file_atomically, FileSet and InterruptionNote against real files in a temporary
 * folder. A save gets a writer callback that fills a stream and returns whether it succeeded; the
 * tests then look at the target's text, the reason given and the folder listing, where a leftover
 * temporary file would show. FileSet works in two phases: stage prepares a file and leaves its
 * target alone, commit puts the staged files in place or brings the old ones back. Tests that
 * raise a signal do so in a child process, and the parent inspects the folder afterwards.
 */
#include "output/atomic_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tesk {
namespace {

// Every file in the folder, by name: nothing may be left behind.
std::vector<std::string> files_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator promises no order, so the names are sorted; expected lists have to be in
  // byte order, such as a.m2p, a.s2p, a.stt.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicFile, ReplacesTheTargetWithEverythingWritten) {
  const testing::TempDir dir;
  const std::string path = dir.write("model.b2p", "old text\n");
  std::string reason;
  // ASSERT, because after a failed save the old text has 9 characters, and size() - 11 below would
  // wrap round to a position where substr throws.
  ASSERT_TRUE(write_file_atomically(
      path,
      [](std::ostream& out, std::string*) {
        // More than one buffer's worth, so that the text is written in pieces.
        for (int i = 0; i < 20000; ++i) out << "line " << i << "\n";
        return true;
      },
      &reason))
      << reason;
  // The lines come to 208890 bytes: 6 each for "line " and the newline, plus 88890 digits.
  // Checking both ends catches a lost first piece or an unflushed last one.
  const std::string text = testing::read_text(path);
  EXPECT_EQ(text.substr(0, 14), "line 0\nline 1\n");
  EXPECT_EQ(text.substr(text.size() - 11), "line 19999\n");
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"model.b2p"});
}

TEST(AtomicFile, CreatesAMissingTarget) {
  const testing::TempDir dir;
  const std::string path = (dir.path() / "new.m1p").string();
  std::string reason;
  ASSERT_TRUE(write_file_atomically(
      path,
      [](std::ostream& out, std::string*) {
        out << "text\n";
        return true;
      },
      &reason));
  EXPECT_EQ(testing::read_text(path), "text\n");
}

TEST(AtomicFile, WriterThatStopsLeavesThePreviousFileAndNoTemporary) {
  const testing::TempDir dir;
  const std::string path = dir.write("model.b2p", "old text\n");
  std::string reason;
  EXPECT_FALSE(write_file_atomically(
      path,
      [](std::ostream& out, std::string* why) {
        out << "half of it\n";
        *why = "entry 3 cannot be written";
        return false;
      },
      &reason));
  EXPECT_EQ(reason, "entry 3 cannot be written");
  // The half-written text must have gone somewhere other than the target, and the listing shows
  // that it was removed again.
  EXPECT_EQ(testing::read_text(path), "old text\n");
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"model.b2p"});
}

TEST(AtomicFile, StreamErrorIsAFailure) {
  const testing::TempDir dir;
  const std::string path = dir.write("model.b2p", "old text\n");
  std::string reason;
  EXPECT_FALSE(write_file_atomically(
      path,
      [](std::ostream& out, std::string*) {
        out << "some text\n";
        // The writer still reports success, so only a look at the stream state can tell that the
        // text is incomplete.
        out.setstate(std::ios::badbit);
        return true;
      },
      &reason));
  EXPECT_EQ(reason, "write error");
  EXPECT_EQ(testing::read_text(path), "old text\n");
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"model.b2p"});
}

TEST(AtomicFile, MissingFolderGivesTheSystemsReason) {
  const testing::TempDir dir;
  const std::string path = (dir.path() / "no such folder" / "model.b2p").string();
  std::string reason;
  EXPECT_FALSE(write_file_atomically(
      path, [](std::ostream&, std::string*) { return true; }, &reason));
  // This is the system's text for ENOENT; searching for it leaves the wording around it open.
  EXPECT_NE(reason.find("No such file or directory"), std::string::npos) << reason;
}

TEST(AtomicFile, TargetThatIsAFolderIsNotReplaced) {
  const testing::TempDir dir;
  std::filesystem::create_directory(dir.path() / "model.b2p");
  std::string reason;
  // The writer succeeds; what fails is putting a regular file over a directory, which rename
  // refuses. Whatever was written by then must not stay behind as a second name.
  EXPECT_FALSE(write_file_atomically((dir.path() / "model.b2p").string(),
                                     [](std::ostream& out, std::string*) {
                                       out << "text\n";
                                       return true;
                                     },
                                     &reason));
  EXPECT_NE(reason.find("cannot replace the file"), std::string::npos) << reason;
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "model.b2p"));
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"model.b2p"});
}

// A read-only output is the user's protection: refused like any write
// failure, the file and its mode untouched. (The mode is checked, not only the
// access right, which root always has.)
TEST(AtomicFile, ReadOnlyTargetIsRefused) {
  const testing::TempDir dir;
  const std::string path = dir.write("model.b2p", "old text\n");
  // rename needs write permission on the folder, not on the target, so a read-only file would be
  // replaced without complaint unless its mode is looked at.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  std::string reason;
  EXPECT_FALSE(write_file_atomically(
      path,
      [](std::ostream& out, std::string*) {
        out << "text\n";
        return true;
      },
      &reason));
  EXPECT_EQ(reason, "the file is read-only");
  EXPECT_EQ(testing::read_text(path), "old text\n");
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  // st_mode also holds the file type; the mask leaves only the permission, set-id and sticky bits.
  EXPECT_EQ(after.st_mode & 07777, 0444u);
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"model.b2p"});
}

TEST(AtomicFile, ReplacedTargetKeepsItsMode) {
  const testing::TempDir dir;
  const std::string path = dir.write("model.b2p", "old text\n");
  // A file renamed over the target brings its own mode, so the old one has to be carried over.
  // 0640 is neither the 0600 of mkstemp nor the 0644 that umask 022 gives, so no default passes by
  // chance.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  std::string reason;
  ASSERT_TRUE(write_file_atomically(
      path,
      [](std::ostream& out, std::string*) {
        out << "text\n";
        return true;
      },
      &reason))
      << reason;
  EXPECT_EQ(testing::read_text(path), "text\n");
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
}

// A termination signal in the middle of a save (here raised by the writer
// itself, in a child process) ends the process by that signal and leaves
// neither the temporary file nor a changed target.
class AtomicFileSignal : public ::testing::TestWithParam<int> {};

TEST_P(AtomicFileSignal, RemovesTheTemporaryFileAndEndsByTheSignal) {
  const testing::TempDir dir;
  const std::string path = dir.write("model.b2p", "old text\n");
  const int signal_number = GetParam();
  // The block runs in a child process. If the signal were swallowed, the child would reach
  // std::exit(0), and KilledBySignal rejects an ordinary exit.
  EXPECT_EXIT(
      {
        std::string reason;
        write_file_atomically(
            path,
            [signal_number](std::ostream& out, std::string*) {
              for (int i = 0; i < 20000; ++i) out << "line " << i << "\n";
              // Empties the stream's buffer first, so that the signal comes when text has already
              // been handed on.
              out.flush();
              std::raise(signal_number);
              return true;
            },
            &reason);
        std::exit(0);
      },
      ::testing::KilledBySignal(signal_number), "");
  // A process killed by a signal runs no destructors, so the folder is still there and holds just
  // what the signal handling left.
  EXPECT_EQ(testing::read_text(path), "old text\n");
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"model.b2p"});
}

INSTANTIATE_TEST_SUITE_P(Signals, AtomicFileSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

// Outside a save the signals are handled as before it.
TEST(AtomicFile, PreviousSignalHandlingIsBackAfterTheSave) {
  const testing::TempDir dir;
  struct sigaction before {};
  // With a null new action sigaction only reports the current one and changes nothing.
  ASSERT_EQ(::sigaction(SIGTERM, nullptr, &before), 0);
  std::string reason;
  ASSERT_TRUE(write_file_atomically((dir.path() / "a.txt").string(),
                                    [](std::ostream& out, std::string*) {
                                      // Asked from inside the writer, while the save is under way.
                                      // The answer travels out in the file's text, so the lambda
                                      // needs no capture.
                                      struct sigaction during {};
                                      ::sigaction(SIGTERM, nullptr, &during);
                                      out << (during.sa_handler != SIG_DFL ? "guarded\n"
                                                                           : "unguarded\n");
                                      return true;
                                    },
                                    &reason));
  EXPECT_EQ(testing::read_text(dir.path() / "a.txt"), "guarded\n");
  struct sigaction after {};
  ASSERT_EQ(::sigaction(SIGTERM, nullptr, &after), 0);
  // Compared with the handler read before, not with SIG_DFL, so the check does not depend on what
  // the test runner installed.
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// ---------------------------------------------------------------- sets of files

TextWriter text_of(const std::string& text) {
  // Captured by value, so the writer stays usable after the caller's temporary string is gone.
  return [text](std::ostream& out, std::string*) {
    out << text;
    return true;
  };
}

TEST(FileSet, CommitPutsEveryFileInPlace) {
  const testing::TempDir dir;
  const std::string a = dir.write("a.s2p", "old a\n");
  const std::string b = (dir.path() / "b.m2p").string();
  std::string reason;
  FileSet set;
  ASSERT_TRUE(set.stage(a, text_of("new a\n"), &reason)) << reason;
  ASSERT_TRUE(set.stage(b, text_of("new b\n"), &reason)) << reason;
  // Staged only: the targets are as they were.
  EXPECT_EQ(testing::read_text(a), "old a\n");
  EXPECT_FALSE(std::filesystem::exists(b));
  ASSERT_TRUE(set.commit(&reason)) << reason;
  EXPECT_EQ(testing::read_text(a), "new a\n");
  EXPECT_EQ(testing::read_text(b), "new b\n");
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"a.s2p", "b.m2p"}));
}

TEST(FileSet, ASetThatIsNotCommittedLeavesNothingBehind) {
  const testing::TempDir dir;
  const std::string a = dir.write("a.s2p", "old a\n");
  {
    // The inner block ends the set's life before the checks: without a commit, its destructor has
    // to remove both staged files.
    FileSet set;
    std::string reason;
    ASSERT_TRUE(set.stage(a, text_of("new a\n"), &reason));
    ASSERT_TRUE(set.stage((dir.path() / "b.m2p").string(), text_of("b\n"), &reason));
  }
  EXPECT_EQ(testing::read_text(a), "old a\n");
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"a.s2p"});
}

// The third rename fails (its target is a folder): the first two targets get
// their previous files back, and a target that did not exist is gone again.
TEST(FileSet, AFailedRenamePutsThePreviousFilesBack) {
  const testing::TempDir dir;
  const std::string a = dir.write("a.s2p", "old a\n");
  const std::string b = (dir.path() / "b.m2p").string();
  const std::filesystem::path folder = dir.path() / "c.b2p";
  std::filesystem::create_directory(folder);
  std::string reason;
  FileSet set;
  ASSERT_TRUE(set.stage(a, text_of("new a\n"), &reason));
  ASSERT_TRUE(set.stage(b, text_of("new b\n"), &reason));
  // Staging still succeeds, as it leaves the target alone; only the commit runs into the folder.
  ASSERT_TRUE(set.stage(folder.string(), text_of("new c\n"), &reason));
  EXPECT_FALSE(set.commit(&reason));
  // The path stands before the message, since with several files the bare text would not say which
  // one failed.
  EXPECT_NE(reason.find(folder.string() + ": cannot replace the file"), std::string::npos)
      << reason;
  EXPECT_EQ(testing::read_text(a), "old a\n");
  EXPECT_FALSE(std::filesystem::exists(b));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"a.s2p", "c.b2p"}));
}

// A signal while the set is being written (here raised by the last writer, in
// a child process): every temporary file goes, every target stays as it was,
// and the interruption note is added to the log file.
TEST(FileSet, ASignalWhileStagingLeavesTheOldSetAndTheNote) {
  const testing::TempDir dir;
  const std::string a = dir.write("a.s2p", "old a\n");
  const std::string b = dir.write("a.m2p", "old b\n");
  const std::string log = dir.write("a.stt", "old log\n");
  // At the raise the new text for a is fully staged and the one for b is still being written, so
  // both temporary files have to go. The log is not in the set; only the note writes to it.
  EXPECT_EXIT(
      {
        InterruptionNote note(log, "Interrupted: before", "Interrupted: after");
        FileSet set;
        std::string reason;
        set.stage(a, text_of("new a\n"), &reason);
        set.stage(
            b,
            [](std::ostream& out, std::string*) {
              out << "new b\n";
              out.flush();
              std::raise(SIGTERM);
              return true;
            },
            &reason);
        set.commit(&reason);
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(testing::read_text(a), "old a\n");
  EXPECT_EQ(testing::read_text(b), "old b\n");
  // No commit has switched the note to its second text, so the first is appended, with a newline,
  // after the old log lines.
  EXPECT_EQ(testing::read_text(log), "old log\nInterrupted: before\n");
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"a.m2p", "a.s2p", "a.stt"}));
}

// After a committed set the note says that the files were saved.
TEST(FileSet, ASignalAfterTheCommitSaysTheFilesWereSaved) {
  const testing::TempDir dir;
  const std::string a = (dir.path() / "a.s2p").string();
  const std::string log = (dir.path() / "a.stt").string();
  // Passing the note to commit switches it to its second text. The signal comes after the commit
  // has returned and outside any stage, so the handling must still be in force then.
  EXPECT_EXIT(
      {
        InterruptionNote note(log, "Interrupted: before", "Interrupted: after");
        FileSet set;
        std::string reason;
        set.stage(a, text_of("new a\n"), &reason);
        set.stage(log, text_of("new log\n"), &reason);
        set.commit(&reason, &note);
        std::raise(SIGINT);
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGINT), "");
  EXPECT_EQ(testing::read_text(a), "new a\n");
  // The log did not exist when the note was made; its line has to follow the text that the commit
  // put there.
  EXPECT_EQ(testing::read_text(log), "new log\nInterrupted: after\n");
}

}  // namespace
}  // namespace tesk
