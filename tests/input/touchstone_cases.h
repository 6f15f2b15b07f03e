// Tables of whole Touchstone texts for the tests of the reader's pieces: an
// accepted file with the Y of its first point, a refused one with its whole
// message. Each piece's test file holds the rows that concern it.
#pragma once

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include "input/touchstone_reader.h"

namespace tesk::testing {

inline TouchstoneStatus parse(const std::string& text, int N, TouchstoneData& out,
                              const std::string& name = "t.snp") {
  return parse_touchstone(text, name, N, out);
}

// One accepted file: its expected frequency count, first frequency (Hz) and
// the Y matrix of its first point (row by row).
struct ReadCase {
  const char* name;
  std::string text;
  int N;
  int nf;
  double first_hz;
  std::vector<Complex> y1;
  double tolerance;  // absolute, on each part of each entry
};

inline void expect_read(const ReadCase& c) {
  TouchstoneData data;
  const TouchstoneStatus status = parse(c.text, c.N, data);
  ASSERT_TRUE(status.ok()) << status.message;
  ASSERT_EQ(data.freq_count, c.nf);
  ASSERT_EQ(data.y_all.rows(), c.nf);
  ASSERT_EQ(data.y_all.cols(), data.port_count * data.port_count);
  EXPECT_EQ(data.frequencies[1].re, 0.0);
  EXPECT_DOUBLE_EQ(data.frequencies[1].im, c.first_hz);
  ASSERT_EQ(static_cast<int>(c.y1.size()), data.port_count * data.port_count);
  for (int m = 1; m <= data.y_all.cols(); ++m) {
    EXPECT_NEAR(data.y_all[1][m].re, c.y1[m - 1].re, c.tolerance) << "entry " << m;
    EXPECT_NEAR(data.y_all[1][m].im, c.y1[m - 1].im, c.tolerance) << "entry " << m;
  }
}

// One refused file, read under the name "bad.snp".
struct BadCase {
  const char* name;
  std::string text;
  int N;
  TouchstoneFailure failure;
  std::string message;  // the whole message
};

inline void expect_refused(const BadCase& c) {
  TouchstoneData data;
  const TouchstoneStatus status = parse(c.text, c.N, data, "bad.snp");
  EXPECT_EQ(status.failure, c.failure);
  EXPECT_EQ(status.message, c.message);
  EXPECT_EQ(data.freq_count, 0);  // nothing handed out
  EXPECT_TRUE(data.y_all.empty());
}

// A refused file whose failure is a bad content (the message names the line).
struct RefusalCase {
  const char* name;
  std::string text;
  int N;
  std::string message;  // the whole message
};

inline void expect_refused(const RefusalCase& c) {
  expect_refused(BadCase{c.name, c.text, c.N, TouchstoneFailure::kBadContent, c.message});
}

// ---------------------------------------------------------------- fixtures from a known Y

using Matrix = Eigen::MatrixXcd;
using C = std::complex<double>;

// One value pair as a file writes it, with a leading blank.
inline std::string pair(const C& value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, " %.17g %.17g", value.real(), value.imag());
  return buffer;
}

// Row-by-row entries of a matrix as value pairs.
inline std::string row_by_row(const Matrix& m) {
  std::string text;
  for (int i = 0; i < m.rows(); ++i) {
    for (int j = 0; j < m.cols(); ++j) text += pair(m(i, j));
  }
  return text;
}

// Largest entry error relative to the largest entry of the known Y.
inline double relative_error(const TouchstoneData& data, int k, const Matrix& y) {
  const int N = static_cast<int>(y.rows());
  double worst = 0.0;
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) {
      const Complex got = data.y_all[k][i * N + j + 1];
      worst = std::max(worst, std::abs(C(got.re, got.im) - y(i, j)));
    }
  }
  return worst / y.cwiseAbs().maxCoeff();
}

}  // namespace tesk::testing
