// Running tesk-cli from the tests: exit status, stdout and stderr.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tesk::testing {

// `text` in single quotes for the shell.
inline std::string quoted(const std::string& text) {
  std::string result(1, '\'');
  result.append(text).append(1, '\'');
  return result;
}

struct CliResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs tesk-cli with `words` (each already quoted for the shell where needed)
// and its output captured in files of `dir`.
inline CliResult run_cli(const std::vector<std::string>& words, const std::filesystem::path& dir) {
  const std::filesystem::path out = dir / "cli.out";
  const std::filesystem::path err = dir / "cli.err";
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "literal" + string.
  std::string command = quoted(built_program("tesk-cli"));
  for (const std::string& word : words) command.append(" ").append(word);
  command.append(" >").append(quoted(out.string()));
  command.append(" 2>").append(quoted(err.string()));
  const int raw = std::system(command.c_str());
  CliResult result;
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = read_text(out);
  result.err = read_text(err);
  return result;
}

}  // namespace tesk::testing
