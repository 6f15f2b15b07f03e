// Opening an input file: only regular files are read. A named pipe, a device
// (a link to /dev/zero, say), a socket or a folder is refused before any byte
// is read, so that a read can neither block forever nor run on without end.
#pragma once

#include <cstdio>
#include <string>

namespace tesk {

// Opens `path` for reading when it is a regular file (links are followed).
// Returns the open stream, or nullptr with `reason` set to a short text
// without the path ("No such file or directory", "not a regular file (a
// named pipe)"). The caller closes the stream.
std::FILE* open_regular_file(const std::string& path, std::string& reason);

// The whole of a regular file in `text`; false with `reason` (as above, or
// the read error) when it cannot be opened or read.
bool read_regular_file(const std::string& path, std::string& text, std::string& reason);

}  // namespace tesk
