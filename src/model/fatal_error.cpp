#include "model/fatal_error.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <utility>

namespace tesk {
namespace {

std::mutex g_mutex;
MessagePresenter g_presenter;
std::string g_error_log_path = "error_msg.txt";
std::atomic<FatalHook> g_fatal_hook{nullptr};
std::string g_context;  // under g_mutex

void run_fatal_hook(const std::string& message) {
  if (const FatalHook hook = g_fatal_hook.load()) hook(message);
}
ShutdownHandler g_shutdown;

[[noreturn]] void end_process() {
  std::fflush(nullptr);
  // _Exit, not exit: a fatal error may come from the worker thread while the
  // window thread still runs, and static destructors must not run under it.
  std::_Exit(1);
}

[[noreturn]] void on_allocation_failure() {
  // A second failure while the message is shown must not come back here.
  std::set_new_handler(nullptr);
  report_fatal_error(kOutOfMemoryMessage);
}

// The terminate handler in place before ours (the library's, which names
// the exception), for everything that is not an allocation failure.
std::terminate_handler g_previous_terminate = nullptr;

// std::terminate after an exception nobody catches: the core throws none, so
// this is a library's std::bad_alloc, or something the process cannot go on
// from anyway. Looking at the exception's type needs it rethrown.
[[noreturn]] void on_terminate() {
  if (const std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::bad_alloc&) {
      on_allocation_failure();
    } catch (...) {
    }
  }
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

}  // namespace

void install_allocation_failure_handlers() {
  std::set_new_handler(on_allocation_failure);
  const std::terminate_handler previous = std::set_terminate(on_terminate);
  if (previous != on_terminate) g_previous_terminate = previous;
}

void set_fatal_hook(FatalHook hook) {
  g_fatal_hook.store(hook);
}

void set_message_presenter(MessagePresenter presenter) {
  std::lock_guard lock(g_mutex);
  g_presenter = std::move(presenter);
}

void set_shutdown_handler(ShutdownHandler handler) {
  std::lock_guard lock(g_mutex);
  g_shutdown = std::move(handler);
}

void show_message(const std::string& message) {
  MessagePresenter presenter;
  {
    std::lock_guard lock(g_mutex);
    presenter = g_presenter;
  }
  if (presenter) {
    presenter(message);
  } else {
    std::fprintf(stderr, "%s\n", message.c_str());
  }
}

void report_fatal_error(const std::string& message) {
  report_fatal_error(message, std::string());
}

FatalContext::FatalContext(std::string where) {
  std::lock_guard lock(g_mutex);
  previous_ = std::exchange(g_context, std::move(where));
}

FatalContext::~FatalContext() {
  std::lock_guard lock(g_mutex);
  g_context = std::move(previous_);
}

void report_fatal_error(const std::string& message, const std::string& detail) {
  std::string shown = detail.empty() ? message : message + ": " + detail;
  std::string log_path;
  {
    std::lock_guard lock(g_mutex);
    log_path = g_error_log_path;
    if (!g_context.empty()) shown += "\n" + g_context;
  }
  run_fatal_hook(shown);
  if (!log_path.empty()) {
    if (std::FILE* log = std::fopen(log_path.c_str(), "w")) {
      std::fputs(message.c_str(), log);
      std::fclose(log);
    }
  }
  show_message(shown);
  end_process();
}

void set_error_log_path(const std::string& path) {
  std::lock_guard lock(g_mutex);
  g_error_log_path = path;
}

void fatal_exit(const std::string& message) {
  run_fatal_hook(message);
  show_message(message);
  ShutdownHandler shutdown;
  {
    std::lock_guard lock(g_mutex);
    shutdown = g_shutdown;
  }
  if (shutdown) shutdown();
  end_process();
}

}  // namespace tesk
