/*
 * Gives tests their files and names: temporary folders, data and program paths, file text and
 * systematically damaged input. The data and program locations come from build-time macros, with
 * an environment variable able to replace the first.
 */
#include "support/test_support.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace tesk::testing {

TempDir::TempDir() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (;;) {
    path_ = std::filesystem::temp_directory_path() / ("tesk-test-" + std::to_string(random()));
    // False means the folder already exists, so another random name is tried; other failures
    // throw.
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& text) const {
  const std::filesystem::path file = path_ / name;
  std::ofstream out(file, std::ios::binary);
  out << text;
  return file.string();
}

std::filesystem::path shared_data_dir() {
  // Returned without checking that the folder exists.
  if (const char* env = std::getenv("TESK_SHARED_DATA")) return env;
  const std::filesystem::path dir =
      std::filesystem::path(TESK_SOURCE_DIR) / ".." / "shared" / "data";
  std::error_code ignored;
  return std::filesystem::is_directory(dir, ignored) ? dir : std::filesystem::path();
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string built_program(const std::string& name) {
  return (std::filesystem::path(TESK_BINARY_DIR) / "bin" / name).string();
}

// Output grows with the square of the length, so keep texts short: "ab" gives 2 cuts and 22
// replacements.
std::vector<std::string> damaged_copies(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t n = 0; n < text.size(); ++n) out.push_back(text.substr(0, n));
  // The explicit length is needed because the first character is NUL, which would end a plain C
  // string.
  const std::string replacements("\0\n!#[ -.e9(", 11);
  for (std::size_t i = 0; i < text.size(); ++i) {
    for (const char c : replacements) {
      if (text[i] == c) continue;
      std::string copy = text;
      copy[i] = c;
      out.push_back(copy);
    }
  }
  return out;
}

std::string test_name(std::string_view text) {
  std::string name(text);
  for (char& c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!allowed) c = '_';
  }
  return name;
}

}  // namespace tesk::testing
