#include "input/touchstone_reader.h"

#include <algorithm>
#include <cctype>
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

#include "app/job.h"
#include "input/fatal_error.h"
#include "input/touchstone_scanner.h"
#include "kernels/parameter_conversion.h"

namespace tesk {
namespace {

// 1/180 as the double the angle conversion has always used: θ = (π·b)·(1/180).
constexpr double kOneOver180 = 0.005555555555555556;
// The largest port count whose N² columns still fit an int.
constexpr int kMaxPorts = 46340;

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

// A token as a message shows it: quoted, long ones cut.
std::string quoted(std::string_view token) {
  constexpr std::size_t kShown = 40;
  std::string result(1, '"');
  result.append(token.substr(0, kShown));
  if (token.size() > kShown) result.append("...");
  result.push_back('"');
  return result;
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
                        "[Version] " + std::string(value.text) + " is not supported (2.0 or 2.1)");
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
  return failure(TouchstoneFailure::kNoOptionLine, "Check the Touchstone file. Exiting...");
}

// Reference values after R or [Reference]: all must be positive; different
// values per port cannot be held by one z0.
Status settle_reference(const std::string& name, Header& header) {
  if (header.references.empty()) return {};
  const double first = header.references.front();
  for (double value : header.references) {
    if (!(value > 0.0)) {
      return bad_line(name, header.reference_line,
                      "the reference resistance " + number_text(value) + " is not above 0 ohms");
    }
    if (value != first) {
      return bad_line(name, header.reference_line,
                      "different reference resistances per port are not supported");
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

// The fields after '#' on its line, in any order, each optional.
Status read_option_line(Scanner& scanner, const std::string& name, Header& header) {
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
    return bad_line(name, keyword.line, std::string(keyword.text) + " needs a value");
  }
  return {};
}

Status read_count_keyword(Scanner& scanner, const Token& keyword, const std::string& name,
                          int& count) {
  Token value;
  if (Status status = keyword_value(scanner, keyword, name, value); !status.ok()) return status;
  if (!parse_count(value.text, count)) {
    return bad_line(name, keyword.line,
                    std::string(keyword.text) + " needs a whole number, not " + quoted(value.text));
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
                  std::string(keyword.text) + " " + std::string(value.text) +
                      " is not understood (expected " + listed + ")");
}

// [Reference]: one value per port, on its line and the lines that follow.
Status read_reference(Scanner& scanner, const Token& keyword, const std::string& name, int N,
                      Header& header) {
  const int ports = header.declared_ports != 0 ? header.declared_ports : N;
  if (ports == 0) return bad_line(name, keyword.line, "[Reference] comes before [Number of Ports]");
  header.references.clear();
  header.reference_line = keyword.line;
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
  if (key == "[MIXED-MODEORDER]") {
    return bad_line(name, keyword.line, "mixed-mode data ([Mixed-Mode Order]) are not supported");
  }
  return bad_line(name, keyword.line, "unexpected keyword " + std::string(keyword.text));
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
                    "unexpected keyword " + std::string(token.text) +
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
    if (count > 0 && !(frequency > previous)) {
      const bool noise_possible = header.options.version == 1 && layout.N == 2;
      if (noise_possible && token.line_start && is_noise_block(scanner, token)) break;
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

Status singular_point(const std::string& name, const Token& frequency_token, double frequency,
                      int point, char kind) {
  return bad_line(name, frequency_token.line,
                  "no admittance matrix exists at " + number_text(frequency) +
                      " Hz (frequency point " + std::to_string(point) + "): " +
                      (kind == 'S' ? "the S matrix has an eigenvalue -1, so I + S is singular"
                                   : "the Z matrix is singular"));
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

// Pass 2: reads the blocks into their arrays and converts each point to Y on
// its own, through one-row work tables.
Status read_points(Scanner scanner, const std::string& name, const BlockLayout& layout,
                   const Header& header, int nf, TouchstoneData& out) {
  const int N = layout.N;
  const TouchstoneOptions& options = header.options;
  const double factor = unit_factor(options.unit);
  ComplexVector frequencies = fcvector(1, nf);
  ComplexMatrix y_all = fcmatrix(1, nf, 1, N * N);
  ComplexMatrix raw = fcmatrix(1, 1, 1, N * N);
  ComplexMatrix converted = fcmatrix(1, 1, 1, N * N);
  double energy = 0.0;
  for (int k = 1; k <= nf; ++k) {
    Token first;
    double frequency = 0.0;
    if (Status s = next_frequency(scanner, name, header, first, frequency); !s.ok()) return s;
    frequencies[k] = Complex{0.0, frequency * factor};
    if (!std::isfinite(frequencies[k].im)) {
      return bad_line(name, first.line, "the frequency " + quoted(first.text) + " is too large");
    }
    if (Status s = read_block_values(scanner, name, layout, header, raw[1]); !s.ok()) return s;
    const ConversionReport report =
        convert_network_parameters(N, options.kind, raw, 'Y', converted, 1, options.z0);
    if (report.first_singular_point != 0) {
      return singular_point(name, first, frequencies[k].im, k, options.kind);
    }
    // Finite numbers can still overflow: a dB value of thousands, an angle
    // of 1e308 degrees, a sum in the conversion. Nothing after the reader
    // can work with an infinity or NaN, and the fit's error measures need
    // Σ|y|² over all data (a non-finite entry makes it non-finite too).
    add_squared_moduli(converted[1] + 1, N * N, energy);
    if (!std::isfinite(energy)) return out_of_range_point(name, first, frequencies[k].im, k);
    std::copy(converted[1] + 1, converted[1] + 1 + N * N, y_all[k] + 1);
  }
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
    return failure(TouchstoneFailure::kCannotOpen, "Cannot Open File. Exiting...");
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return failure(TouchstoneFailure::kCannotOpen, "Cannot Open File. Exiting...");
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
  const BlockLayout layout = make_layout(ports, header);
  int nf = 0;
  if (Status s = count_points(header.data, name, layout, header, nf); !s.ok()) return s;
  TouchstoneData data;
  if (Status s = read_points(header.data, name, layout, header, nf, data); !s.ok()) return s;
  data.port_count = ports;
  data.freq_count = nf;
  data.options = header.options;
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

void load_network_data(Job& job, const std::string& path, int M, const IntVector& selection,
                       TouchstoneOptions* options) {
  TouchstoneData file;
  const Status status = load_touchstone(path, job.port_count, file);
  if (!status.ok()) take_touchstone_fatal_path(status);
  const int N = file.port_count;
  if (M < 1 || selection.size() < M) fatal_exit(path + ": no port is selected");
  for (int i = 1; i <= M; ++i) {
    if (selection[i] < 1 || selection[i] > N) {
      fatal_exit(path + ": port " + std::to_string(selection[i]) + " is not one of the file's " +
                 std::to_string(N) + " ports");
    }
  }
  const int nf = file.freq_count;
  NetworkData& data = job.data;
  data.frequencies = std::move(file.frequencies);
  data.freq_count = nf;
  data.y_table = fcmatrix(1, nf, 1, M * M);
  data.model_response = fcmatrix(1, nf, 1, M * M);
  select_ports(N, M, selection, file.y_all, data.y_table, nf);
  data.port_count = M;
  job.port_count = M;
  if (options != nullptr) *options = file.options;
}

}  // namespace tesk
