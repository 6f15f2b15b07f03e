/*
 * Builds output file names by cutting and joining strings, without touching the disk. Both
 * functions that cut off an extension share one search for its dot, which ignores dots in folder
 * names.
 */
#include "app/output_names.h"

#include <filesystem>

namespace tesk {
namespace {

// Index of the '.' that starts the file name's extension, or npos.
std::size_t extension_dot(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos) return std::string::npos;
  // In out.v2/board the last dot is at index 3 and the slash at 6, so the dot belongs to the
  // folder.
  if (slash != std::string::npos && dot < slash) return std::string::npos;
  return dot;
}

}  // namespace

bool file_name_has_extension(const std::string& path) {
  return extension_dot(path) != std::string::npos;
}

std::string output_base_name(const std::string& path, int file_port_count,
                             const IntVector& selected_ports, int port_count) {
  std::string base = path.substr(0, extension_dot(path)) + "_";
  if (file_port_count == selected_ports.size()) {
    base += "All";
  } else {
    for (int i = 1; i <= selected_ports.size(); ++i) {
      if (i > 1) base += "x";
      base += std::to_string(selected_ports[i]);
    }
  }
  base += "of" + std::to_string(file_port_count);
  base += ".s" + std::to_string(port_count) + "p";
  return base;
}

std::string replace_extension(const std::string& name, const std::string& extension) {
  // For a name without an extension the length is npos, which makes substr keep the whole name.
  return name.substr(0, extension_dot(name)) + "." + extension;
}

std::string move_to_folder(const std::string& name, const std::string& folder) {
  if (folder.empty()) return name;
  const std::filesystem::path file = std::filesystem::path(name).filename();
  return (std::filesystem::path(folder) / file).string();
}

}  // namespace tesk
