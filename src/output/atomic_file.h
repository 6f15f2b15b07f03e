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
#include <ostream>
#include <string>

namespace tesk {

// Produces the file's text into `out`. Returns false, with a reason, when it
// refuses (the file is then not written). Write errors of the stream itself
// are detected by the caller and need not be checked here.
using TextWriter = std::function<bool(std::ostream& out, std::string* reason)>;

// Returns true when the file at `path` now holds exactly what `write`
// produced. Otherwise returns false and, when `reason` is given, sets it to a
// short explanation without the path (the caller names the path).
bool write_file_atomically(const std::string& path, const TextWriter& write, std::string* reason);

}  // namespace tesk
