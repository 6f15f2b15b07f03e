/*
 * Checks how output paths are built from an input path, the file's port count and the ports
 * chosen. A parameterized table drives output_base_name, whose suffix carries the selection and
 * whose extension carries the number of ports kept. Plain tests then cover the helpers that detect
 * an extension, swap it and move a path to another folder, mostly with dots or separators in the
 * folder part.
 */
#include "app/output_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tesk {
namespace {

// Shifts a zero-based vector into the 1-based IntVector the call takes, so ports[0] lands at
// list[1].
IntVector ports_of(const std::vector<int>& ports) {
  IntVector list = ivector(1, static_cast<int>(ports.size()));
  for (int i = 1; i <= list.size(); ++i) list[i] = ports[i - 1];
  return list;
}

struct BaseNameCase {
  const char* name;
  std::string path;
  int file_ports;
  std::vector<int> selected;
  std::string expected;
};

class OutputBaseName : public ::testing::TestWithParam<BaseNameCase> {};

TEST_P(OutputBaseName, FollowsTheSelection) {
  const BaseNameCase& c = GetParam();
  EXPECT_EQ(output_base_name(c.path, c.file_ports, ports_of(c.selected),
                             static_cast<int>(c.selected.size())),
            c.expected);
}

// For {2, 4} of 4 the suffix is "_2x4of4" and the extension s2p, from two ports kept. A selection
// of every port gives "Allof3" even when its order is 3, 1, 2, so the name doesn't show the order.
const BaseNameCase kBaseNames[] = {
    {"two_of_four", "x.s4p", 4, {2, 4}, "x_2x4of4.s2p"},
    {"all_in_another_order", "x.s3p", 3, {3, 1, 2}, "x_Allof3.s3p"},
    {"all_four_in_a_folder", "C:\\data\\board.s4p", 4, {1, 2, 3, 4}, "C:\\data\\board_Allof4.s4p"},
    {"one_port_of_twelve", "/d/a.b/net.s12p", 12, {12}, "/d/a.b/net_12of12.s1p"},
    {"last_dot_counts", "/d/x.y.s4p", 4, {1, 3, 4}, "/d/x.y_1x3x4of4.s3p"},
};
INSTANTIATE_TEST_SUITE_P(Cases, OutputBaseName, ::testing::ValuesIn(kBaseNames),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(OutputNames, ExtensionOnlyInTheFileName) {
  EXPECT_TRUE(file_name_has_extension("x.s4p"));
  EXPECT_TRUE(file_name_has_extension("/a.b/x.s4p"));
  EXPECT_FALSE(file_name_has_extension("/a.b/x"));
  EXPECT_FALSE(file_name_has_extension("C:\\a.b\\x"));
  EXPECT_FALSE(file_name_has_extension(""));
}

TEST(OutputNames, ReplacesTheExtension) {
  EXPECT_EQ(replace_extension("/d/x_2x4of4.s2p", "stt"), "/d/x_2x4of4.stt");
  EXPECT_EQ(replace_extension("/d/x_2x4of4.s2p", "fss"), "/d/x_2x4of4.fss");
  EXPECT_EQ(replace_extension("/d.e/x", "stt"), "/d.e/x.stt");
}

// An empty folder means the path stays where it is.
TEST(OutputNames, MovesIntoAFolder) {
  EXPECT_EQ(move_to_folder("/in/x_Allof2.s2p", "/out"), "/out/x_Allof2.s2p");
  EXPECT_EQ(move_to_folder("/in/x_Allof2.s2p", ""), "/in/x_Allof2.s2p");
}

}  // namespace
}  // namespace tesk
