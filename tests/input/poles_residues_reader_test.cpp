/*
 * Checks the text form of a pole-residue model: hand-made and random models go through
 * write_poles_residues, and read_poles_residues must give them back. The round trip compares
 * values bit for bit, apart from the all-pass poles, which the file does not carry. The refusal
 * tests change a good file and expect a false return and a message that starts with the line
 * number, so their tables depend on the exact line sequence the writer produces. Damaged copies
 * may be read or refused, but a model that is read must have consistent tables.
 */
#include "input/poles_residues_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "output/poles_residues_writer.h"
#include "support/hand_model.h"
#include "support/test_support.h"

namespace tesk {
namespace {

using testing::hand_band_pass;
using testing::hand_group;
using testing::HandEntry;

// The text comes from the real writer, so a change of its layout shows up in the reader's tests as
// well. A group given as {} becomes a count line of 0 with no entries after it.
std::string written(int N, const PoleGroup& lp, const PoleGroup& bp, const PoleGroup& hp,
                    const PoleGroup& ap) {
  std::ostringstream out;
  write_poles_residues(out, N, testing::model_of(N, lp, bp, hp, ap));
  return out.str();
}

// Compares the stored bytes, because == takes -0.0 for 0.0 and would miss a lost sign.
bool same_bits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The count has to match before the loop, which indexes both groups up to expected.count. A failed
// ASSERT leaves only this helper, so the caller still goes on to the next group.
void expect_same_group(int N, const PoleGroup& expected, const PoleGroup& actual, bool all_pass) {
  ASSERT_EQ(actual.count, expected.count);
  for (int k = 1; k <= expected.count; ++k) {
    // All-pass poles are not stored in the file; they come back as 0.
    const Complex pole = all_pass ? Complex{} : expected.poles[k];
    EXPECT_TRUE(same_bits(actual.poles[k].re, pole.re) && same_bits(actual.poles[k].im, pole.im))
        << "entry " << k;
    for (int m = 1; m <= N * N; ++m) {
      EXPECT_TRUE(same_bits(actual.residues[k][m].re, expected.residues[k][m].re) &&
                  same_bits(actual.residues[k][m].im, expected.residues[k][m].im))
          << "entry " << k << " position " << m;
    }
  }
}

// A model of every kind with values over the whole double range: huge, tiny,
// subnormal (three-digit exponents even from glibc), negative zero.
struct RandomModel {
  int N;
  PoleGroup lp, bp, hp, ap;
};

// The values stay finite, at most 10 times 1e300 in size, while exponents down to -320 reach below
// the smallest normal double, about 2.2e-308.
RandomModel random_model(int N, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> exponent(-320, 300);
  // C++ does not fix which of the two factors is drawn first, and the distributions differ between
  // standard libraries. No test may count on particular numbers from a seed, only on reading back
  // what was written.
  const auto value = [&] { return mantissa(random) * std::pow(10.0, exponent(random)); };
  const auto entries = [&](int count, bool real_pole) {
    std::vector<HandEntry> list;
    for (int k = 0; k < count; ++k) {
      // A band-pass pole gets an imaginary part that is not negative. hand_band_pass adds the
      // conjugate partner of each entry, so two drawn entries become four in the group.
      HandEntry e{{value(), real_pole ? 0.0 : std::fabs(value())}, {}};
      for (int m = 0; m < N * N; ++m) e.residues.push_back({value(), value()});
      list.push_back(e);
    }
    return list;
  };
  RandomModel m{N, hand_group(N, entries(3, true)), hand_band_pass(N, entries(2, false)),
                hand_group(N, entries(1, true)), hand_group(N, entries(2, true))};
  // Fixed extremes replace two random residues: negative zero with the smallest subnormal here,
  // then the largest finite double with the negative of the smallest normal one.
  m.lp.residues[1][1] = {-0.0, 5e-324};
  m.ap.residues[2][N * N] = {1.7976931348623157e308, -2.2250738585072014e-308};
  // The file has no place for an all-pass pole, so the drawn ones are cleared to the 0 that
  // reading gives back.
  for (int k = 1; k <= m.ap.count; ++k) m.ap.poles[k] = {};
  return m;
}

// glibc prints two exponent digits; other C libraries print three. Rewrites
// every two-digit exponent with three, keeping each field 30 wide.
std::string with_three_digit_exponents(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Exactly two digits are needed: E+00 qualifies, E-320 does not because a third digit follows.
    // Looking at text[i + 4] stays in range, since i + 3 < size() puts it at size() at most, where
    // a const string yields a zero character.
    const bool two_digit_exponent = text[i] == 'E' && i + 3 < text.size() &&
                                    (text[i + 1] == '+' || text[i + 1] == '-') &&
                                    std::isdigit(static_cast<unsigned char>(text[i + 2])) &&
                                    std::isdigit(static_cast<unsigned char>(text[i + 3])) &&
                                    !std::isdigit(static_cast<unsigned char>(text[i + 4]));
    if (!two_digit_exponent) {
      out += text[i];
      continue;
    }
    // Drop one of the blanks in front of the number, then widen the exponent.
    const std::size_t start = out.find_last_of(' ');
    // A field of four blanks and 4.00000000000000000000E+00 loses one blank and gains one 0,
    // giving three blanks and E+000, still 30 wide. A number without any blank before it would
    // make erase throw.
    out.erase(start, 1);
    out += text.substr(i, 2) + "0";
    // Skips the sign, which is already copied; the two digits then pass through the plain copy
    // above.
    ++i;
  }
  return out;
}

class PolesResiduesRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(PolesResiduesRoundTrip, GivesBackEveryBit) {
  const int N = GetParam();
  const RandomModel m = random_model(N, 17u + static_cast<std::uint32_t>(N));
  const std::string text = written(N, m.lp, m.bp, m.hp, m.ap);
  std::string crlf;
  for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::string three = with_three_digit_exponents(text);
  // Guards against a rewrite that changed nothing, which would read the same text twice. E+000
  // must turn up because the zero imaginary parts of the real poles are written with E+00.
  ASSERT_NE(three, text);
  ASSERT_NE(three.find("E+000"), std::string::npos);

  // Every form is read into a fresh model and must give the same bits, so the reader has to take
  // two or three exponent digits and either line end.
  for (const std::string* form : std::vector<const std::string*>{&text, &three, &crlf}) {
    std::istringstream in(*form);
    Macromodel model;
    std::string message;
    ASSERT_TRUE(read_poles_residues(in, model, message)) << message;
    EXPECT_EQ(model.port_count, N);
    expect_same_group(N, m.lp, model.lp, false);
    expect_same_group(N, m.bp, model.bp, false);
    expect_same_group(N, m.hp, model.hp, false);
    expect_same_group(N, m.ap, model.ap, true);
  }
}

INSTANTIATE_TEST_SUITE_P(Ports, PolesResiduesRoundTrip, ::testing::Values(1, 2, 3));

TEST(PolesResiduesReader, EmptyModelAndFileForm) {
  const testing::TempDir dir;
  const std::string path = dir.write("empty.m4p", written(4, {}, {}, {}, {}));
  Macromodel model;
  std::string message;
  ASSERT_TRUE(read_poles_residues(path, model, message)) << message;
  EXPECT_EQ(model.port_count, 4);
  for (int g = 0; g < 4; ++g) {
    EXPECT_EQ(model.group(g).count, 0);
    EXPECT_TRUE(model.group(g).poles.empty());
    EXPECT_TRUE(model.group(g).residues.empty());
  }
  // The model still holds the four ports of the first read, which lets the last check tell an
  // untouched model from a cleared one.
  EXPECT_FALSE(read_poles_residues((dir.path() / "missing.m4p").string(), model, message));
  EXPECT_NE(message.find("cannot open the file"), std::string::npos) << message;
  EXPECT_EQ(model.port_count, 4);  // unchanged
}

// The file of a small one-port model, line by line (numbers from 1):
//  1 banner, 2 "!", 3 port count, 4 low-pass count, 5 pole, 6 residue, 7 "",
//  8 band-pass count, 9 pole, 10 residue, 11 "", 12 conjugate pole,
// 13 conjugate residue, 14 "", 15 high-pass count (0), 16 all-pass count,
// 17 all-pass pole line, 18 all-pass residue, 19 "".
std::vector<std::string> small_model_lines() {
  const std::string text =
      written(1, hand_group(1, {{{-2, 0}, {{4, 0}}}}), hand_band_pass(1, {{{-1, 2}, {{0.5, 0.5}}}}),
              {}, hand_group(1, {{{0, 0}, {{0.5, 0.25}}}}));
  // Without the domain line, as files written before it existed: the line
  // numbers below are those of such a file, and every case reads it.
  std::vector<std::string> lines;
  // The text ends in two line ends, so getline yields the final empty line as an entry and nothing
  // after it: 19 lines in all.
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line != "! Domain: Y") lines.push_back(line);
  }
  return lines;
}

// The domain line: what the writer puts after the port count, read back; a
// file without it (written before it existed) holds Y.
TEST(PolesResiduesDomain, ScatteringReferencesComeBackAndOldFilesAreY) {
  Macromodel s_model =
      testing::model_of(2, hand_group(2, {{{-2, 0}, {{4, 0}, {1, 0}, {1, 0}, {3, 0}}}}), {}, {},
                        hand_group(2, {{{0, 0}, {{-1, 0}, {0, 0}, {0, 0}, {-1, 0}}}}));
  // A list that is not empty makes this a scattering model, with one resistance for each port.
  // 75.125 is exact in binary, so it can be compared for equality after the round trip.
  s_model.s_references = {50, 75.125};
  std::ostringstream out;
  write_poles_residues(out, 2, s_model);
  // The pattern reaches from the line end before to the low-pass count after, so it pins the place
  // of the domain line as well as its text.
  EXPECT_NE(out.str().find("\n! Domain: S, reference resistances (ohm): 50 75.125\n! 1 Low-pass"),
            std::string::npos)
      << out.str();
  Macromodel back;
  std::string message;
  std::istringstream in(out.str());
  ASSERT_TRUE(read_poles_residues(in, back, message)) << message;
  EXPECT_EQ(back.s_references, (std::vector<double>{50, 75.125}));
  EXPECT_EQ(back.lp.residues[1][4].re, 3.0);
  EXPECT_EQ(back.ap.residues[1][1].re, -1.0);

  // A Y model says Y; with or without the line it reads as Y.
  s_model.s_references.clear();
  std::ostringstream y_out;
  write_poles_residues(y_out, 2, s_model);
  std::string y_text = y_out.str();
  EXPECT_NE(y_text.find("[Unit:Rad]\n! Domain: Y\n! 1 Low-pass"), std::string::npos) << y_text;
  // The pass with the line must come first, because the second pass cuts the line out of the same
  // y_text. The 12 characters erased are the 11 of the domain line and its line end.
  for (const bool with_line : {true, false}) {
    if (!with_line) y_text.erase(y_text.find("! Domain: Y\n"), 12);
    std::istringstream y_in(y_text);
    Macromodel y_back;
    y_back.s_references = {1};  // replaced by what the file says
    ASSERT_TRUE(read_poles_residues(y_in, y_back, message)) << message;
    EXPECT_FALSE(y_back.is_scattering()) << with_line;
    EXPECT_EQ(y_back.lp.residues[1][2].re, 1.0);
  }
}

TEST(PolesResiduesDomain, MalformedDomainLinesAreRefusedByLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"! Domain: Z", "line 4: expected \"! Domain: Y\""},
      {"! Domain: S, reference resistances (ohm): 50",
       "line 4: the domain line gives 1 reference resistances for 2 ports"},
      {"! Domain: S, reference resistances (ohm): 50 -75", "line 4: \"-75\" is not a positive"},
      {"! Domain: S, reference resistances (ohm): 50 x", "line 4: \"x\" is not a positive"},
      // A control byte in the token is shown escaped, never raw.
      {"! Domain: S, reference resistances (ohm): 50 50b}\x08",
       "line 4: \"50b}\\x08\" is not a positive"},
  };
  // With two ports, one resistance is too few and is refused by number. The rows with two tokens
  // get past that check and fail on the second token itself.
  const Macromodel model = testing::model_of(2, {}, {}, {}, {});
  for (const auto& [line, expected] : cases) {
    std::ostringstream out;
    write_poles_residues(out, 2, model);
    std::string text = out.str();
    text.replace(text.find("! Domain: Y"), 11, line);
    std::istringstream in(text);
    Macromodel back;
    std::string message;
    EXPECT_FALSE(read_poles_residues(in, back, message)) << line;
    // Only the start of the message is compared; its remaining words are free to change.
    EXPECT_EQ(message.substr(0, expected.size()), expected) << message;
  }
}

struct RefusalCase {
  const char* name;
  int line;                 // the line to change (1-based); 0: none
  // "<cut>" removes this line and every line after it.
  std::string replacement;  // its new text; "<delete>" removes it
  std::string appended;     // text added at the end of the file
  std::string message;      // the start of the expected message
};

class PolesResiduesRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PolesResiduesRefusal, NamesTheLine) {
  const RefusalCase& c = GetParam();
  std::vector<std::string> lines = small_model_lines();
  // Every line number in the table rests on this layout.
  ASSERT_EQ(lines.size(), 19u);
  if (c.line > 0) {
    auto at = lines.begin() + (c.line - 1);
    if (c.replacement == "<delete>") {
      lines.erase(at);
    } else if (c.replacement == "<cut>") {
      lines.erase(at, lines.end());
    } else {
      *at = c.replacement;
    }
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  text += c.appended;
  std::istringstream in(text);
  Macromodel model;
  std::string message;
  EXPECT_FALSE(read_poles_residues(in, model, message));
  EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
  EXPECT_EQ(model.port_count, 0);
}

// A low-pass or band-pass residue line is ten blanks, a number 30 wide, two blanks and another
// number 30 wide; a pole line is the same pair without the indent. These strings must stay above
// kRefusals, which joins them at start-up, since objects in one source file are initialised from
// top to bottom.
const std::string kB10 = std::string(10, ' ');
const std::string kFour = "    4.00000000000000000000E+00";
const std::string kZero = "    0.00000000000000000000E+00";

const RefusalCase kRefusals[] = {
    {"other_banner", 1, "! Quorvane Version 3.1", "", "line 1: expected \"! Quorvane"},
    {"no_bang_line", 2, "! ", "", "line 2: expected \"!\""},
    {"no_ports", 3, "! 0-port Y-macromodels [Unit:Rad]", "", "line 3: the port count"},
    {"negative_ports", 3, "! -1-port Y-macromodels [Unit:Rad]", "", "line 3: expected"},
    {"count_in_words", 4, "! one Low-pass poles and residues", "", "line 4: expected"},
    {"nine_blank_indent", 6, std::string(9, ' ') + kFour + "  " + kZero, "", "line 6: expected"},
    {"tab_in_indent", 6, "\t" + std::string(9, ' ') + kFour + "  " + kZero, "", "line 6: expected"},
    {"one_blank_between", 6, kB10 + kFour + " " + kZero, "", "line 6: expected"},
    {"nineteen_digits", 6, kB10 + "     4.0000000000000000000E+00  " + kZero, "",
     "line 6: expected"},
    {"lower_case_e", 6, kB10 + "    4.00000000000000000000e+00  " + kZero, "", "line 6: expected"},
    {"four_digit_exponent", 6, kB10 + "  4.00000000000000000000E+0000  " + kZero, "",
     "line 6: expected"},
    {"not_a_number", 6, kB10 + std::string(27, ' ') + "nan  " + kZero, "", "line 6: expected"},
    {"trailing_blank", 6, kB10 + kFour + "  " + kZero + " ", "", "line 6: expected"},
    {"blank_for_empty_line", 7, " ", "", "line 7: expected the empty line"},
    {"missing_empty_line", 7, "<delete>", "", "line 7: expected the empty line"},
    {"odd_band_pass_count", 8, "! 1 Band-pass poles and residues", "", "line 8: the band-pass"},
    {"second_member_not_conjugate_pole", 12,
     "   -1.00000000000000000000E+00      2.00000000000000000000E+00", "",
     "line 12: the pole of the band-pass entry 2 is not the conjugate"},
    {"second_member_not_conjugate_residue", 13,
     kB10 + "    5.00000000000000000000E-01      5.00000000000000000000E-01", "",
     "line 13: the residue of the band-pass entry 2"},
    {"all_pass_pole_line", 17, kZero + "  " + kZero, "", "line 17: the pole line of an all-pass"},
    {"all_pass_ten_blank_indent", 18,
     kB10 + "    5.00000000000000000000E-01      2.50000000000000000000E-01", "",
     "line 18: expected a residue line"},
    {"cut_in_an_entry", 18, "<cut>", "", "line 18: the file ends"},
    {"empty_file", 1, "<cut>", "", "line 1: the file ends"},
    {"text_after_the_end", 0, "", "! 0 More poles\n", "line 20: text after the last"},
    {"empty_line_after_the_end", 0, "", "\n", "line 20: text after the last"},
};

// Row names become test names, which GoogleTest requires to be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, PolesResiduesRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& row) { return std::string(row.param.name); });

// Every cut and many one-byte changes of a two-port file: read or refused
// with a message; a model read has whole band-pass pairs and tables of N².
TEST(PolesResiduesDamaged, IsReadSoundlyOrRefused) {
  const std::string text =
      written(2, hand_group(2, {{{-2, 0}, {{4, 0}, {1, 0}, {1, 0}, {3, 0}}}}),
              hand_band_pass(2, {{{-1, 2}, {{0.5, 0.5}, {0.1, 0}, {0.1, 0}, {0.2, 0.1}}}}),
              hand_group(2, {{{-9, 0}, {{1, 0}, {0, 0}, {0, 0}, {1, 0}}}}),
              hand_group(2, {{{0, 0}, {{0.5, 0.25}, {0, 0}, {0, 0}, {0.5, 0.25}}}}));
  for (const std::string& damaged : testing::damaged_copies(text)) {
    Macromodel model;
    std::string message;
    std::istringstream in(damaged);
    if (!read_poles_residues(in, model, message)) {
      EXPECT_FALSE(message.empty()) << damaged;
      continue;
    }
    // Taken from the model, since a changed byte can turn the port count into another valid one.
    const int N = model.port_count;
    ASSERT_GE(N, 1) << damaged;
    EXPECT_EQ(model.bp.count % 2, 0) << damaged;
    for (int g = 0; g < 4; ++g) {
      const PoleGroup& group = model.group(g);
      ASSERT_GE(group.count, 0) << damaged;
      // A group without entries has no tables to measure.
      if (group.count == 0) continue;
      ASSERT_EQ(group.residues.rows(), group.count) << damaged;
      ASSERT_EQ(group.residues.cols(), N * N) << damaged;
    }
  }
}

// A named pipe as the model file is refused at once instead of blocking.
TEST(PolesResiduesReader, NamedPipeIsRefused) {
  testing::TempDir dir;
  const std::string pipe = (dir.path() / "model.m2p").string();
  // No process opens the pipe for writing, so an ordinary open for reading would wait and hang the
  // test.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  Macromodel model;
  std::string message;
  EXPECT_FALSE(read_poles_residues(pipe, model, message));
  EXPECT_EQ(message,
            "cannot open the file: not a regular file (a named pipe); only regular files are read");
}

}  // namespace
}  // namespace tesk
