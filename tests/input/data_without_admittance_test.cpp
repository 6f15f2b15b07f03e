// S data whose admittance matrix does not exist: an ideal three-way junction
// and an ideal through, written by hand. They are read, not refused: every
// point in S as written, no Y table, a note that names the points.
#include <gtest/gtest.h>

#include <string>

#include "input/network_data.h"
#include "input/touchstone_cases.h"
#include "input/touchstone_reader.h"
#include "support/test_support.h"

namespace tesk {
namespace {

struct WithoutYCase {
  const char* name;
  const char* text;
  int N;
  double s[9];  // S at every point, row by row (N² values)
};

// S = (2/3)·J − I: I + S = (2/3)·J has rank one. An ideal through S =
// [[0, 1], [1, 0]]: I + S = J, rank one. Two points each.
const WithoutYCase kCases[] = {
    {"junction",
     "# GHz S RI R 50\n"
     "1 -0.3333333333333333 0 0.6666666666666667 0 0.6666666666666667 0\n"
     "  0.6666666666666667 0 -0.3333333333333333 0 0.6666666666666667 0\n"
     "  0.6666666666666667 0 0.6666666666666667 0 -0.3333333333333333 0\n"
     "2 -0.3333333333333333 0 0.6666666666666667 0 0.6666666666666667 0\n"
     "  0.6666666666666667 0 -0.3333333333333333 0 0.6666666666666667 0\n"
     "  0.6666666666666667 0 0.6666666666666667 0 -0.3333333333333333 0\n",
     3,
     {-0.3333333333333333, 0.6666666666666667, 0.6666666666666667, 0.6666666666666667,
      -0.3333333333333333, 0.6666666666666667, 0.6666666666666667, 0.6666666666666667,
      -0.3333333333333333}},
    {"through", "# GHz S RI R 50\n1 0 0 1 0 1 0 0 0\n2 0 0 1 0 1 0 0 0\n", 2, {0, 1, 1, 0}},
};

class DataWithoutY : public ::testing::TestWithParam<WithoutYCase> {};

TEST_P(DataWithoutY, IsReadInSAloneAndSaysSo) {
  const WithoutYCase& c = GetParam();
  const testing::TempDir dir;
  const std::string path = dir.write(std::string(c.name) + ".snp", c.text);
  TouchstoneData file;
  const TouchstoneStatus status = load_touchstone(path, c.N, file);
  ASSERT_TRUE(status.ok()) << status.message;
  EXPECT_FALSE(file.has_y);
  EXPECT_TRUE(file.y_all.empty());
  ASSERT_EQ(file.freq_count, 2);
  ASSERT_EQ(file.without_y.size(), 2u);
  ASSERT_EQ(file.notes.size(), 1u);
  EXPECT_NE(file.notes[0].find(path + ": Y does not exist at 2 of 2 frequency points (the first "
                                      "at 1000000000 Hz: "),
            std::string::npos)
      << file.notes[0];

  // The whole network as a data set: S as written, no Y.
  IntVector all = ivector(1, c.N);
  for (int i = 1; i <= c.N; ++i) all[i] = i;
  EXPECT_EQ(selection_without_y(file, all, c.N), "");
  const NetworkData data = network_of_selected_ports(file, all, c.N).data;
  EXPECT_FALSE(data.has_y);
  EXPECT_TRUE(data.y_table.empty());
  ASSERT_EQ(data.s_table.rows(), 2);
  EXPECT_EQ(&data.fitted_table(), &data.s_table);
  for (int k = 1; k <= 2; ++k) {
    EXPECT_EQ(data.frequencies[k].im, 1e9 * k);
    for (int m = 1; m <= c.N * c.N; ++m) {
      EXPECT_EQ(data.s_table[k][m].re, c.s[m - 1]) << k << " " << m;
      EXPECT_EQ(data.s_table[k][m].im, 0.0);
    }
  }
  EXPECT_EQ(data.s_references[1][1].re, 50.0);
}

// A selection of ports is the network with the others shorted, which only Y
// gives: refused with the reason, as is the old reader's Y-only entry point.
TEST_P(DataWithoutY, SelectionOfPortsIsRefused) {
  const WithoutYCase& c = GetParam();
  const testing::TempDir dir;
  const std::string path = dir.write(std::string(c.name) + ".snp", c.text);
  TouchstoneData file;
  ASSERT_TRUE(load_touchstone(path, c.N, file).ok());
  IntVector reversed = ivector(1, 2);
  reversed[1] = 2;
  reversed[2] = 1;
  EXPECT_NE(selection_without_y(file, reversed, 2).find("only the whole network"),
            std::string::npos);
  EXPECT_EXIT(load_network_data(path, c.N, reversed, 2), ::testing::ExitedWithCode(1),
              "only the whole network");
  ComplexMatrix y;
  ComplexVector f;
  int nf = 0;
  EXPECT_EXIT(read_touchstone(path, c.N, y, f, nf), ::testing::ExitedWithCode(1),
              "Y does not exist at 2 of 2 frequency points");
}

INSTANTIATE_TEST_SUITE_P(Files, DataWithoutY, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tesk
