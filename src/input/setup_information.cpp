#include "input/setup_information.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "input/input_file.h"
#include "input/shown_token.h"
#include "model/fatal_error.h"

namespace tesk {
namespace {

constexpr std::string_view kBlanks = " \t\r\v\f";

bool is_blank(char c) {
  return kBlanks.find(c) != std::string_view::npos;
}

// Hands out the lines of a text one by one, numbered from 1, without their
// "\n" or "\r\n"; a last line without a line end is a line too.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  bool next(std::string_view& line, int& number) {
    if (position_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', position_);
    if (end == std::string_view::npos) end = text_.size();
    line = text_.substr(position_, end - position_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    position_ = end + 1;
    number = ++number_;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
  int number_ = 0;
};

// Comments ('!'), headings ('%'), empty and blank lines are not steps.
bool is_step_line(std::string_view line) {
  if (line.empty() || line[0] == '!' || line[0] == '%') return false;
  return line.find_first_not_of(kBlanks) != std::string_view::npos;
}

// Reads the groups of one step line, left to right; every read stays inside
// the line. On failure `error` says what was expected.
class StepParser {
 public:
  explicit StepParser(std::string_view line) : line_(line) {}

  // Moves just past the next '('.
  bool open_group() {
    const std::size_t open = line_.find('(', position_);
    if (open == std::string_view::npos) {
      error =
          "a step has five groups in parentheses (band, orders, actions, selectors, "
          "drop-picks); this line has " +
          std::to_string(groups_opened_);
      return false;
    }
    position_ = open + 1;
    ++groups_opened_;
    return true;
  }

  // A decimal integer as "%d" reads it (blanks first, then an optional sign
  // and digits), which must end at a blank, a parenthesis or the line end.
  bool read_integer(int& value) {
    while (position_ < line_.size() && is_blank(line_[position_])) ++position_;
    const std::size_t start = position_;
    while (position_ < line_.size() && !is_blank(line_[position_]) && line_[position_] != ')' &&
           line_[position_] != '(') {
      ++position_;
    }
    std::string_view token = line_.substr(start, position_ - start);
    if (token.empty()) {
      error = "expected an integer in group " + std::to_string(groups_opened_) + ", found ";
      if (start < line_.size()) {
        error.append({'\'', line_[start], '\''});  // a parenthesis
      } else {
        error += "the end of the line";
      }
      return false;
    }
    // from_chars takes a '-' but no '+'; "%d" takes either, once.
    std::string_view digits = token;
    if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') digits.remove_prefix(1);
    const char* last = digits.data() + digits.size();
    const auto [end, status] = std::from_chars(digits.data(), last, value);
    if (status == std::errc() && end == last) return true;
    error = "expected an integer in group " + std::to_string(groups_opened_) + ", found " +
            shown_token(token);
    return false;
  }

  // `count` characters right after the group's '(', taken as they are.
  bool read_characters(char* out, int count, const char* expected) {
    if (line_.size() - position_ < static_cast<std::size_t>(count)) {
      error = std::string("expected ") + expected;
      return false;
    }
    for (int c = 0; c < count; ++c) out[c] = line_[position_ + c];
    position_ += count;
    return true;
  }

  std::string error;

 private:
  std::string_view line_;
  std::size_t position_ = 0;
  int groups_opened_ = 0;
};

struct Step {
  int low = 0, high = 0;
  int orders[2] = {0, 0};
  char actions[9] = {};
  char selectors[4] = {};
  int drop_picks = 0;
};

// The five groups of a step line; returns an empty string or what is wrong.
std::string parse_step(std::string_view line, Step& step) {
  if (line[0] == '(') {
    return "a step line starts with a label (such as the step's number) before its first '('";
  }
  StepParser p(line);
  const bool read =
      p.open_group() && p.read_integer(step.low) && p.read_integer(step.high) && p.open_group() &&
      p.read_integer(step.orders[0]) && p.read_integer(step.orders[1]) && p.open_group() &&
      p.read_characters(step.actions, 9,
                        "nine characters in group 3 (four actions, a separator, four actions)") &&
      p.open_group() &&
      p.read_characters(step.selectors, 4, "four characters in group 4 (the selectors)") &&
      p.open_group() && p.read_integer(step.drop_picks);
  return read ? std::string() : p.error;
}

// The checks the engine relies on: bands inside the data, counts not negative.
std::string check_step(const Step& step, int nf, int N) {
  if (step.low < 1 || step.high > nf || step.low > nf || step.high < 1) {
    return "the band " + std::to_string(step.low) + " to " + std::to_string(step.high) +
           " lies outside the data frequencies 1 to " + std::to_string(nf);
  }
  if (step.low > step.high) {
    return "the band's low index " + std::to_string(step.low) + " is above its high index " +
           std::to_string(step.high);
  }
  for (int order : step.orders) {
    if (order < 0) return "the order " + std::to_string(order) + " is negative";
  }
  const int nb = step.high - step.low + 1;
  const int largest = max_plan_order(N, nb);
  if (step.orders[0] > largest) {
    return "the order " + std::to_string(step.orders[0]) + " is more than the band's " +
           std::to_string(nb) + " frequencies determine (at most " + std::to_string(largest) + ")";
  }
  if (step.drop_picks < 0) {
    return "the drop-pick count " + std::to_string(step.drop_picks) + " is negative";
  }
  if (step.drop_picks > kMaxDropPicks) {
    return "the drop-pick count " + std::to_string(step.drop_picks) +
           " is above the most allowed, " + std::to_string(kMaxDropPicks);
  }
  return std::string();
}

void store_step(const Step& step, int i, FittingPlan& plan) {
  plan.bands[i][1] = step.low;
  plan.bands[i][2] = step.high;
  plan.orders[i][1] = step.orders[0];
  plan.orders[i][2] = step.orders[1];
  // Character 5 of group 3 only separates the two halves.
  for (int position = 1; position <= 4; ++position) {
    plan.actions[i][position] = step.actions[position - 1];
    plan.actions[i][position + 4] = step.actions[position + 4];
  }
  for (int position = 1; position <= 4; ++position) {
    plan.selectors[i][position] = step.selectors[position - 1];
  }
  plan.drop_picks[i] = step.drop_picks;
}

int count_steps(std::string_view text) {
  LineReader lines(text);
  std::string_view line;
  int number = 0;
  int steps = 0;
  while (lines.next(line, number)) {
    if (is_step_line(line)) ++steps;
  }
  return steps;
}

}  // namespace

std::string parse_setup_information(std::string_view text, const std::string& path, int nf,
                                    FittingPlan& plan, int N) {
  allocate_plan(plan, count_steps(text));
  LineReader lines(text);
  std::string_view line;
  int number = 0;
  int i = 0;
  while (lines.next(line, number)) {
    if (!is_step_line(line)) continue;
    Step step;
    std::string what = parse_step(line, step);
    if (what.empty()) what = check_step(step, nf, N);
    if (!what.empty()) {
      free_plan(plan);
      return path + ", line " + std::to_string(number) + ": " + what;
    }
    store_step(step, ++i, plan);
    plan.source_lines[i] = number;
  }
  plan.source = path;
  return std::string();
}

void read_setup_information(FittingPlan& plan, const std::string& path, int nf, int N) {
  std::string text;
  std::string reason;
  if (!read_regular_file(path, text, reason))
    report_fatal_error("file open error", path + ": " + reason);
  const std::string message = parse_setup_information(text, path, nf, plan, N);
  if (!message.empty()) fatal_exit(message);
}

}  // namespace tesk
