// Writing a file so that it is either complete or not there at all.
//
// The text goes into a new temporary file in the target's folder; only when
// the writer has produced everything and it has reached the disk (flushed and
// synced) is the temporary file renamed over the target. A writer that stops
// half-way, a full disk or a folder that cannot be written leaves the previous
// file (if any) untouched and no temporary file behind; so does SIGTERM, SIGINT
// or SIGHUP during the write (the temporary file is removed, then the signal
// takes its previous course). An existing target that is read-only is refused;
// one that is replaced keeps its permissions (and owner and group, where the
// process may set them).
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace tesk {

// Produces the file's text into `out`. Returns false, with a reason, when it
// refuses (the file is then not written). Write errors of the stream itself
// are detected by the caller and need not be checked here.
using TextWriter = std::function<bool(std::ostream& out, std::string* reason)>;

// Returns true when the file at `path` now holds exactly what `write`
// produced. Otherwise returns false and, when `reason` is given, sets it to a
// short explanation without the path (the caller names the path).
bool write_file_atomically(const std::string& path, const TextWriter& write, std::string* reason);

class InterruptionNote;

// Several files that belong together (a model's three files and the time log
// of its run), written so that after any interruption they are all new or all
// as before. Each file is first written in full to its own temporary file
// beside its target (stage); commit then moves the previous targets aside,
// renames the temporary files onto the targets in the order staged and
// removes what was moved aside. SIGTERM, SIGINT and SIGHUP that arrive during
// the commit take effect when it is done; one that arrives while staging
// removes the temporary files and leaves every target as it was. A rename
// that fails puts every previous target back. (A power loss or SIGKILL in the
// middle of the commit cannot be covered: what was moved aside then stays
// beside its target as a hidden ".NAME.old-..." file.)
class FileSet {
 public:
  FileSet();
  // Removes the temporary files of a set that was not committed.
  ~FileSet();
  FileSet(const FileSet&) = delete;
  FileSet& operator=(const FileSet&) = delete;

  // Writes the file's text to a temporary file beside `path`, with the checks
  // of write_file_atomically (a read-only target is refused; a replaced one
  // keeps its permissions). False with a reason (without the path): the set
  // must then not be committed.
  bool stage(const std::string& path, const TextWriter& write, std::string* reason);

  // Puts every staged file in place as described above. False with a reason
  // naming the file whose rename failed; the targets are then as before. On
  // success `note` (if any) learns that the files are saved before a signal
  // held back during the commit takes effect.
  bool commit(std::string* reason, InterruptionNote* note = nullptr);

 private:
  struct Staged;
  std::vector<std::unique_ptr<Staged>> staged_;
};

// While it lives, SIGTERM, SIGINT and SIGHUP append a line to the file at
// `path` (created when missing) before the process ends by the signal: the
// time log says that its run was interrupted. One note at a time. `before_saving` is the line
// until saved() is called, `after_saving` afterwards. Lines are cut to 511
// bytes; a path longer than 4095 bytes gets no line.
class InterruptionNote {
 public:
  InterruptionNote(const std::string& path, const std::string& before_saving,
                   const std::string& after_saving);
  ~InterruptionNote();
  InterruptionNote(const InterruptionNote&) = delete;
  InterruptionNote& operator=(const InterruptionNote&) = delete;

  // The run's files are saved: an interruption from now on says so.
  void saved();
  // Appends the line now, as a signal would (for a job that ends early
  // without one); the note is then spent.
  void write_now();
};

}  // namespace tesk
