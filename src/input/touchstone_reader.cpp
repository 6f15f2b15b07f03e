#include "input/touchstone_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "input/input_file.h"
#include "input/touchstone_conversion.h"
#include "input/touchstone_data_block.h"
#include "input/touchstone_header.h"
#include "input/touchstone_messages.h"
#include "input/touchstone_references.h"
#include "input/touchstone_scanner.h"
#include "model/fatal_error.h"
#include "model/parallel_for.h"
#include "model/storage.h"

// The reader in pieces: touchstone_scanner (tokens and numbers),
// touchstone_header (the option line and the keywords), touchstone_data_block
// (the blocks of the network data), touchstone_references (the references of
// S data and the solvers' comments), touchstone_conversion (each point to Y).
// This file reads the file from disk and puts the pieces together.
namespace tesk {
namespace {

// The text of the fatal path of a file that cannot be opened; the file and
// the reason follow it on a line of their own.
constexpr const char* kCannotOpenText = "Cannot Open File. Exiting...";

using namespace touchstone;

// Bytes per piece of the parallel read (fixed, so the pieces do not depend
// on the thread count; only their order of arrival does, and each has its
// own place).
constexpr std::size_t kReadPiece = std::size_t{4} << 20;

// A file's bytes. The buffer is not cleared before the read fills it: for a
// file of tens of megabytes that would cost as much as the parsing.
struct FileText {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
  std::size_t capacity = 0;

  std::string_view view() const { return {bytes.get(), size}; }
  void grow(std::size_t new_capacity) {
    auto larger = std::make_unique_for_overwrite<char[]>(new_capacity);
    prefer_large_pages(larger.get(), new_capacity);
    if (size != 0) std::memcpy(larger.get(), bytes.get(), size);
    bytes = std::move(larger);
    capacity = new_capacity;
  }
};

Status read_whole_file(const std::string& path, FileText& text) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    return failure(TouchstoneFailure::kCannotOpen,
                   std::string(kCannotOpenText) + "\n" + path + ": it is a folder");
  }
  // Only a regular file: a named pipe would block the read, a device (a link
  // to /dev/zero) would never end it.
  std::string reason;
  std::FILE* file = open_regular_file(path, reason);
  if (file == nullptr) {
    return failure(TouchstoneFailure::kCannotOpen,
                   std::string(kCannotOpenText) + "\n" + path + ": " + reason);
  }
  // Room for the whole file and one byte more, so that it is read in one
  // go and the next request sees its end; a file that grows meanwhile gets
  // more room as it comes.
  const std::uintmax_t expected = std::filesystem::file_size(path, error);
  const std::size_t size = error ? 0 : static_cast<std::size_t>(expected);
  text.grow(size + 1);
  // The expected bytes in pieces over the cores: the copy out of the page
  // cache and the first touch of the buffer's pages are the larger part of
  // reading a file of a hundred megabytes. A piece that comes short (the
  // file shrank meanwhile) sends the whole read to the plain loop below.
  const std::size_t pieces = (size + kReadPiece - 1) / kReadPiece;
  std::vector<char> whole(pieces, 0);
  const int fd = ::fileno(file);
  parallel_for(static_cast<int>(pieces), static_cast<double>(kReadPiece) / 4, [&](int piece) {
    const std::size_t first = static_cast<std::size_t>(piece) * kReadPiece;
    const std::size_t length = std::min(kReadPiece, size - first);
    std::size_t done = 0;
    while (done < length) {
      const ssize_t got = ::pread(fd, text.bytes.get() + first + done, length - done,
                                  static_cast<off_t>(first + done));
      if (got <= 0) return;
      done += static_cast<std::size_t>(got);
    }
    whole[static_cast<std::size_t>(piece)] = 1;
  });
  const bool all = std::all_of(whole.begin(), whole.end(), [](char w) { return w != 0; });
  if (all && std::fseek(file, static_cast<long>(size), SEEK_SET) == 0) text.size = size;
  for (;;) {
    if (text.size == text.capacity) text.grow(2 * text.capacity);
    const std::size_t got =
        std::fread(text.bytes.get() + text.size, 1, text.capacity - text.size, file);
    if (got == 0) break;
    text.size += got;
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return failure(TouchstoneFailure::kUnreadable, "file open error");
  return {};
}

// Version 1 Y and Z data are normalised to R; a user who wrote siemens or
// ohms with R other than 1 must hear that they were scaled.
void add_normalisation_note(const std::string& name, const Header& header, TouchstoneData& data) {
  const TouchstoneOptions& options = header.options;
  if (options.version != 1 || options.kind == 'S' || options.z0 == 1.0) return;
  data.notes.push_back(
      name + ": version 1 " + options.kind +
      " data are normalised to R = " + number_text(options.z0) + " ohms; they are " +
      (options.kind == 'Y' ? "divided by " : "multiplied by ") + number_text(options.z0) +
      " to give " + (options.kind == 'Y' ? "siemens" : "ohms"));
}
}  // namespace

int port_count_from_path(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || dot < start) return 0;
  // Skip the 's'; then at most three characters, stopping before 'p' or 'P'.
  std::size_t i = dot + 2;
  int count = 0;
  for (int taken = 0; taken < 3 && i < path.size(); ++taken, ++i) {
    const char c = path[i];
    if (c == 'p' || c == 'P' || c < '0' || c > '9') break;
    count = count * 10 + (c - '0');
  }
  return count;
}

int touchstone_port_count(const std::string& path) {
  if (const int from_name = port_count_from_path(path); from_name > 0) return from_name;
  FileText text;
  if (!read_whole_file(path, text).ok()) return 0;
  Header header;
  if (!read_header(text.view(), path, 0, header).ok()) return 0;
  return header.declared_ports;
}

TouchstoneStatus parse_touchstone(std::string_view text, const std::string& name, int N,
                                  TouchstoneData& out) {
  Header header;
  if (Status s = read_header(text, name, N, header); !s.ok()) return s;
  int ports = 0;
  if (Status s = resolve_port_count(name, N, header, ports); !s.ok()) return s;
  if (ports == 2 && header.options.version == 2 && header.matrix_format == 'F' &&
      header.two_port_order == 0) {
    return bad_file(name, "2-port data need [Two-Port Data Order] (12_21 or 21_12)");
  }
  if (Status s = check_declared_sizes(text, name, ports, header); !s.ok()) return s;
  const BlockLayout layout = make_layout(ports, header);
  int nf = 0;
  std::vector<BlockStart> blocks;
  if (Status s = count_points(header.data, name, layout, header, nf, &blocks); !s.ok()) {
    return with_port_count_hint(s, ports, header);
  }
  TouchstoneData data;
  ReferencePlan plan;
  SolverReferences solver;
  if (Status s = plan_references(text, name, ports, nf, header, solver, plan, data); !s.ok()) {
    return s;
  }
  if (Status s = read_points(name, layout, header, plan, blocks, data); !s.ok()) return s;
  data.port_count = ports;
  data.options = header.options;
  data.mixed_mode_order = header.mixed_mode_order;
  add_normalisation_note(name, header, data);
  out = std::move(data);
  return {};
}

TouchstoneStatus load_touchstone(const std::string& path, int N, TouchstoneData& out) {
  FileText text;
  if (Status s = read_whole_file(path, text); !s.ok()) return s;
  return parse_touchstone(text.view(), path, N, out);
}

void take_touchstone_fatal_path(const TouchstoneStatus& status) {
  if (status.failure == TouchstoneFailure::kUnreadable) report_fatal_error(status.message);
  fatal_exit(status.message);
}

void read_touchstone(const std::string& path, int N, ComplexMatrix& y_all,
                     ComplexVector& frequencies, int& nf) {
  TouchstoneData data;
  const Status status = load_touchstone(path, N, data);
  if (!status.ok()) take_touchstone_fatal_path(status);
  if (!data.has_y) fatal_exit(data.notes.back());
  y_all = std::move(data.y_all);
  frequencies = std::move(data.frequencies);
  nf = data.freq_count;
}

void select_ports(int N, int M, const IntVector& selection, const ComplexMatrix& source,
                  ComplexMatrix& destination, int nf) {
  for (int k = 1; k <= nf; ++k) {
    const Complex* from = source[k];
    Complex* to = destination[k];
    for (int i = 1; i <= M; ++i) {
      const int row = (selection[i] - 1) * N;
      for (int j = 1; j <= M; ++j) to[(i - 1) * M + j] = from[row + selection[j]];
    }
  }
}

LoadedNetwork load_network_data(const std::string& path, int N, const IntVector& selection, int M) {
  TouchstoneData file;
  const Status status = load_touchstone(path, N, file);
  if (!status.ok()) take_touchstone_fatal_path(status);
  N = file.port_count;
  if (M < 1 || selection.size() < M) fatal_exit(path + ": no port is selected");
  for (int i = 1; i <= M; ++i) {
    if (selection[i] < 1 || selection[i] > N) {
      fatal_exit(path + ": port " + std::to_string(selection[i]) + " is not one of the file's " +
                 std::to_string(N) + " ports");
    }
  }
  if (const std::string problem = selection_without_y(file, selection, M); !problem.empty()) {
    fatal_exit(path + ": " + problem);
  }
  return network_of_selected_ports(file, selection, M);
}

std::string selection_without_y(const TouchstoneData& file, const IntVector& selection, int M) {
  if (file.has_y) return {};
  bool whole = M == file.port_count;
  for (int i = 1; i <= M && whole; ++i) whole = selection[i] == i;
  if (whole) return {};
  return "Y does not exist at " + std::to_string(file.without_y.size()) +
         " frequency points, so only the whole network (every port, in the file's order) can be "
         "fitted: a selection of ports is the network with the others shorted, which only Y "
         "gives";
}

LoadedNetwork network_of_selected_ports(TouchstoneData& file, const IntVector& selection, int M) {
  const int N = file.port_count;
  const int nf = file.freq_count;
  LoadedNetwork loaded;
  NetworkData& data = loaded.data;
  data.frequencies = std::move(file.frequencies);
  data.freq_count = nf;
  data.has_y = file.has_y;
  bool whole = M == N;
  for (int i = 1; i <= M && whole; ++i) whole = selection[i] == i;
  if (data.has_y && whole) {
    // Every port in the file's order: the file's table is the data's.
    data.y_table = std::move(file.y_all);
  } else if (data.has_y) {
    data.y_table = fcmatrix(1, nf, 1, M * M);
    select_ports(N, M, selection, file.y_all, data.y_table, nf);
  }
  data.model_response = fcmatrix(1, nf, 1, M * M);
  data.port_count = M;
  data.notes = std::move(file.notes);
  data.skipped = std::move(file.skipped);
  data.without_y = std::move(file.without_y);
  // The S view: the selected ports' references at every point, and the
  // file's own S when it is the whole network in the file's order (a
  // selection is another network: the ports left out are shorted in its Y).
  data.wave_definition = file.references.definition;
  data.s_references = fcmatrix(1, nf, 1, M);
  for (int k = 1; k <= nf; ++k) {
    for (int i = 1; i <= M; ++i) data.s_references[k][i] = file.references_all[k][selection[i]];
  }
  if (whole && !file.s_all.empty()) data.s_table = std::move(file.s_all);
  // Without Y a selection has no data at all: its S would be that of the
  // network with the other ports shorted, which only Y gives. Setup refuses
  // it; the table stays empty (never a table of zeros).
  loaded.options = file.options;
  loaded.references = std::move(file.references);
  loaded.mixed_mode_order = std::move(file.mixed_mode_order);
  return loaded;
}

}  // namespace tesk
