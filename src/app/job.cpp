#include "app/job.h"

#include <cstdarg>
#include <cstdio>

#include "app/fit_measures.h"
#include "app/job_ui.h"

namespace tesk {

Job::~Job() {
  if (worker.joinable()) {
    stop_requested = 1;
    worker.join();
  }
  // A job that ends before its End step is done (the window closed during a
  // run or in the reduce dialog) leaves the log file as it was, with the
  // interruption said.
  if (interruption_note) interruption_note->write_now();
}

void Job::release_data() {
  data.release();
  forget_kept_model_tables();
  model = Macromodel{};
  s_model = Macromodel{};
  s_references.clear();
  s_runners_up.clear();
  reduced_model = Macromodel{};
  reduced = 0;
  free_plan(plan);
  selected_ports.reset();
  selected_count = 0;
  live_view.release();
}

const Macromodel& current_model(const Job& job) {
  return job.reduced == 1 ? job.reduced_model : job.model;
}

void set_status(Job& job, const char* format, ...) {
  char text[kTextCapacity];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  set_status_text(job, text);
}

void set_status_text(Job& job, const std::string& text) {
  std::lock_guard lock(job.status_mutex);
  job.status_text = text.substr(0, kTextCapacity - 1);
}

std::string status_line(const Job& job) {
  std::lock_guard lock(job.status_mutex);
  return job.status_text;
}

void request_repaint(Job& job) {
  if (job.ui != nullptr) job.ui->repaint(job);
}

}  // namespace tesk
