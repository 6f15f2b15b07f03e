#include "input/touchstone_data_block.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "model/parallel_for.h"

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

// ---- the counting pass over plain text, over the cores ----------------------
//
// The data of a large file are plain: numbers and blanks, no comment ('!'),
// option mark ('#') or keyword ('['). There every token is a run of
// characters between blanks and line ends, and the tokens of block b are
// numbers b·n .. b·n + n − 1 (n the numbers of a block) of the run. So the
// run is cut into pieces of fixed size at line ends, the tokens and lines
// of every piece are counted on its own, and then the start of every block
// is found in its piece: the same tokens, lines and scanner states as the
// token-by-token pass gives, which then goes on after the last whole block
// (and says whatever is wrong there, in its own words).

// Bytes per piece (fixed, so that nothing depends on the thread count).
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

bool ends_plain_run(char c) {
  return c == '!' || c == '#' || c == '[';
}

// One piece of the plain run: [begin, end), and what the pass before it
// found: the tokens and the line ends before it, and whether its first
// token is the first on its line.
struct Piece {
  const char* begin = nullptr;
  const char* end = nullptr;
  std::int64_t tokens = 0;  // in the piece
  int line_ends = 0;        // in the piece
  std::int64_t tokens_before = 0;
  int line = 0;  // at its beginning
  bool line_start = false;
};

// Walks the tokens of a piece of plain text from `line` (`line_start`),
// calling visit(text, line, line_start, after) for each; returns the line
// ends met. Line ends are "\n", "\r\n" and a lone "\r", as the scanner
// takes them; a piece never ends between the two of "\r\n".
template <typename Visit>
int walk_piece(const char* begin, const char* end, int line, bool line_start, Visit visit) {
  int line_ends = 0;
  const char* p = begin;
  while (p != end) {
    const char c = *p;
    if (c == '\n' || c == '\r') {
      ++p;
      if (c == '\r' && p != end && *p == '\n') ++p;
      ++line;
      ++line_ends;
      line_start = true;
    } else if (c == ' ' || c == '\t' || c == '\v' || c == '\f') {
      ++p;
    } else {
      const char* start = p;
      while (p != end && !Scanner::separates(*p)) ++p;
      visit(std::string_view(start, static_cast<std::size_t>(p - start)), line, line_start, p);
      line_start = false;
    }
  }
  return line_ends;
}

// What the counting pass needs of the whole blocks of the plain run from
// `scanner` on: each block's frequency token with the scanner after it, and
// the scanner after the block's last number.
struct PlainBlocks {
  std::vector<Token> frequency;
  std::vector<Scanner> after_frequency;
  std::vector<Scanner> after_block;
};

PlainBlocks plain_blocks(const Scanner& scanner, std::int64_t numbers) {
  PlainBlocks blocks;
  const char* begin = scanner.position();
  const char* text_end = scanner.end();
  if (begin == nullptr || numbers < 1) return blocks;
  // Pieces of the rest of the text, each ending right after a '\n' (or at
  // the end of the text).
  std::vector<Piece> pieces;
  for (const char* at = begin; at != text_end;) {
    const auto left = static_cast<std::size_t>(text_end - at);
    const char* cut = at + std::min(kPieceBytes, left);
    if (cut != text_end) {
      cut = std::find(cut, text_end, '\n');
      if (cut != text_end) ++cut;
    }
    pieces.push_back({at, cut});
    at = cut;
  }
  const int count = static_cast<int>(pieces.size());
  // About two operations per byte.
  const double work = 2.0 * static_cast<double>(kPieceBytes);
  // Each piece ends early at the token that holds its first comment, option
  // mark or keyword character (the plain run ends there); then its tokens
  // and line ends are counted.
  std::vector<char> cut_short(pieces.size(), 0);
  parallel_for(count, work, [&](int i) {
    Piece& piece = pieces[static_cast<std::size_t>(i)];
    const char* special = std::find_if(piece.begin, piece.end, ends_plain_run);
    if (special != piece.end) {
      while (special != piece.begin && !Scanner::separates(special[-1])) --special;
      piece.end = special;
      cut_short[static_cast<std::size_t>(i)] = 1;
    }
    piece.line_ends =
        walk_piece(piece.begin, piece.end, 0, false,
                   [&piece](std::string_view, int, bool, const char*) { ++piece.tokens; });
  });
  // The run: the pieces up to the first that was cut short.
  const auto first_cut = std::find(cut_short.begin(), cut_short.end(), 1);
  pieces.resize(first_cut == cut_short.end()
                    ? pieces.size()
                    : static_cast<std::size_t>(first_cut - cut_short.begin()) + 1);
  const int kept = static_cast<int>(pieces.size());
  std::int64_t tokens = 0;
  int line = scanner.line();
  for (int i = 0; i < kept; ++i) {
    Piece& piece = pieces[static_cast<std::size_t>(i)];
    piece.tokens_before = tokens;
    piece.line = line;
    piece.line_start = i == 0 ? scanner.at_line_start() : true;
    tokens += piece.tokens;
    line += piece.line_ends;
  }
  const std::int64_t whole = tokens / numbers;
  // A count of blocks the int counter of the points can hold.
  if (whole < 1 || whole >= std::numeric_limits<int>::max()) return blocks;
  const auto size = static_cast<std::size_t>(whole);
  blocks.frequency.resize(size);
  blocks.after_frequency.resize(size);
  blocks.after_block.resize(size);
  parallel_for(kept, work, [&](int i) {
    const Piece& piece = pieces[static_cast<std::size_t>(i)];
    std::int64_t index = piece.tokens_before;
    walk_piece(piece.begin, piece.end, piece.line, piece.line_start,
               [&](std::string_view text, int at_line, bool first, const char* after) {
                 const std::int64_t block = index / numbers;
                 const std::int64_t place = index % numbers;
                 ++index;
                 if (block >= whole) return;
                 const Scanner next(after, text_end, at_line, false);
                 const auto b = static_cast<std::size_t>(block);
                 if (place == 0) {
                   blocks.frequency[b] = Token{text, at_line, first};
                   blocks.after_frequency[b] = next;
                 }
                 if (place == numbers - 1) blocks.after_block[b] = next;
               });
  });
  return blocks;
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
  // The whole blocks of the plain text first; the first one whose frequency
  // is anything but new and rising, or a repeat, is left to the loop below.
  {
    const PlainBlocks plain = plain_blocks(scanner, layout.numbers());
    for (std::size_t b = 0; b < plain.frequency.size(); ++b) {
      const Token& first = plain.frequency[b];
      double frequency = 0.0;
      if (!parse_number(first.text, frequency)) break;
      const double written = frequency;
      frequency *= factor;
      if (!std::isfinite(frequency) || frequency < 0.0) break;
      // A repeat (two sweeps' junction) is taken here as the loop takes
      // it, unless the rest could be a two-port's noise data, which the
      // loop tells apart.
      const bool repeat = count > 0 && frequency == previous;
      const bool noise_possible = header.options.version == 1 && layout.N == 2;
      if (count > 0 && !(frequency > previous) && (!repeat || noise_possible)) break;
      if (starts != nullptr) starts->push_back({first, written, plain.after_frequency[b]});
      ++count;
      if (!repeat) previous = frequency;
      scanner = plain.after_block[b];
    }
  }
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
