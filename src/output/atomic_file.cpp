#include "output/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <streambuf>
#include <vector>

namespace tesk {

namespace {

// A stream buffer over a POSIX file descriptor that remembers the first
// error, so that a full disk is reported with its cause.
class DescriptorBuffer : public std::streambuf {
 public:
  explicit DescriptorBuffer(int fd) : fd_(fd), buffer_(1 << 16) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return drain() ? 0 : -1; }

 private:
  // Writes the buffered bytes, retrying short writes and interruptions.
  bool drain() {
    if (error_ != 0) return false;
    const char* next = pbase();
    while (next < pptr()) {
      const ssize_t written = ::write(fd_, next, static_cast<std::size_t>(pptr() - next));
      if (written < 0) {
        if (errno == EINTR) continue;
        error_ = errno;
        return false;
      }
      next += written;
    }
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return true;
  }

  int fd_;
  std::vector<char> buffer_;
  int error_ = 0;
};

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates a new file beside the target, readable like any file the user
// creates (mode 0666 less the umask). Returns the descriptor or -1.
int create_temporary(const std::string& path, std::string& temporary) {
  static std::atomic<unsigned> sequence{0};
  std::random_device seed;
  const std::string stem = folder_of(path) + "/." + name_of(path) + ".tmp";
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%ld-%u-%u", static_cast<long>(::getpid()),
                  sequence.fetch_add(1), seed() & 0xffffu);
    temporary = stem + suffix;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

bool fail(std::string* reason, const std::string& text) {
  if (reason != nullptr) *reason = text;
  return false;
}

}  // namespace

bool write_file_atomically(const std::string& path, const TextWriter& write, std::string* reason) {
  if (path.empty()) return fail(reason, "no file name given");
  std::string temporary;
  const int fd = create_temporary(path, temporary);
  if (fd < 0) {
    return fail(reason, "cannot create a file in the folder " + folder_of(path) + ": " +
                            std::strerror(errno));
  }
  DescriptorBuffer buffer(fd);
  std::ostream out(&buffer);
  std::string refusal;
  const bool produced = write(out, &refusal);
  out.flush();
  std::string error;
  if (!produced) {
    error = refusal.empty() ? "the writer stopped" : refusal;
  } else if (buffer.error() != 0) {
    error = std::string("write error: ") + std::strerror(buffer.error());
  } else if (!out.good()) {
    error = "write error";
  } else if (::fsync(fd) != 0) {
    error = std::string("write error: ") + std::strerror(errno);
  }
  if (::close(fd) != 0 && error.empty())
    error = std::string("write error: ") + std::strerror(errno);
  if (!error.empty()) {
    ::unlink(temporary.c_str());
    return fail(reason, error);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int rename_error = errno;
    ::unlink(temporary.c_str());
    return fail(reason, std::string("cannot replace the file: ") + std::strerror(rename_error));
  }
  return true;
}

}  // namespace tesk
