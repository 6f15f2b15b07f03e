// What the engine needs of the job that runs it, without knowing the job.
//
// The run fills one of these from its job record. The engine sets the status
// text, appends time-log lines, drives the live-view handshake, rebuilds the
// model response and reads the stop request through it. Every pointer may be
// null and every function empty: that part is then skipped (the tests use
// this).
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "model/storage.h"

namespace tesk {

struct StepContext {
  // Replaces the status text (the job keeps it behind its own lock).
  std::function<void(const std::string& text)> set_status_text;
  // Synchronous repaint: returns after the user side has shown the status.
  std::function<void()> repaint;
  // Appends one status line (without its line end) to the time log.
  std::function<void(const std::string& line)> log_line;
  // Cleared by a step that finds a stop request (the run is winding down).
  std::atomic<int>* running = nullptr;
  // Set by the window thread; read at the start of every step and after every
  // drop-pick cycle and refinement step, never inside a kernel.
  std::atomic<int>* stop_requested = nullptr;
  // Live-view handshake: 0 while a step changes the model, 1 once the model
  // response has been rebuilt.
  std::atomic<int>* model_updated = nullptr;
  // [1..nf][1..N²], rebuilt from the four groups at the end of every step.
  ComplexMatrix* model_response = nullptr;
};

inline bool stop_is_requested(const StepContext& context) {
  return context.stop_requested != nullptr && context.stop_requested->load() == 1;
}

inline void show_status(StepContext& context, const std::string& text) {
  if (context.set_status_text) context.set_status_text(text);
}

inline void repaint_now(StepContext& context) {
  if (context.repaint) context.repaint();
}

inline void set_model_updated(StepContext& context, int value) {
  if (context.model_updated != nullptr) context.model_updated->store(value);
}

}  // namespace tesk
