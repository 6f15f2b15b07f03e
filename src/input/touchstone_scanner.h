// The token scanner of the Touchstone reader, over a file held in memory.
//
// Tokens are separated by white space (space, tab, line ends, vertical tab,
// form feed); '!' starts a comment that runs to the end of its line. A '#' is
// a token of its own; a '[' starts a keyword token that runs to the next ']'
// on its line. Line ends are "\n", "\r\n" or a lone "\r". The scanner never
// looks outside the text.
#pragma once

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
  // Where the next token's search begins.
  const char* position() const { return position_; }

 private:
  static bool ends_line(char c) { return c == '\n' || c == '\r'; }
  static bool separates(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '!';
  }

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

}  // namespace tesk
