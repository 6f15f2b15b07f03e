// The reference impedances of S data: the option line's R, [Reference], or
// the "Port Impedance" comments a field solver writes after every block, and
// the plan that tells the conversion which of them applies at each point.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "input/touchstone_header.h"
#include "kernels/parameter_conversion.h"
#include "model/storage.h"

namespace tesk::touchstone {

// What the comments of a field solver's export say about the references.
struct SolverReferences {
  bool present = false;  // "Port Impedance" comments were found and are used
  // Travelling waves normalised by √z unless a comment names the power or the
  // pseudo definition ("S-parameter uses the power definition").
  WaveDefinition definition = WaveDefinition::kTravelling;
  bool renormalised = false;    // the data are renormalised: the comments describe the ports only
  std::vector<int> lines;       // the line of each group's "Port Impedance"
  std::vector<Complex> values;  // N per group, ohms
};

inline constexpr std::string_view kPortImpedance = "Port Impedance";

// How the S data of a file turn into Y: one real z0 for all ports (the plain
// conversion), or a reference per port and perhaps per frequency.
struct ReferencePlan {
  bool plain = true;
  WaveDefinition definition = WaveDefinition::kPseudo;
  std::vector<Complex> per_port;             // N values, when not per frequency
  const SolverReferences* solver = nullptr;  // N values per block, when present
  std::vector<double> mixed_mode;            // N×N, empty for single-ended data
};

// The text after the '!' of a line that is a comment as a whole; false for
// any other line.
bool comment_body(std::string_view line, std::string_view& body);

// The numbers of a comment body; '!' tokens between them are passed over.
// False when any other token stands there (the line is not a continuation).
bool comment_numbers(std::string_view body, std::vector<double>& numbers);

// Reads the "! Port Impedance" groups of an S file: each 2·N numbers (real
// and imaginary parts), on its line and on the comment lines of numbers that
// follow. An N×N matrix per frequency (terminal data) is refused.
Status read_solver_references(std::string_view text, const std::string& name, int N,
                              SolverReferences& out);

// The references of point k (1-based, counting every block of the file).
const Complex* references_at(const ReferencePlan& plan, int N, int k);

// The solver's group k must stand after block k's frequency and before the next.
Status check_group_place(const std::string& name, const ReferencePlan& plan, int k, int line,
                         int next_line);

// The references of S data: the option line's R or [Reference], or the field
// solver's "Port Impedance" comments; the mixed-mode matrix when the file
// has one. Fills `plan` and the description in `data`.
Status plan_references(std::string_view text, const std::string& name, int N, int nf,
                       const Header& header, SolverReferences& solver, ReferencePlan& plan,
                       TouchstoneData& data);

}  // namespace tesk::touchstone
