/*
 * Works out which reference impedances the network data refer to, for S data down to a value per
 * port and frequency point. plan_references comes first: it starts from the option line's R, lets
 * [Reference] replace it, and for S data has read_solver_references collect the "Port Impedance"
 * comments, which then take precedence. The resulting ReferencePlan is what check_group_place and
 * references_at read, with frequency points counted from 1. The plan points to the caller's
 * SolverReferences, so that object must outlive it and keep its vectors unchanged.
 * describe_references turns the outcome into a line for the user.
 */
#include "input/touchstone_references.h"

#include <string>
#include <string_view>
#include <vector>

#include "input/touchstone_conversion.h"

namespace tesk::touchstone {

bool comment_body(std::string_view line, std::string_view& body) {
  // A comment behind data on the same line does not count: the first character after blanks must
  // be '!'. On false, body is left as it was.
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos || line[first] != '!') return false;
  body = line.substr(first + 1);
  return true;
}

bool comment_numbers(std::string_view body, std::vector<double>& numbers) {
  Scanner scanner(body);
  Token token;
  bool any = false;
  // The scanner ends a token at '!', and passes over a comment after it; so
  // read the body in pieces between the '!' marks.
  std::size_t start = 0;
  // The bound is inclusive because a '!' at the very end puts start at body.size(), where substr
  // still gives an empty piece. A body "50 0 ! 75 0" is read as two pieces and gives four numbers.
  while (start <= body.size()) {
    const std::size_t mark = body.find('!', start);
    const std::string_view piece =
        body.substr(start, mark == std::string_view::npos ? std::string_view::npos : mark - start);
    scanner = Scanner(piece);
    while (scanner.next(token)) {
      double value = 0.0;
      if (!parse_number(token.text, value)) return false;
      numbers.push_back(value);
      any = true;
    }
    if (mark == std::string_view::npos) break;
    start = mark + 1;
  }
  // A comment without numbers gives false, so an empty comment line ends a group in
  // read_solver_references.
  return any;
}

Status read_solver_references(std::string_view text, const std::string& name, int N,
                              SolverReferences& out) {
  if (text.find(kPortImpedance) == std::string_view::npos) return {};
  LineWalker walker(text);
  std::string_view line;
  int number = 0;
  bool not_renormalised = false;
  std::vector<double> group;
  int group_line = 0;
  bool in_group = false;
  // Checks the collected numbers and stores them, so that out.values gains N entries for each one
  // in out.lines. With N = 2, the numbers 50 0 75 -5 become 50+0j and 75-5j; eight numbers are
  // 2·N² and get the message about a matrix.
  const auto close_group = [&]() -> Status {
    in_group = false;
    const std::size_t expected = 2 * static_cast<std::size_t>(N);
    if (group.size() != expected) {
      if (N > 1 && group.size() == expected * static_cast<std::size_t>(N)) {
        return bad_line(name, group_line,
                        "the port impedances are an N x N matrix per frequency (terminal data), "
                        "which Tesk cannot use; export the data renormalised to one reference "
                        "per port");
      }
      return bad_line(name, group_line,
                      "\"Port Impedance\" gives " + std::to_string(group.size()) + " numbers; " +
                          std::to_string(N) + " ports need " + std::to_string(expected) +
                          " (real and imaginary part per port)");
    }
    for (int i = 0; i < N; ++i) out.values.push_back(Complex{group[2 * i], group[2 * i + 1]});
    out.lines.push_back(group_line);
    group.clear();
    return {};
  };
  while (walker.next(line, number)) {
    std::string_view body;
    const bool comment = comment_body(line, body);
    if (in_group && comment && comment_numbers(body, group)) continue;
    // The line that ends a group is still examined below, because it may itself be the next "Port
    // Impedance" comment or name a definition. Closing first keeps the numbers of the two groups
    // apart.
    if (in_group) {
      if (Status s = close_group(); !s.ok()) return s;
    }
    if (!comment) continue;
    // The definition the export names; without one, travelling waves.
    if (contains_phrase(body, "power definition")) out.definition = WaveDefinition::kPower;
    // A later match overwrites an earlier one, so the last definition named in the text holds for
    // all groups.
    if (contains_phrase(body, "pseudo definition")) out.definition = WaveDefinition::kPseudo;
    if (contains_phrase(body, "traveling definition") ||
        contains_phrase(body, "travelling definition")) {
      out.definition = WaveDefinition::kTravelling;
    }
    // The negated phrase is tested first because it contains the shorter one.
    if (contains_phrase(body, "not renormalized") || contains_phrase(body, "not renormalised")) {
      not_renormalised = true;
    } else if (contains_phrase(body, "renormalized") || contains_phrase(body, "renormalised")) {
      out.renormalised = true;
    }
    const std::size_t at = body.find(kPortImpedance);
    if (at == std::string_view::npos) continue;
    in_group = true;
    group_line = number;
    std::string_view rest = body.substr(at + kPortImpedance.size());
    if (const std::size_t skip = rest.find_first_not_of(" \t:="); skip != std::string_view::npos) {
      rest = rest.substr(skip);
    }
    if (!rest.empty() && !comment_numbers(rest, group)) {
      return bad_line(name, number, "cannot read the numbers after \"Port Impedance\"");
    }
  }
  // The text may end inside a group, with no further line to close it.
  if (in_group) {
    if (Status s = close_group(); !s.ok()) return s;
  }
  // A single "not renormalised" comment outweighs the opposite phrase wherever it stands. When the
  // groups are dropped, present becomes false and plan_references stays with R or [Reference].
  if (out.renormalised && !not_renormalised) {
    out.lines.clear();
    out.values.clear();
  }
  out.present = !out.lines.empty();
  // Where the definition does not apply, no S-to-Y conversion exists: a zero
  // impedance for travelling waves (1/√z), a real part that is not positive
  // for pseudo- and power waves (√Re z).
  for (std::size_t v = 0; v < out.values.size(); ++v) {
    const Complex z = out.values[v];
    const bool travelling = out.definition == WaveDefinition::kTravelling;
    if (travelling ? !(z.re != 0.0 || z.im != 0.0) : !(z.re > 0.0)) {
      // The values lie group by group: with N = 2, v = 5 is port 2 of the third group (5 / 2 = 2,
      // 5 % 2 + 1 = 2).
      const std::size_t group_index = v / static_cast<std::size_t>(N);
      return bad_line(
          name, out.lines[group_index],
          "the port impedance " + number_text(z.re) + " " + number_text(z.im) + "j ohms of port " +
              std::to_string(v % static_cast<std::size_t>(N) + 1) +
              (travelling ? " is zero: no wave definition applies to it"
                          : std::string(" has no positive real part, which the ") +
                                (out.definition == WaveDefinition::kPower ? "power" : "pseudo") +
                                "-wave definition the file names needs"));
    }
  }
  return {};
}

// The result points at N values: with N = 3 and k = 2 the solver's row starts at index 3. Without
// solver comments all points share per_port, which plan_references fills for S data only.
const Complex* references_at(const ReferencePlan& plan, int N, int k) {
  if (plan.solver != nullptr)
    return plan.solver->values.data() + static_cast<std::size_t>(k - 1) * N;
  return plan.per_port.data();
}

Status check_group_place(const std::string& name, const ReferencePlan& plan, int k, int line,
                         int next_line) {
  if (plan.solver == nullptr) return {};
  // The index relies on plan_references having matched the number of groups with nf. Equal totals
  // do not show a group missing at one point and doubled at another, hence the comparison of
  // lines.
  const int group_line = plan.solver->lines[k - 1];
  if (group_line < line || (next_line > 0 && group_line > next_line)) {
    return bad_line(
        name, line,
        "the \"Port Impedance\" comments do not follow the blocks one by one (frequency "
        "point " +
            std::to_string(k) + " has none between its frequency and the next)");
  }
  return {};
}

Status plan_references(std::string_view text, const std::string& name, int N, int nf,
                       const Header& header, SolverReferences& solver, ReferencePlan& plan,
                       TouchstoneData& data) {
  TouchstoneReferences& refs = data.references;
  const TouchstoneOptions& options = header.options;
  if (!header.mixed_mode_order.empty()) {
    if (options.kind != 'S') {
      return bad_line(name, header.mixed_mode_line,
                      "mixed-mode Y or Z data are not supported; export the mixed-mode data as S, "
                      "or export single-ended data");
    }
    if (Status s = mixed_mode_matrix(header, name, N, plan.mixed_mode); !s.ok()) return s;
  }
  refs.first_point.assign(static_cast<std::size_t>(N), Complex{options.z0, 0.0});
  if (header.reference_keyword) {
    refs.source = ReferenceSource::kKeyword;
    // Needs at least N entries in header.references.
    for (int i = 0; i < N; ++i) refs.first_point[i] = Complex{header.references[i], 0.0};
  }
  // Y and Z data leave here with first_point set but without a definition or per_port in the plan.
  if (options.kind != 'S') return {};
  if (Status s = read_solver_references(text, name, N, solver); !s.ok()) return s;
  if (solver.renormalised && text.find(kPortImpedance) != std::string_view::npos) {
    data.notes.push_back(name +
                         ": the \"Port Impedance\" comments are not used: the file says its data "
                         "are renormalised, so they refer to the option line's R");
  }
  if (solver.present) {
    // Point k takes group k, so the counts must agree: 100 points with 99 groups would make
    // references_at point past the stored values.
    if (static_cast<int>(solver.lines.size()) != nf) {
      return bad_file(name, "the \"Port Impedance\" comments give references for " +
                                std::to_string(solver.lines.size()) +
                                " frequency points, but the file holds " + std::to_string(nf));
    }
    refs.source = ReferenceSource::kSolverComments;
    plan.solver = &solver;
  }
  // A definition named in a file without usable groups has no effect; references from R or
  // [Reference] are taken as pseudo-waves.
  refs.definition = solver.present ? solver.definition : WaveDefinition::kPseudo;
  plan.definition = refs.definition;
  plan.per_port = refs.first_point;
  // Solver groups rule out the plain case even when their values agree. Without them, 50 50 from
  // [Reference] counts as plain and 50 75 does not.
  bool equal = !solver.present;
  for (const Complex& z : plan.per_port) equal = equal && z == plan.per_port.front();
  refs.all_equal_real = equal;
  plan.plain = equal;
  return {};
}

}  // namespace tesk::touchstone

namespace tesk {

std::string describe_references(const TouchstoneReferences& references) {
  const std::vector<Complex>& z = references.first_point;
  if (references.source == ReferenceSource::kSolverComments) {
    return std::string("per port, per frequency, from the file's comments (") +
           (references.definition == WaveDefinition::kPower ? "power waves"
            : references.definition == WaveDefinition::kPseudo
                ? "pseudo-waves"
                : "travelling waves normalised by √z") +
           ")";
  }
  if (z.empty()) return "none (Y or Z data)";
  // The real part is enough, as R and [Reference] are stored with a zero imaginary part.
  if (references.all_equal_real) return touchstone::number_text(z.front().re) + " Ω all ports";
  // Unequal values can only come from [Reference] here: solver comments were handled above, and
  // the option line gives all ports the same R.
  std::string text;
  for (const Complex& value : z) {
    if (!text.empty()) text.push_back(' ');
    text.append(touchstone::number_text(value.re));
  }
  return text + " Ω per port (from [Reference])";
}

}  // namespace tesk
