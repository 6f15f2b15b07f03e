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
  // A text larger than the buffer (the writers hand over whole pieces of a
  // table, megabytes each) goes to the file directly, not copied through
  // the buffer first.
  std::streamsize xsputn(const char_type* text, std::streamsize count) override {
    if (count < static_cast<std::streamsize>(buffer_.size())) {
      return std::streambuf::xsputn(text, count);
    }
    if (!drain() || !write_all(text, static_cast<std::size_t>(count))) return 0;
    return count;
  }

 private:
  // Writes `size` bytes from `text`, retrying short writes and interruptions.
  bool write_all(const char* text, std::size_t size) {
    if (error_ != 0) return false;
    const char* next = text;
    const char* end = text + size;
    while (next < end) {
      const ssize_t written = ::write(fd_, next, static_cast<std::size_t>(end - next));
      if (written < 0) {
        if (errno == EINTR) continue;
        error_ = errno;
        return false;
      }
      next += written;
    }
    return true;
  }

  // Writes the buffered bytes.
  bool drain() {
    if (!write_all(pbase(), static_cast<std::size_t>(pptr() - pbase()))) return false;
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

// A hidden name beside `path` for its temporary or previous file: "." and
// the file name, cut so that the whole stays within the 255 bytes a file name
// may have even when the target's own name takes them all, then `tag` (and
// the caller's suffix, at most 60 bytes more).
std::string hidden_beside(const std::string& path, const std::string& tag) {
  constexpr std::size_t kKeptNameBytes = 160;
  return folder_of(path) + "/." + name_of(path).substr(0, kKeptNameBytes) + tag;
}

// The temporary files being written, for the termination signals: a handler
// may only read plain memory and call async-signal-safe functions (unlink,
// open, write, sigaction, raise), so the paths live in fixed slots published
// by an atomic flag. More saves at once than slots go unguarded.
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
int g_handler_users = 0;  // under g_handler_mutex
struct sigaction g_previous[kSignalCount];

// A set being committed: a signal then only leaves its number in g_pending,
// and the commit raises it again when its last rename is done. Lock-free
// atomics, so the handler may touch them.
std::atomic<int> g_committing{0};
std::atomic<int> g_pending{0};

// The interruption note (InterruptionNote): its file and its two lines.
constexpr std::size_t kNoteLineCapacity = 512;
std::atomic<bool> g_note_armed{false};
std::atomic<bool> g_note_saved{false};
char g_note_path[kSlotPathCapacity];
char g_note_lines[2][kNoteLineCapacity];

void append_note() {
  if (!g_note_armed.load()) return;
  const char* line = g_note_lines[g_note_saved.load() ? 1 : 0];
  const int fd = ::open(g_note_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  std::size_t length = 0;
  while (line[length] != '\0') ++length;
  std::size_t done = 0;
  while (done < length) {
    const ssize_t written = ::write(fd, line + done, length - done);
    if (written <= 0) break;
    done += static_cast<std::size_t>(written);
  }
  ::close(fd);
}

// Removes every temporary file being written, appends the interruption note,
// puts the previous handling of the signal back and raises the signal again:
// the process ends as it would have without a save running (or the previous
// handler runs). During a commit the signal waits for its end instead.
extern "C" void remove_temporaries_on_signal(int signal_number) {
  const int saved_errno = errno;
  if (g_committing.load() != 0) {
    g_pending.store(signal_number);
    // The commit may have ended between the two loads: then it may not have
    // seen the pending signal, and whoever takes it acts on it.
    if (g_committing.load() != 0 || g_pending.exchange(0) == 0) {
      errno = saved_errno;
      return;
    }
  }
  for (TemporarySlot& slot : g_slots) {
    if (slot.used.load(std::memory_order_acquire)) ::unlink(slot.path);
  }
  append_note();
  g_note_armed.store(false);  // one line, also when the signal comes twice
  for (int s = 0; s < kSignalCount; ++s) {
    if (kTerminationSignals[s] == signal_number)
      ::sigaction(signal_number, &g_previous[s], nullptr);
  }
  errno = saved_errno;
  ::raise(signal_number);
}

// The handler is installed while anything needs it (a save, a set, a note);
// the last user puts the previous handling back.
void hold_handler() {
  std::lock_guard lock(g_handler_mutex);
  if (g_handler_users++ > 0) return;
  struct sigaction action {};
  action.sa_handler = remove_temporaries_on_signal;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : kTerminationSignals) sigaddset(&action.sa_mask, signal_number);
  for (int s = 0; s < kSignalCount; ++s) {
    ::sigaction(kTerminationSignals[s], &action, &g_previous[s]);
  }
}

void release_handler() {
  std::lock_guard lock(g_handler_mutex);
  if (--g_handler_users > 0) return;
  for (int s = 0; s < kSignalCount; ++s) {
    ::sigaction(kTerminationSignals[s], &g_previous[s], nullptr);
  }
}

// While it lives, the termination signals remove the temporary file whose
// path is set with guard().
class TemporaryGuard {
 public:
  TemporaryGuard() { hold_handler(); }
  ~TemporaryGuard() {
    release();
    release_handler();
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
  const std::string stem = hidden_beside(path, ".tmp");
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

// One file written in full to its temporary file, guarded until it has its
// final name or is removed.
struct StagedFile {
  std::string path;
  std::string temporary;
  TemporaryGuard guard;
};

// Writes `write`'s text into a new temporary file beside `path`; on success
// `staged` holds it, reached the disk.
bool stage_file(const std::string& path, const TextWriter& write, std::string* reason,
                StagedFile& staged) {
  if (path.empty()) return fail(reason, "no file name given");
  struct stat target {};
  const bool replacing = ::stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode);
  if (replacing && is_read_only(target, path)) return fail(reason, "the file is read-only");
  staged.path = path;
  std::string& temporary = staged.temporary;
  const int fd = create_temporary(path, temporary, staged.guard);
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
    staged.guard.release();
    temporary.clear();
    return fail(reason, error);
  }
  return true;
}

}  // namespace

bool write_file_atomically(const std::string& path, const TextWriter& write, std::string* reason) {
  StagedFile staged;
  if (!stage_file(path, write, reason, staged)) return false;
  if (::rename(staged.temporary.c_str(), path.c_str()) != 0) {
    const int rename_error = errno;
    ::unlink(staged.temporary.c_str());
    return fail(reason, std::string("cannot replace the file: ") + std::strerror(rename_error));
  }
  return true;
}

struct FileSet::Staged : StagedFile {};

FileSet::FileSet() = default;

FileSet::~FileSet() {
  for (const auto& staged : staged_) {
    if (!staged->temporary.empty()) ::unlink(staged->temporary.c_str());
  }
}

bool FileSet::stage(const std::string& path, const TextWriter& write, std::string* reason) {
  auto staged = std::make_unique<Staged>();
  if (!stage_file(path, write, reason, *staged)) return false;
  staged_.push_back(std::move(staged));
  return true;
}

bool FileSet::commit(std::string* reason, InterruptionNote* note) {
  // The previous targets move aside under hidden names first, so that a
  // failed rename can put them all back.
  std::vector<std::string> aside(staged_.size());
  std::size_t done = 0;
  std::string error;
  g_committing.store(1);
  for (; done < staged_.size(); ++done) {
    const Staged& staged = *staged_[done];
    struct stat target {};
    if (::stat(staged.path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
      error = staged.path + ": cannot replace the file: " + std::strerror(EISDIR);
      break;
    }
    if (::lstat(staged.path.c_str(), &target) == 0) {
      aside[done] =
          hidden_beside(staged.path, ".old-" + std::to_string(static_cast<long>(::getpid())));
      if (::rename(staged.path.c_str(), aside[done].c_str()) != 0) {
        error = staged.path + ": cannot move the previous file aside: " + std::strerror(errno);
        aside[done].clear();
        break;
      }
    }
    if (::rename(staged.temporary.c_str(), staged.path.c_str()) != 0) {
      error = staged.path + ": cannot replace the file: " + std::strerror(errno);
      if (!aside[done].empty()) ::rename(aside[done].c_str(), staged.path.c_str());
      aside[done].clear();
      break;
    }
  }
  if (error.empty()) {
    for (const std::string& old : aside) {
      if (!old.empty()) ::unlink(old.c_str());
    }
  } else {
    // Back to the previous set: the files already renamed give way to what
    // was there before (or go, where nothing was).
    for (std::size_t i = 0; i < done; ++i) {
      const Staged& staged = *staged_[i];
      if (!aside[i].empty()) {
        ::rename(aside[i].c_str(), staged.path.c_str());
      } else {
        ::unlink(staged.path.c_str());
      }
    }
  }
  for (std::size_t i = 0; i < staged_.size(); ++i) {
    Staged& staged = *staged_[i];
    // Renamed ones are gone (or back out of the way); after a failure the
    // rest are removed too: the set is spent either way.
    if (i >= done && !error.empty()) ::unlink(staged.temporary.c_str());
    staged.temporary.clear();
    staged.guard.release();
  }
  if (error.empty() && note != nullptr) note->saved();
  g_committing.store(0);
  if (const int signal_number = g_pending.exchange(0); signal_number != 0) {
    ::raise(signal_number);
  }
  if (!error.empty()) return fail(reason, error);
  return true;
}

InterruptionNote::InterruptionNote(const std::string& path, const std::string& before_saving,
                                   const std::string& after_saving) {
  hold_handler();
  if (path.size() >= kSlotPathCapacity) return;
  g_note_armed.store(false);
  std::memcpy(g_note_path, path.c_str(), path.size() + 1);
  const std::string* lines[2] = {&before_saving, &after_saving};
  for (int i = 0; i < 2; ++i) {
    const std::string line = lines[i]->substr(0, kNoteLineCapacity - 2) + "\n";
    std::memcpy(g_note_lines[i], line.c_str(), line.size() + 1);
  }
  g_note_saved.store(false);
  g_note_armed.store(true);
}

InterruptionNote::~InterruptionNote() {
  g_note_armed.store(false);
  release_handler();
}

void InterruptionNote::saved() {
  g_note_saved.store(true);
}

void InterruptionNote::write_now() {
  append_note();
  g_note_armed.store(false);
}

}  // namespace tesk
