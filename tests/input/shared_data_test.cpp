// The real instrument and solver files of the shared data folder: each loads,
// or is refused as it must be, and loaded values match a conversion computed
// here from the file's own numbers with Eigen.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <complex>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "input/touchstone_reader.h"
#include "support/test_support.h"

namespace tesk {
namespace {

namespace fs = std::filesystem;
using Matrix = Eigen::MatrixXcd;

fs::path shared_file(const std::string& name) {
  const fs::path dir = testing::shared_data_dir();
  if (dir.empty() || !fs::exists(dir / name)) return {};
  return dir / name;
}

// The data lines of a version 1 file after its option line, comments cut,
// each as its list of numbers. A plain reading, independent of the reader.
std::vector<std::vector<double>> data_lines(const fs::path& path) {
  std::istringstream in(testing::read_text(path));
  std::vector<std::vector<double>> lines;
  bool after_options = false;
  for (std::string line; std::getline(in, line);) {
    line = line.substr(0, line.find('!'));
    if (!after_options) {
      after_options = line.find('#') != std::string::npos;
      continue;
    }
    std::istringstream numbers(line);
    std::vector<double> values;
    for (double v; numbers >> v;) values.push_back(v);
    if (!values.empty()) lines.push_back(values);
  }
  return lines;
}

// A frequency line holds the frequency and whole pairs, so an odd count;
// continuation lines hold pairs only.
int count_points(const std::vector<std::vector<double>>& lines) {
  int count = 0;
  for (const auto& line : lines) count += static_cast<int>(line.size() % 2);
  return count;
}

// The numbers of point k (1-based): frequency first, then the pairs.
std::vector<double> point_numbers(const std::vector<std::vector<double>>& lines, int k) {
  std::vector<double> numbers;
  int seen = 0;
  for (const auto& line : lines) {
    if (line.size() % 2 == 1) ++seen;
    if (seen == k) numbers.insert(numbers.end(), line.begin(), line.end());
    if (seen > k) break;
  }
  return numbers;
}

// S of one point from the file's numbers, row by row (N > 2) or in the
// two-port order 11 21 12 22.
Matrix s_matrix(const std::vector<double>& numbers, int N, char format) {
  Matrix s(N, N);
  for (int p = 0; p < N * N; ++p) {
    const double a = numbers[1 + 2 * p];
    const double b = numbers[2 + 2 * p];
    const double radians = b * M_PI / 180.0;
    std::complex<double> value;
    if (format == 'R') value = {a, b};
    if (format == 'M') value = std::polar(a, radians);
    if (format == 'D') value = std::polar(std::pow(10.0, a / 20.0), radians);
    const int row = N == 2 ? p % 2 : p / N;
    const int col = N == 2 ? p / 2 : p % N;
    s(row, col) = value;
  }
  return s;
}

struct SharedFile {
  const char* name;
  int ports;
  char format;
  double z0;
  double first_hz;
  double last_hz;
};

class SharedData : public ::testing::TestWithParam<SharedFile> {};

// Y = (I - S)(I + S)^-1 / z0 at the first and the last point.
TEST_P(SharedData, LoadsAndConvertsAsComputedByHand) {
  const SharedFile& c = GetParam();
  const fs::path path = shared_file(c.name);
  if (path.empty()) GTEST_SKIP() << "no shared data folder";
  TouchstoneData data;
  const TouchstoneStatus status = load_touchstone(path.string(), c.ports, data);
  ASSERT_TRUE(status.ok()) << status.message;
  const auto lines = data_lines(path);
  const int nf = count_points(lines);
  ASSERT_EQ(data.freq_count, nf);
  EXPECT_EQ(data.options.format, c.format);
  EXPECT_EQ(data.options.z0, c.z0);
  EXPECT_DOUBLE_EQ(data.frequencies[1].im, c.first_hz);
  EXPECT_DOUBLE_EQ(data.frequencies[nf].im, c.last_hz);

  const int N = c.ports;
  for (int k : {1, nf}) {
    const Matrix s = s_matrix(point_numbers(lines, k), N, c.format);
    const Matrix identity = Matrix::Identity(N, N);
    const Matrix sum = identity + s;
    const Matrix y = (identity - s) * sum.inverse() / c.z0;
    // Inversion error grows with the condition of I + S; the factor covers
    // the O(N) roundings of each entry in either computation.
    const Eigen::JacobiSVD<Matrix> svd(sum);
    const double condition = svd.singularValues()(0) / svd.singularValues()(N - 1);
    const double tolerance =
        64.0 * N * std::numeric_limits<double>::epsilon() * condition * y.cwiseAbs().maxCoeff();
    for (int i = 0; i < N; ++i) {
      for (int j = 0; j < N; ++j) {
        const Complex got = data.y_all[k][i * N + j + 1];
        EXPECT_NEAR(got.re, y(i, j).real(), tolerance) << c.name << " point " << k;
        EXPECT_NEAR(got.im, y(i, j).imag(), tolerance) << c.name << " point " << k;
      }
    }
  }
}

const SharedFile kSharedFiles[] = {
    {"Agilent_E5071B.s4p", 4, 'D', 75.0, 5e8, 4.5e9},  // "# Hz S dB R 75"
    {"splitter_4port.s4p", 4, 'D', 50.0, 10e6, 4000e6},
    {"ring_slot.s2p", 2, 'R', 50.0, 75e9, 110e9},
};

INSTANTIATE_TEST_SUITE_P(Files, SharedData, ::testing::ValuesIn(kSharedFiles), testing::RowName());

// An ideal three-way junction: S = (2/3)·ones - I has the eigenvalue -1 at
// every frequency, so no admittance matrix exists: read in S alone, every
// point as written.
TEST(SharedData, IdealJunctionIsReadInSAlone) {
  const fs::path path = shared_file("tee.s3p");
  if (path.empty()) GTEST_SKIP() << "no shared data folder";
  TouchstoneData data;
  const TouchstoneStatus status = load_touchstone(path.string(), 3, data);
  ASSERT_TRUE(status.ok()) << status.message;
  EXPECT_FALSE(data.has_y);
  EXPECT_TRUE(data.y_all.empty());
  EXPECT_EQ(static_cast<int>(data.without_y.size()), data.freq_count);
  EXPECT_EQ(data.frequencies[1].im, 330e9);
  EXPECT_EQ(data.s_all[1][1].re, -0.333333333333);
  EXPECT_EQ(data.s_all[1][2].re, 0.666666666667);
  ASSERT_FALSE(data.notes.empty());
  EXPECT_NE(data.notes.back().find("Y does not exist at"), std::string::npos) << data.notes.back();
}

// Whatever else the folder holds loads, or is refused with a message that
// names the file.
TEST(SharedData, EveryFileLoadsOrIsRefusedByName) {
  const fs::path dir = testing::shared_data_dir();
  if (dir.empty()) GTEST_SKIP() << "no shared data folder";
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const std::string path = entry.path().string();
    TouchstoneData data;
    const TouchstoneStatus status = load_touchstone(path, touchstone_port_count(path), data);
    if (status.ok()) {
      EXPECT_GT(data.freq_count, 0) << path;
      for (int k = 2; k <= data.freq_count; ++k) {
        EXPECT_GT(data.frequencies[k].im, data.frequencies[k - 1].im) << path;
      }
    } else {
      EXPECT_EQ(status.failure, TouchstoneFailure::kBadContent) << path;
      EXPECT_EQ(status.message.rfind(path, 0), 0u) << status.message;
    }
  }
}

}  // namespace
}  // namespace tesk
