// The time log: a text file beside the output base name (extension stt) with
// the run's start and finish times and one line per fitting step.
//
// A log that cannot be created or appended to never stops the run: the first
// failure puts one status line saying so (and repaints), later ones are silent.
// Nothing is ever written through a file that did not open.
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

// Creates the job's time log anew with `line` and a line feed.
void start_time_log(Job& job, const std::string& line);
// Appends `line` and a line feed to the job's time log.
void append_time_log(Job& job, const std::string& line);

}  // namespace tesk
