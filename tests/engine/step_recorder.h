// A StepContext whose every effect is recorded, for the engine tests.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "engine/step_context.h"
#include "model/storage.h"

namespace tesk::testing {

struct StepRecorder {
  std::vector<std::string> statuses;  // every status text set, in order
  std::vector<std::string> log;       // every time-log line, in order
  int repaints = 0;
  // model_updated as seen by each repaint (the live view redraws only on 1).
  std::vector<int> updated_at_repaint;
  std::atomic<int> running{1};
  std::atomic<int> stop_requested{0};
  std::atomic<int> model_updated{1};
  ComplexMatrix model_response;
  StepContext context;

  StepRecorder() {
    context.set_status_text = [this](const std::string& text) { statuses.push_back(text); };
    context.repaint = [this] {
      ++repaints;
      updated_at_repaint.push_back(model_updated.load());
    };
    context.log_line = [this](const std::string& line) { log.push_back(line); };
    context.running = &running;
    context.stop_requested = &stop_requested;
    context.model_updated = &model_updated;
    context.model_response = &model_response;
  }
  StepRecorder(const StepRecorder&) = delete;
  StepRecorder& operator=(const StepRecorder&) = delete;
};

}  // namespace tesk::testing
