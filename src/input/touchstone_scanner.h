// The token scanner of the Touchstone reader, over a file held in memory.
//
// Tokens are separated by white space (space, tab, line ends, vertical tab,
// form feed); '!' starts a comment that runs to the end of its line. A '#' is
// a token of its own; a '[' starts a keyword token that runs to the next ']'
// on its line. Line ends are "\n", "\r\n" or a lone "\r". The scanner never
// looks outside the text. Beside it: the lines of a text for the comments
// that are read line by line, and the number and word forms every part of the
// reader reads tokens with.
#pragma once

#include <string>
#include <string_view>

namespace tesk {

struct TouchstoneToken {
  std::string_view text;
  int line = 0;             // 1-based line of the token
  bool line_start = false;  // the first token on its line
  bool is_option_mark() const { return text == "#"; }
  bool is_keyword() const { return !text.empty() && text.front() == '['; }
};

class TouchstoneScanner {
 public:
  TouchstoneScanner() = default;
  explicit TouchstoneScanner(std::string_view text)
      : position_(text.data()), end_(text.data() + text.size()) {}
  // A scanner that goes on at `position` (between tokens) of a text that
  // ends at `end`, on line `line`; `line_start`: no token came before on it.
  TouchstoneScanner(const char* position, const char* end, int line, bool line_start)
      : position_(position), end_(end), line_(line), line_start_(line_start) {}

  // The next token, false at the end of the text.
  bool next(TouchstoneToken& token) {
    if (!skip_blanks()) return false;
    token.line = line_;
    token.line_start = line_start_;
    line_start_ = false;
    const char* begin = position_;
    if (*position_ == '#') {
      ++position_;
    } else if (*position_ == '[') {
      while (position_ != end_ && *position_ != ']' && !ends_line(*position_) &&
             *position_ != '!') {
        ++position_;
      }
      if (position_ != end_ && *position_ == ']') ++position_;
    } else {
      while (position_ != end_ && !separates(*position_)) ++position_;
    }
    token.text = std::string_view(begin, static_cast<std::size_t>(position_ - begin));
    return true;
  }

  // The token next() would give, without moving.
  bool peek(TouchstoneToken& token) const {
    TouchstoneScanner copy = *this;
    return copy.next(token);
  }

  // Goes on right after `position`, a character of the last token.
  void resume_after(const char* position) {
    position_ = position + 1;
    line_start_ = false;
  }

  // Passes over the rest of the current line.
  void skip_rest_of_line() {
    while (position_ != end_ && !ends_line(*position_)) ++position_;
  }

  int line() const { return line_; }
  // Whether the next token would be the first on its line.
  bool at_line_start() const { return line_start_; }
  // Where the next token's search begins, and where the text ends.
  const char* position() const { return position_; }
  const char* end() const { return end_; }

  // The characters that end a token (a '!' also starts a comment).
  static bool separates(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '!';
  }

 private:
  static bool ends_line(char c) { return c == '\n' || c == '\r'; }

  // Moves to the next token's first character; false at the end of the text.
  bool skip_blanks() {
    while (position_ != end_) {
      const char c = *position_;
      if (c == '\n' || c == '\r') {
        ++position_;
        if (c == '\r' && position_ != end_ && *position_ == '\n') ++position_;
        ++line_;
        line_start_ = true;
      } else if (c == ' ' || c == '\t' || c == '\v' || c == '\f') {
        ++position_;
      } else if (c == '!') {
        skip_rest_of_line();
      } else {
        return true;
      }
    }
    return false;
  }

  const char* position_ = nullptr;
  const char* end_ = nullptr;
  int line_ = 1;
  bool line_start_ = true;
};

namespace touchstone {

using Token = TouchstoneToken;
using Scanner = TouchstoneScanner;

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

// A decimal floating-point number filling the whole token ("%lf" syntax
// without hexadecimal forms); infinities and NaN are refused. An underflow
// reads as the nearest denormal or zero.
bool parse_number(std::string_view token, double& value);

// A whole non-negative int filling the whole token.
bool parse_count(std::string_view token, int& value);

// Upper case, for options and keyword values.
std::string upper(std::string_view text);

// A keyword without case and blanks: "[Number of Ports]" -> "[NUMBEROFPORTS]".
std::string keyword_key(std::string_view keyword);

// True when `text` holds `phrase`, ignoring case.
bool contains_phrase(std::string_view text, std::string_view phrase);

}  // namespace touchstone
}  // namespace tesk
