/*
 * Turns the text into a macromodel in one forward pass: header, optional domain line, the four
 * groups in fixed order, then nothing more. The reader pulls lines through one shared line buffer,
 * and the free parse functions accept or refuse a line by its exact layout. The first refusal
 * records its text with a line number and travels back as false through the callers. The result
 * grows in a local model that is moved out only after the end of the text has been checked.
 */
#include "input/poles_residues_reader.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input/input_file.h"
#include "input/shown_token.h"
#include "model/formatted_text.h"

namespace tesk {

namespace {

// A "%30.20E" field: 30 characters, blanks then [-]d.<20 digits>E±dd or E±ddd.
constexpr std::size_t kFieldWidth = 30;
constexpr std::size_t kFractionDigits = 20;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The shape is checked by hand before the conversion because from_chars alone would also take
// shorter forms such as 1.5. A positive number with a two-digit exponent has 26 characters and so
// follows four blanks; a negative one with three digits has 28 and follows two.
bool parse_field(std::string_view field, double& value) {
  if (field.size() != kFieldWidth) return false;
  std::size_t at = 0;
  while (at < field.size() && field[at] == ' ') ++at;
  if (at == 0) return false;
  const std::string_view number = field.substr(at);
  std::size_t i = 0;
  if (i < number.size() && number[i] == '-') ++i;
  if (i >= number.size() || !is_digit(number[i++])) return false;
  if (i >= number.size() || number[i++] != '.') return false;
  for (std::size_t d = 0; d < kFractionDigits; ++d) {
    if (i >= number.size() || !is_digit(number[i++])) return false;
  }
  if (i >= number.size() || number[i++] != 'E') return false;
  if (i >= number.size() || (number[i] != '+' && number[i] != '-')) return false;
  ++i;
  const std::size_t exponent_digits = number.size() - i;
  if (exponent_digits != 2 && exponent_digits != 3) return false;
  for (; i < number.size(); ++i) {
    if (!is_digit(number[i])) return false;
  }
  // A three-digit exponent can exceed the range of a double, as E+999 does; from_chars then
  // reports an error and the field is refused.
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  return result.ec == std::errc() && result.ptr == number.data() + number.size() &&
         std::isfinite(value);
}

// "<indent blanks><field>  <field>", nothing before or after.
bool parse_pair_line(std::string_view line, std::size_t indent, Complex& value) {
  // The exact length comes first so that the fixed positions below lie inside the line. With an
  // indent of 10 the line has 72 characters, and its fields start at positions 10 and 42.
  if (line.size() != indent + 2 * kFieldWidth + 2) return false;
  for (std::size_t i = 0; i < indent; ++i) {
    if (line[i] != ' ') return false;
  }
  const std::string_view rest = line.substr(indent);
  if (rest.substr(kFieldWidth, 2) != "  ") return false;
  return parse_field(rest.substr(0, kFieldWidth), value.re) &&
         parse_field(rest.substr(kFieldWidth + 2), value.im);
}

// "<prefix><digits><suffix>" with a non-negative int of at most nine digits.
bool parse_count_line(std::string_view line, std::string_view prefix, std::string_view suffix,
                      int& count) {
  // At least one character must remain for the count. This also keeps the unsigned length
  // subtraction below from wrapping when prefix and suffix would overlap in a short line.
  if (line.size() <= prefix.size() + suffix.size()) return false;
  if (line.substr(0, prefix.size()) != prefix) return false;
  if (line.substr(line.size() - suffix.size()) != suffix) return false;
  const std::string_view digits =
      line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
  // Nine digits give at most 999999999, which fits an int; leading zeros are accepted.
  if (digits.size() > 9) return false;
  for (const char c : digits) {
    if (!is_digit(c)) return false;
  }
  return std::from_chars(digits.data(), digits.data() + digits.size(), count).ec == std::errc();
}

struct GroupLayout {
  const char* count_suffix;  // the text after the count on the group's line
  const char* name;          // for messages
  std::size_t indent;        // blanks before a residue line
};

// Indexed by the group number g, in file order. The reader's special cases rely on this order: 1
// is the group with conjugate pairs, 3 the one with the fixed pole line.
constexpr GroupLayout kLayouts[4] = {
    {" Low-pass poles and residues", "low-pass", 10},
    {" Band-pass poles and residues", "band-pass", 10},
    {" High-pass poles and residues", "high-pass", 10},
    {" All-pass poles and residues", "all-pass", 11},
};

// Holds the state of one read: the current line, its number and the first error. None of it is
// reset, so an object serves a single read.
class PolesResiduesReader {
 public:
  explicit PolesResiduesReader(std::istream& in) : in_(in) {}

  bool read(Macromodel& model, std::string& message) {
    Macromodel result;
    if (!read_header(result.port_count)) return failed(message);
    if (!read_domain(result.port_count, result.s_references)) return failed(message);
    for (int g = 0; g < 4; ++g) {
      if (!read_group(result.port_count, g, result.group(g))) return failed(message);
    }
    // Even an empty extra line is refused here. The line end that closes the last entry's empty
    // line does not start another one.
    if (next_line()) {
      fail("text after the last all-pass entry");
      return failed(message);
    }
    model = std::move(result);
    return true;
  }

 private:
  // Puts the next line into line_ without its line end. A held line is handed out again without
  // being counted twice, so line numbers in messages stay right.
  bool next_line() {
    if (held_) {
      held_ = false;
      return true;
    }
    if (!std::getline(in_, line_)) return false;
    ++line_number_;
    // getline leaves the carriage return of a "\r\n" ending in place, and the exact comparisons
    // would fail on it.
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    return true;
  }

  // Reads the next line or fails naming the line that is missing.
  bool expect_line(const std::string& what) {
    if (next_line()) return true;
    fail("the file ends where " + what + " was expected", line_number_ + 1);
    return false;
  }

  // Keeps the first error only, and returns false so that a caller can report and leave in one
  // statement. A line of 0 means the current one; expect_line passes the number after it, since
  // the line it names does not exist.
  bool fail(const std::string& text, int line = 0) {
    if (error_.empty()) error_ = formatted("line %d: ", line ? line : line_number_) + text;
    return false;
  }
  bool failed(std::string& message) {
    message = error_;
    return false;
  }

  bool read_header(int& N) {
    if (!expect_line("\"! Quorvane Version 3.0\"")) return false;
    if (line_ != "! Quorvane Version 3.0") return fail("expected \"! Quorvane Version 3.0\"");
    if (!expect_line("\"!\"")) return false;
    if (line_ != "!") return fail("expected \"!\"");
    if (!expect_line("the port count line")) return false;
    if (!parse_count_line(line_, "! ", "-port Y-macromodels [Unit:Rad]", N)) {
      return fail("expected \"! N-port Y-macromodels [Unit:Rad]\"");
    }
    if (N < 1) return fail("the port count must be at least 1");
    // 46340² is 2147395600 and fits; 46341² is 2147488281 and does not. read_group computes N * N
    // as an int for the column bound.
    if (N > 46340) return fail("the port count is too large");  // N² must fit an int
    return true;
  }

  // The optional domain line after the port count: "! Domain: Y", or
  // "! Domain: S, reference resistances (ohm): r1 ... rN". A file without it
  // holds Y (the line it has instead is left for the low-pass count).
  bool read_domain(int N, std::vector<double>& references) {
    references.clear();
    if (!expect_line("the low-pass count line")) return false;
    constexpr std::string_view kHead = "! Domain: ";
    if (std::string_view(line_).substr(0, kHead.size()) != kHead) {
      held_ = true;
      return true;
    }
    const std::string_view rest = std::string_view(line_).substr(kHead.size());
    // The references stay empty for Y, just as they do for a file without the domain line.
    if (rest == "Y") return true;
    constexpr std::string_view kS = "S, reference resistances (ohm):";
    if (rest.substr(0, kS.size()) != kS) {
      return fail(
          "expected \"! Domain: Y\" or \"! Domain: S, reference resistances (ohm): "
          "R1 ... RN\"");
    }
    std::istringstream values{std::string(rest.substr(kS.size()))};
    for (std::string token; values >> token;) {
      char* end = nullptr;
      const double r = std::strtod(token.c_str(), &end);
      // The whole token must be consumed, so 50x is refused, as are zero, negative values,
      // infinity and NaN, which strtod would accept.
      if (end != token.c_str() + token.size() || !std::isfinite(r) || !(r > 0.0)) {
        return fail(shown_token(token) + " is not a positive reference resistance");
      }
      references.push_back(r);
    }
    if (static_cast<int>(references.size()) != N) {
      const int given = static_cast<int>(references.size());
      references.clear();
      return fail(
          formatted("the domain line gives %d reference resistances for %d ports", given, N));
    }
    return true;
  }

  // Reads the count line and that many entries, then copies them into one-based arrays. A count of
  // zero leaves the group as it was constructed, without arrays.
  bool read_group(int N, int g, PoleGroup& group) {
    const GroupLayout& layout = kLayouts[g];
    const std::string count_line = std::string("\"! count") + layout.count_suffix + "\"";
    if (!expect_line(count_line)) return false;
    int count = 0;
    if (!parse_count_line(line_, "! ", layout.count_suffix, count)) {
      return fail("expected " + count_line);
    }
    if (g == 1 && count % 2 != 0) {
      return fail("the band-pass count must be even (conjugate pairs)");
    }
    // Entries are gathered before the arrays are made, so that a wrong count
    // fails at the first missing line instead of at a huge allocation.
    std::vector<Complex> poles;
    std::vector<Complex> residues;
    const std::size_t positions = static_cast<std::size_t>(N) * static_cast<std::size_t>(N);
    for (int k = 1; k <= count; ++k) {
      if (!read_entry(N, g, k, poles, residues)) return false;
    }
    if (count > 0) {
      group.count = count;
      group.poles = fcvector(1, count);
      group.residues = fcmatrix(1, count, 1, N * N);
      for (int k = 1; k <= count; ++k) {
        group.poles[k] = g == 3 ? Complex{} : poles[k - 1];
        for (std::size_t m = 1; m <= positions; ++m) {
          // The gathered residues are one flat zero-based list. For N = 2, entry k = 2 and
          // position m = 3 read index 6.
          group.residues[k][m] = residues[(k - 1) * positions + m - 1];
        }
      }
    }
    return true;
  }

  // Appends one pole and its N² residues to the lists. A failure can leave an entry half appended,
  // which does no harm because the caller then drops both lists.
  bool read_entry(int N, int g, int k, std::vector<Complex>& poles,
                  std::vector<Complex>& residues) {
    const GroupLayout& layout = kLayouts[g];
    const std::string entry = formatted("%s entry %d", layout.name, k);
    // Band-pass entry 2j must be the exact conjugate of entry 2j-1.
    const bool second_member = g == 1 && k % 2 == 0;
    const std::size_t positions = static_cast<std::size_t>(N) * static_cast<std::size_t>(N);
    // Where the residues of entry 2j-1 start, when this is entry 2j.
    const std::size_t partner = second_member ? residues.size() - positions : 0;

    if (!expect_line("the pole line of the " + entry)) return false;
    Complex pole;
    if (!parse_pair_line(line_, 0, pole)) {
      return fail("expected the pole line of the " + entry + ": two %30.20E numbers");
    }
    if (g == 3 && !(pole.re == 1.0 && pole.im == 1.0)) {
      return fail("the pole line of an all-pass entry holds 1.0 and 1.0");
    }
    // The pole is compared before it is appended, while back() is still that of entry 2j-1.
    if (second_member && !(pole == conjugate(poles.back()))) {
      return fail("the pole of the " + entry + " is not the conjugate of the entry before");
    }
    poles.push_back(pole);
    for (std::size_t m = 1; m <= positions; ++m) {
      if (!expect_line("a residue line of the " + entry)) return false;
      Complex residue;
      if (!parse_pair_line(line_, layout.indent, residue)) {
        return fail(
            formatted("expected a residue line of the %s: %zu blanks and two %%30.20E "
                      "numbers",
                      entry.c_str(), layout.indent));
      }
      // For N = 2, entry 4 begins with 12 residues stored, so partner is 8, the first residue of
      // entry 3. The index was taken before this entry's residues were appended and stays valid
      // while the vector grows.
      if (second_member && !(residue == conjugate(residues[partner + m - 1]))) {
        return fail("the residue of the " + entry + " is not the conjugate of the entry before");
      }
      residues.push_back(residue);
    }
    // This line is required after the last entry of the file too.
    if (!expect_line("the empty line after the " + entry)) return false;
    if (!line_.empty()) return fail("expected the empty line after the " + entry);
    return true;
  }

  // Held by reference, so the stream must outlive the reader.
  std::istream& in_;
  std::string line_;
  int line_number_ = 0;
  bool held_ = false;  // line_ is to be read again by the next next_line()
  std::string error_;
};

}  // namespace

bool read_poles_residues(std::istream& in, Macromodel& model, std::string& message) {
  return PolesResiduesReader(in).read(model, message);
}

// Loads the whole file before parsing. A message from this stage carries no line number, unlike
// those of the parser.
bool read_poles_residues(const std::string& path, Macromodel& model, std::string& message) {
  std::string text;
  std::string reason;
  if (!read_regular_file(path, text, reason)) {
    message = "cannot open the file: " + reason;
    return false;
  }
  std::istringstream in(text);
  return read_poles_residues(in, model, message);
}

}  // namespace tesk
