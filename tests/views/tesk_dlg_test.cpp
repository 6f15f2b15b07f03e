#include "views/tesk_dlg.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "app/job.h"
#include "input/poles_residues_reader.h"
#include "input/touchstone_reader.h"
#include "model/macromodel.h"
#include "model/measures.h"
#include "model/storage.h"
#include "output/touchstone_y_writer.h"
#include "support/hand_model.h"
#include "support/known_model.h"
#include "support/test_support.h"
#include "views/about_dialog.h"
#include "views/live_view.h"
#include "views/plot_panel.h"
#include "views/window_driver.h"

namespace tesk::views {
namespace {

using testing::checked;
using testing::click;
using testing::control;
using testing::type_into;

constexpr int kPoints = 40;
// A fit of this size ends in well under a second; the waits only guard
// against a hang.
constexpr int kRunTimeoutMs = 60000;
// One step over the whole band.
const char* const kPlan = "1 (1 40) (5 5) (---- ----) (LB-A) (0)\n";

bool is_time_line(const std::string& line) {
  static const std::regex form(R"(Time:\d+ \d+, \d+ \d+hour \d+min \d+sec)");
  return std::regex_match(line, form);
}

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

// "LP:%d BP:%d HP:%d AP:%d" of the model after `head`; with `twice` each
// count as "%d/%d", as the reduce dialog shows counts now and at start.
std::string counts_line(const char* head, const Macromodel& m, bool twice = false) {
  std::string line = head;
  const char* const names[] = {"LP:", " BP:", " HP:", " AP:"};
  for (int g = 0; g < 4; ++g) {
    const std::string count = std::to_string(m.group(g).count);
    line += names[g] + count + (twice ? "/" + count : "");
  }
  return line;
}

class TeskDlgTest : public ::testing::Test {
 protected:
  TeskDlgTest() : known_(tesk::testing::make_known_model(4, 5, kPoints, 1e8, 1e9, 11)) {
    touchstone_ = (dir_.path() / "board.s4p").string();
    const Macromodel& m = known_.model;
    std::string reason;
    EXPECT_TRUE(write_touchstone_y(touchstone_, 4, known_.frequencies, kPoints,
                                   ::tesk::testing::model_of(4, m.lp, m.bp, m.hp, m.ap), &reason))
        << reason;
    window_.set_file_choosers(&choosers_);
    window_.set_dialog_observer([this](QDialog& dialog) { script_(dialog); });
    window_.move(40, 30);
    window_.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window_));
  }

  std::string status() const { return control<QLabel>(window_, "4007")->text().toStdString(); }
  bool shown(const char* id) const { return control<QWidget>(window_, id)->isVisible(); }
  bool live_view_shown() const {
    return window_.live_view() != nullptr && window_.live_view()->isVisible();
  }
  bool live_view_docked() const {
    const QRect frame = window_.frameGeometry();
    return live_view_shown() &&
           window_.live_view()->pos() == QPoint(frame.left(), frame.bottom() + 1);
  }
  // The status line, which of Stop and Exit shows, and the live view. The
  // lines that give orders carry the model's S figures after them ("  S:
  // relative RMS 1.2e-15, largest abs(dS) 1.4e-15 (-297.1 dB)"), which
  // `line` leaves out.
  void expect_window(const std::string& line, const char* button, bool live_view) const {
    static const std::regex s_figures(R"(  S: relative RMS \S+, largest abs\(dS\) \S+ \(\S+ dB\))");
    const std::string shown_line = status();
    if (line.rfind("End: ", 0) == 0 || line.rfind("Orders: ", 0) == 0) {
      EXPECT_TRUE(std::regex_search(shown_line, s_figures)) << shown_line;
    }
    EXPECT_EQ(std::regex_replace(shown_line, s_figures, ""), line);
    const bool stop = std::string(button) == "Stop";
    EXPECT_EQ(shown("4005"), stop) << line;
    EXPECT_EQ(shown("4006"), !stop) << line;
    EXPECT_EQ(live_view_shown(), live_view) << line;
    if (live_view) {
      EXPECT_TRUE(live_view_docked()) << line;
    }
  }
  bool wait_for_status(const std::string& prefix) {
    return QTest::qWaitFor([&] { return starts_with(status(), prefix); }, kRunTimeoutMs);
  }

  // Setup answered by the test: the Touchstone file, then the options as
  // `answer_options` chooses them, then (Manual) the plan.
  void setup(const std::function<void(QDialog&)>& answer_options,
             const std::string& plan_name = "") {
    choosers_.open_answers.push_back(touchstone_);
    if (!plan_name.empty()) choosers_.open_answers.push_back(dir_.write(plan_name, kPlan));
    script_.then(answer_options);
    click(window_, "4001");
  }
  static void automatic_with_ports(QDialog& options, const char* ports) {
    click(options, "1046");  // Automatic (the dialog opens with Global)
    click(options, "1030");
    type_into(options, "1028", ports);
    click(options, "1");
  }

  tesk::testing::TempDir dir_;
  tesk::testing::KnownModel known_;
  std::string touchstone_;
  testing::ScriptedChoosers choosers_;
  testing::DialogScript script_;
  TeskDlg window_;
};

TEST_F(TeskDlgTest, StartsWithFiveButtonsTheStatusAndExit) {
  EXPECT_TRUE(window_.windowTitle().endsWith("Ver.3.0"));
  EXPECT_EQ(control<QWidget>(window_, "4001")->geometry(), QRect(1, 1, 135, 147));
  EXPECT_EQ(control<QWidget>(window_, "4002")->geometry(), QRect(137, 1, 135, 147));
  EXPECT_EQ(control<QWidget>(window_, "4003")->geometry(), QRect(273, 1, 135, 147));
  EXPECT_EQ(control<QWidget>(window_, "4005")->geometry(), QRect(409, 1, 135, 147));
  EXPECT_EQ(control<QWidget>(window_, "4006")->geometry(), QRect(409, 1, 135, 147));
  EXPECT_EQ(control<QWidget>(window_, "4007")->geometry(), QRect(10, 154, 534, 46));
  EXPECT_GE(window_.width(), 545);
  EXPECT_GE(window_.height(), 201);
  expect_window("Status: Initialization, Click Setup", "Exit", false);
  // Run, Plot and Stop do nothing yet; no dialog opens.
  click(window_, "4002");
  click(window_, "4003");
  expect_window("Status: Initialization, Click Setup", "Exit", false);
  EXPECT_TRUE(script_.seen().empty());
}

TEST_F(TeskDlgTest, EnterAndEscapeDoNotCloseTheWindow) {
  control<QWidget>(window_, "4001")->setFocus();
  QTest::keyClick(&window_, Qt::Key_Escape);
  QTest::keyClick(control<QWidget>(window_, "4001"), Qt::Key_Return);
  QTest::keyClick(control<QWidget>(window_, "4001"), Qt::Key_Enter);
  EXPECT_TRUE(window_.isVisible());
  EXPECT_TRUE(script_.seen().empty());  // Enter did not press Setup
}

// The whole job of a Manual fit of ports 2 and 4 of a 4-port file: every
// step through the real windows, the file choosers answered by the test.
TEST_F(TeskDlgTest, AWholeManualJob) {
  setup(
      [](QDialog& options) {
        EXPECT_EQ(options.objectName(), "OptionsDialog");
        click(options, "1045");  // Manual
        click(options, "1028");  // into the list: Select Ports
        EXPECT_TRUE(checked(options, "1030"));
        type_into(options, "1028", "2 4");
        click(options, "1");
      },
      "board_2x4of4.fss");
  ASSERT_EQ(choosers_.open_requests.size(), 2u);
  EXPECT_EQ(choosers_.open_requests[0].title, "Open: SYZ parameters");
  EXPECT_EQ(choosers_.open_requests[0].filter_description, "Touchstone Files (*.sNp)");
  EXPECT_EQ(choosers_.open_requests[1].title, "Open: Tesk Setup Information file");
  EXPECT_EQ(choosers_.open_requests[1].proposed_path, (dir_.path() / "board_2x4of4.fss").string());
  expect_window("Ready to generate 2-port macromodels of 40-frequency samples.", "Exit", true);
  EXPECT_EQ(window_.job().method, 'M');

  // The End step's dialogs: Show, Save, Exit.
  script_.then([this](QDialog& reduce) {
    EXPECT_EQ(reduce.objectName(), "ReduceDialog");
    expect_window("Finished !!!", "Exit", true);
    // Nothing reduced yet: every count is its own start count.
    EXPECT_EQ(control<QLabel>(reduce, "4008")->text().toStdString(),
              counts_line("", window_.job().model, true) + "\nNothing removed");
    click(reduce, "1032");  // Show
  });
  script_.then([this](QDialog& reduce) {
    expect_window(counts_line("Orders: ", window_.job().model), "Exit", true);
    click(reduce, "1033");  // Save
  });
  script_.then([](QDialog& reduce) { click(reduce, "1044"); });  // Exit

  click(window_, "4002");  // Run
  EXPECT_TRUE(is_time_line(status()) || status() == "Status: Running ...") << status();
  EXPECT_TRUE(shown("4005"));
  EXPECT_FALSE(shown("4006"));
  EXPECT_TRUE(live_view_docked());
  ASSERT_TRUE(wait_for_status("End:")) << status();
  const Macromodel& model = window_.job().model;
  expect_window(counts_line("End: ", model) + "  Passivity: passive (proven)", "Exit", true);
  EXPECT_EQ(script_.remaining(), 0u);

  // Saved: the model's Y-parameters, the poles and residues, the netlist.
  ASSERT_EQ(choosers_.save_requests.size(), 3u);
  const char* const titles[] = {"SaveAs: Touchstone File", "SaveAs: Poles and Residues",
                                "SaveAs: SPICE net lists"};
  const char* const names[] = {"board_2x4of4.s2p", "board_2x4of4.m2p", "board_2x4of4.b2p"};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(choosers_.save_requests[k].title, titles[k]);
    EXPECT_EQ(choosers_.save_requests[k].proposed_path, (dir_.path() / names[k]).string());
  }
  Macromodel saved;
  std::string reason;
  ASSERT_TRUE(read_poles_residues((dir_.path() / names[1]).string(), saved, reason)) << reason;
  EXPECT_EQ(saved.port_count, 2);
  for (int g = 0; g < 4; ++g) EXPECT_EQ(saved.group(g).count, model.group(g).count) << g;
  // The Y file holds the saved model's response at the data's frequencies.
  TouchstoneData y_file;
  ASSERT_TRUE(load_touchstone((dir_.path() / names[0]).string(), 2, y_file).ok());
  ASSERT_EQ(y_file.freq_count, kPoints);
  const ComplexMatrix response = model_response(saved, y_file.frequencies, kPoints);
  double peak = 0.0;
  double worst = 0.0;
  for (int k = 1; k <= kPoints; ++k) {
    EXPECT_EQ(y_file.frequencies[k].im, known_.frequencies[k].im);
    for (int p = 1; p <= 4; ++p) {
      peak = std::max(peak, std::hypot(response[k][p].re, response[k][p].im));
      worst = std::max(worst, std::hypot(y_file.y_all[k][p].re - response[k][p].re,
                                         y_file.y_all[k][p].im - response[k][p].im));
    }
  }
  // 21 significant digits written; the evaluations differ in rounding only.
  EXPECT_LE(worst, 1e-12 * peak);
  const std::string netlist = tesk::testing::read_text(dir_.path() / names[2]);
  EXPECT_NE(netlist.find(".subckt  board_2x4of4"), std::string::npos);
  EXPECT_NE(netlist.find(".ends"), std::string::npos);

  // Plot Y(2,1) as magnitudes, then a port the model does not have.
  script_.then([](QDialog& setup_dialog) {
    EXPECT_EQ(setup_dialog.objectName(), "PlotSetupDialog");
    auto* box_i = control<QComboBox>(setup_dialog, "1001");
    box_i->setCurrentText("2");
    click(setup_dialog, "1021");
    click(setup_dialog, "1");
  });
  script_.then([](QDialog& plot) {
    EXPECT_EQ(plot.objectName(), "PlotDialog");
    click(plot, "1");
  });
  click(window_, "4003");
  EXPECT_EQ(script_.remaining(), 0u);
  script_.then([](QDialog& setup_dialog) {
    control<QComboBox>(setup_dialog, "1002")->setCurrentText("7");
    click(setup_dialog, "1");
  });
  script_.then([](QDialog& box) {
    auto* message = qobject_cast<QMessageBox*>(&box);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->windowTitle(), "tesk");
    EXPECT_TRUE(message->text().contains("Port 7")) << message->text().toStdString();
    box.accept();
  });
  click(window_, "4003");
  EXPECT_EQ(script_.remaining(), 0u);
  expect_window(counts_line("End: ", model) + "  Passivity: passive (proven)", "Exit", true);

  click(window_, "4006");  // Exit
  EXPECT_FALSE(window_.isVisible());
  EXPECT_EQ(window_.result(), 0);
  EXPECT_EQ(window_.live_view(), nullptr);
}

// An Automatic run goes on until Stop; a file that cannot be written is
// reported with its path.
// The Global method chosen in the options dialog: the run ends by itself and
// the End step's status line carries the passivity verdict.
TEST_F(TeskDlgTest, AGlobalJobEndsWithThePassivityVerdict) {
  setup([](QDialog& options) {
    click(options, "1047");  // Global (whole band, automatic order)
    click(options, "1");
  });
  EXPECT_EQ(window_.job().method, 'G');
  script_.then([](QDialog& reduce) { click(reduce, "1044"); });  // Exit
  click(window_, "4002");                                        // Run
  ASSERT_TRUE(wait_for_status("End:")) << status();
  // Noise-free data of a passive model, fitted to far below the target.
  expect_window(counts_line("End: ", window_.job().model) + "  Passivity: passive (proven)", "Exit",
                true);
  EXPECT_EQ(script_.remaining(), 0u);
  const std::string log = tesk::testing::read_text(dir_.path() / "board_Allof4.stt");
  EXPECT_NE(log.find("\nG(1 40) LP:"), std::string::npos) << log;
  EXPECT_NE(log.find("\nPassivity: passive (proven)\n"), std::string::npos) << log;
}

TEST_F(TeskDlgTest, StopDuringAnAutomaticRun) {
  setup([](QDialog& options) { automatic_with_ports(options, "1 3"); });
  expect_window("Ready to generate 2-port macromodels of 40-frequency samples.", "Exit", true);
  click(window_, "4002");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !is_time_line(status()); }, kRunTimeoutMs));
  EXPECT_TRUE(shown("4005"));
  click(window_, "4005");  // Stop
  EXPECT_EQ(window_.job().stop_requested, 1);
  EXPECT_TRUE(shown("4005"));
  EXPECT_FALSE(shown("4006"));

  const std::string unwritable = (dir_.path() / "missing" / "x.s2p").string();
  choosers_.save_answer = [&](const FileRequest& request) -> std::optional<std::string> {
    if (request.title == "SaveAs: Touchstone File") return unwritable;
    return std::nullopt;
  };
  script_.then([this](QDialog& reduce) {
    expect_window("Finished !!!", "Exit", true);
    click(reduce, "1033");  // Save
  });
  const testing::DialogScript::Step cannot_write = [&](QDialog& box) {
    const QString text = qobject_cast<QMessageBox*>(&box)->text();
    EXPECT_TRUE(text.startsWith("Cannot write " + QString::fromStdString(unwritable)))
        << text.toStdString();
    box.accept();
  };
  const testing::DialogScript::Step cannot_save = [](QDialog& box) {
    EXPECT_EQ(qobject_cast<QMessageBox*>(&box)->text(), "Cannot Save File.");
    box.accept();
  };
  // Stopped that early the model may count as a failed fit: the window then
  // asks before saving it; Yes saves. The three names are asked for first
  // and the set is written after them, so the two refused names are reported
  // before the file that cannot be written.
  script_.then([&](QDialog& box) {
    if (box.objectName() != "FailedSaveBox") {
      cannot_save(box);
      return;
    }
    auto* question = qobject_cast<QMessageBox*>(&box);
    question->button(QMessageBox::Yes)->click();
    script_.first(cannot_save);
  });
  script_.then(cannot_save);
  script_.then(cannot_write);
  script_.then([](QDialog& reduce) { click(reduce, "1044"); });
  ASSERT_TRUE(wait_for_status("End:")) << status();
  // Stopped that early the model may still be empty: the End line then says
  // that the fit failed.
  const std::string failed = window_.job().fit_failed == 1 ? "  Fit failed" : "";
  expect_window(
      counts_line("End: ", window_.job().model) + "  Passivity: passive (proven)" + failed, "Exit",
      true);
  EXPECT_EQ(script_.remaining(), 0u);
  EXPECT_FALSE(std::filesystem::exists(unwritable));
}

TEST_F(TeskDlgTest, MovingDocksTheLiveViewEveryTime) {
  setup([](QDialog& options) { automatic_with_ports(options, "1"); });
  ASSERT_TRUE(live_view_docked());
  const QPoint docked = window_.live_view()->pos();
  // The model has not changed: the live view follows all the same.
  window_.move(window_.pos() + QPoint(30, 20));
  EXPECT_TRUE(QTest::qWaitFor([&] { return live_view_docked(); }, 2000));
  EXPECT_NE(window_.live_view()->pos(), docked);
  EXPECT_EQ(window_.job().model_updated, 0);
  // A changed model is also drawn on the move.
  window_.job().model_updated = 1;
  window_.move(window_.pos() + QPoint(5, 5));
  EXPECT_TRUE(QTest::qWaitFor([&] { return live_view_docked(); }, 2000));
  EXPECT_EQ(window_.job().model_updated, 0);
}

TEST_F(TeskDlgTest, TheCloseBoxBeforeARunClosesTheWindow) {
  window_.close();
  EXPECT_FALSE(window_.isVisible());
  EXPECT_EQ(window_.result(), QDialog::Rejected);
}

TEST_F(TeskDlgTest, TheCloseBoxDuringARunEndsTheProgramWithStatusZero) {
  EXPECT_EXIT(
      {
        setup([](QDialog& options) { automatic_with_ports(options, "1 2"); });
        click(window_, "4002");
        window_.close();
        std::_Exit(7);  // not reached
      },
      ::testing::ExitedWithCode(0), "");
}

// Cancelling the open chooser leaves the window open and ready: the next
// Setup loads a file.
TEST_F(TeskDlgTest, ACancelledOpenChooserLeavesTheWindowReadyForAnotherFile) {
  click(window_, "4001");  // the chooser answers cancel
  EXPECT_TRUE(window_.isVisible());
  expect_window("No file was opened. Click Setup to choose one.", "Exit", false);
  EXPECT_EQ(window_.job().setup_enabled, 1);
  EXPECT_TRUE(script_.seen().empty());  // no message box

  setup([](QDialog& options) { click(options, "1"); });
  expect_window("Ready to generate 4-port macromodels of 40-frequency samples.", "Exit", true);
}

// A Manual plan chooser that is cancelled, and a plan that is refused, leave
// the window ready too.
TEST_F(TeskDlgTest, ACancelledOrRefusedPlanLeavesTheWindowReady) {
  const auto manual = [](QDialog& options) {
    click(options, "1045");
    click(options, "1");
  };
  choosers_.open_answers.push_back(touchstone_);
  script_.then(manual);
  click(window_, "4001");  // the plan chooser answers cancel
  EXPECT_TRUE(window_.isVisible());
  expect_window("No file was opened. Click Setup to choose one.", "Exit", false);

  choosers_.open_answers.push_back(touchstone_);
  choosers_.open_answers.push_back(
      dir_.write("bad.fss", "1 (1 99) (5 5) (---- ----) (LB-A) (0)\n"));
  script_.then(manual);
  std::string said;
  script_.then([&](QDialog& box) {
    said = qobject_cast<QMessageBox*>(&box)->text().toStdString();
    box.accept();
  });
  click(window_, "4001");
  EXPECT_NE(said.find("bad.fss"), std::string::npos) << said;
  expect_window("Status: Initialization, Click Setup", "Exit", false);
  EXPECT_EQ(window_.job().setup_enabled, 1);
  EXPECT_EQ(script_.remaining(), 0u);
}

// Files the reader refuses: the window says why and stays ready; a good file
// loads afterwards.
TEST_F(TeskDlgTest, ARefusedFileLeavesTheWindowReadyForAnotherFile) {
  std::vector<std::string> refused = {
      dir_.write("no_option_line.s2p", "1e9 0.5 0 0 0 0 0 0.5 0\n"),
      dir_.write("garbled.s2p", "# GHz S RI R 50\n1 0.5 zero\n"),
      (dir_.path() / "absent.s2p").string(),
  };
  for (const std::string& path : refused) {
    choosers_.open_answers.push_back(path);
    bool options_seen = false;
    std::string said;
    // The options come first when the name gives the port count.
    script_.then([&](QDialog& dialog) {
      if (dialog.objectName() == "OptionsDialog") {
        options_seen = true;
        script_.then([&](QDialog& box) {
          said = qobject_cast<QMessageBox*>(&box)->text().toStdString();
          box.accept();
        });
        click(dialog, "1");
        return;
      }
      said = qobject_cast<QMessageBox*>(&dialog)->text().toStdString();
      dialog.accept();
    });
    click(window_, "4001");
    EXPECT_TRUE(window_.isVisible()) << path;
    EXPECT_FALSE(said.empty()) << path;
    EXPECT_EQ(said.find("Exiting"), std::string::npos) << said;
    EXPECT_NE(said.find(std::filesystem::path(path).filename().string()), std::string::npos)
        << said;
    expect_window("Status: Initialization, Click Setup", "Exit", false);
    EXPECT_EQ(window_.job().setup_enabled, 1) << path;
    EXPECT_EQ(script_.remaining(), 0u) << path << (options_seen ? " after the options" : "");
  }
  setup([](QDialog& options) { click(options, "1"); });
  expect_window("Ready to generate 4-port macromodels of 40-frequency samples.", "Exit", true);
}

// Cancel in Plot Setup plots nothing.
TEST_F(TeskDlgTest, CancelInPlotSetupOpensNoPlot) {
  setup([](QDialog& options) { click(options, "1"); });  // Global, all ports
  script_.then([](QDialog& reduce) { click(reduce, "1044"); });
  click(window_, "4002");
  ASSERT_TRUE(wait_for_status("End:")) << status();
  script_.then([](QDialog& setup_dialog) {
    EXPECT_EQ(setup_dialog.objectName(), "PlotSetupDialog");
    control<QComboBox>(setup_dialog, "1001")->setCurrentText("2");
    click(setup_dialog, "2");  // Cancel
  });
  click(window_, "4003");  // a plot window would be an unexpected dialog
  EXPECT_EQ(script_.remaining(), 0u);
  EXPECT_EQ(script_.seen().size(), 3u);  // options, reduce, plot setup: no plot window
}

// sqrt(Σ|model − data|² / Σ|data|²) of the job's current model over the
// frequencies from `low` to `high` Hz (all by default), worked out here from
// the model's response.
double hand_relative_error(const Job& job, double low = 0.0, double high = 1e300) {
  const int nf = job.data.freq_count;
  const int entries = job.port_count * job.port_count;
  const ComplexMatrix response = model_response(current_model(job), job.data.frequencies, nf);
  double difference = 0.0;
  double total = 0.0;
  for (int k = 1; k <= nf; ++k) {
    const double f = job.data.frequencies[k].im;
    if (f < low || f > high) continue;
    for (int m = 1; m <= entries; ++m) {
      const Complex d = job.data.y_table[k][m];
      const Complex e = response[k][m] - d;
      difference += e.re * e.re + e.im * e.im;
      total += d.re * d.re + d.im * d.im;
    }
  }
  return std::sqrt(difference / total);
}

// The first figure after `head` in the text.
double figure_after(const QString& text, const QString& head) {
  const int at = text.indexOf(head);
  if (at < 0) return -1.0;
  return text.mid(at + head.size()).section(QRegularExpression("[ ,\\n]"), 0, 0).toDouble();
}

// The relative RMS error in Y of the figures line ("Current model, Y:
// relative RMS 1.234e-03, ...").
double shown_error(const QString& text) {
  return figure_after(text, "Current model, Y: relative RMS ");
}

// After Show, Save and Exit with a reduction, the status line, the live view,
// the plot and the saved files all hold the same reduced model.
TEST_F(TeskDlgTest, AfterAReductionEveryPlaceShowsTheSavedModel) {
  setup([](QDialog& options) { click(options, "1"); });  // Global, all ports
  int fitted_order = 0;
  const auto reduce_to_half = [this, &fitted_order](QDialog& reduce) {
    fitted_order = model_order(window_.job().model);
    type_into(reduce, "1031", "40");  // minimum magnitude 40 % of the peak
  };
  script_.then([&](QDialog& reduce) {
    reduce_to_half(reduce);
    click(reduce, "1032");  // Show
  });
  script_.then([](QDialog& reduce) { click(reduce, "1033"); });  // Save
  script_.then([](QDialog& reduce) { click(reduce, "1044"); });  // Exit
  click(window_, "4002");
  ASSERT_TRUE(wait_for_status("End:")) << status();
  EXPECT_EQ(script_.remaining(), 0u);

  Macromodel saved;
  std::string reason;
  ASSERT_TRUE(read_poles_residues((dir_.path() / "board_Allof4.m4p").string(), saved, reason))
      << reason;
  ASSERT_LT(model_order(saved), fitted_order) << "the 40 % threshold removed nothing";
  // The status line names the saved orders.
  EXPECT_TRUE(starts_with(status(), counts_line("End: ", saved))) << status();
  // The live view's model curve and the plot's model are the saved model's.
  const Job& job = window_.job();
  const int nf = job.data.freq_count;
  const ComplexMatrix response = model_response(saved, job.data.frequencies, nf);
  RealVector sums = vector(1, nf);
  RealVector x = vector(1, nf);
  response_sum_curve(4, response, job.data.frequencies, nf, sums, x, 'L');
  ASSERT_EQ(job.live_view.n, nf);
  for (int k = 1; k <= nf; ++k) {
    EXPECT_NEAR(job.live_view.model_curve[k], sums[k], 1e-9 * (1.0 + std::abs(sums[k]))) << k;
  }
  script_.then([](QDialog& setup_dialog) { click(setup_dialog, "1"); });
  script_.then([](QDialog& plot) { click(plot, "1"); });
  click(window_, "4003");
  EXPECT_EQ(script_.remaining(), 0u);
  double worst = 0.0;
  double peak = 0.0;
  for (int k = 1; k <= nf; ++k) {
    for (int p = 1; p <= 16; ++p) {
      const Complex a = job.data.model_response[k][p];
      const Complex b = response[k][p];
      peak = std::max(peak, std::hypot(b.re, b.im));
      worst = std::max(worst, std::hypot(a.re - b.re, a.im - b.im));
    }
  }
  EXPECT_LE(worst, 1e-12 * peak);

  // The figures: over all data and in the band of the reduction, each as
  // worked out here; the window grows to hold them, none cut off.
  const FrequencyBand band = job.reduced_band;
  ASSERT_FALSE(band.all);
  const QString figures = window_.figures_line();
  EXPECT_NEAR(shown_error(figures), hand_relative_error(job), 1e-3 * hand_relative_error(job))
      << figures.toStdString();
  const QString in_band = QString::asprintf(
      "Current model in the band %g to %g Hz, Y: relative RMS ", band.low, band.high);
  const double band_error = hand_relative_error(job, band.low, band.high);
  EXPECT_NEAR(figure_after(figures, in_band), band_error, 1e-3 * band_error)
      << figures.toStdString();
  EXPECT_TRUE(window_.live_view()->note().contains("In the band"));
  auto* label = control<QLabel>(window_, "figures");
  EXPECT_GE(label->height(), label->heightForWidth(label->width()));
  EXPECT_LT(label->geometry().bottom(), control<QWidget>(window_, "panelButton")->y());
  EXPECT_LE(control<QWidget>(window_, "panelButton")->geometry().bottom(), window_.height());
  EXPECT_TRUE(live_view_docked());
}

// The window, the live view and the reduce dialog show the relative error of
// the model they show; a model above the failure limit is saved only after a
// warning that the user answers.
TEST_F(TeskDlgTest, TheErrorIsShownWhereverTheModelIsJudged) {
  setup([](QDialog& options) { click(options, "1"); });  // Global, all ports
  EXPECT_EQ(window_.file_line().toStdString().rfind(
                "board.s4p · 4 ports · 100 MHz to 1 GHz, 40 points · ", 0),
            0u)
      << window_.file_line().toStdString();
  EXPECT_TRUE(window_.figures_line().isEmpty());  // no model yet
  double fitted_error = -1.0;
  script_.then([&](QDialog& reduce) {
    fitted_error = hand_relative_error(window_.job());
    // The dialog shows the fitted model's errors from its first opening on.
    const QString shown_in_dialog = control<QLabel>(reduce, "Figures")->text();
    EXPECT_TRUE(
        shown_in_dialog.startsWith(QString::asprintf("Error all data: Y %.1e", fitted_error)))
        << shown_in_dialog.toStdString();
    EXPECT_NEAR(shown_error(window_.figures_line()), fitted_error, 0.01 * fitted_error + 1e-15)
        << window_.figures_line().toStdString();
    EXPECT_TRUE(window_.figures_line().contains("Passivity: passive"))
        << window_.figures_line().toStdString();
    // A model far from the data: every residue 0, so the model is 0 and its
    // relative error exactly 1.
    Macromodel& model = window_.job().model;
    for (int g = 0; g < 4; ++g) {
      for (int n = 1; n <= model.group(g).count; ++n) {
        for (int m = 1; m <= 16; ++m) model.group(g).residues[n][m] = {0.0, 0.0};
      }
    }
    click(reduce, "1033");  // Save
  });
  // The warning: No saves nothing.
  script_.then([](QDialog& box) {
    EXPECT_EQ(box.objectName(), "FailedSaveBox");
    qobject_cast<QMessageBox*>(&box)->button(QMessageBox::No)->click();
  });
  script_.then([this](QDialog& reduce) {
    EXPECT_TRUE(choosers_.save_requests.empty());
    const double failed = hand_relative_error(window_.job());
    EXPECT_EQ(failed, 1.0);
    const QString figures = window_.figures_line();
    EXPECT_NEAR(shown_error(figures), failed, 0.01 * failed) << figures.toStdString();
    EXPECT_TRUE(figures.contains("Fit failed: relative RMS error 1.0e+00 above 0.5"))
        << figures.toStdString();
    EXPECT_EQ(figure_after(window_.live_view()->note(), "Y: relative RMS "), failed)
        << window_.live_view()->note().toStdString();
    click(reduce, "1033");  // Save again: Yes saves
  });
  script_.then(
      [](QDialog& box) { qobject_cast<QMessageBox*>(&box)->button(QMessageBox::Yes)->click(); });
  script_.then([this](QDialog& reduce) {
    EXPECT_EQ(choosers_.save_requests.size(), 3u);
    click(reduce, "1044");  // Exit
  });
  click(window_, "4002");
  ASSERT_TRUE(wait_for_status("End:")) << status();
  EXPECT_EQ(script_.remaining(), 0u);
  EXPECT_LT(fitted_error, 1e-3);
  EXPECT_EQ(shown_error(window_.figures_line()), 1.0) << window_.figures_line().toStdString();
  EXPECT_EQ(figure_after(window_.live_view()->note(), "Y: relative RMS "), 1.0)
      << window_.live_view()->note().toStdString();
  // S as well, the same figure in the line, the table and the live view.
  const double s_error = figure_after(window_.figures_line(), "Current model, S: relative RMS ");
  EXPECT_GT(s_error, 0.0) << window_.figures_line().toStdString();
  EXPECT_EQ(figure_after(window_.live_view()->note(), "S: relative RMS "), s_error);
  EXPECT_TRUE(control<QLabel>(window_, "figures")
                  ->text()
                  .contains(QString::asprintf("<td align=right>%.3e", s_error)));
  // The largest abs(ΔS) of one entry, with its dB, the same in all three.
  const QRegularExpression worst(R"(largest abs\(dS\) (\S+) \((\S+) dB\))");
  const QRegularExpressionMatch in_line =
      worst.match(window_.figures_line(), window_.figures_line().indexOf("Current model, S: "));
  ASSERT_TRUE(in_line.hasMatch()) << window_.figures_line().toStdString();
  const double largest = in_line.captured(1).toDouble();
  EXPECT_GT(largest, 0.0);
  EXPECT_NEAR(in_line.captured(2).toDouble(), 20.0 * std::log10(largest), 0.5);  // two digits
  const QString with_db = in_line.captured(1) + " (" + in_line.captured(2) + " dB)";
  EXPECT_TRUE(window_.live_view()->note().contains("largest abs(dS) " + with_db))
      << window_.live_view()->note().toStdString();
  EXPECT_TRUE(control<QLabel>(window_, "figures")->text().contains(with_db));
  // The log panel holds the session's status lines with their times.
  const QString log = window_.log_text();
  EXPECT_TRUE(log.contains("] Ready to generate 4-port")) << log.toStdString();
  EXPECT_TRUE(log.contains("] End: LP:")) << log.toStdString();
}

// The Plot Panel button opens the panel beside the window, not modal, with
// the job's current model.
TEST_F(TeskDlgTest, ThePlotPanelShowsTheCurrentModel) {
  EXPECT_FALSE(control<QWidget>(window_, "panelButton")->isEnabled());
  setup([](QDialog& options) { click(options, "1"); });
  script_.then([](QDialog& reduce) { click(reduce, "1044"); });
  click(window_, "4002");
  ASSERT_TRUE(wait_for_status("End:")) << status();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return control<QWidget>(window_, "panelButton")->isEnabled(); }, 2000));
  click(window_, "panelButton");
  PlotPanel* panel = window_.plot_panel();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_FALSE(panel->isModal());
  EXPECT_TRUE(window_.isVisible());
  panel->set_domain('Y');
  panel->set_entries({{1, 2}});
  const Job& job = window_.job();
  const ComplexMatrix response =
      model_response(current_model(job), job.data.frequencies, job.data.freq_count);
  ASSERT_EQ(panel->curves().entries.size(), 1u);
  for (int k = 1; k <= job.data.freq_count; ++k) {
    const Complex y = response[k][2];
    EXPECT_NEAR(panel->curves().entries[0].model_db[k], 20.0 * std::log10(std::hypot(y.re, y.im)),
                1e-9);
  }
}

// A Touchstone file dropped on the window is set up like one chosen; it and
// the file chosen later head the recent files.
TEST_F(TeskDlgTest, ADroppedFileIsSetUpAndRemembered) {
  script_.then([](QDialog& options) { click(options, "1"); });
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(touchstone_))});
  QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window_, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window_, &drop);
  ASSERT_TRUE(wait_for_status("Ready to generate 4-port")) << status();
  EXPECT_TRUE(choosers_.open_requests.empty());  // no chooser was asked
  ASSERT_FALSE(window_.recent_files().isEmpty());
  EXPECT_EQ(window_.recent_files().front(),
            QFileInfo(QString::fromStdString(touchstone_)).absoluteFilePath());
  // A second file while a job is set up is refused with a reason.
  script_.then([](QDialog& box) {
    EXPECT_TRUE(qobject_cast<QMessageBox*>(&box)->text().contains("Exit and start tesk again"));
    box.accept();
  });
  window_.open_file(touchstone_);
  EXPECT_EQ(script_.remaining(), 0u);
}

// An allocation that fails on the worker: the message reaches the window's
// thread, which shows it; error_msg.txt holds it and the status is 1.
TEST_F(TeskDlgTest, AFatalErrorOnTheWorkerIsShownByTheWindow) {
  // The death test's child runs this test anew: it writes into the parent's folder.
  const char* inherited = std::getenv("TESK_VIEWS_ERROR_DIR");
  const std::string folder = inherited != nullptr ? inherited : dir_.path().string();
  setenv("TESK_VIEWS_ERROR_DIR", folder.c_str(), 1);
  EXPECT_EXIT(
      {
        setup([](QDialog& options) { automatic_with_ports(options, "1 2"); });
        if (chdir(folder.c_str()) != 0) std::_Exit(4);
        QThread* window_thread = QThread::currentThread();
        script_.then([window_thread](QDialog& box) {
          auto* message = qobject_cast<QMessageBox*>(&box);
          if (QThread::currentThread() != window_thread || message == nullptr ||
              !message->text().startsWith("allocation failure")) {
            std::_Exit(3);
          }
          box.accept();
        });
        set_allocation_limit_for_testing(1);
        click(window_, "4002");
        QTest::qWait(kRunTimeoutMs);
        std::_Exit(7);  // not reached
      },
      ::testing::ExitedWithCode(1), "");
  unsetenv("TESK_VIEWS_ERROR_DIR");
  const std::string logged =
      tesk::testing::read_text(std::filesystem::path(folder) / "error_msg.txt");
  EXPECT_TRUE(starts_with(logged, "allocation failure")) << logged;
}

// The About box is reached by the right click, by the Help button's menu and
// by F1; each way opens the same dialog once.
TEST_F(TeskDlgTest, TheAboutBoxIsReachedByTheHelpMenuByF1AndByTheRightClick) {
  const auto close_about = [](QDialog& about) {
    EXPECT_EQ(about.objectName(), "AboutDialog");
    click(about, "1");
  };
  auto* help = control<QToolButton>(window_, "help");
  EXPECT_TRUE(help->isVisible());
  EXPECT_TRUE(window_.rect().contains(help->geometry()));
  EXPECT_FALSE(help->geometry().intersects(control<QWidget>(window_, "4006")->geometry()));
  ASSERT_NE(help->menu(), nullptr);
  const QList<QAction*> entries = help->menu()->actions();
  ASSERT_EQ(entries.size(), 1);
  EXPECT_EQ(entries[0]->text(), "&About Tesk...");
  EXPECT_EQ(entries[0]->shortcut(), QKeySequence(Qt::Key_F1));

  script_.then(close_about);
  entries[0]->trigger();
  EXPECT_EQ(script_.seen().size(), 1u);

  script_.then(close_about);
  window_.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  QTest::keyClick(&window_, Qt::Key_F1);
  EXPECT_EQ(script_.seen().size(), 2u);

  // The right click opens a menu of one entry; choosing it opens the box.
  QTimer::singleShot(0, [] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "&About Tesk...");
    menu->actions()[0]->trigger();
    menu->close();
  });
  script_.then(close_about);
  QContextMenuEvent right_click(QContextMenuEvent::Mouse, QPoint(200, 170),
                                window_.mapToGlobal(QPoint(200, 170)));
  QApplication::sendEvent(&window_, &right_click);
  EXPECT_TRUE(QTest::qWaitFor([&] { return script_.seen().size() == 3u; }, 2000));
  EXPECT_EQ(script_.remaining(), 0u);
}

// The live view leads with the figure of the domain the model was fitted in;
// its S line ends in the largest abs(ΔS), 0.018 being −34.9 dB.
TEST(LiveViewFigures, LeadWithTheFittedDomain) {
  ShownFigures f;
  f.all_data.fitted = {10, 0.25, 0.2, 0.5, 1e9};
  f.all_data.s = {10, 0.125, 0.1, 0.3, 2e9};
  f.all_data.s.largest_difference = 0.018;
  const QString y_line = "Y: relative RMS 2.500e-01, per frequency median 2.000e-01";
  const QString s_line =
      "S: relative RMS 1.250e-01, per frequency median 1.000e-01, largest abs(dS) 1.8e-02 "
      "(-34.9 dB)";
  EXPECT_EQ(live_view_figures(f), y_line + "\n" + s_line);
  f.fitted_in_s = true;
  EXPECT_EQ(live_view_figures(f), s_line + "\n" + y_line);
}

TEST(AboutDialogTest, NamesTheVersion) {
  AboutDialog about(nullptr);
  EXPECT_EQ(about.windowTitle(), "About Tesk");
  bool found = false;
  for (const QLabel* label : about.findChildren<QLabel*>()) {
    found = found || label->text() == "Tesk Version 3.0";
  }
  EXPECT_TRUE(found);
  about.show();
  click(about, "1");
  EXPECT_FALSE(about.isVisible());
}

}  // namespace
}  // namespace tesk::views
