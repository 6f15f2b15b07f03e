/*
 * Reads the head of a Touchstone file into a Header and leaves a scanner at the first data value.
 * read_header drives it: it finds the '#', reads the option line, and for version 2 works through
 * the keywords up to [Network Data]. One Scanner is passed by reference from step to step, so each
 * step starts where the last one stopped, and the first Status that is not ok ends the reading.
 * The option line is read as whole words first and by position only if that fails.
 * resolve_port_count then reconciles the port count from the name with the declared one.
 */
#include "input/touchstone_header.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace tesk::touchstone {
namespace {

// The text of the fatal path of a file without an option line; the file and
// the reason follow it on a line of their own.
constexpr const char* kNoOptionLineText = "Check the Touchstone file. Exiting...";

// The lead-in up to the first '#' outside comments; notes [Version] on the way.
Status find_option_line(Scanner& scanner, const std::string& name, Header& header) {
  // Tokens ahead of the '#' other than [Version] are passed over without an error. The version is
  // settled here because read_header decides from it whether keywords follow the option line, so a
  // [Version] further down does not switch a file to version 2.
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
      // Only the major version is kept: 2.0 and 2.1 both become 2.
      header.options.version = 2;
      continue;
    }
    // The '#' may be glued to the first word, as in "#GHz". Resuming right after the mark, not
    // after the token, lets "GHz" come out as the next token.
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
  // Without any reference, z0 keeps the value the header came with.
  if (header.references.empty()) return {};
  const double first = header.references.front();
  for (double value : header.references) {
    // Written as a negated comparison so that a NaN, for which every comparison is false, is
    // refused as well.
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
  // This runs after the option line and again after [Reference], and the later call wins: "R 50"
  // followed by [Reference] 75 50 leaves z0 at 75, with both values in `references`.
  header.options.z0 = first;
  return {};
}

// Handles one word of the option line, already in upper case, and for R also the numbers behind
// it. `seen` collects the field letters used so far, "uk" after "GHz S", so that a second unit,
// kind or format is refused even when it repeats the same value.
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
    // Peeks before it consumes, so the first token that is not a number stays for the caller: in
    // "R 50 GHz" the loop takes 50 and leaves GHz. Several values are collected here;
    // settle_reference decides whether they may differ.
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
  // This refusal is not final for a lone G or H in first place: read_option_line then tries the
  // positional reading, where "# G S M R 50" means GHz.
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
  // The scanner is a copy, so looking ahead over the line does not move the caller's scanner.
  std::vector<Token> tokens;
  Token token;
  while (scanner.peek(token) && token.line == before.option_line) {
    scanner.next(token);
    tokens.push_back(token);
  }
  // Four tokens when the resistance is glued to R, as in "# MHz Y R R50"; five when it stands
  // alone, as in "# G S M R 50".
  if (tokens.size() != 4 && tokens.size() != 5) return false;
  const std::string unit = upper(tokens[0].text);
  const std::string kind = upper(tokens[1].text);
  const std::string format = upper(tokens[2].text);
  const std::string keyword = upper(tokens[3].text);
  // Unit and format are judged by their first letter alone, so "GHz" and "G" both pass. The kind
  // has to be exactly one letter.
  if (std::string_view("HKMGT").find(unit.front()) == std::string_view::npos) return false;
  if (kind.size() != 1 || std::string_view("SYZ").find(kind.front()) == std::string_view::npos) {
    return false;
  }
  if (std::string_view("DMR").find(format.front()) == std::string_view::npos) return false;
  if (keyword.front() != 'R') return false;
  // The resistance: glued to R ("R50") or the next token.
  std::string_view value = tokens[3].text.substr(1);
  // With five tokens the fourth must be a bare R; "R50 75" would give two resistances and is
  // turned down.
  if (tokens.size() == 5) {
    if (!value.empty()) return false;
    value = tokens[4].text;
  }
  double ohms = 0.0;
  if (!parse_number(value, ohms)) return false;
  // Built in a local copy and handed over only after all checks have passed, which is what keeps
  // `header` unchanged on false.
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
  // Both are saved before the whole-word attempt, which consumes tokens and may already have set a
  // unit or a reference by the time it fails. The second attempt has to start from the untouched
  // state.
  const Scanner start = scanner;
  const Header before = header;
  Status status = read_option_words(scanner, name, header);
  if (status.ok()) return status;
  Header positional;
  // If neither reading fits, the caller gets the whole-word error, which names the word that was
  // not accepted.
  if (!read_positional_options(start, before, positional)) return status;
  header = std::move(positional);
  // The positional reader worked on its own copy, so this scanner still has to be moved past the
  // option line, from the saved start and not from where the failed attempt stopped.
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
    // R is checked here and not through `seen`: a reference already collected means that an
    // earlier R was read.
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
  // A value on the next line does not count, nor does another keyword on the same line. The
  // rejected token has been consumed by then, so a caller cannot carry on after the failure.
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

// Compares without regard to case and returns the value in upper case. `choice` is set before the
// test, so after a failure it holds the refused word, or stays empty if there was no value; the
// Status has to be looked at before it is used.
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
  // The declared count goes before the caller's N. If [Reference] stands ahead of [Number of
  // Ports], N gives the length of the list, and resolve_port_count later refuses a declared count
  // that disagrees with it.
  const int ports = header.declared_ports != 0 ? header.declared_ports : N;
  if (ports == 0) return bad_line(name, keyword.line, "[Reference] comes before [Number of Ports]");
  // Drops the resistance from the option line, so that the list holds exactly one value per port.
  header.references.clear();
  header.reference_line = keyword.line;
  // Must be set before settle_reference runs, which otherwise refuses values that differ between
  // ports.
  header.reference_keyword = true;
  // Takes exactly `ports` numbers, across line ends. A surplus number is left in the scanner and
  // makes read_keywords report that it expected a keyword.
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
    // Only peeked at, so the keyword that ends a short list is not swallowed; the size check below
    // then reports the shortage.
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

// Drops everything up to the closing keyword, so that free text in the block, even with a '#' or
// bracketed words in it, is not taken for header content.
Status skip_information(Scanner& scanner, const Token& keyword, const std::string& name) {
  Token token;
  while (scanner.next(token)) {
    if (token.is_keyword() && keyword_key(token.text) == "[ENDINFORMATION]") return {};
  }
  return bad_line(name, keyword.line, "[Begin Information] has no [End Information]");
}

// Handles one keyword between the option line and [Network Data]. The keys are compared in the
// form keyword_key gives, upper case without blanks, and a keyword that is not listed is an error
// rather than being skipped.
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
  // The count must be present and readable but is not kept.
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
    // `format` is empty when the keyword had no value, and front() on an empty string is
    // undefined. Otherwise the first letter tells the choices apart: F, L or U.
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
      // The scanner now stands right behind [Network Data], and read_header stores that position
      // as the start of the data.
      header.data_line = token.line;
      return {};
    }
    if (Status status = read_keyword(scanner, token, name, N, header); !status.ok()) return status;
  }
  return bad_file(name, "no [Network Data] in the file");
}

}  // namespace

// The order of the steps is fixed: find_option_line sets the version and the option line's number,
// which the later steps rely on. `header` may be partly filled when an error is returned.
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

// A count of 0 means unknown on either side. N = 0 with 4 declared gives 4, N = 4 with none
// declared gives 4, and N = 2 with 4 declared is an error.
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
  // read_keyword has already held a declared count to 1..kMaxPorts, so for a header it filled this
  // limit matters for a count that came from the name.
  if (ports > kMaxPorts) return bad_file(name, "too many ports: " + std::to_string(ports));
  return {};
}

}  // namespace tesk::touchstone
