// The head of a Touchstone file: the option line and, in version 2, the
// keywords up to [Network Data].
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "input/touchstone_messages.h"
#include "input/touchstone_reader.h"
#include "input/touchstone_scanner.h"

namespace tesk::touchstone {

// The largest port count whose N² columns still fit an int.
inline constexpr int kMaxPorts = 46340;

// Everything that comes before the network data.
struct Header {
  TouchstoneOptions options;
  int option_line = 0;
  int declared_ports = 0;          // [Number of Ports]; 0 when absent
  int declared_freqs = -1;         // [Number of Frequencies]; -1 when absent
  char two_port_order = 0;         // '1' for 12_21, '2' for 21_12, 0 when absent
  char matrix_format = 'F';        // 'F' Full, 'L' Lower, 'U' Upper
  std::vector<double> references;  // from R or [Reference]; empty: R 50
  int reference_line = 0;
  bool reference_keyword = false;             // the references come from [Reference], one per port
  std::vector<std::string> mixed_mode_order;  // [Mixed-Mode Order] as written
  int mixed_mode_line = 0;
  int data_line = 0;  // the line after which the network data begin
  Scanner data;       // positioned at the network data
};

// Reads everything before the network data of `text`: the lead-in, [Version],
// the option line (any order of whole words, or the standard order with
// abbreviated words) and, in version 2, the keywords. N is the port count the
// caller expects, 0 when unknown. On success header.data stands at the first
// token of the network data.
Status read_header(std::string_view text, const std::string& name, int N, Header& header);

// The file's port count: from the caller (the name) and [Number of Ports],
// which must agree when both are known.
Status resolve_port_count(const std::string& name, int N, const Header& header, int& ports);

}  // namespace tesk::touchstone
