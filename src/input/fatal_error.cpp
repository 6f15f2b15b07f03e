#include "input/fatal_error.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace tesk {
namespace {

std::mutex g_mutex;
MessagePresenter g_presenter;
ShutdownHandler g_shutdown;

[[noreturn]] void end_process() {
  std::fflush(nullptr);
  // _Exit, not exit: a fatal error may come from the worker thread while the
  // window thread still runs, and static destructors must not run under it.
  std::_Exit(1);
}

}  // namespace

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
  if (std::FILE* log = std::fopen("error_msg.txt", "w")) {
    std::fputs(message.c_str(), log);
    std::fclose(log);
  }
  show_message(message);
  end_process();
}

void fatal_exit(const std::string& message) {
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
