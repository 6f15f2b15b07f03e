// tesk-cli info FILE [--ports "2 4"]: loads a Touchstone file as Setup does
// and describes it, with the Y matrix of the kept ports at the first frequency.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/job.h"
#include "app/port_list.h"
#include "commands.h"
#include "engine/passivity_enforcement.h"
#include "input/touchstone_reader.h"
#include "model/fatal_error.h"

namespace tesk::cli {
namespace {

// Letters other than D and R fall to the default, so an unexpected letter is also described as MA.
const char* format_name(char format) {
  switch (format) {
    case 'D':
      return "DB (dB and angle)";
    case 'R':
      return "RI (real and imaginary part)";
    default:
      return "MA (magnitude and angle)";
  }
}

// What the file's data refer to and how its rows map to the model's ports.
struct FileFacts {
  TouchstoneOptions options;
  // Printed only when the options' kind is S; for other kinds the description says that no
  // references are needed.
  TouchstoneReferences references;
  std::vector<std::string> mixed_mode_order;
};

// An empty order prints nothing. Otherwise its size is also the last model port: four entries
// print "1..4".
void print_mixed_mode(const std::vector<std::string>& order) {
  if (order.empty()) return;
  std::printf("Mixed-mode order:");
  for (const std::string& entry : order) std::printf(" %s", entry.c_str());
  std::printf(
      "\nModel ports: the single-ended ports 1..%zu of that order (Dp,n and Cp,n give "
      "ports p and n)\n",
      order.size());
}

// Needs at least one frequency and M entries in ports, because element 1 of the tables is read
// without a check. There are two endings: data without Y finish with the S matrix, the others with
// the passivity result and the Y matrix.
void print_description(const std::string& path, const Job& job, int file_ports,
                       const IntVector& ports, const FileFacts& facts) {
  const TouchstoneOptions& options = facts.options;
  const NetworkData& data = job.data;
  const int M = job.port_count;
  std::printf("File: %s\n", path.c_str());
  std::printf("Ports: %d of %d (", M, file_ports);
  // Ports are indexed from 1; the first one takes the format without a space, so ports 2 and 4
  // print as "(2 4)".
  for (int i = 1; i <= M; ++i) std::printf(i == 1 ? "%d" : " %d", ports[i]);
  std::printf(")\n");
  std::printf("Frequencies: %d\n", data.freq_count);
  // The frequency in hertz is held in the imaginary part of a complex entry, so .im is the number
  // to print.
  std::printf("First frequency: %.15e Hz\n", data.frequencies[1].im);
  std::printf("Last frequency: %.15e Hz\n", data.frequencies[data.freq_count].im);
  std::printf("Parameters: %c\n", options.kind);
  std::printf("Format: %s\n", format_name(options.format));
  if (options.kind == 'S') {
    std::printf("References: %s\n", describe_references(facts.references).c_str());
  } else {
    std::printf("References: not needed (%c data)\n", options.kind);
  }
  print_mixed_mode(facts.mixed_mode_order);
  for (const std::string& note : data.notes) std::printf("Note: %s\n", note.c_str());
  if (!data.skipped.empty()) {
    // Left out of the Y data (and so of every fit in Y); their S stays valid.
    std::printf("Points skipped for Y: %zu of %zu\n", data.skipped.size(),
                data.skipped.size() + static_cast<std::size_t>(data.freq_count));
    for (const SkippedPoint& point : data.skipped) {
      std::printf("  %.15e Hz: %s\n", point.frequency, point.reason.c_str());
    }
  }
  // Points without Y are still counted in freq_count, so the total is not raised as it was for the
  // skipped points.
  if (!data.has_y) {
    // Kept in S alone: the note above says why; the S of the first point
    // stands in for its Y.
    std::printf("Points without Y: %zu of %d\n", data.without_y.size(), data.freq_count);
    for (const SkippedPoint& point : data.without_y) {
      std::printf("  %.15e Hz: %s\n", point.frequency, point.reason.c_str());
    }
    std::printf("S at %.15e Hz, by file port numbers:\n", data.frequencies[1].im);
    for (int i = 1; i <= M; ++i) {
      for (int j = 1; j <= M; ++j) {
        // Each frequency holds one row-major matrix indexed from 1: with M = 2, i = 2 and j = 1
        // read element 3. The label goes through ports, so with "2 4" that element prints as
        // S(4,2).
        const Complex v = data.s_table[1][(i - 1) * M + j];
        std::printf("  S(%d,%d) = %.15e %+.15ej\n", ports[i], ports[j], v.re, v.im);
      }
    }
    // Leaving here keeps the passivity check and the Y printing from reading y_table when has_y is
    // false.
    return;
  }
  // The check covers all freq_count frequencies, although only the first matrix is printed below.
  const DataPassivity passivity =
      check_data_passivity(M, data.y_table, data.frequencies, data.freq_count);
  std::printf("Passivity: %s\n", data_passivity_text(passivity).c_str());
  std::printf("Y at %.15e Hz (siemens), by file port numbers:\n", data.frequencies[1].im);
  for (int i = 1; i <= M; ++i) {
    for (int j = 1; j <= M; ++j) {
      const Complex y = data.y_table[1][(i - 1) * M + j];
      std::printf("  Y(%d,%d) = %.15e %+.15ej\n", ports[i], ports[j], y.re, y.im);
    }
  }
}

// A null typed_ports means that the option was not given and the full port list stays. The port
// count comes first because both the list parser and the loader take it.
void run_info(const std::string& path, const std::string* typed_ports) {
  Job job;
  job.file_name = path;
  const int file_ports = touchstone_port_count(path);
  if (file_ports == 0) {
    // The name and the file give no port count; the read says why.
    TouchstoneData ignored;
    const TouchstoneStatus status = load_touchstone(path, 0, ignored);
    // A read that succeeds with 0 ports is turned into a bad-content failure, so what is passed on
    // here is a failure in either case.
    take_touchstone_fatal_path(status.ok() ? TouchstoneStatus{TouchstoneFailure::kBadContent,
                                                              path + ": the port count is 0"}
                                           : status);
  }
  job.file_port_count = file_ports;
  job.port_count = file_ports;
  IntVector ports = all_ports(file_ports);
  std::string problem;
  if (typed_ports != nullptr &&
      !parse_port_list_exactly(*typed_ports, file_ports, ports, problem)) {
    fatal_exit("--ports: " + problem);
  }
  FileFacts facts;
  LoadedNetwork loaded = load_network_data(path, file_ports, ports, ports.size());
  job.data = std::move(loaded.data);
  // The count drops from the file's to the kept ports: "2 4" on a 4-port file changes it from 4 to
  // 2. The file's own count reaches the description separately, as file_ports.
  job.port_count = ports.size();
  facts.options = loaded.options;
  facts.references = std::move(loaded.references);
  facts.mixed_mode_order = std::move(loaded.mixed_mode_order);
  print_description(path, job, file_ports, ports, facts);
}

}  // namespace

// The callback runs while the arguments are parsed, after this function has returned. The strings
// that the options write into are therefore shared pointers, and the callback's copies keep them
// alive.
void add_info_command(CLI::App& app) {
  auto* command = app.add_subcommand("info", "Load a Touchstone file and describe it");
  auto path = std::make_shared<std::string>();
  auto ports = std::make_shared<std::string>();
  command->add_option("FILE", *path, "Touchstone file (.sNp, or version 2 with [Number of Ports])")
      ->required();
  CLI::Option* ports_option = command->add_option(
      "--ports", *ports,
      "ports to keep, in order: distinct port numbers separated by spaces or commas, "
      "e.g. \"2 4\" or 2,4 (default: all)");
  command->callback([path, ports, ports_option] {
    // The option's presence decides, not its text: a null pointer stands for "not typed".
    run_info(*path, ports_option->count() > 0 ? ports.get() : nullptr);
  });
}

}  // namespace tesk::cli
