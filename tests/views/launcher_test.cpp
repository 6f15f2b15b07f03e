// TeskStarter, run as the user runs it: from a folder of its own, with a
// stand-in bin/tesk below it.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/test_support.h"

namespace tesk::views {
namespace {

namespace fs = std::filesystem;

// The launcher closes itself about a second after the start; the limit only
// guards against a hang.
constexpr int kFinishLimitMs = 20000;

class LauncherTest : public ::testing::Test {
 protected:
  LauncherTest() {
    launcher_ = dir_.path() / "TeskStarter";
    fs::copy_file(TESK_LAUNCHER, launcher_);
    fs::create_directory(dir_.path() / "bin");
    fs::create_directory(dir_.path() / "elsewhere");
  }

  // A bin/tesk that notes where it ran and with how many arguments.
  void put_stand_in() {
    const fs::path program = dir_.path() / "bin" / "tesk";
    std::ofstream(program) << "#!/bin/sh\n"
                           << "echo \"$# $(pwd)\" > \"$(dirname \"$0\")/started\"\n";
    fs::permissions(program, fs::perms::owner_all, fs::perm_options::add);
  }

  // Runs the launcher from another working folder; returns its exit code and
  // how long it ran.
  void run(int& exit_code, qint64& milliseconds, QByteArray& output) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QString::fromStdString((dir_.path() / "elsewhere").string()));
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(QString::fromStdString(launcher_.string()), {});
    ASSERT_TRUE(process.waitForFinished(kFinishLimitMs)) << "the launcher did not end by itself";
    milliseconds = clock.elapsed();
    exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    output = process.readAll();
  }

  testing::TempDir dir_;
  fs::path launcher_;
};

TEST_F(LauncherTest, StartsBinTeskBelowItsOwnFolderAndEndsByItself) {
  put_stand_in();
  int exit_code = -1;
  qint64 ran = 0;
  QByteArray output;
  run(exit_code, ran, output);
  EXPECT_EQ(exit_code, 0);
  EXPECT_GE(ran, 900);  // closes at the first tick of a 1000 ms timer
  const fs::path started = dir_.path() / "bin" / "started";
  ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(started); }, kFinishLimitMs));
  // No arguments; the working folder is the one the launcher was started in.
  QTest::qWait(50);
  EXPECT_EQ(testing::read_text(started), "0 " + (dir_.path() / "elsewhere").string() + "\n");
}

TEST_F(LauncherTest, SaysNothingWhenTheProgramIsMissing) {
  int exit_code = -1;
  qint64 ran = 0;
  QByteArray output;
  run(exit_code, ran, output);
  EXPECT_EQ(exit_code, 0);
  EXPECT_GE(ran, 900);
  EXPECT_FALSE(output.contains("tesk")) << output.toStdString();
}

}  // namespace
}  // namespace tesk::views
