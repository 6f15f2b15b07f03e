#include "app/job.h"

#include <cstdarg>
#include <cstdio>

#include "app/job_ui.h"

namespace tesk {

Job::~Job() {
  if (worker.joinable()) {
    stop_requested = 1;
    worker.join();
  }
}

void Job::release_data() {
  data.release();
  model = Macromodel{};
  s_model = Macromodel{};
  free_plan(plan);
  selected_ports.reset();
  selected_count = 0;
  live_view.release();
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
