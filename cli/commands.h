// The subcommands of tesk-cli. Each adds itself to the application and runs
// through the core; fatal conditions end the process with status 1 and the
// message on stderr.
#pragma once

#include <CLI/CLI.hpp>

namespace tesk::cli {

void add_info_command(CLI::App& app);
void add_netlist_command(CLI::App& app);
void add_fit_command(CLI::App& app);
void add_plot_command(CLI::App& app);

}  // namespace tesk::cli
