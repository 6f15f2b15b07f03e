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
  CLI11_PARSE(app, argc, argv);
  return 0;
}
