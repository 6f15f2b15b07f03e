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

// Shows the message, runs the shutdown handler and ends the program with
// status 1; writes no error_msg.txt. Used for input files that cannot be read
// and for a cancelled open chooser.
[[noreturn]] void fatal_exit(const std::string& message);

// The message of an allocation that failed outside the one-based arrays.
inline constexpr const char* kOutOfMemoryMessage = "allocation failure: not enough memory";

// Sends every other failed allocation the same way as the arrays' own: an
// operator new that finds no memory, and a library that reports it with
// std::bad_alloc (Eigen does, from its own allocator) end the program through
// report_fatal_error with kOutOfMemoryMessage instead of an uncaught
// exception. Installed once by each front end at start.
void install_allocation_failure_handlers();

}  // namespace tesk
