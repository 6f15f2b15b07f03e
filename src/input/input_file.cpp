#include "input/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tesk {
namespace {

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

}  // namespace

std::FILE* open_regular_file(const std::string& path, std::string& reason) {
  // O_NONBLOCK: opening a named pipe without a writer would otherwise wait
  // for one. The kind is judged on the open descriptor, so that the file
  // cannot be swapped between the check and the read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return nullptr;
  }
  struct stat facts {};
  if (::fstat(fd, &facts) != 0) {
    reason = std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  if (!S_ISREG(facts.st_mode)) {
    reason = std::string("not a regular file (") + kind_of(facts.st_mode) +
             "); only regular files are read";
    ::close(fd);
    return nullptr;
  }
  // Back to blocking reads (a regular file never blocks, but say so plainly).
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    reason = std::strerror(errno);
    ::close(fd);
  }
  return file;
}

bool read_regular_file(const std::string& path, std::string& text, std::string& reason) {
  std::FILE* file = open_regular_file(path, reason);
  if (file == nullptr) return false;
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  const bool failed = std::ferror(file) != 0;
  if (failed) reason = std::strerror(errno);
  std::fclose(file);
  return !failed;
}

}  // namespace tesk
