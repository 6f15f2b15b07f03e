// TeskStarter: starts the desktop program bin/tesk below its own folder as a
// separate process and closes itself a second later. It says nothing when
// the start fails.
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QProcess>
#include <QTimer>
#include <QWidget>

namespace {

// The form's place and size on the screen, in pixels.
const QRect kFormGeometry(194, 114, 618, 446);
// The launcher closes itself this long after it has started the program.
constexpr int kCloseAfterMs = 1000;

QString program_path() {
  return QDir(QCoreApplication::applicationDirPath()).filePath("bin/tesk");
}

}  // namespace

int main(int argc, char** argv) {
  Q_INIT_RESOURCE(launcher);
  QApplication application(argc, argv);
  QApplication::setApplicationName("Tesk Starter");
  QApplication::setApplicationDisplayName("Tesk Starter");

  QWidget form;
  form.setObjectName("MainForm");
  form.setWindowTitle("Tesk Starter");
  form.setWindowIcon(QIcon(":/launcher16.png"));
  form.setGeometry(kFormGeometry);
  // The program starts as the form is made; no arguments, and the working
  // folder stays the launcher's own. Failure is not reported.
  QProcess::startDetached(program_path(), {});
  form.showMinimized();

  QTimer::singleShot(kCloseAfterMs, &form, &QWidget::close);
  return application.exec();
}
