#include "app/time_log.h"

#include <cstdio>
#include <ctime>

#include "app/job.h"
#include "app/output_names.h"

namespace tesk {
namespace {

// The first failure is shown as a status line of its own; the run goes on.
void note_log_failure(Job& job, const std::string& path) {
  if (job.time_log_failed) return;
  job.time_log_failed = 1;
  set_status(job, "Cannot write the time log %s; the run goes on without it.", path.c_str());
  request_repaint(job);
}

void write_line(Job& job, const std::string& line, const char* mode) {
  const std::string path = time_log_path(job.file_name);
  std::FILE* log = std::fopen(path.c_str(), mode);
  if (log == nullptr) {
    note_log_failure(job, path);
    return;
  }
  const bool written = std::fprintf(log, "%s\n", line.c_str()) >= 0;
  const bool closed = std::fclose(log) == 0;
  if (!written || !closed) note_log_failure(job, path);
}

}  // namespace

std::string time_log_path(const std::string& base_name) {
  return replace_extension(base_name, "stt");
}

std::string local_time_line() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char line[64];
  std::snprintf(line, sizeof line, "Time:%d %d, %d %dhour %dmin %dsec", local.tm_mon + 1,
                local.tm_mday, local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
  return line;
}

void start_time_log(Job& job, const std::string& line) {
  write_line(job, line, "w");
}

void append_time_log(Job& job, const std::string& line) {
  write_line(job, line, "a");
}

}  // namespace tesk
