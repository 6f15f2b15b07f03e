#include "input/touchstone_reader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "input/touchstone_scanner.h"
#include "kernels/parameter_conversion.h"
#include "model/fatal_error.h"

namespace tesk {
namespace {

// 1/180 as the double the angle conversion has always used: θ = (π·b)·(1/180).
constexpr double kOneOver180 = 0.005555555555555556;
// The largest port count whose N² columns still fit an int.
constexpr int kMaxPorts = 46340;
// The texts of the two fatal paths; the file and the reason follow them on a
// line of their own.
constexpr const char* kCannotOpenText = "Cannot Open File. Exiting...";
constexpr const char* kNoOptionLineText = "Check the Touchstone file. Exiting...";

using Token = TouchstoneToken;
using Scanner = TouchstoneScanner;
using Status = TouchstoneStatus;

// ---------------------------------------------------------------- messages

Status failure(TouchstoneFailure kind, std::string message) {
  return {kind, std::move(message)};
}

Status bad_line(const std::string& name, int line, const std::string& what) {
  return failure(TouchstoneFailure::kBadContent,
                 name + ", line " + std::to_string(line) + ": " + what);
}

Status bad_file(const std::string& name, const std::string& what) {
  return failure(TouchstoneFailure::kBadContent, name + ": " + what);
}

// Text of a file as a message shows it: at most 60 characters, then "...";
// control bytes as \xHH, so that a message stays one readable line.
std::string shown(std::string_view token) {
  constexpr std::size_t kShown = 60;
  std::string result;
  for (char c : token.substr(0, kShown)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(byte));
      result.append(escaped);
    } else {
      result.push_back(c);
    }
  }
  if (token.size() > kShown) result.append("...");
  return result;
}

// A token as a message shows it: quoted, long ones cut.
std::string quoted(std::string_view token) {
  return '"' + shown(token) + '"';
}

std::string number_text(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.10g", value);
  return buffer;
}

// ---------------------------------------------------------------- numbers

// A decimal floating-point number filling the whole token ("%lf" syntax
// without hexadecimal forms); infinities and NaN are refused.
bool parse_number(std::string_view token, double& value) {
  const char* begin = token.data();
  const char* end = begin + token.size();
  if (begin != end && *begin == '+') {
    ++begin;
    if (begin != end && (*begin == '+' || *begin == '-')) return false;
  }
  const auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
  if (stop != end) return false;
  if (error == std::errc::result_out_of_range) {
    // Underflow reads as the nearest denormal or zero, as strtod gives it;
    // overflow stays refused below.
    const std::string copy(begin, end);
    value = std::strtod(copy.c_str(), nullptr);
  } else if (error != std::errc()) {
    return false;
  }
  return std::isfinite(value);
}

bool parse_count(std::string_view token, int& value) {
  const char* end = token.data() + token.size();
  const auto [stop, error] = std::from_chars(token.data(), end, value);
  return error == std::errc() && stop == end && value >= 0;
}

// Upper case, for options and keyword values.
std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

// A keyword without case and blanks: "[Number of Ports]" -> "[NUMBEROFPORTS]".
std::string keyword_key(std::string_view keyword) {
  std::string key;
  for (char c : keyword) {
    if (c != ' ' && c != '\t')
      key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return key;
}

double unit_factor(char unit) {
  switch (unit) {
    case 'H':
      return 1.0;
    case 'K':
      return 1e3;
    case 'M':
      return 1e6;
    case 'T':
      return 1e12;
    default:
      return 1e9;
  }
}

// One value pair of the file as a complex number; angles in degrees.
Complex pair_value(char format, double a, double b) {
  if (format == 'R') return {a, b};
  const double theta = (kPi * b) * kOneOver180;
  const double magnitude = format == 'D' ? std::pow(10.0, 0.05 * a) : a;
  return {magnitude * std::cos(theta), magnitude * std::sin(theta)};
}

// ---------------------------------------------------------------- header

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

// The lead-in up to the first '#' outside comments; notes [Version] on the way.
Status find_option_line(Scanner& scanner, const std::string& name, Header& header) {
  Token token;
  while (scanner.next(token)) {
    if (token.is_keyword() && keyword_key(token.text) == "[VERSION]") {
      Token value;
      double version = 0.0;
      if (!scanner.next(value) || value.line != token.line || !parse_number(value.text, version)) {
        return bad_line(name, token.line, "[Version] needs a version number such as 2.0");
      }
      if (version < 2.0 || version >= 3.0) {
        return bad_line(name, token.line,
                        "[Version] " + shown(value.text) + " is not supported (2.0 or 2.1)");
      }
      header.options.version = 2;
      continue;
    }
    const std::size_t mark = token.text.find('#');
    if (mark != std::string_view::npos) {
      scanner.resume_after(token.text.data() + mark);
      header.option_line = token.line;
      return {};
    }
  }
  return failure(TouchstoneFailure::kNoOptionLine,
                 std::string(kNoOptionLineText) + "\n" + name +
                     ": no option line (a line that begins with '#', such as # GHz S MA R 50)");
}

// Reference values after R or [Reference]: all must be positive. The option
// line holds one value for all ports; [Reference] one per port. z0 is the
// first value (the one that undoes the normalisation of version 1 Y and Z).
Status settle_reference(const std::string& name, Header& header) {
  if (header.references.empty()) return {};
  const double first = header.references.front();
  for (double value : header.references) {
    if (!(value > 0.0)) {
      return bad_line(name, header.reference_line,
                      "the reference resistance " + number_text(value) + " is not above 0 ohms");
    }
    if (value != first && !header.reference_keyword) {
      return bad_line(name, header.reference_line,
                      "the option line gives different reference resistances; a value per port "
                      "belongs in [Reference] of a version 2.0 file");
    }
  }
  header.options.z0 = first;
  return {};
}

Status read_option(const std::string& option, const Token& token, Scanner& scanner,
                   const std::string& name, Header& header, std::string& seen) {
  struct Word {
    const char* text;
    char field;  // 'u' unit, 'k' kind, 'f' format
    char letter;
  };
  static constexpr Word kWords[] = {
      {"HZ", 'u', 'H'},  {"KHZ", 'u', 'K'}, {"MHZ", 'u', 'M'}, {"GHZ", 'u', 'G'},
      {"THZ", 'u', 'T'}, {"S", 'k', 'S'},   {"Y", 'k', 'Y'},   {"Z", 'k', 'Z'},
      {"DB", 'f', 'D'},  {"MA", 'f', 'M'},  {"RI", 'f', 'R'},
  };
  if (option == "R") {
    Token value;
    double ohms = 0.0;
    while (scanner.peek(value) && value.line == token.line && parse_number(value.text, ohms)) {
      header.references.push_back(ohms);
      scanner.next(value);
    }
    if (header.references.empty()) {
      return bad_line(name, token.line, "R needs the reference resistance in ohms");
    }
    header.reference_line = token.line;
    return {};
  }
  if (option == "G" || option == "H") {
    return bad_line(name, token.line, option + "-parameters are not supported (S, Y or Z)");
  }
  for (const Word& word : kWords) {
    if (option != word.text) continue;
    if (seen.find(word.field) != std::string::npos) {
      return bad_line(
          name, token.line,
          "the option line gives " + quoted(token.text) + " after another value of the same field");
    }
    seen += word.field;
    char& target = word.field == 'u'   ? header.options.unit
                   : word.field == 'k' ? header.options.kind
                                       : header.options.format;
    target = word.letter;
    return {};
  }
  return bad_line(name, token.line,
                  "unknown option " + quoted(token.text) +
                      " (expected a unit Hz, kHz, MHz, GHz or THz, a kind S, Y or Z, a format "
                      "DB, MA or RI, or R and the reference resistance)");
}

Status read_option_words(Scanner& scanner, const std::string& name, Header& header);

// The option line in its standard order, unit, kind, format, R and the
// resistance, where each word counts by its first letter, as old readers took
// it: "# G S M R 50", "# MHz Y R R50". A letter is unambiguous in its place
// (G is GHz in the first place, M is MA in the third). False when the line
// does not have that shape; `header` is then unchanged.
bool read_positional_options(Scanner scanner, const Header& before, Header& header) {
  std::vector<Token> tokens;
  Token token;
  while (scanner.peek(token) && token.line == before.option_line) {
    scanner.next(token);
    tokens.push_back(token);
  }
  if (tokens.size() != 4 && tokens.size() != 5) return false;
  const std::string unit = upper(tokens[0].text);
  const std::string kind = upper(tokens[1].text);
  const std::string format = upper(tokens[2].text);
  const std::string keyword = upper(tokens[3].text);
  if (std::string_view("HKMGT").find(unit.front()) == std::string_view::npos) return false;
  if (kind.size() != 1 || std::string_view("SYZ").find(kind.front()) == std::string_view::npos) {
    return false;
  }
  if (std::string_view("DMR").find(format.front()) == std::string_view::npos) return false;
  if (keyword.front() != 'R') return false;
  // The resistance: glued to R ("R50") or the next token.
  std::string_view value = tokens[3].text.substr(1);
  if (tokens.size() == 5) {
    if (!value.empty()) return false;
    value = tokens[4].text;
  }
  double ohms = 0.0;
  if (!parse_number(value, ohms)) return false;
  Header result = before;
  result.options.unit = unit.front();
  result.options.kind = kind.front();
  result.options.format = format.front();
  result.references.assign(1, ohms);
  result.reference_line = before.option_line;
  header = std::move(result);
  return true;
}

// The fields after '#' on its line, in any order, each optional; or the
// standard order with abbreviated words.
Status read_option_line(Scanner& scanner, const std::string& name, Header& header) {
  const Scanner start = scanner;
  const Header before = header;
  Status status = read_option_words(scanner, name, header);
  if (status.ok()) return status;
  Header positional;
  if (!read_positional_options(start, before, positional)) return status;
  header = std::move(positional);
  scanner = start;
  scanner.skip_rest_of_line();
  header.data_line = header.option_line;
  return settle_reference(name, header);
}

// The fields after '#' on its line, in any order, each optional, whole words.
Status read_option_words(Scanner& scanner, const std::string& name, Header& header) {
  std::string seen;
  Token token;
  while (scanner.peek(token) && token.line == header.option_line) {
    scanner.next(token);
    const std::string option = upper(token.text);
    if (option == "R" && !header.references.empty()) {
      return bad_line(name, token.line, "the option line gives R twice");
    }
    if (Status status = read_option(option, token, scanner, name, header, seen); !status.ok()) {
      return status;
    }
  }
  header.data_line = header.option_line;
  return settle_reference(name, header);
}

// The value of a keyword, on the keyword's own line.
Status keyword_value(Scanner& scanner, const Token& keyword, const std::string& name,
                     Token& value) {
  if (!scanner.next(value) || value.line != keyword.line || value.is_keyword()) {
    return bad_line(name, keyword.line, shown(keyword.text) + " needs a value");
  }
  return {};
}

Status read_count_keyword(Scanner& scanner, const Token& keyword, const std::string& name,
                          int& count) {
  Token value;
  if (Status status = keyword_value(scanner, keyword, name, value); !status.ok()) return status;
  if (!parse_count(value.text, count)) {
    return bad_line(name, keyword.line,
                    shown(keyword.text) + " needs a whole number, not " + quoted(value.text));
  }
  return {};
}

Status read_choice_keyword(Scanner& scanner, const Token& keyword, const std::string& name,
                           std::initializer_list<const char*> choices, std::string& choice) {
  Token value;
  if (Status status = keyword_value(scanner, keyword, name, value); !status.ok()) return status;
  choice = upper(value.text);
  std::string listed;
  for (const char* allowed : choices) {
    if (choice == upper(allowed)) return {};
    listed += (listed.empty() ? "" : ", ") + std::string(allowed);
  }
  return bad_line(name, keyword.line,
                  shown(keyword.text) + " " + shown(value.text) + " is not understood (expected " +
                      listed + ")");
}

// [Reference]: one value per port, on its line and the lines that follow.
Status read_reference(Scanner& scanner, const Token& keyword, const std::string& name, int N,
                      Header& header) {
  const int ports = header.declared_ports != 0 ? header.declared_ports : N;
  if (ports == 0) return bad_line(name, keyword.line, "[Reference] comes before [Number of Ports]");
  header.references.clear();
  header.reference_line = keyword.line;
  header.reference_keyword = true;
  for (int i = 0; i < ports; ++i) {
    Token value;
    double ohms = 0.0;
    if (!scanner.next(value) || value.is_keyword() || !parse_number(value.text, ohms)) {
      return bad_line(name, keyword.line,
                      "[Reference] needs " + std::to_string(ports) + " resistances, one per port");
    }
    header.references.push_back(ohms);
  }
  return settle_reference(name, header);
}

// [Mixed-Mode Order]: one entry per row of the matrix (Dp,n, Cp,n or Sp), on
// its line and the lines that follow, until the next keyword.
Status read_mixed_mode_order(Scanner& scanner, const Token& keyword, const std::string& name, int N,
                             Header& header) {
  const int ports = header.declared_ports != 0 ? header.declared_ports : N;
  if (ports == 0) {
    return bad_line(name, keyword.line, "[Mixed-Mode Order] comes before [Number of Ports]");
  }
  header.mixed_mode_order.clear();
  header.mixed_mode_line = keyword.line;
  Token value;
  for (int i = 0; i < ports; ++i) {
    if (!scanner.peek(value) || value.is_keyword() || value.is_option_mark()) break;
    scanner.next(value);
    header.mixed_mode_order.emplace_back(value.text);
  }
  if (static_cast<int>(header.mixed_mode_order.size()) != ports) {
    return bad_line(name, keyword.line,
                    "[Mixed-Mode Order] needs " + std::to_string(ports) +
                        " entries (Dp,n, Cp,n or Sp), one per row of the matrix");
  }
  return {};
}

Status skip_information(Scanner& scanner, const Token& keyword, const std::string& name) {
  Token token;
  while (scanner.next(token)) {
    if (token.is_keyword() && keyword_key(token.text) == "[ENDINFORMATION]") return {};
  }
  return bad_line(name, keyword.line, "[Begin Information] has no [End Information]");
}

Status read_keyword(Scanner& scanner, const Token& keyword, const std::string& name, int N,
                    Header& header) {
  const std::string key = keyword_key(keyword.text);
  if (key == "[NUMBEROFPORTS]") {
    if (Status s = read_count_keyword(scanner, keyword, name, header.declared_ports); !s.ok()) {
      return s;
    }
    if (header.declared_ports < 1 || header.declared_ports > kMaxPorts) {
      return bad_line(name, keyword.line,
                      "the port count " + std::to_string(header.declared_ports) + " is not in 1.." +
                          std::to_string(kMaxPorts));
    }
    return {};
  }
  if (key == "[NUMBEROFFREQUENCIES]") {
    return read_count_keyword(scanner, keyword, name, header.declared_freqs);
  }
  if (key == "[NUMBEROFNOISEFREQUENCIES]") {
    int ignored = 0;
    return read_count_keyword(scanner, keyword, name, ignored);
  }
  if (key == "[TWO-PORTDATAORDER]") {
    std::string order;
    Status status = read_choice_keyword(scanner, keyword, name, {"12_21", "21_12"}, order);
    header.two_port_order = order == "12_21" ? '1' : '2';
    return status;
  }
  if (key == "[MATRIXFORMAT]") {
    std::string format;
    Status status = read_choice_keyword(scanner, keyword, name, {"Full", "Lower", "Upper"}, format);
    header.matrix_format = format.empty() ? 'F' : format.front();
    return status;
  }
  if (key == "[REFERENCE]") return read_reference(scanner, keyword, name, N, header);
  if (key == "[BEGININFORMATION]") return skip_information(scanner, keyword, name);
  if (key == "[MIXED-MODEORDER]") return read_mixed_mode_order(scanner, keyword, name, N, header);
  return bad_line(name, keyword.line, "unexpected keyword " + shown(keyword.text));
}

// Version 2: the keywords between the option line and [Network Data].
Status read_keywords(Scanner& scanner, const std::string& name, int N, Header& header) {
  Token token;
  while (scanner.next(token)) {
    if (token.is_option_mark()) {  // a later option line is ignored
      scanner.skip_rest_of_line();
      continue;
    }
    if (!token.is_keyword()) {
      return bad_line(name, token.line,
                      "expected a keyword or [Network Data], found " + quoted(token.text));
    }
    if (keyword_key(token.text) == "[NETWORKDATA]") {
      header.data_line = token.line;
      return {};
    }
    if (Status status = read_keyword(scanner, token, name, N, header); !status.ok()) return status;
  }
  return bad_file(name, "no [Network Data] in the file");
}

Status read_header(std::string_view text, const std::string& name, int N, Header& header) {
  Scanner scanner(text);
  if (Status s = find_option_line(scanner, name, header); !s.ok()) return s;
  if (Status s = read_option_line(scanner, name, header); !s.ok()) return s;
  if (header.options.version == 2) {
    if (Status s = read_keywords(scanner, name, N, header); !s.ok()) return s;
  }
  header.data = scanner;
  return {};
}

// The file's port count: from the caller (the name) and [Number of Ports],
// which must agree when both are known.
Status resolve_port_count(const std::string& name, int N, const Header& header, int& ports) {
  if (N > 0 && header.declared_ports > 0 && N != header.declared_ports) {
    return bad_file(name, "the name gives " + std::to_string(N) +
                              " ports but [Number of Ports] says " +
                              std::to_string(header.declared_ports));
  }
  ports = header.declared_ports > 0 ? header.declared_ports : N;
  if (ports < 1) {
    return bad_file(name,
                    "the port count is 0: the name gives no port count (an extension such as .s4p) "
                    "and the file has no [Number of Ports]");
  }
  if (ports > kMaxPorts) return bad_file(name, "too many ports: " + std::to_string(ports));
  return {};
}

// ---------------------------------------------------------------- references

// True when `text` holds `phrase`, ignoring case.
bool contains_phrase(std::string_view text, std::string_view phrase) {
  const auto same = [](char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) ==
           std::toupper(static_cast<unsigned char>(b));
  };
  return std::search(text.begin(), text.end(), phrase.begin(), phrase.end(), same) != text.end();
}

// The lines of a text, with the same line ends and numbers as the scanner.
class LineWalker {
 public:
  explicit LineWalker(std::string_view text) : text_(text) {}
  bool next(std::string_view& line, int& number) {
    if (position_ >= text_.size()) return false;
    std::size_t end = position_;
    while (end < text_.size() && text_[end] != '\n' && text_[end] != '\r') ++end;
    line = text_.substr(position_, end - position_);
    number = ++line_;
    position_ = end;
    if (position_ < text_.size()) {
      if (text_[position_] == '\r' && position_ + 1 < text_.size() &&
          text_[position_ + 1] == '\n') {
        ++position_;
      }
      ++position_;
    }
    return true;
  }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
  int line_ = 0;
};

// The text after the '!' of a line that is a comment as a whole; false for
// any other line.
bool comment_body(std::string_view line, std::string_view& body) {
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos || line[first] != '!') return false;
  body = line.substr(first + 1);
  return true;
}

// The numbers of a comment body; '!' tokens between them are passed over.
// False when any other token stands there (the line is not a continuation).
bool comment_numbers(std::string_view body, std::vector<double>& numbers) {
  Scanner scanner(body);
  Token token;
  bool any = false;
  // The scanner ends a token at '!', and passes over a comment after it; so
  // read the body in pieces between the '!' marks.
  std::size_t start = 0;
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
  return any;
}

// What the comments of a field solver's export say about the references.
struct SolverReferences {
  bool present = false;         // "Port Impedance" comments were found and are used
  bool power_waves = false;     // "S-parameter uses the power definition"
  bool renormalised = false;    // the data are renormalised: the comments describe the ports only
  std::vector<int> lines;       // the line of each group's "Port Impedance"
  std::vector<Complex> values;  // N per group, ohms
};

constexpr std::string_view kPortImpedance = "Port Impedance";

// Reads the "! Port Impedance" groups of an S file: each 2·N numbers (real
// and imaginary parts), on its line and on the comment lines of numbers that
// follow. An N×N matrix per frequency (terminal data) is refused.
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
    for (int i = 0; i < N; ++i) {
      const Complex z{group[2 * i], group[2 * i + 1]};
      if (!(z.re > 0.0)) {
        return bad_line(name, group_line,
                        "the port impedance " + number_text(z.re) + " " + number_text(z.im) +
                            "j ohms of port " + std::to_string(i + 1) +
                            " has no positive real part");
      }
      out.values.push_back(z);
    }
    out.lines.push_back(group_line);
    group.clear();
    return {};
  };
  while (walker.next(line, number)) {
    std::string_view body;
    const bool comment = comment_body(line, body);
    if (in_group && comment && comment_numbers(body, group)) continue;
    if (in_group) {
      if (Status s = close_group(); !s.ok()) return s;
    }
    if (!comment) continue;
    if (contains_phrase(body, "power definition")) out.power_waves = true;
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
  if (in_group) {
    if (Status s = close_group(); !s.ok()) return s;
  }
  if (out.renormalised && !not_renormalised) {
    out.lines.clear();
    out.values.clear();
  }
  out.present = !out.lines.empty();
  return {};
}

// [Mixed-Mode Order] as the orthogonal matrix M of the mode waves:
// a_mixed = M·a_single, with Dp,n = (p − n)/√2, Cp,n = (p + n)/√2 and Sp = p.
// Single-ended S = Mᵀ·S_mixed·M. Fails when the order does not name every
// port exactly once as a single-ended port or as one pair with both modes.
Status mixed_mode_matrix(const Header& header, const std::string& name, int N,
                         std::vector<double>& m) {
  const double h = std::sqrt(0.5);
  m.assign(static_cast<std::size_t>(N) * N, 0.0);
  const auto refuse = [&](const std::string& entry) {
    return bad_line(name, header.mixed_mode_line,
                    "[Mixed-Mode Order] " + quoted(std::string_view(entry)) +
                        ": each port must appear once as Sp, or in a pair with both Dp,n and Cp,n "
                        "(ports 1.." +
                        std::to_string(N) + ")");
  };
  for (int r = 0; r < N; ++r) {
    const std::string entry = upper(header.mixed_mode_order[r]);
    const char mode = entry.empty() ? 0 : entry.front();
    int p = 0;
    int n = 0;
    const char* begin = entry.data() + 1;
    const char* end = entry.data() + entry.size();
    auto [stop, error] = std::from_chars(begin, end, p);
    if (error != std::errc() || p < 1 || p > N) return refuse(entry);
    if (mode == 'S') {
      if (stop != end) return refuse(entry);
      m[r * N + (p - 1)] = 1.0;
      continue;
    }
    if ((mode != 'D' && mode != 'C') || stop == end || *stop != ',') return refuse(entry);
    auto [stop2, error2] = std::from_chars(stop + 1, end, n);
    if (error2 != std::errc() || stop2 != end || n < 1 || n > N || n == p) return refuse(entry);
    m[r * N + (p - 1)] = h;
    m[r * N + (n - 1)] = mode == 'D' ? -h : h;
  }
  // Mᵀ·M = I exactly when every port is named once (or as a whole pair).
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) {
      double sum = 0.0;
      for (int r = 0; r < N; ++r) sum += m[r * N + i] * m[r * N + j];
      if (std::abs(sum - (i == j ? 1.0 : 0.0)) > 1e-12) {
        return refuse(header.mixed_mode_order[i]);
      }
    }
  }
  return {};
}

// row [1..N²] ← Mᵀ·row·M, through `work` (N² entries).
void to_single_ended(int N, const std::vector<double>& m, Complex* row,
                     std::vector<Complex>& work) {
  work.assign(static_cast<std::size_t>(N) * N, Complex{0.0, 0.0});
  // work = row·M
  for (int i = 0; i < N; ++i) {
    for (int k = 0; k < N; ++k) {
      const Complex value = row[i * N + k + 1];
      for (int j = 0; j < N; ++j) work[i * N + j] += m[k * N + j] * value;
    }
  }
  // row = Mᵀ·work
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) {
      Complex sum{0.0, 0.0};
      for (int r = 0; r < N; ++r) sum += m[r * N + i] * work[r * N + j];
      row[i * N + j + 1] = sum;
    }
  }
}

// ---------------------------------------------------------------- blocks

// Where the value pairs of one block go: pair p (0-based) fills column
// target[p] of the N×N row-by-row matrix and, for a half matrix, also
// mirror[p] (0: none).
struct BlockLayout {
  int N = 0;
  std::vector<int> target;
  std::vector<int> mirror;
  std::int64_t numbers() const { return 1 + 2 * static_cast<std::int64_t>(target.size()); }
};

BlockLayout make_layout(int N, const Header& header) {
  BlockLayout layout;
  layout.N = N;
  const bool version1 = header.options.version == 1;
  if (N == 2 && header.matrix_format == 'F' && (version1 || header.two_port_order == '2')) {
    layout.target = {1, 3, 2, 4};  // the order 11 21 12 22
    layout.mirror = {0, 0, 0, 0};
    return layout;
  }
  for (int i = 1; i <= N; ++i) {
    const int first = header.matrix_format == 'U' ? i : 1;
    const int last = header.matrix_format == 'L' ? i : N;
    for (int j = first; j <= last; ++j) {
      layout.target.push_back((i - 1) * N + j);
      layout.mirror.push_back(header.matrix_format != 'F' && i != j ? (j - 1) * N + i : 0);
    }
  }
  return layout;
}

// What a message adds when a block does not start its line: the numbers
// then belong to a different port count than the one assumed.
std::string fit_hint(const Token& frequency, int point, int N) {
  if (frequency.line_start) return "";
  return "; frequency point " + std::to_string(point) + " begins inside line " +
         std::to_string(frequency.line) + ", so the data do not fit " + std::to_string(N) +
         " ports";
}

// The end of the network data: the end of the file or, in version 2,
// [Noise Data] or [End]. Any other keyword there is an error.
bool ends_network_data(const Token& token, const Header& header) {
  if (header.options.version != 2 || !token.is_keyword()) return false;
  const std::string key = keyword_key(token.text);
  return key == "[NOISEDATA]" || key == "[END]";
}

Status unreadable_number(const std::string& name, const Token& token, const Header& header) {
  if (token.is_keyword() && header.options.version == 1) {
    return bad_line(name, token.line,
                    "unexpected keyword " + shown(token.text) +
                        " (keywords need [Version] 2.0 before the option line)");
  }
  return bad_line(name, token.line, "cannot read the number " + quoted(token.text));
}

// A version 1 two-port file may end with noise parameters: lines of five
// numbers (frequency, NFmin, |Γopt|, ∠Γopt, Rn/R). True when everything from
// `first` on has that shape.
bool is_noise_block(Scanner scanner, const Token& first) {
  Token token = first;
  std::int64_t count = 0;
  do {
    double value = 0.0;
    if (!parse_number(token.text, value)) return false;
    if (count % 5 == 0 && !token.line_start) return false;
    ++count;
  } while (scanner.next(token));
  return count % 5 == 0;
}

// Pass 1 over the numbers of one block after its frequency: they must all be
// there, and no keyword may come between them.
Status pass_block_values(Scanner& scanner, const std::string& name, const BlockLayout& layout,
                         const Header& header, const Token& frequency, int point) {
  const std::int64_t numbers = layout.numbers();
  Token value;
  for (std::int64_t i = 1; i < numbers; ++i) {
    const bool got = scanner.next(value);
    if (got && !value.is_keyword() && !value.is_option_mark()) continue;
    if (got && value.is_keyword() && header.options.version == 1) {
      return unreadable_number(name, value, header);
    }
    return bad_line(name, frequency.line,
                    "frequency point " + std::to_string(point) + " is cut short: " +
                        std::to_string(i) + " of its " + std::to_string(numbers) +
                        " numbers (the frequency and 2 per entry) come before " +
                        (got ? quoted(value.text) : std::string("the end of the file")) +
                        fit_hint(frequency, point, layout.N));
  }
  return {};
}

// Pass 1: counts the frequency points and checks the structure and the
// frequencies; the other numbers are read in pass 2.
Status count_points(Scanner scanner, const std::string& name, const BlockLayout& layout,
                    const Header& header, int& nf) {
  const double factor = unit_factor(header.options.unit);
  double previous = 0.0;
  int count = 0;
  Token token;
  while (scanner.next(token)) {
    if (token.is_option_mark()) {  // a later option line is ignored
      scanner.skip_rest_of_line();
      continue;
    }
    if (ends_network_data(token, header)) break;
    double frequency = 0.0;
    if (!parse_number(token.text, frequency)) return unreadable_number(name, token, header);
    frequency *= factor;
    if (!std::isfinite(frequency)) {
      return bad_line(name, token.line, "the frequency " + quoted(token.text) + " is too large");
    }
    // A negative frequency has no physical meaning in a network's sweep (the
    // samples are taken at s = j·2πf, f >= 0); refusing it here also keeps
    // every frequency of the loaded data non-negative for the fit.
    if (frequency < 0.0) {
      return bad_line(name, token.line, "the frequency " + quoted(token.text) + " is negative");
    }
    if (count > 0 && !(frequency > previous)) {
      const bool noise_possible = header.options.version == 1 && layout.N == 2;
      if (noise_possible && token.line_start && is_noise_block(scanner, token)) break;
      // A repeat at the junction of two sweep segments: pass 2 compares the
      // values.
      const bool repeat = frequency == previous;
      if (repeat) {
        if (Status s = pass_block_values(scanner, name, layout, header, token, count + 1);
            !s.ok()) {
          return s;
        }
        if (count == std::numeric_limits<int>::max())
          return bad_file(name, "too many frequency points");
        ++count;
        continue;
      }
      return bad_line(name, token.line,
                      "frequency " + number_text(frequency) + " Hz is not above the one before (" +
                          number_text(previous) + " Hz); frequencies must rise strictly" +
                          fit_hint(token, count + 1, layout.N));
    }
    if (Status s = pass_block_values(scanner, name, layout, header, token, count + 1); !s.ok()) {
      return s;
    }
    if (count == std::numeric_limits<int>::max())
      return bad_file(name, "too many frequency points");
    ++count;
    previous = frequency;
  }
  if (count == 0) {
    return bad_line(name, header.data_line,
                    header.options.version == 2 ? "no network data after [Network Data]"
                                                : "no data after the option line");
  }
  if (header.declared_freqs >= 0 && header.declared_freqs != count) {
    return bad_file(name, "[Number of Frequencies] says " + std::to_string(header.declared_freqs) +
                              " but the file holds " + std::to_string(count) + " frequency points");
  }
  nf = count;
  return {};
}

// The next number of pass 2; pass 1 has made sure that it is there.
Status next_value(Scanner& scanner, const std::string& name, const Header& header, double& value) {
  Token token;
  if (!scanner.next(token)) return bad_file(name, "the data end early");
  if (!parse_number(token.text, value)) return unreadable_number(name, token, header);
  return {};
}

// The frequency that starts a block, past any later option line.
Status next_frequency(Scanner& scanner, const std::string& name, const Header& header, Token& token,
                      double& frequency) {
  do {
    if (!scanner.next(token)) return bad_file(name, "the data end early");
    if (token.is_option_mark()) scanner.skip_rest_of_line();
  } while (token.is_option_mark());
  if (!parse_number(token.text, frequency)) return unreadable_number(name, token, header);
  return {};
}

// The value pairs of one block into `row` [1..N²], as complex numbers in
// absolute units (version 1 Y·R and Z/R scaled back).
Status read_block_values(Scanner& scanner, const std::string& name, const BlockLayout& layout,
                         const Header& header, Complex* row) {
  const TouchstoneOptions& options = header.options;
  const bool normalised = options.version == 1 && options.kind != 'S';
  for (std::size_t p = 0; p < layout.target.size(); ++p) {
    double a = 0.0;
    double b = 0.0;
    if (Status s = next_value(scanner, name, header, a); !s.ok()) return s;
    if (Status s = next_value(scanner, name, header, b); !s.ok()) return s;
    Complex value = pair_value(options.format, a, b);
    if (normalised) {
      value = options.kind == 'Y' ? Complex{value.re / options.z0, value.im / options.z0}
                                  : Complex{value.re * options.z0, value.im * options.z0};
    }
    row[layout.target[p]] = value;
    if (layout.mirror[p] != 0) row[layout.mirror[p]] = value;
  }
  return {};
}

// Why a point has no admittance matrix.
std::string singular_reason(char kind) {
  return kind == 'S' ? "the S matrix has an eigenvalue -1, so I + S is singular"
                     : "the Z matrix is singular";
}

Status singular_point(const std::string& name, const Token& frequency_token, double frequency,
                      int point, char kind) {
  return bad_line(name, frequency_token.line,
                  "no admittance matrix exists at " + number_text(frequency) +
                      " Hz (frequency point " + std::to_string(point) +
                      "): " + singular_reason(kind));
}

// Σ|y|² over a row of count entries, added to `sum`.
void add_squared_moduli(const Complex* values, int count, double& sum) {
  for (int m = 0; m < count; ++m) sum += squared_modulus(values[m]);
}

Status out_of_range_point(const std::string& name, const Token& frequency_token, double frequency,
                          int point) {
  return bad_line(name, frequency_token.line,
                  "the values at " + number_text(frequency) + " Hz (frequency point " +
                      std::to_string(point) + ") are out of range: an admittance is not finite, " +
                      "or the data's sum of squared magnitudes overflows");
}

// How the S data of a file turn into Y: one real z0 for all ports (the plain
// conversion), or a reference per port and perhaps per frequency.
struct ReferencePlan {
  bool plain = true;
  WaveDefinition definition = WaveDefinition::kPseudo;
  std::vector<Complex> per_port;             // N values, when not per frequency
  const SolverReferences* solver = nullptr;  // N values per block, when present
  std::vector<double> mixed_mode;            // N×N, empty for single-ended data
};

// The references of point k (1-based, counting every block of the file).
const Complex* references_at(const ReferencePlan& plan, int N, int k) {
  if (plan.solver != nullptr)
    return plan.solver->values.data() + static_cast<std::size_t>(k - 1) * N;
  return plan.per_port.data();
}

// The solver's group k must stand after block k's frequency and before the next.
Status check_group_place(const std::string& name, const ReferencePlan& plan, int k, int line,
                         int next_line) {
  if (plan.solver == nullptr) return {};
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

// Pass 2: reads the blocks and converts each point to Y on its own, through
// one-row work tables. A repeated frequency with the same values is kept once;
// a point without an admittance is skipped; both leave a note. Points are
// kept in file order.
Status read_points(Scanner scanner, const std::string& name, const BlockLayout& layout,
                   const Header& header, const ReferencePlan& plan, int nf, TouchstoneData& out) {
  const int N = layout.N;
  const int entries = N * N;
  const TouchstoneOptions& options = header.options;
  const double factor = unit_factor(options.unit);
  ComplexVector frequencies = fcvector(1, nf);
  ComplexMatrix y_all = fcmatrix(1, nf, 1, entries);
  ComplexMatrix raw = fcmatrix(1, 1, 1, entries);
  ComplexMatrix converted = fcmatrix(1, 1, 1, entries);
  std::unique_ptr<ReferencedSToY> referenced;
  if (!plan.plain) referenced = std::make_unique<ReferencedSToY>(N);
  std::vector<Complex> previous_raw;
  std::vector<Complex> mixed_work;
  double previous_frequency = -1.0;
  int kept = 0;
  int first_kept_block = 0;
  Status first_singular;
  double energy = 0.0;
  Token first;
  Token next;
  double following = 0.0;
  for (int k = 1; k <= nf; ++k) {
    double frequency = following;
    if (k == 1) {
      if (Status s = next_frequency(scanner, name, header, first, frequency); !s.ok()) return s;
    } else {
      first = next;
    }
    frequency *= factor;
    if (Status s = read_block_values(scanner, name, layout, header, raw[1]); !s.ok()) return s;
    if (k < nf) {
      if (Status s = next_frequency(scanner, name, header, next, following); !s.ok()) return s;
    }
    if (Status s = check_group_place(name, plan, k, first.line, k < nf ? next.line : 0); !s.ok()) {
      return s;
    }
    const Complex* values = raw[1] + 1;
    if (k > 1 && frequency == previous_frequency) {
      if (!std::equal(values, values + entries, previous_raw.begin())) {
        return bad_line(name, first.line,
                        "frequency " + number_text(frequency) +
                            " Hz is not above the one before (" + number_text(previous_frequency) +
                            " Hz); frequencies must rise strictly");
      }
      out.notes.push_back(name + ", line " + std::to_string(first.line) + ": frequency " +
                          number_text(frequency) +
                          " Hz is repeated with the same values (a junction of two sweeps); "
                          "it is kept once");
      continue;
    }
    previous_frequency = frequency;
    previous_raw.assign(values, values + entries);
    if (!plan.mixed_mode.empty()) to_single_ended(N, plan.mixed_mode, raw[1], mixed_work);
    ConversionReport report;
    if (plan.plain) {
      report = convert_network_parameters({N, 1, options.kind, 'Y', options.z0}, raw, converted);
    } else {
      report =
          referenced->convert(raw[1], references_at(plan, N, k), plan.definition, converted[1]);
    }
    if (report.first_singular_point != 0) {
      if (first_singular.ok())
        first_singular = singular_point(name, first, frequency, k, options.kind);
      out.notes.push_back(name + ", line " + std::to_string(first.line) + ": frequency point " +
                          std::to_string(k) + " (" + number_text(frequency) +
                          " Hz) is skipped: no admittance matrix exists there (" +
                          singular_reason(options.kind) + ")");
      continue;
    }
    // Finite numbers can still overflow: a dB value of thousands, an angle
    // of 1e308 degrees, a sum in the conversion. Nothing after the reader
    // can work with an infinity or NaN, and the fit's error measures need
    // Σ|y|² over all data (a non-finite entry makes it non-finite too).
    add_squared_moduli(converted[1] + 1, entries, energy);
    if (!std::isfinite(energy)) return out_of_range_point(name, first, frequency, k);
    ++kept;
    if (first_kept_block == 0) first_kept_block = k;
    frequencies[kept] = Complex{0.0, frequency};
    std::copy(converted[1] + 1, converted[1] + 1 + entries, y_all[kept] + 1);
  }
  // The smallest model (a constant) needs one point.
  if (kept == 0) return first_singular;
  if (kept < nf) {
    ComplexVector kept_frequencies = fcvector(1, kept);
    ComplexMatrix kept_y = fcmatrix(1, kept, 1, entries);
    for (int k = 1; k <= kept; ++k) {
      kept_frequencies[k] = frequencies[k];
      std::copy(y_all[k] + 1, y_all[k] + 1 + entries, kept_y[k] + 1);
    }
    frequencies = std::move(kept_frequencies);
    y_all = std::move(kept_y);
  }
  if (!plan.plain) {
    const Complex* first_refs = references_at(plan, N, first_kept_block);
    out.references.first_point.assign(first_refs, first_refs + N);
  }
  out.freq_count = kept;
  out.frequencies = std::move(frequencies);
  out.y_all = std::move(y_all);
  return {};
}

// ---------------------------------------------------------------- files

// A file's bytes. The buffer is not cleared before the read fills it: for a
// file of tens of megabytes that would cost as much as the parsing.
struct FileText {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
  std::size_t capacity = 0;

  std::string_view view() const { return {bytes.get(), size}; }
  void grow(std::size_t new_capacity) {
    auto larger = std::make_unique_for_overwrite<char[]>(new_capacity);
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
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    const int reason = errno;
    return failure(TouchstoneFailure::kCannotOpen,
                   std::string(kCannotOpenText) + "\n" + path + ": " + std::strerror(reason));
  }
  // Room for the whole file and one byte more, so that a regular file is read
  // in one request and the next one sees its end; a file without a size (a
  // pipe) or one that grows meanwhile gets more room as it comes.
  const std::uintmax_t expected = std::filesystem::file_size(path, error);
  text.grow((error ? 0 : static_cast<std::size_t>(expected)) + 1);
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

// Before anything of a declared size is built: the bytes after the option
// line or [Network Data] must be able to hold one block of the declared port
// count, and [Number of Frequencies] of them (every number takes at least one
// character and a separator).
Status check_declared_sizes(std::string_view text, const std::string& name, int ports,
                            const Header& header) {
  const std::size_t left =
      static_cast<std::size_t>(text.data() + text.size() - header.data.position());
  const std::int64_t n = ports;
  const std::int64_t entries = header.matrix_format == 'F' ? n * n : n * (n + 1) / 2;
  const std::int64_t block_bytes = 2 * (1 + 2 * entries) - 1;
  if (static_cast<std::uint64_t>(block_bytes) > left) {
    return bad_file(name, std::to_string(ports) + " ports need " + std::to_string(1 + 2 * entries) +
                              " numbers per frequency point, more than the " +
                              std::to_string(left) + " bytes of data in the file can hold");
  }
  if (header.declared_freqs > 0 &&
      static_cast<double>(header.declared_freqs) * static_cast<double>(block_bytes + 1) - 1.0 >
          static_cast<double>(left)) {
    return bad_file(name, "[Number of Frequencies] " + std::to_string(header.declared_freqs) +
                              " of " + std::to_string(ports) + " ports is more than the " +
                              std::to_string(left) + " bytes of data in the file can hold");
  }
  return {};
}

// When the numbers of a version 1 file that does not fit its port count fit
// another one, the message says so: the name is then likely wrong.
Status with_port_count_hint(Status status, int ports, const Header& header) {
  if (header.options.version != 1 || status.failure != TouchstoneFailure::kBadContent) {
    return status;
  }
  constexpr int kLargestGuess = 32;
  for (int guess = 1; guess <= kLargestGuess; ++guess) {
    if (guess == ports) continue;
    const BlockLayout layout = make_layout(guess, header);
    int nf = 0;
    if (count_points(header.data, "", layout, header, nf).ok() && nf > 1) {
      status.message +=
          "; the data look like " + std::to_string(guess) + " ports: check the file name";
      break;
    }
  }
  return status;
}

// The references of S data: the option line's R or [Reference], or the field
// solver's "Port Impedance" comments; the mixed-mode matrix when the file
// has one. Fills `plan` and the description in `data`.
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
    for (int i = 0; i < N; ++i) refs.first_point[i] = Complex{header.references[i], 0.0};
  }
  if (options.kind != 'S') return {};
  if (Status s = read_solver_references(text, name, N, solver); !s.ok()) return s;
  if (solver.renormalised && text.find(kPortImpedance) != std::string_view::npos) {
    data.notes.push_back(name +
                         ": the \"Port Impedance\" comments are not used: the file says its data "
                         "are renormalised, so they refer to the option line's R");
  }
  if (solver.present) {
    if (static_cast<int>(solver.lines.size()) != nf) {
      return bad_file(name, "the \"Port Impedance\" comments give references for " +
                                std::to_string(solver.lines.size()) +
                                " frequency points, but the file holds " + std::to_string(nf));
    }
    refs.source = ReferenceSource::kSolverComments;
    plan.solver = &solver;
  }
  refs.definition = solver.power_waves ? WaveDefinition::kPower : WaveDefinition::kPseudo;
  plan.definition = refs.definition;
  plan.per_port = refs.first_point;
  bool equal = !solver.present;
  for (const Complex& z : plan.per_port) equal = equal && z == plan.per_port.front();
  refs.all_equal_real = equal;
  plan.plain = equal;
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

std::string describe_references(const TouchstoneReferences& references) {
  const std::vector<Complex>& z = references.first_point;
  if (references.source == ReferenceSource::kSolverComments) {
    return std::string("per port, per frequency, from the file's comments (") +
           (references.definition == WaveDefinition::kPower ? "power waves" : "pseudo-waves") + ")";
  }
  if (z.empty()) return "none (Y or Z data)";
  if (references.all_equal_real) return number_text(z.front().re) + " Ω all ports";
  std::string text;
  for (const Complex& value : z) {
    if (!text.empty()) text.push_back(' ');
    text.append(number_text(value.re));
  }
  return text + " Ω per port (from [Reference])";
}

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
  if (Status s = count_points(header.data, name, layout, header, nf); !s.ok()) {
    return with_port_count_hint(s, ports, header);
  }
  TouchstoneData data;
  ReferencePlan plan;
  SolverReferences solver;
  if (Status s = plan_references(text, name, ports, nf, header, solver, plan, data); !s.ok()) {
    return s;
  }
  if (Status s = read_points(header.data, name, layout, header, plan, nf, data); !s.ok()) return s;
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
  const int nf = file.freq_count;
  LoadedNetwork loaded;
  NetworkData& data = loaded.data;
  data.frequencies = std::move(file.frequencies);
  data.freq_count = nf;
  data.y_table = fcmatrix(1, nf, 1, M * M);
  data.model_response = fcmatrix(1, nf, 1, M * M);
  select_ports(N, M, selection, file.y_all, data.y_table, nf);
  data.port_count = M;
  data.notes = std::move(file.notes);
  loaded.options = file.options;
  loaded.references = std::move(file.references);
  loaded.mixed_mode_order = std::move(file.mixed_mode_order);
  return loaded;
}

}  // namespace tesk
