// The counting pass over a large file's plain data runs in pieces of a
// megabyte over the cores, and the token-by-token pass takes over at the
// first comment. Both must find the same blocks, values and line numbers as
// reading the file line by line would: checked here against what was
// written, over every kind of line end, across many pieces.
#include <gtest/gtest.h>

#include <string>

#include "input/touchstone_reader.h"
#include "model/parallel_for.h"

namespace tesk {
namespace {

constexpr int kPorts = 4;
constexpr int kPoints = 6000;  // about 2.4 MB of text: three pieces

// The value of entry e (0-based) at point k: a binary fraction, exact in
// the text and as a double.
double part(int k, int e, int which) {
  return ((k * 7 + e * 3 + which) % 64) / 64.0 - 0.5;
}

struct Written {
  std::string text;
  int frequency_line[kPoints + 1] = {};  // the line of point k's frequency
};

// A version 1 Y file of kPoints points at 1..kPoints Hz, each point on one
// line of 33 numbers padded like the program's own files. The line ends
// cycle through "\n", "\r\n" and a lone "\r"; every 97th point is followed
// by a blank line. A comment line comes before `comment_at` (0: none).
// `not_rising`: that point's frequency is `drop` below its own (0: none);
// with `drop` 1 it repeats the point before with other values (told when
// the values are read), with 2 it falls (told when the points are counted).
Written y_file(int comment_at, int not_rising, int drop = 1) {
  Written w;
  w.text = "# HZ Y RI R 1\n";
  int line = 2;
  const char* ends[] = {"\n", "\r\n", "\r"};
  for (int k = 1; k <= kPoints; ++k) {
    if (k == comment_at) {
      w.text += "! a remark in the middle of the data\n";
      ++line;
    }
    w.frequency_line[k] = line;
    w.text += std::to_string(k == not_rising ? k - drop : k);
    for (int e = 0; e < kPorts * kPorts; ++e) {
      w.text += '\t';
      w.text += std::to_string(part(k, e, 0));
      w.text += "   ";
      w.text += std::to_string(part(k, e, 1));
    }
    w.text += ends[k % 3];
    ++line;
    if (k % 97 == 0) {
      w.text += "   \n";
      ++line;
    }
  }
  return w;
}

TouchstoneStatus read(const std::string& text, int threads, TouchstoneData& data) {
  set_kernel_thread_count(threads);
  const TouchstoneStatus status = parse_touchstone(text, "p.s4p", kPorts, data);
  set_kernel_thread_count(0);
  return status;
}

// Rows: the whole data plain; a comment a quarter of the way in (the
// token-by-token pass reads the rest); a comment past the first pieces.
class PlainCountingTest : public ::testing::TestWithParam<int> {};

TEST_P(PlainCountingTest, FindsEveryPointAndValueAsWritten) {
  const Written w = y_file(GetParam(), 0);
  for (const int threads : {1, 2}) {
    TouchstoneData data;
    const TouchstoneStatus status = read(w.text, threads, data);
    ASSERT_TRUE(status.ok()) << status.message;
    ASSERT_EQ(data.freq_count, kPoints);
    for (int k = 1; k <= kPoints; ++k) {
      ASSERT_EQ(data.frequencies[k].im, static_cast<double>(k)) << k;
      for (int e = 0; e < kPorts * kPorts; ++e) {
        ASSERT_EQ(data.y_all[k][e + 1].re, part(k, e, 0)) << k << ", " << e;
        ASSERT_EQ(data.y_all[k][e + 1].im, part(k, e, 1)) << k << ", " << e;
      }
    }
  }
}

// A frequency that does not rise is told at its own line, wherever it lies:
// inside the plain run, or after the comment where the token-by-token pass
// reads.
TEST_P(PlainCountingTest, NamesTheLineOfAFrequencyThatDoesNotRise) {
  const int comment_at = GetParam();
  for (const int bad : {3, 1200, 5999}) {
    for (const int drop : {1, 2}) {
      const Written w = y_file(comment_at, bad, drop);
      for (const int threads : {1, 2}) {
        TouchstoneData data;
        const TouchstoneStatus status = read(w.text, threads, data);
        ASSERT_FALSE(status.ok());
        std::string where = "p.s4p, line ";
        where += std::to_string(w.frequency_line[bad]);
        where += ':';
        EXPECT_NE(status.message.find(where), std::string::npos)
            << "point " << bad << ", comment at " << comment_at << ": " << status.message;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(CommentAt, PlainCountingTest, ::testing::Values(0, 500, 4500));

}  // namespace
}  // namespace tesk
