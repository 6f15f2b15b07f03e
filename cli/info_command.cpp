#include <iostream>

#include "commands.h"

namespace tesk::cli {

void add_info_command(CLI::App& app) {
  auto* command = app.add_subcommand("info", "Load a Touchstone file and describe it");
  command->callback([] { std::cerr << "info: not built yet\n"; });
}

}  // namespace tesk::cli
