// Drives the desktop program through a whole job and saves pictures of its
// windows, for people to look at (scripts/screenshots.sh runs it under Xvfb).
//
//   tesk_screenshots <output folder> [Touchstone file]
//
// Without a file it writes a 4-port example made from known poles and
// residues. The job: the Help menu and its About box, Setup (its defaults:
// Global, all ports), Run (pictures while it runs; Stop when it still runs
// after a few seconds), the reduce dialog's Show, Save and Exit, the plot
// panel (two entries, zoomed, the Smith chart) and the log panel, Plot of
// Y(1,2), Exit.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/job.h"
#include "output/touchstone_y_writer.h"
#include "support/hand_model.h"
#include "support/known_model.h"
#include "views/file_choosers.h"
#include "views/live_view.h"
#include "views/plot_panel.h"
#include "views/tesk_dlg.h"

namespace {

using tesk::views::TeskDlg;

// How long the run goes on before Stop is pressed.
constexpr int kRunMilliseconds = 10000;
// How long a new window takes to appear on the virtual screen.
constexpr int kMapMilliseconds = 500;

class DriverChoosers : public tesk::views::FileChoosers {
 public:
  DriverChoosers(std::string input, QDir folder) : input_(std::move(input)), folder_(folder) {}
  std::optional<std::string> open(QWidget*, const tesk::FileRequest&) override { return input_; }
  std::optional<std::string> save(QWidget*, const tesk::FileRequest& request) override {
    const std::string name = std::filesystem::path(request.proposed_path).filename().string();
    return folder_.filePath(QString::fromStdString(name)).toStdString();
  }

 private:
  std::string input_;
  QDir folder_;
};

class Driver {
 public:
  Driver(TeskDlg& window, QDir folder) : window_(window), folder_(folder) {}

  void save(const QPixmap& picture, const QString& name) {
    const QString path = folder_.filePath(name);
    std::printf("%s %s\n", picture.save(path) ? "saved" : "cannot save", qPrintable(path));
  }

  // The main window with the live view docked below it, as one picture.
  void save_main_window(const QString& name) {
    const QPixmap top = window_.grab();
    QPixmap below;
    if (window_.live_view() != nullptr) below = window_.live_view()->grab();
    QPixmap both(std::max(top.width(), below.width()), top.height() + below.height());
    both.fill(Qt::darkGray);
    QPainter painter(&both);
    painter.drawPixmap(0, 0, top);
    if (!below.isNull()) painter.drawPixmap(0, top.height(), below);
    painter.end();
    save(both, name);
  }

  void save_screen(const QString& name) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QPixmap picture = screen->grabWindow(0);
      if (!picture.isNull()) save(picture, name);
    }
  }

  void click(QWidget& parent, const char* id) {
    if (auto* button = parent.findChild<QAbstractButton*>(id)) {
      button->click();
    } else {
      std::printf("no button %s in %s\n", id, qPrintable(parent.objectName()));
    }
  }

  // The window system shows a new window a little later than Qt does: a
  // picture of the whole screen waits for it.
  static void after_mapped(QDialog& dialog, std::function<void()> then) {
    QTimer::singleShot(kMapMilliseconds, &dialog, std::move(then));
  }

  void answer(QDialog& dialog) {
    const QString kind = dialog.objectName();
    if (kind == "OptionsDialog") {
      save(dialog.grab(), "options_dialog.png");
      click(dialog, "1");
    } else if (kind == "ReduceDialog") {
      answer_reduce(dialog);
    } else if (kind == "AboutDialog") {
      save(dialog.grab(), "about_dialog.png");
      after_mapped(dialog, [this, &dialog] {
        save_screen("screen_about.png");
        click(dialog, "1");
      });
    } else if (kind == "PlotSetupDialog") {
      dialog.findChild<QComboBox*>("1002")->setCurrentText("2");
      save(dialog.grab(), "plot_setup_dialog.png");
      click(dialog, "1");
    } else if (kind == "PlotDialog") {
      save(dialog.grab(), "plot_window.png");
      after_mapped(dialog, [this, &dialog] {
        save_screen("screen_plot.png");
        click(dialog, "1");
      });
    } else {
      save(dialog.grab(), "message_" + QString::number(++messages_) + ".png");
      dialog.accept();
    }
  }

  void answer_reduce(QDialog& dialog) {
    switch (++reduce_dialogs_) {
      case 1:
        save(dialog.grab(), "reduce_dialog.png");
        save_main_window("main_window_finished.png");
        click(dialog, "1032");  // Show
        break;
      case 2:
        click(dialog, "1033");  // Save
        break;
      default:
        save(dialog.grab(), "reduce_dialog_after_save.png");
        after_mapped(dialog, [this, &dialog] {
          save_screen("screen_reduce.png");
          click(dialog, "1044");  // Exit
        });
        break;
    }
  }

  // The whole job, one step per timer tick so that the window can paint.
  void start() {
    QTimer::singleShot(300, &window_, [this] {
      save_main_window("main_window_initial.png");
      show_help_menu();
      click(window_, "4001");  // Setup
      QTimer::singleShot(300, &window_, [this] {
        save_main_window("main_window_ready.png");
        click(window_, "4002");  // Run
        run_clock_.start();
        watch_run();
      });
    });
  }

  // The running pictures once the window shows a step of the run with a
  // model, taken while the worker waits for that repaint (so also on a run
  // that is over in half a second).
  void take_running_pictures() {
    const tesk::Job& job = window_.job();
    const std::string line = tesk::status_line(job);
    const bool stepping = line.rfind("G(", 0) == 0 || line.rfind("B(", 0) == 0;
    // The second step's repaint: the live view has a model to show by then.
    if (job.running == 1 && !running_saved_ && stepping && !window_.figures_line().isEmpty() &&
        ++steps_seen_ >= 2) {
      save_main_window("main_window_running.png");
      save_screen("screen_running.png");
      running_saved_ = true;
    }
  }

  // Stop when the run is still going after kRunMilliseconds.
  void watch_run() {
    QTimer::singleShot(100, &window_, [this] {
      const tesk::Job& job = window_.job();
      if (job.running != 1) {
        if (!running_saved_) std::printf("the run ended before a running picture was taken\n");
        return wait_for_end();
      }
      if (run_clock_.elapsed() > kRunMilliseconds) {
        if (!running_saved_) {
          save_main_window("main_window_running.png");
          save_screen("screen_running.png");
          running_saved_ = true;
        }
        click(window_, "4005");  // Stop
        return wait_for_end();
      }
      watch_run();
    });
  }

  // The Help button's menu on the screen, then its About entry; returns when
  // the menu and the About box have closed.
  void show_help_menu() {
    auto* help = window_.findChild<QToolButton*>("help");
    if (help == nullptr || help->menu() == nullptr) {
      std::printf("no Help menu\n");
      return;
    }
    QTimer::singleShot(kMapMilliseconds, &window_, [this, help] {
      save_screen("screen_help_menu.png");
      QAction* about = help->menu()->actions().value(0);
      help->menu()->close();
      if (about != nullptr) about->trigger();
    });
    help->showMenu();
  }

  void wait_for_end() {
    QTimer::singleShot(200, &window_, [this] {
      if (tesk::status_line(window_.job()).rfind("End:", 0) != 0) return wait_for_end();
      save_main_window("main_window_done.png");
      show_panels();
      click(window_, "4003");  // Plot
      click(window_, "4006");  // Exit
    });
  }

  // The plot panel (magnitude and phase of two entries, then the Smith chart
  // of the reflections) and the log panel.
  void show_panels() {
    click(window_, "panelButton");
    tesk::views::PlotPanel* panel = window_.plot_panel();
    if (panel == nullptr) {
      std::printf("no plot panel\n");
      return;
    }
    panel->resize(1000, 680);
    const int N = window_.job().port_count;
    panel->set_entries(N > 1 ? std::vector<std::pair<int, int>>{{1, 1}, {2, 1}}
                             : std::vector<std::pair<int, int>>{{1, 1}});
    settle();
    save(panel->grab(), "plot_panel.png");
    save_screen("screen_plot_panel.png");
    panel->zoom_frequency(0.3,
                          panel->curves().n > 0 ? panel->curves().x[panel->curves().n / 2] : 1.0);
    settle();
    save(panel->grab(), "plot_panel_zoomed.png");
    panel->reset_zoom();
    std::vector<std::pair<int, int>> reflections;
    for (int i = 1; i <= N; ++i) reflections.emplace_back(i, i);
    panel->set_entries(reflections);
    panel->set_view(tesk::views::PlotPanel::View::kSmith);
    settle();
    save(panel->grab(), "plot_panel_smith.png");
    panel->set_view(tesk::views::PlotPanel::View::kMagnitudePhase);
    panel->set_entries({{1, 1}});
    click(window_, "logButton");
    if (QWidget* log = window_.log_panel()) {
      settle();
      save(log->grab(), "log_panel.png");
    }
  }

  // Lets the window system map and paint what was just shown.
  static void settle() {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kMapMilliseconds) {
      QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
  }

 private:
  TeskDlg& window_;
  QDir folder_;
  int reduce_dialogs_ = 0;
  int messages_ = 0;
  QElapsedTimer run_clock_;
  bool running_saved_ = false;
  int steps_seen_ = 0;
};

// A 4-port example from known poles and residues, as a Touchstone Y file.
std::string write_example(const QDir& folder) {
  const tesk::testing::KnownModel known = tesk::testing::make_known_model(4, 9, 200, 1e7, 5e9, 21);
  const std::string path = folder.filePath("example.s4p").toStdString();
  const tesk::Macromodel& m = known.model;
  std::string reason;
  if (!tesk::write_touchstone_y(path, 4, known.frequencies, known.nf,
                                ::tesk::testing::model_of(4, m.lp, m.bp, m.hp, m.ap), &reason)) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), reason.c_str());
  }
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  if (argc < 2) {
    std::fprintf(stderr, "usage: tesk_screenshots <output folder> [Touchstone file]\n");
    return 2;
  }
  QDir folder(QString::fromLocal8Bit(argv[1]));
  folder.mkpath(".");
  const std::string input = argc > 2 ? std::string(argv[2]) : write_example(folder);

  TeskDlg window;
  DriverChoosers choosers(input, folder);
  window.set_file_choosers(&choosers);
  Driver driver(window, folder);
  window.set_dialog_observer([&driver](QDialog& dialog) { driver.answer(dialog); });
  window.set_state_observer([&driver] { driver.take_running_pictures(); });
  window.move(0, 0);
  driver.start();
  window.exec();
  return 0;
}
