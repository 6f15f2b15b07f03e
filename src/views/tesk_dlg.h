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
#include <atomic>
#include <functional>
#include <memory>

#include "app/job.h"
#include "app/job_ui.h"

class QLabel;

namespace tesk::views {

class FileChoosers;
class LiveView;
class PictureButton;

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

  // The job's user side.
  void repaint(Job& job) override;
  std::optional<std::string> choose_file_to_open(const FileRequest& request) override;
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

  Job job_;
  std::unique_ptr<FileChoosers> standard_choosers_;
  FileChoosers* choosers_;
  std::function<void(QDialog&)> dialog_observer_;
  PictureButton* setup_button_;
  PictureButton* run_button_;
  PictureButton* plot_button_;
  PictureButton* stop_button_;
  PictureButton* exit_button_;
  QLabel* status_;
  LiveView* live_view_ = nullptr;
  // Set by the worker's last call: from then on it makes no blocking call.
  std::atomic<bool> end_scheduled_{false};
  bool closing_ = false;  // the window is going away: a queued End step does nothing
};

}  // namespace tesk::views
