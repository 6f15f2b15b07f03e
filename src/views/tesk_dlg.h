// TeskDlg: the main window. A row of five picture buttons (Setup, Run, Plot
// and, at one place, Stop or Exit) above the status line; it owns the job,
// forwards the buttons to the job's commands and is the job's user side: it
// shows the job's state when asked, runs the dialogs and file choosers, and
// keeps the live view docked below itself.
//
// Threads: everything runs on the window's thread. The run's worker reaches
// the window only through repaint() (a blocking call: the worker waits until
// the window has shown the new state, so the window reads the model only
// then), schedule_end_step() (a queued call) and, on a fatal error,
// show_message() (blocking).
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/job.h"
#include "app/job_ui.h"

class QLabel;
class QMenu;
class QPlainTextEdit;
class QToolButton;

namespace tesk::views {

class FileChoosers;
class LiveView;
class PictureButton;
class PlotPanel;

// The figures of the job's current model against its data: over all data
// in Y and S and, after a reduction that removed terms, over its band of
// interest; the failure, and the passivity verdict once the run has one.
// Nothing before the run.
std::optional<ShownFigures> current_figures(const Job& job);
// The figures as lines worded as tesk-cli fit's summary words them
// ("Current model, Y: relative RMS ..."), joined by newlines; empty for none.
QString model_figures_text(const std::optional<ShownFigures>& figures);
// The same figures as the main window shows them: a table (rich text) with
// a row per domain and band and a column per figure, the largest abs(ΔS)
// (with its dB, frequency and entry), then the failure and the verdict,
// which wrap.
QString model_figures_table(const ShownFigures& figures);
// The short form the live view shows inside its plot: the relative RMS and
// the median per frequency in Y and S (S with its largest abs(ΔS) and dB;
// S first when the model was fitted in S), and in the band.
QString live_view_figures(const ShownFigures& figures);
// One line on a Touchstone file as loaded: name, ports, band, points and what
// its option line says the data are, e.g. "board.s4p · 4 ports · 10 MHz to
// 8.5 GHz, 1601 points · S-parameters, MA, 50 Ω".
QString file_summary_text(const std::string& path, const Job& job);

class TeskDlg : public QDialog, public JobUi {
 public:
  explicit TeskDlg(QWidget* parent = nullptr);
  ~TeskDlg() override;

  Job& job() { return job_; }
  // The live view, once Setup has shown it; nullptr before and after Exit.
  LiveView* live_view() const { return live_view_; }

  // Answers the file choosers through `choosers` (not owned) instead of Qt's
  // file dialogs; nullptr restores those.
  void set_file_choosers(FileChoosers* choosers);
  // Called with every dialog and message box the window opens, on the
  // window's thread, right after it has been shown (tests and the screenshot
  // driver answer the dialogs through it).
  void set_dialog_observer(std::function<void(QDialog&)> observer);
  // Called, on the window's thread, each time the window has shown the job's
  // state (during a run the worker waits meanwhile): the screenshot driver
  // takes its running pictures from here, however fast the run.
  void set_state_observer(std::function<void()> observer);

  // Setup with `path` as the Touchstone file, without the chooser (recent
  // files, a dropped file). Only in the initial state; otherwise it says why.
  void open_file(const std::string& path);
  // The recent Touchstone files, newest first (kept in the user's settings).
  QStringList recent_files() const;
  // The plot panel, once opened (the "Plot Panel" button); the log panel.
  PlotPanel* plot_panel() const { return plot_panel_; }
  void show_plot_panel();
  QWidget* log_panel() const { return log_window_; }
  QString log_text() const;
  // The lines below the status line: the loaded file, and the current
  // model's figures (model_figures_text, then the pass and the time while
  // running); the window shows the figures as model_figures_table.
  QString file_line() const;
  QString figures_line() const;

  // The job's user side.
  void repaint(Job& job) override;
  std::optional<std::string> choose_file_to_open(const FileRequest& request) override;
  // A cancelled chooser or a refused file leaves the window open, ready for
  // another file.
  bool setup_survives_refusals() const override { return true; }
  std::optional<std::string> choose_file_to_save(const FileRequest& request) override;
  void show_message(const std::string& text) override;
  OptionsChoice run_options_dialog(int port_total, char method) override;
  PlotChoice run_plot_setup(int port_count) override;
  void run_reduce_dialog(ReductionSettings& settings) override;
  bool confirm_failed_save(const std::string& text) override;
  void refresh_live_view(Job& job) override;
  void report_pass(Job& job, int pass, double error) override;
  void show_plot(const PlotData& plot) override;
  void schedule_end_step(Job& job) override;

 protected:
  // The system close command: during a run (and until its End step) the
  // program ends at once with status 0, without waiting for the worker, which
  // may be blocked in a repaint; otherwise the window closes.
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  bool on_window_thread() const;
  // Shows the job's state: the Stop or Exit button by the flags, the status
  // line, and the live view when the model has changed. `worker_waits`: the
  // run's worker asked for it and is blocked until it returns.
  void show_job_state(bool worker_waits);
  // When model_updated is 1: the live view's curves from the present model,
  // drawn and docked; then model_updated is 0.
  void refresh_live_view_from_model();
  void dock_live_view();
  void stop_or_exit();
  // The About entry: a "Help" button's menu and the F1 key.
  void add_help_menu();
  void show_about();
  int run_modal(QDialog& dialog);
  // The row below the status line: the File menu, the plot and log panels.
  void add_tool_row(int top);
  void fill_recent_menu();
  void remember_recent_file(const std::string& path);
  void setup_from_button();
  // The log panel's line for a new status line, with the time since the start
  // of the run (or of the program).
  void log_status(const QString& line);
  void show_figures();
  // Places the figures, the tool row and the Help button below the file line
  // and fits the window's height to them.
  void lay_out_below_status();

  Job job_;
  std::unique_ptr<FileChoosers> standard_choosers_;
  FileChoosers* choosers_;
  std::function<void(QDialog&)> dialog_observer_;
  std::function<void()> state_observer_;
  PictureButton* setup_button_;
  PictureButton* run_button_;
  PictureButton* plot_button_;
  PictureButton* stop_button_;
  PictureButton* exit_button_;
  QLabel* status_;
  QLabel* file_line_;
  QLabel* figures_line_;
  QString figures_text_;
  QToolButton* help_button_ = nullptr;
  int tool_row_height_ = 0;
  QToolButton* file_button_ = nullptr;
  QToolButton* panel_button_ = nullptr;
  QToolButton* log_button_ = nullptr;
  QMenu* recent_menu_ = nullptr;
  LiveView* live_view_ = nullptr;
  PlotPanel* plot_panel_ = nullptr;
  QWidget* log_window_ = nullptr;
  QPlainTextEdit* log_ = nullptr;
  QString last_logged_;
  QElapsedTimer clock_;
  bool run_clock_started_ = false;
  // The pass the run has ended last (report_pass, from the worker).
  std::atomic<int> pass_{0};
  // The file the next Touchstone chooser answers with (recent, dropped).
  std::optional<std::string> pending_open_;
  std::string opened_path_;
  // Set by the worker's last call: from then on it makes no blocking call.
  std::atomic<bool> end_scheduled_{false};
  bool closing_ = false;  // the window is going away: a queued End step does nothing
};

}  // namespace tesk::views
