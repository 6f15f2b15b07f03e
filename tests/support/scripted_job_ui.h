// A JobUi with answers given in advance, recording everything the job shows:
// each repaint's status line, flags and the Stop/Exit button it would show.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/job.h"
#include "app/job_ui.h"

namespace tesk::testing {

// What one repaint showed.
struct Shown {
  std::string status;
  // Ints taken over from the job; repaint compares running and exit_enabled with 1.
  int setup_enabled, run_enabled, running, exit_enabled, save_pending, plot_enabled;
  std::string button;  // "Stop", "Exit" or what the repaint before left
};

// Fill the queues and hooks before the job needs them: a call records what it was given, then
// takes its answer from the front of the matching queue. Writes to shown, button_, passes and
// end_steps_scheduled hold mutex_; the other records are written without it, so read those only
// while no other thread can be adding to them.
class ScriptedJobUi : public JobUi {
 public:
  // Answers, taken in order; an empty queue answers "cancel".
  std::deque<std::optional<std::string>> open_answers;
  std::deque<OptionsChoice> options_answers;
  std::deque<PlotChoice> plot_answers;
  std::deque<char> reduce_actions;                         // 'E' when empty
  std::function<void(ReductionSettings&)> edit_reduction;  // applied before the action
  bool cancel_saves = false;
  std::deque<bool> failed_save_answers;  // true (save) when empty
  // Consulted only when cancel_saves is false; if unset, a save gets the proposed path.
  std::function<std::optional<std::string>(const FileRequest&)> save_answer;
  // Called at the end of every repaint (on the thread that asked for it).
  std::function<void(Job&, const Shown&)> on_repaint;
  // Runs after the pass is recorded and with the mutex released.
  std::function<void(Job&, int pass, double error)> on_pass;

  // Records.
  std::vector<Shown> shown;
  std::vector<std::string> messages;
  std::vector<FileRequest> open_requests;
  std::vector<FileRequest> save_requests;
  std::vector<std::string> written_files;
  // The settings as they reached the dialog, before edit_reduction changed them.
  std::vector<ReductionSettings> reduce_dialogs;
  std::vector<std::string> failed_save_questions;
  std::vector<std::pair<int, double>> passes;
  std::vector<PlotData> plots;
  int live_view_refreshes = 0;
  int end_steps_scheduled = 0;
  // Stays -1 until the options dialog is run.
  int options_port_total = -1;

  // Copies the lines under the lock, so a test may call it while another thread repaints.
  std::vector<std::string> statuses() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    for (const Shown& s : shown) lines.push_back(s.status);
    return lines;
  }
  // Needs at least one repaint. It takes no lock, and the next push_back may move the records and
  // leave the reference dangling.
  const Shown& last() const { return shown.back(); }

  void repaint(Job& job) override {
    Shown s{status_line(job), job.setup_enabled, job.run_enabled,  job.running,
            job.exit_enabled, job.save_pending,  job.plot_enabled, button_};
    // Running wins over exit_enabled; if neither is 1, the label from the repaint before stays.
    if (job.running == 1) {
      s.button = "Stop";
    } else if (job.exit_enabled == 1) {
      s.button = "Exit";
    }
    // Cleared before on_repaint is called, so the hook sees 0 here.
    job.model_updated = 0;
    {
      // The block ends before the hook runs: a hook may call statuses(), which takes this same
      // non-recursive mutex.
      std::lock_guard lock(mutex_);
      button_ = s.button;
      shown.push_back(s);
    }
    if (on_repaint) on_repaint(job, s);
  }
  void file_written(const std::string& path) override { written_files.push_back(path); }
  std::optional<std::string> choose_file_to_open(const FileRequest& request) override {
    open_requests.push_back(request);
    if (open_answers.empty()) return std::nullopt;
    auto answer = open_answers.front();
    open_answers.pop_front();
    return answer;
  }
  std::optional<std::string> choose_file_to_save(const FileRequest& request) override {
    save_requests.push_back(request);
    if (cancel_saves) return std::nullopt;
    if (save_answer) return save_answer(request);
    return request.proposed_path;
  }
  void show_message(const std::string& text) override { messages.push_back(text); }
  // An empty queue gives a default choice that carries the job's own method back.
  OptionsChoice run_options_dialog(int port_total, char method) override {
    options_port_total = port_total;
    if (options_answers.empty()) {
      OptionsChoice closed;
      closed.method = method;
      return closed;
    }
    OptionsChoice answer = std::move(options_answers.front());
    options_answers.pop_front();
    return answer;
  }
  PlotChoice run_plot_setup(int /*port_count*/) override {
    if (plot_answers.empty()) return PlotChoice{};
    PlotChoice answer = plot_answers.front();
    plot_answers.pop_front();
    return answer;
  }
  void run_reduce_dialog(ReductionSettings& settings) override {
    // Recorded first, then edited, then given its action, so an action set by edit_reduction is
    // overwritten.
    reduce_dialogs.push_back(settings);
    if (edit_reduction) edit_reduction(settings);
    settings.action = 'E';
    if (!reduce_actions.empty()) {
      settings.action = reduce_actions.front();
      reduce_actions.pop_front();
    }
  }
  bool confirm_failed_save(const std::string& text) override {
    failed_save_questions.push_back(text);
    if (failed_save_answers.empty()) return true;
    const bool answer = failed_save_answers.front();
    failed_save_answers.pop_front();
    return answer;
  }
  void refresh_live_view(Job& /*job*/) override { ++live_view_refreshes; }
  void report_pass(Job& job, int pass, double error) override {
    {
      std::lock_guard lock(mutex_);
      passes.emplace_back(pass, error);
    }
    if (on_pass) on_pass(job, pass, error);
  }
  // The curves are copied element by element into new vectors, so the record keeps what was shown
  // even if the job refills its own.
  void show_plot(const PlotData& plot) override {
    PlotData copy;
    copy.n = plot.n;
    copy.port_i = plot.port_i;
    copy.port_j = plot.port_j;
    copy.data_kind = plot.data_kind;
    copy.plot_kind = plot.plot_kind;
    copy.x = copy_of(plot.x);
    copy.data_curve = copy_of(plot.data_curve);
    copy.model_curve = copy_of(plot.model_curve);
    copy.difference_curve = copy_of(plot.difference_curve);
    plots.push_back(std::move(copy));
  }
  // Only counts the request; the end step is not run from here.
  void schedule_end_step(Job& /*job*/) override {
    std::lock_guard lock(mutex_);
    ++end_steps_scheduled;
  }

 private:
  // RealVector is indexed from 1, so the loop runs 1..size().
  static RealVector copy_of(const RealVector& v) {
    RealVector copy = vector(1, v.size());
    for (int k = 1; k <= v.size(); ++k) copy[k] = v[k];
    return copy;
  }

  mutable std::mutex mutex_;
  // A first repaint with neither flag at 1 therefore records "Exit".
  std::string button_ = "Exit";
};

// Builds the options dialog's answer: OK with these ports and method.
inline OptionsChoice options_ok(std::vector<int> ports, char method = 'A') {
  OptionsChoice choice;
  choice.accepted = true;
  choice.method = method;
  choice.selected_count = static_cast<int>(ports.size());
  choice.selected_list = ivector(1, choice.selected_count);
  // Shifts from 0-based to 1-based: ports {2, 4} give selected_list[1] = 2 and selected_list[2] =
  // 4.
  for (int i = 1; i <= choice.selected_count; ++i) choice.selected_list[i] = ports[i - 1];
  return choice;
}

}  // namespace tesk::testing
