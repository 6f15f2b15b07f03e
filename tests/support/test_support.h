// Helpers shared by the tests.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tesk::testing {

// A fresh empty folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Writes `text` to a file of that name in the folder and returns its path.
  std::string write(const std::string& name, const std::string& text) const;

 private:
  std::filesystem::path path_;
};

// The folder of real Touchstone files beside the project (../shared/data), or
// an empty path when it is absent. TESK_SHARED_DATA overrides it.
std::filesystem::path shared_data_dir();

std::string read_text(const std::filesystem::path& path);

// Damaged copies of a file's text: cut after every byte, and every byte
// replaced in turn by characters that mean something to the readers.
std::vector<std::string> damaged_copies(const std::string& text);

// Path of a built program (tesk-cli, ...).
std::string built_program(const std::string& name);

// `text` as a test name: every character a name may not hold (anything but
// letters, digits and '_') becomes '_'.
std::string test_name(std::string_view text);

// The name generator of parameterised rows that carry a `name`.
struct RowName {
  template <class Info>
  std::string operator()(const Info& info) const {
    return test_name(info.param.name);
  }
};

}  // namespace tesk::testing
