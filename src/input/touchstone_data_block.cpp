#include "input/touchstone_data_block.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace tesk::touchstone {

namespace {

// 1/180 as the double the angle conversion has always used: θ = (π·b)·(1/180).
constexpr double kOneOver180 = 0.005555555555555556;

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

// The next number of pass 2; pass 1 has made sure that it is there. The
// most significant digits seen go into *digits when it is given.
Status next_value(Scanner& scanner, const std::string& name, const Header& header, double& value,
                  int* digits = nullptr) {
  Token token;
  if (!scanner.next(token)) return bad_file(name, "the data end early");
  if (!parse_number(token.text, value)) return unreadable_number(name, token, header);
  if (digits != nullptr) *digits = std::max(*digits, significant_digits(token.text));
  return {};
}

}  // namespace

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

Complex pair_value(char format, double a, double b) {
  if (format == 'R') return {a, b};
  const double theta = (kPi * b) * kOneOver180;
  const double magnitude = format == 'D' ? std::pow(10.0, 0.05 * a) : a;
  return {magnitude * std::cos(theta), magnitude * std::sin(theta)};
}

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

Status count_points(Scanner scanner, const std::string& name, const BlockLayout& layout,
                    const Header& header, int& nf, std::vector<BlockStart>* starts) {
  if (starts != nullptr) starts->clear();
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
    const double written = frequency;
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
        if (starts != nullptr) starts->push_back({token, written, scanner});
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
    if (starts != nullptr) starts->push_back({token, written, scanner});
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

Status next_frequency(Scanner& scanner, const std::string& name, const Header& header, Token& token,
                      double& frequency) {
  do {
    if (!scanner.next(token)) return bad_file(name, "the data end early");
    if (token.is_option_mark()) scanner.skip_rest_of_line();
  } while (token.is_option_mark());
  if (!parse_number(token.text, frequency)) return unreadable_number(name, token, header);
  return {};
}

int significant_digits(std::string_view text) {
  int digits = 0;
  bool leading = true;
  for (const char c : text) {
    if (c == 'e' || c == 'E' || c == 'd' || c == 'D') break;
    if (c < '0' || c > '9') continue;
    if (leading && c == '0') continue;
    leading = false;
    ++digits;
  }
  return digits;
}

Status read_block_values(Scanner& scanner, const std::string& name, const BlockLayout& layout,
                         const Header& header, Complex* row, int* digits) {
  if (digits != nullptr) *digits = 0;
  const TouchstoneOptions& options = header.options;
  const bool normalised = options.version == 1 && options.kind != 'S';
  for (std::size_t p = 0; p < layout.target.size(); ++p) {
    double a = 0.0;
    double b = 0.0;
    if (Status s = next_value(scanner, name, header, a, digits); !s.ok()) return s;
    if (Status s = next_value(scanner, name, header, b, digits); !s.ok()) return s;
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

Status check_declared_sizes(std::string_view text, const std::string& name, int ports,
                            const Header& header) {
  // No data at all is said as such by the counting pass, not as a lack of bytes.
  Token first;
  if (!header.data.peek(first) || ends_network_data(first, header)) return {};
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

}  // namespace tesk::touchstone
