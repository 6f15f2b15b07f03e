// The one way out of the program on a fatal condition.
//
// The core never throws. A condition it cannot go on from (an allocation that
// failed, a file that cannot be opened or read) ends the process with exit
// status 1 after the message has been shown. How it is shown is the front end's
// choice: the batch front end and the tests print it on stderr (the default),
// the desktop program shows a message box owned by its main window.
#pragma once

#include <functional>
#include <string>

namespace tesk {

// Shows one message to the user and returns when the user has seen it. May be
// called from any thread; the presenter is responsible for reaching its window.
using MessagePresenter = std::function<void(const std::string& message)>;

// Runs the job's Stop-and-Exit handling before a fatal exit (release the job's
// data, close the main window). Optional.
using ShutdownHandler = std::function<void()>;

void set_message_presenter(MessagePresenter presenter);
void set_shutdown_handler(ShutdownHandler handler);

// Shows the message through the presenter (stderr when none is registered).
void show_message(const std::string& message);

// Writes `message` unchanged, without a line end, to error_msg.txt in the
// working folder (replacing it; skipped when the file cannot be created),
// shows it and ends the program with status 1. Used for allocation failures and
// "file open error".
[[noreturn]] void report_fatal_error(const std::string& message);

// The same, with `detail` (the file and the reason, say) shown after the
// message as "message: detail"; error_msg.txt still holds `message` alone.
[[noreturn]] void report_fatal_error(const std::string& message, const std::string& detail);

// While it lives, report_fatal_error shows `where` on a line of its own after
// the message: what the program was doing, for failures that cannot know it
// themselves (an allocation during a plan's step names the plan's file and
// line). Contexts nest; the innermost is shown.
class FatalContext {
 public:
  explicit FatalContext(std::string where);
  ~FatalContext();
  FatalContext(const FatalContext&) = delete;
  FatalContext& operator=(const FatalContext&) = delete;

 private:
  std::string previous_;
};

// Where report_fatal_error writes its log: "error_msg.txt" (in the working
// folder) by default; an empty path writes none. The batch front end writes
// none: a user's current folder is no place for a program's log.
void set_error_log_path(const std::string& path);

// Shows the message, runs the shutdown handler and ends the program with
// status 1; writes no error_msg.txt. Used for input files that cannot be read
// and for a cancelled open chooser.
[[noreturn]] void fatal_exit(const std::string& message);

// A hook that runs first on both fatal paths above, given the message. A
// harness that must go on after a refusal (the fuzz targets) installs one that
// does not return: it throws to its own entry point, so the stack unwinds and
// no memory is lost. When the hook returns, or none is installed (the only
// setting of the programs), the process ends as described above.
using FatalHook = void (*)(const std::string& message);
void set_fatal_hook(FatalHook hook);

// The message of an allocation that failed outside the one-based arrays.
inline constexpr const char* kOutOfMemoryMessage = "allocation failure: not enough memory";

// Sends every other failed allocation the same way as the arrays' own: an
// operator new that finds no memory, and a library that reports it with
// std::bad_alloc (Eigen does, from its own allocator) end the program through
// report_fatal_error with kOutOfMemoryMessage instead of an uncaught
// exception. Installed once by each front end at start.
void install_allocation_failure_handlers();

}  // namespace tesk
