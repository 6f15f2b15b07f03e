// The reader parses and converts many frequency points at once: the result,
// the notes and the first fault told must be those of one thread, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "input/touchstone_reader.h"
#include "model/parallel_for.h"

namespace tesk {
namespace {

constexpr int kPorts = 8;
constexpr int kPoints = 60;

// An 8-port S file of 60 points from 1 to 60 GHz, large enough that every
// chunk of points is split over two threads. Its values are small smooth
// numbers (I + S well conditioned); point 30 is repeated with the same values
// (a junction of two sweeps), and with `open`, point 45 has S = −I (no
// admittance: the data are then kept in S alone, with a note). `header`
// holds everything before the network data.
std::string s_file(const std::string& header, bool open) {
  std::string text = header;
  char number[64];
  auto block = [&](int k) {
    std::snprintf(number, sizeof number, "%d", k);
    text += number;
    for (int i = 0; i < kPorts; ++i) {
      for (int j = 0; j < kPorts; ++j) {
        double re = 0.02 * std::sin(0.3 * k + i + 2.0 * j);
        double im = 0.03 * std::cos(0.2 * k * (i + 1) - j);
        if (open && k == 45) {
          re = i == j ? -1.0 : 0.0;
          im = 0.0;
        }
        std::snprintf(number, sizeof number, " %.9e %.9e", re, im);
        text += number;
      }
      text += "\n";
    }
  };
  for (int k = 1; k <= kPoints; ++k) {
    block(k);
    if (k == 30) block(k);
  }
  return text;
}

struct Read {
  TouchstoneStatus status;
  TouchstoneData data;
};

Read read_with(int threads, const std::string& text, const std::string& name) {
  set_kernel_thread_count(threads);
  Read read;
  read.status = parse_touchstone(text, name, kPorts, read.data);
  set_kernel_thread_count(0);
  return read;
}

bool same_bytes(const ComplexMatrix& a, const ComplexMatrix& b, int rows, int columns) {
  if (a.empty() != b.empty()) return false;
  for (int k = 1; k <= rows && !a.empty(); ++k) {
    if (std::memcmp(a[k] + 1, b[k] + 1, sizeof(Complex) * columns) != 0) return false;
  }
  return true;
}

void expect_same(const Read& one, const Read& two) {
  ASSERT_EQ(one.status.ok(), two.status.ok());
  EXPECT_EQ(one.status.message, two.status.message);
  if (!one.status.ok()) return;
  const int nf = one.data.freq_count;
  ASSERT_EQ(nf, two.data.freq_count);
  EXPECT_EQ(one.data.notes, two.data.notes);
  const int entries = kPorts * kPorts;
  for (int k = 1; k <= nf; ++k) {
    EXPECT_EQ(one.data.frequencies[k].im, two.data.frequencies[k].im) << k;
  }
  EXPECT_EQ(one.data.has_y, two.data.has_y);
  EXPECT_TRUE(same_bytes(one.data.y_all, two.data.y_all, nf, entries));
  ASSERT_EQ(one.data.without_y.size(), two.data.without_y.size());
  for (std::size_t p = 0; p < one.data.without_y.size(); ++p) {
    EXPECT_EQ(one.data.without_y[p].frequency, two.data.without_y[p].frequency);
  }
  EXPECT_TRUE(same_bytes(one.data.s_all, two.data.s_all, nf, entries));
  EXPECT_TRUE(same_bytes(one.data.references_all, two.data.references_all, nf, kPorts));
}

// Rows: plain 50-ohm references (the general S to Y conversion), and one
// reference per port (the referenced conversion, point by point).
TEST(ParallelReading, OneAndTwoThreadsReadTheSameBits) {
  const std::string headers[] = {
      "# GHz S RI R 50\n",
      "[Version] 2.0\n# GHz S RI R 50\n[Number of Ports] 8\n[Number of Frequencies] 61\n"
      "[Reference] 50 60 70 80 40 50 50 25\n[Network Data]\n"};
  for (const std::string& header : headers) {
    for (const bool open : {false, true}) {
      const std::string text = s_file(header, open);
      const Read one = read_with(1, text, "p.s8p");
      const Read two = read_with(2, text, "p.s8p");
      ASSERT_TRUE(one.status.ok()) << one.status.message;
      expect_same(one, two);
      // 61 blocks: the repeat is kept once; with the open, point 45 (block
      // 46) has no Y and every point stays in S.
      EXPECT_EQ(one.data.freq_count, kPoints);
      EXPECT_EQ(one.data.has_y, !open);
      ASSERT_EQ(one.data.notes.size(), open ? 2u : 1u);
      EXPECT_NE(one.data.notes[0].find("frequency 3e+10 Hz is repeated"), std::string::npos)
          << one.data.notes[0];
      if (!open) continue;
      EXPECT_NE(one.data.notes[1].find("Y does not exist at 1 of 60 frequency points (the first "
                                       "at 4.5e+10 Hz"),
                std::string::npos)
          << one.data.notes[1];
    }
  }
}

// With S = 0 at every point of a 50-ohm file, Y = I/50 exactly: a check of
// the values themselves, not only of their agreement.
TEST(ParallelReading, ZeroScatteringGivesTheReferenceConductance) {
  std::string text = "# GHz S RI R 50\n";
  for (int k = 1; k <= kPoints; ++k) {
    text += std::to_string(k);
    for (int e = 0; e < kPorts * kPorts; ++e) text += " 0 0";
    text += "\n";
  }
  const Read two = read_with(2, text, "z.s8p");
  ASSERT_TRUE(two.status.ok()) << two.status.message;
  ASSERT_EQ(two.data.freq_count, kPoints);
  for (int k = 1; k <= kPoints; ++k) {
    for (int i = 1; i <= kPorts; ++i) {
      for (int j = 1; j <= kPorts; ++j) {
        const Complex y = two.data.y_all[k][(i - 1) * kPorts + j];
        EXPECT_NEAR(y.re, i == j ? 0.02 : 0.0, 1e-17) << k << " " << i << " " << j;
        EXPECT_EQ(y.im, 0.0);
      }
    }
  }
}

// Two damaged numbers in different chunks, and one in the same chunk later:
// the first in file order is told, whatever the thread count.
TEST(ParallelReading, TheFirstFaultInFileOrderIsTold) {
  const std::string good = s_file("# GHz S RI R 50\n", true);
  std::string text = good;
  auto damage = [&text](int point, const char* with) {
    std::string mark(1, '\n');
    mark += std::to_string(point);
    mark += ' ';
    const std::size_t at = text.find(mark);
    ASSERT_NE(at, std::string::npos);
    const std::size_t number = text.find(' ', at + mark.size() + 5);
    text.replace(number + 1, 3, with);
  };
  damage(52, "x.y");
  damage(38, "1ee");
  damage(36, "q12");
  const Read one = read_with(1, text, "d.s8p");
  const Read two = read_with(2, text, "d.s8p");
  ASSERT_FALSE(one.status.ok());
  EXPECT_NE(one.status.message.find("cannot read the number \"q12"), std::string::npos)
      << one.status.message;
  expect_same(one, two);
}

}  // namespace
}  // namespace tesk
