// What the engine needs of the job that runs it, without knowing the job.
//
// The run fills one of these from its job record. The engine writes the status
// text, the time-log line, the live-view handshake and the model response
// through it, and reads the stop request. Every pointer may be null and every
// function empty: that part is then skipped (the tests use this).
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "input/storage.h"

namespace tesk {

struct StepContext {
  std::string* status_text = nullptr;
  // Cleared by a step that finds a stop request (the run is winding down).
  int* running = nullptr;
  // Set by the window thread; read at the start of every step and after every
  // drop-pick cycle and refinement step, never inside a kernel.
  std::atomic<int>* stop_requested = nullptr;
  // Live-view handshake: 0 while a step changes the model, 1 once the model
  // response has been rebuilt.
  std::atomic<int>* model_updated = nullptr;
  // [1..nf][1..N²], rebuilt from the four groups at the end of every step.
  ComplexMatrix* model_response = nullptr;
  // Synchronous repaint: returns after the user side has shown status_text.
  std::function<void()> repaint;
  // Appends one status line (without its line end) to the time log.
  std::function<void(const std::string& line)> log_line;
};

inline bool stop_is_requested(const StepContext& context) {
  return context.stop_requested != nullptr && context.stop_requested->load() == 1;
}

inline void set_status(StepContext& context, const std::string& text) {
  if (context.status_text != nullptr) *context.status_text = text;
}

inline void request_repaint(StepContext& context) {
  if (context.repaint) context.repaint();
}

inline void set_model_updated(StepContext& context, int value) {
  if (context.model_updated != nullptr) context.model_updated->store(value);
}

}  // namespace tesk
