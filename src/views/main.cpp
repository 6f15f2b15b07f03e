// tesk: the desktop program. One main window, run as a modal dialog; the
// program ends when it closes (status 0) or on a fatal error (status 1).
#include <QApplication>
#include <clocale>

#include "model/fatal_error.h"
#include "views/tesk_dlg.h"

int main(int argc, char** argv) {
  tesk::install_allocation_failure_handlers();
  QApplication application(argc, argv);
  // Qt sets the process's locale from the environment. The files Tesk reads
  // and writes use a decimal point whatever the user's language: keep the C
  // rules for numbers.
  std::setlocale(LC_NUMERIC, "C");
  tesk::views::TeskDlg window;
  window.exec();
  return 0;
}
