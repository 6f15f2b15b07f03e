// The time log: a text file beside the output base name (extension stt) with
// the run's start and finish times and one line per fitting step.
//
// The lines are kept with the job and reach the file whole: with the saved
// files, as one set with them (save_flow), and at the end of the End step.
// So an interruption never leaves half a log, nor a log of one run beside the
// files of another; a termination signal during the run adds "Interrupted:
// ..." to the log file as it was. A log that cannot be written never stops
// the job: the first failure puts one status line saying so (and repaints),
// later ones are silent.
#pragma once

#include <string>

namespace tesk {

struct Job;

// The base name with its extension (from the last '.' of the file name, not of
// a folder) replaced by "stt"; a name without an extension gets ".stt" added.
std::string time_log_path(const std::string& base_name);

// "Time:%d %d, %d %dhour %dmin %dsec": month, day, year, hour, minute and
// second of the current local time.
std::string local_time_line();

// Begins the job's time log anew with `line` (the run's start time) and arms
// the interruption note for the log file.
void start_time_log(Job& job, const std::string& line);
// Adds `line` to the job's time log.
void append_time_log(Job& job, const std::string& line);
// The job's time log as its file holds it: every line ended by a line feed.
std::string time_log_text(Job& job);
// Writes the whole time log to its file (atomically); a failure is reported
// as described above.
void write_time_log(Job& job);
// Reports a time log that could not be written (once per job).
void note_time_log_failure(Job& job, const std::string& path, const std::string& reason);

}  // namespace tesk
