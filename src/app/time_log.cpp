/*
 * Log lines gather in the job under time_log_mutex and are written out as one complete text. A run
 * calls start_time_log first, since it discards earlier lines; append_time_log then adds to them,
 * and write_time_log joins them and writes the file named after job.file_name. A failed write
 * becomes a status message, not an error for the caller.
 */
#include "app/time_log.h"

#include <cstdio>
#include <ctime>
#include <memory>

#include "app/job.h"
#include "app/output_names.h"
#include "output/atomic_file.h"

namespace tesk {

void note_time_log_failure(Job& job, const std::string& path, const std::string& reason) {
  if (job.time_log_failed) return;
  // Starting a new log does not clear this flag, so a later run of the same job stays silent too.
  job.time_log_failed = 1;
  set_status(job, "Cannot write the time log %s: %s; the job goes on without it.", path.c_str(),
             reason.c_str());
  request_repaint(job);
}

std::string time_log_path(const std::string& base_name) {
  return replace_extension(base_name, "stt");
}

std::string local_time_line() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_mon counts from 0 and tm_year from 1900; numbers are not padded: 5 March 2024, 09:07:02
  // gives "Time:3 5, 2024 9hour 7min 2sec".
  char line[64];
  std::snprintf(line, sizeof line, "Time:%d %d, %d %dhour %dmin %dsec", local.tm_mon + 1,
                local.tm_mday, local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
  return line;
}

void start_time_log(Job& job, const std::string& line) {
  {
    std::lock_guard lock(job.time_log_mutex);
    job.time_log_lines.assign(1, line);
  }
  // The file keeps what it held (an earlier run's log, or nothing) until the
  // set is saved; an interruption adds one line to it.
  job.interruption_note.reset();
  // The reset above destroys the old note before this one is built; assignment alone would let
  // both exist for a moment.
  job.interruption_note = std::make_unique<InterruptionNote>(
      time_log_path(job.file_name),
      "Interrupted: the job whose run started at " + line +
          " ended before its files were saved; the files beside this log are unchanged",
      "Interrupted: the job whose run started at " + line +
          " ended early, after its files were saved");
}

void append_time_log(Job& job, const std::string& line) {
  std::lock_guard lock(job.time_log_mutex);
  job.time_log_lines.push_back(line);
}

std::string time_log_text(Job& job) {
  std::lock_guard lock(job.time_log_mutex);
  std::string text;
  for (const std::string& line : job.time_log_lines) text.append(line).push_back('\n');
  return text;
}

void write_time_log(Job& job) {
  const std::string path = time_log_path(job.file_name);
  // A copy taken under the lock, so other threads can append while the file is being written.
  const std::string text = time_log_text(job);
  std::string reason;
  const bool written = write_file_atomically(
      path,
      [&text](std::ostream& out, std::string*) {
        out << text;
        return true;
      },
      &reason);
  if (!written) note_time_log_failure(job, path, reason);
}

}  // namespace tesk
