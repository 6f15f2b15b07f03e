#include <iostream>

#include "commands.h"

namespace tesk::cli {

void add_netlist_command(CLI::App& app) {
  auto* command = app.add_subcommand("netlist", "Write the SPICE netlist of a saved model");
  command->callback([] { std::cerr << "netlist: not built yet\n"; });
}

}  // namespace tesk::cli
