// The job record: the program's single working context for one
// macromodelling job (file, method, ports, data, model, status, flags).
#pragma once

#include <atomic>
#include <string>

#include "engine/macromodel.h"
#include "input/network_data.h"
#include "input/storage.h"

namespace tesk {

// Status lines and paths are at most 255 characters, as the output formats
// and time log assume.
inline constexpr int kTextCapacity = 256;

struct Job {
  std::string status_text = "Status: Initialization, Click Setup";
  // The Touchstone path as chosen; after Setup the output base name.
  std::string file_name;
  char method = 'A';  // 'A' Automatic, 'M' Manual
  int file_port_count = 0;
  int port_count = 0;  // N: the file's count until loaded, then the selected count
  int selected_count = 0;
  IntVector selected_ports;  // [1..selected_count], file port numbers in typed order
  NetworkData data;
  Macromodel model;

  int setup_enabled = 1;
  int run_enabled = 0;
  int save_pending = 0;
  int plot_enabled = 0;
  int running = 0;
  int exit_enabled = 1;
  // Written by the window thread, polled by the worker between engine calls.
  std::atomic<int> stop_requested{0};
  // Live-view handshake: cleared before the model changes, set after the
  // model response was rebuilt; the window reads the model only then.
  std::atomic<int> model_updated{0};

  // Releases the data set, the model groups and the port selection.
  void release_data();
};

}  // namespace tesk
