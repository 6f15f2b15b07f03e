// What the three reader fuzz targets share: a fatal path that returns to the
// target instead of ending the process, a cap on the one-based arrays, and the
// checks of a refusal's message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tesk::fuzz {

// Thrown by the fatal hook; caught by the target around the reader's call.
struct FatalPathTaken {
  std::string message;
};

// Installs the hook and caps every single array request at `bytes`, so that a
// declared size the input cannot back ends on the allocation-failure path
// (a message) rather than in the fuzzer's memory limit.
void install_harness(std::size_t allocation_cap_bytes);

// Aborts (a finding) unless `condition` holds; `what` says which rule broke.
void require(bool condition, const char* what);

// A refusal's message: not empty, names `name` (unless `name` is empty: a
// fixed text, to which the front end adds the file), of sane length, and
// without raw control bytes (a token echoed from the file is shown escaped).
// `control_bytes_escaped` false skips that last check (a reader whose quoting
// passes bytes through as they are).
void require_sound_message(const std::string& message, std::string_view name,
                           bool control_bytes_escaped = true);

// The input split into a leading selector byte and the file's text.
struct SplitInput {
  unsigned selector = 0;
  std::string_view text;
};
SplitInput split_input(const std::uint8_t* data, std::size_t size);

}  // namespace tesk::fuzz
