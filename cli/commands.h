// The subcommands of tesk-cli. Each adds itself to the application and runs
// through the core; fatal conditions end the process with status 1 and the
// message on stderr.
#pragma once

#include <CLI/CLI.hpp>

#include "output/netlist_form.h"

namespace tesk::cli {

void add_info_command(CLI::App& app);
void add_netlist_command(CLI::App& app);
void add_fit_command(CLI::App& app);
void add_plot_command(CLI::App& app);
void add_check_command(CLI::App& app);
// --netlist-form state-space|branches on a subcommand, stored into `form`.
void add_netlist_form_option(CLI::App& command, tesk::NetlistForm& form);

}  // namespace tesk::cli
