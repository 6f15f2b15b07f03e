#include "output/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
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

// The temporary files being written, for the termination signals: a handler
// may only read plain memory and call async-signal-safe functions (unlink,
// sigaction, raise), so the paths live in fixed slots published by an atomic
// flag. More saves at once than slots go unguarded.
constexpr int kSlotCount = 16;
constexpr std::size_t kSlotPathCapacity = 4096;

struct TemporarySlot {
  std::atomic<bool> used{false};
  char path[kSlotPathCapacity];
};

TemporarySlot g_slots[kSlotCount];

// SIGTERM and SIGINT end a batch run or the desktop program; SIGHUP a closed
// terminal.
constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kSignalCount = sizeof kTerminationSignals / sizeof kTerminationSignals[0];

std::mutex g_handler_mutex;
int g_saves_running = 0;  // under g_handler_mutex
struct sigaction g_previous[kSignalCount];

// Removes every temporary file being written, puts the previous handling of
// the signal back and raises the signal again: the process ends as it would
// have without a save running (or the previous handler runs).
extern "C" void remove_temporaries_on_signal(int signal_number) {
  const int saved_errno = errno;
  for (TemporarySlot& slot : g_slots) {
    if (slot.used.load(std::memory_order_acquire)) ::unlink(slot.path);
  }
  for (int s = 0; s < kSignalCount; ++s) {
    if (kTerminationSignals[s] == signal_number)
      ::sigaction(signal_number, &g_previous[s], nullptr);
  }
  errno = saved_errno;
  ::raise(signal_number);
}

// While it lives, the termination signals remove the temporary file whose
// path is set with guard(); the first guard of overlapping saves installs the
// handler, the last one puts the previous handling back.
class TemporaryGuard {
 public:
  TemporaryGuard() {
    std::lock_guard lock(g_handler_mutex);
    if (g_saves_running++ > 0) return;
    struct sigaction action {};
    action.sa_handler = remove_temporaries_on_signal;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : kTerminationSignals) sigaddset(&action.sa_mask, signal_number);
    for (int s = 0; s < kSignalCount; ++s) {
      ::sigaction(kTerminationSignals[s], &action, &g_previous[s]);
    }
  }
  ~TemporaryGuard() {
    release();
    std::lock_guard lock(g_handler_mutex);
    if (--g_saves_running > 0) return;
    for (int s = 0; s < kSignalCount; ++s) {
      ::sigaction(kTerminationSignals[s], &g_previous[s], nullptr);
    }
  }
  TemporaryGuard(const TemporaryGuard&) = delete;
  TemporaryGuard& operator=(const TemporaryGuard&) = delete;

  // Guards `path` (the one path of this save) from now on.
  void guard(const std::string& path) {
    release();
    if (path.size() >= kSlotPathCapacity) return;
    for (int s = 0; s < kSlotCount; ++s) {
      bool expected = false;
      // Claimed with an exchange so that two saves never share a slot; the
      // path is published to the handler only when complete.
      if (!claimed_[s].compare_exchange_strong(expected, true)) continue;
      std::memcpy(g_slots[s].path, path.c_str(), path.size() + 1);
      g_slots[s].used.store(true, std::memory_order_release);
      slot_ = s;
      return;
    }
  }
  // The file is gone or has its final name: no longer guarded.
  void release() {
    if (slot_ < 0) return;
    g_slots[slot_].used.store(false, std::memory_order_release);
    claimed_[slot_].store(false);
    slot_ = -1;
  }

 private:
  static std::atomic<bool> claimed_[kSlotCount];
  int slot_ = -1;
};

std::atomic<bool> TemporaryGuard::claimed_[kSlotCount];

// Creates a new file beside the target, readable like any file the user
// creates (mode 0666 less the umask), each candidate name guarded before it
// is created. Returns the descriptor or -1.
int create_temporary(const std::string& path, std::string& temporary, TemporaryGuard& guard) {
  static std::atomic<unsigned> sequence{0};
  std::random_device seed;
  const std::string stem = folder_of(path) + "/." + name_of(path) + ".tmp";
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%ld-%u-%u", static_cast<long>(::getpid()),
                  sequence.fetch_add(1), seed() & 0xffffu);
    temporary = stem + suffix;
    guard.guard(temporary);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    guard.release();
    if (errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// An existing target that is marked read-only (no write permission for us,
// or none for anybody, which root's access check would overlook) is the
// user's protection against overwriting: it is refused.
bool is_read_only(const struct stat& target, const std::string& path) {
  return (target.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
}

bool fail(std::string* reason, const std::string& text) {
  if (reason != nullptr) *reason = text;
  return false;
}

}  // namespace

bool write_file_atomically(const std::string& path, const TextWriter& write, std::string* reason) {
  if (path.empty()) return fail(reason, "no file name given");
  struct stat target {};
  const bool replacing = ::stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode);
  if (replacing && is_read_only(target, path)) return fail(reason, "the file is read-only");
  TemporaryGuard guard;
  std::string temporary;
  const int fd = create_temporary(path, temporary, guard);
  if (fd < 0) {
    return fail(reason, "cannot create a file in the folder " + folder_of(path) + ": " +
                            std::strerror(errno));
  }
  if (replacing) {
    // The replaced file keeps its permissions, and its owner and group where
    // we may give them (only root may give a file away).
    if (::fchmod(fd, target.st_mode & 07777) != 0) {
      // The new file keeps the default mode.
    }
    if (::fchown(fd, target.st_uid, target.st_gid) != 0) {
      // It belongs to us.
    }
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
