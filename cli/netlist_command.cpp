// tesk-cli netlist MODEL.mNp [--ports "2 4"] [--frequencies DATA.sNp] [--netlist-form FORM]:
// regenerates the SPICE netlist of a saved poles-and-residues file and, with
// --frequencies, the model's Touchstone Y file at that file's frequencies.
// Both are written beside the model file, named as the save step names them:
// the first letter of the extension becomes 'b' (netlist) or 's' (Y file).
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/save_flow.h"
#include "commands.h"
#include "input/poles_residues_reader.h"
#include "input/touchstone_reader.h"
#include "model/macromodel.h"
#include "output/netlist_form.h"
#include "output/touchstone_y_writer.h"

namespace tesk::cli {
namespace {

// Exactly N distinct positive integers separated by white space: the network
// port number of each model port. Returns an empty vector (and says why) for
// anything else.
IntVector parse_model_ports(const std::string& text, int N, std::string& problem) {
  std::istringstream tokens(text);
  std::vector<int> numbers;
  std::set<int> seen;
  // Extraction splits at white space only, so "2,4" arrives as one token and is refused below
  // because parsing stops at the comma.
  for (std::string token; tokens >> token;) {
    int number = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), number);
    // The whole token must be consumed: "4x" stops early, a number too large for int sets the
    // error, and "0" or "-1" fails the lower bound.
    if (error != std::errc() || end != token.data() + token.size() || number < 1) {
      problem = "\"" + token + "\" is not a positive port number";
      return {};
    }
    // Numbers are compared, not their spelling, so "2 02" counts as port 2 named twice.
    if (!seen.insert(number).second) {
      problem = "port " + token + " is named twice";
      return {};
    }
    numbers.push_back(number);
  }
  // With N = 2, "2 4 5" gives "the model has 2 ports, 3 given". Blank text yields no numbers and
  // is refused here too.
  if (static_cast<int>(numbers.size()) != N) {
    problem = "the model has " + std::to_string(N) + " port" + (N == 1 ? "" : "s") + ", " +
              std::to_string(numbers.size()) + " given";
    return {};
  }
  IntVector ports = ivector(1, N);
  // The result is indexed from 1 and keeps the typed order: "2 4" gives ports[1] = 2 and ports[2]
  // = 4.
  for (int i = 1; i <= N; ++i) ports[i] = numbers[static_cast<std::size_t>(i - 1)];
  return ports;
}

// The default when no list is typed: model port i is network port i.
IntVector natural_ports(int N) {
  IntVector ports = ivector(1, N);
  for (int i = 1; i <= N; ++i) ports[i] = i;
  return ports;
}

// Compares the files themselves, so two spellings of one path or a link still match. An error
// gives false, which is what an output that does not exist yet needs in order to pass.
bool same_file(const std::string& a, const std::string& b) {
  std::error_code ignored;
  return std::filesystem::equivalent(a, b, ignored);
}

// Status 1 with the message on stderr.
[[noreturn]] void fail(const std::string& message) {
  // The message has to be printed before the throw, since CLI11's exit() prints nothing for a
  // RuntimeError and only hands back its code.
  std::fprintf(stderr, "%s\n", message.c_str());
  throw CLI::RuntimeError(1);
}

// Both inputs are read and both output names checked before anything is written, so a refused
// argument or an unreadable input leaves no new file behind. Null typed_ports or frequency_path
// means that the option was not given.
void run_netlist(const std::string& model_path, const std::string* typed_ports,
                 const std::string* frequency_path, NetlistForm form) {
  Macromodel model;
  std::string message;
  if (!read_poles_residues(model_path, model, message)) {
    fail("Cannot read the model file " + model_path + ": " + message);
  }
  const int N = model.port_count;

  IntVector ports = natural_ports(N);
  if (typed_ports != nullptr) {
    std::string problem;
    ports = parse_model_ports(*typed_ports, N, problem);
    // An empty vector is the parser's only sign of failure; the reason it left in problem goes
    // into the brackets of the message.
    if (ports.empty()) {
      fail("--ports \"" + *typed_ports + "\": expected " + std::to_string(N) +
           " distinct positive port numbers (" + problem + ")");
    }
  }

  TouchstoneData data;
  if (frequency_path != nullptr) {
    // Only the frequencies and their count are used from this file. Its port count serves to read
    // it and is not compared with the model's N.
    const TouchstoneStatus status =
        load_touchstone(*frequency_path, touchstone_port_count(*frequency_path), data);
    if (!status.ok()) {
      fail("Cannot read the frequencies of " + *frequency_path + ": " + status.message);
    }
  }

  const std::string netlist_path = default_save_name(model_path, 'b');
  // A model in S has no Y: its S file takes the Y file's place.
  const std::string y_path = model.is_scattering()
                                 ? model_s_file_name(default_save_name(model_path, 's'))
                                 : default_save_name(model_path, 's');
  // Never write over an input: a model named x.b2p, or data named like the Y file.
  for (const std::string* output : {&netlist_path, &y_path}) {
    // The loop walks over addresses, so this comparison recognises the second name. Without
    // --frequencies that file is not written, and an input of the same name is no obstacle.
    if (output == &y_path && frequency_path == nullptr) continue;
    if (same_file(*output, model_path) ||
        (frequency_path != nullptr && same_file(*output, *frequency_path))) {
      fail("Cannot write " + *output + ": it is one of the input files");
    }
  }

  // A failed write is recorded rather than thrown at once, so the second file is still tried after
  // the netlist fails.
  bool all_written = true;
  std::string reason;
  if (write_netlist_file(netlist_path, form, N, ports, model, &reason)) {
    std::printf("Wrote %s\n", netlist_path.c_str());
  } else {
    std::fprintf(stderr, "Cannot write %s: %s\n", netlist_path.c_str(), reason.c_str());
    all_written = false;
  }
  if (model.is_scattering()) {
    std::printf(
        "The model is in S (its file's domain line): the netlist has the scattering "
        "form%s\n",
        frequency_path != nullptr ? ", and no Touchstone Y file exists for it" : "");
  }
  if (frequency_path != nullptr && model.is_scattering()) {
    // The S values are computed here at the data file's frequencies and passed to the writer with
    // the model's references, whereas the Y writer below takes the model itself.
    const ComplexMatrix s = model_response(model, data.frequencies, data.freq_count);
    if (write_touchstone_s(y_path, N, data.frequencies, data.freq_count, s, model.s_references,
                           &reason)) {
      std::printf("Wrote %s\n", y_path.c_str());
    } else {
      std::fprintf(stderr, "Cannot write %s: %s\n", y_path.c_str(), reason.c_str());
      all_written = false;
    }
  } else if (frequency_path != nullptr) {
    if (write_touchstone_y(y_path, N, data.frequencies, data.freq_count, model, &reason)) {
      std::printf("Wrote %s\n", y_path.c_str());
    } else {
      std::fprintf(stderr, "Cannot write %s: %s\n", y_path.c_str(), reason.c_str());
      all_written = false;
    }
  }
  // The reasons are already on stderr; this only sets exit status 1, even if one of the two files
  // was written.
  if (!all_written) throw CLI::RuntimeError(1);
}

}  // namespace

// The option keeps a reference to form, so the caller's variable must outlive the parsing. It is
// assigned only when the option is typed; otherwise the value the caller put there stands.
void add_netlist_form_option(CLI::App& command, NetlistForm& form) {
  command
      .add_option_function<std::string>(
          "--netlist-form",
          [&form](const std::string& name) {
            // CLI11 runs the membership check below before this function, so a name other than the
            // branches one can only be the state-space one.
            form = name == netlist_form_name(NetlistForm::kBranches) ? NetlistForm::kBranches
                                                                     : NetlistForm::kStateSpace;
          },
          "state-space (default): one state per pole and port, G sources, well conditioned for "
          "DC and transient analyses; branches: one R-L-C branch per term with E/F sources")
      ->check(CLI::IsMember({netlist_form_name(NetlistForm::kStateSpace),
                             netlist_form_name(NetlistForm::kBranches)}));
}

void add_netlist_command(CLI::App& app) {
  auto* command = app.add_subcommand(
      "netlist", "Write the SPICE netlist (and the Touchstone Y file) of a saved model");
  auto model = std::make_shared<std::string>();
  auto ports = std::make_shared<std::string>();
  auto frequencies = std::make_shared<std::string>();
  command->add_option("MODEL", *model, "poles-and-residues file (.mNp)")->required();
  CLI::Option* ports_option = command->add_option(
      "--ports", *ports,
      "network port number of each model port, e.g. \"2 4\" (default: 1 to N); names the "
      "netlist's nodes");
  CLI::Option* frequencies_option = command->add_option(
      "--frequencies", *frequencies,
      "Touchstone file whose frequencies the Y file (.sNp beside the model) is written at");
  // Holds the default before the option is bound to it. The callback's copy of the pointer keeps
  // the referenced value alive until the command runs.
  auto form = std::make_shared<NetlistForm>(kDefaultNetlistForm);
  add_netlist_form_option(*command, *form);
  command->callback([model, ports, frequencies, ports_option, frequencies_option, form] {
    run_netlist(*model, ports_option->count() > 0 ? ports.get() : nullptr,
                frequencies_option->count() > 0 ? frequencies.get() : nullptr, *form);
  });
}

}  // namespace tesk::cli
