#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>

#include "model/fatal_error.h"
#include "model/storage.h"

namespace tesk::fuzz {
namespace {

[[noreturn]] void throw_to_target(const std::string& message) {
  throw FatalPathTaken{message};
}

// A message line is meant for a person: a few hundred characters at most
// even when it quotes a token of the file.
constexpr std::size_t kLongestMessage = 600;

}  // namespace

void install_harness(std::size_t allocation_cap_bytes) {
  set_fatal_hook(throw_to_target);
  set_allocation_limit_for_testing(allocation_cap_bytes);
  // show_message goes to stderr otherwise: thousands of refusals a second.
  set_message_presenter([](const std::string&) {});
}

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "reader contract broken: %s\n", what);
  std::abort();
}

void require_sound_message(const std::string& message, std::string_view name,
                           bool control_bytes_escaped) {
  const char* broken = nullptr;
  if (message.empty()) broken = "a refusal without a message";
  if (!name.empty() && message.find(name) == std::string::npos)
    broken = "a refusal that does not name the file";
  if (message.size() > kLongestMessage) broken = "a message longer than a sane line";
  for (const char c : message) {
    const auto byte = static_cast<unsigned char>(c);
    // A line break is the readers' own: the fixed text of a fatal path, then
    // the file and the reason on a line of their own. Echoed tokens never hold
    // one, since the readers split them at line ends.
    if (control_bytes_escaped && c != '\n' && (byte < 0x20 || byte == 0x7f))
      broken = "a raw control byte in a message";
  }
  if (broken == nullptr) return;
  std::fprintf(stderr, "message: %s\n", message.c_str());
  require(false, broken);
}

SplitInput split_input(const std::uint8_t* data, std::size_t size) {
  SplitInput input;
  if (size == 0) return input;
  input.selector = data[0];
  input.text = std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1);
  return input;
}

}  // namespace tesk::fuzz
