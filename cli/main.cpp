#include <CLI/CLI.hpp>

#include "commands.h"
#include "model/fatal_error.h"

int main(int argc, char** argv) {
  tesk::install_allocation_failure_handlers();
  tesk::set_error_log_path("");
  CLI::App app{"tesk-cli: broadband rational macromodels of N-port networks from Touchstone data"};
  app.require_subcommand(1);
  tesk::cli::add_info_command(app);
  tesk::cli::add_netlist_command(app);
  tesk::cli::add_fit_command(app);
  tesk::cli::add_plot_command(app);
  tesk::cli::add_check_command(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // exit() prints help, or the message of a usage error, and gives CLI11's
    // own code. A subcommand's RuntimeError carries the command's status
    // (1 or 2) and stands; every other usage error (CLI11 numbers them 100
    // and up) is status 1, like any other fatal error.
    const int code = app.exit(error);
    if (code == 0 || dynamic_cast<const CLI::RuntimeError*>(&error) != nullptr) return code;
    return 1;
  }
  return 0;
}
