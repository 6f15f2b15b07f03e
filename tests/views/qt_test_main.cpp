// The window tests need one QApplication for the whole run. Without a display
// they use Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>
#include <clocale>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  // Death tests start the test program anew instead of forking a process that
  // holds Qt's threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  QApplication application(argc, argv);
  // The windows keep recent files in the user's settings: the tests' own go
  // to Qt's test folder, not the user's.
  QStandardPaths::setTestModeEnabled(true);
  std::setlocale(LC_NUMERIC, "C");
  return RUN_ALL_TESTS();
}
