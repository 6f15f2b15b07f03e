// The commands of the main window on the job record, and the End step.
//
// Each command first checks its flag and does nothing (without a message) when
// the flag is 0. Every change of the status line or of a flag is followed by
// a synchronous repaint of the job's user side (job.ui, which must be set).
//
// States (flags setup/run/running/exit/save_pending/plot):
//   Initial   1 0 0 1 0 0  "Status: Initialization, Click Setup"
//   Ready     0 1 0 1 0 0  "Ready to generate %d-port macromodels of %d-frequency samples."
//   Running   0 0 1 0 0 0  time line, "Status: Running ...", the step lines
//   Stopping  0 0 1 0 0 0  "Stopping ...", then "Stopping..." from the step
//   Finished  0 0 0 0 1 0  "Finished !!!"
//   Done      0 0 0 1 0 1  "End: LP:%d BP:%d HP:%d AP:%d"
// The user side shows Stop while running is 1, Exit while exit_enabled is 1,
// and otherwise leaves the button as it was.
#pragma once

#include <string>

namespace tesk {

struct Job;

// Setup: chooses the Touchstone file and the ports, loads the data, forms the
// output base name, reads the fitting plan (Manual) and prepares the live
// view. A cancelled open chooser takes the fatal path "Cannot Open File.
// Exiting...", and so does a file the reader refuses, unless the user side
// survives refusals (JobUi::setup_survives_refusals): then Setup says why and
// returns the job to its initial state. A file name without an extension or without a port count,
// options closed without OK, no valid port or a port chosen twice stop Setup
// with a message and return the job to its initial state.
void setup_command(Job& job);

// Run: starts the time log and the worker thread that fits the model (passes
// until stopped with method 'A', one pass with 'M', one order search with
// 'G'), then returns at once.
// The worker ends with "Finished !!!" and asks the user side to run end_step.
void run_command(Job& job);

// After a Global run whose search did not reach its target: "Target 1.0e-09
// not reached: 5.2e-03 at order 54, the best of the orders tried"; empty
// otherwise (other methods have no target).
std::string target_note(const Job& job);

// The End step: order reduction and saving (through the user side), then the
// fitted counts in the status line. Acts only while save_pending is 1.
void end_step(Job& job);

// Plot: asks for an entry and a scaling, recomputes the model response and
// shows the entry of data, model and their difference.
void plot_command(Job& job);

// Stop and Exit share one handler. With exit_enabled 1 it releases the job's
// data and returns true: the program should end now. While a run is going it
// asks the run to stop at its next check ("Stopping ...") and returns false;
// otherwise it does nothing. It may also be called from the worker thread
// (from JobUi::report_pass, or on the fatal path).
bool stop_or_exit_command(Job& job);

// Makes fatal_exit run this job's Stop and Exit handling before the program
// ends; remove it before the job goes away.
void install_fatal_shutdown(Job& job);
void remove_fatal_shutdown();

}  // namespace tesk
