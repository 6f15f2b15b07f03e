// The reader as a whole: files on disk, port counts from names and keywords,
// the port selection of the load path, the notes it adds, and the fatal paths.
// The pieces have their own tests: touchstone_scanner_test,
// touchstone_header_test, touchstone_data_block_test,
// touchstone_references_test and touchstone_conversion_test.
#include "input/touchstone_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "input/touchstone_cases.h"
#include "support/test_support.h"

namespace tesk {
namespace {

using testing::parse;
using testing::TempDir;

TEST(TouchstoneBad, MissingFileAndFolderCannotBeOpened) {
  TempDir dir;
  TouchstoneData data;
  // load_touchstone reports a failure through its status and does not end the program, so one test
  // can go through several failures. The wrappers that do exit are tested at the end.
  TouchstoneStatus status = load_touchstone((dir.path() / "absent.s2p").string(), 2, data);
  EXPECT_EQ(status.failure, TouchstoneFailure::kCannotOpen);
  // The fixed text first, then the file and the reason on a line of their own.
  EXPECT_EQ(status.message, "Cannot Open File. Exiting...\n" +
                                (dir.path() / "absent.s2p").string() +
                                ": No such file or directory");
  // A folder exists and on Linux can even be opened for reading, failing only at the first read.
  // It therefore needs a check of its own to be reported as a folder.
  status = load_touchstone(dir.path().string(), 2, data);
  EXPECT_EQ(status.failure, TouchstoneFailure::kCannotOpen);
  EXPECT_EQ(status.message,
            "Cannot Open File. Exiting...\n" + dir.path().string() + ": it is a folder");
}

// A named pipe would block the read and a link to an endless device would
// read until memory runs out: both are refused before a byte is read, naming
// the file (also when the port count is looked for in the file).
TEST(TouchstoneBad, OnlyRegularFilesAreRead) {
  TempDir dir;
  const std::string pipe = (dir.path() / "pipe.s2p").string();
  // Nothing ever writes to this pipe, so a plain open for reading would wait forever. If the check
  // for regular files were lost, this test would hang and not fail.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string endless = (dir.path() / "endless.s2p").string();
  // The link has an ordinary name and lies in the temporary folder, so the check has to follow it
  // to the device. Looking at the link itself would not give "a character device".
  ASSERT_EQ(::symlink("/dev/zero", endless.c_str()), 0);
  const std::pair<std::string, std::string> cases[] = {{pipe, "a named pipe"},
                                                       {endless, "a character device"}};
  for (const auto& [path, kind] : cases) {
    TouchstoneData data;
    const TouchstoneStatus status = load_touchstone(path, 2, data);
    EXPECT_EQ(status.failure, TouchstoneFailure::kCannotOpen);
    EXPECT_EQ(status.message, "Cannot Open File. Exiting...\n" + path + ": not a regular file (" +
                                  kind + "); only regular files are read");
  }
  const std::string unnamed = (dir.path() / "pipe.ts").string();
  ASSERT_EQ(::mkfifo(unnamed.c_str(), 0600), 0);
  // The .ts extension gives no port count, so the function has to turn to the file itself. It must
  // refuse the pipe there too, and it answers 0 because it has no status to return.
  EXPECT_EQ(touchstone_port_count(unnamed), 0);
}

// ---------------------------------------------------------------- port counts

struct PortCountCase {
  const char* path;
  int ports;
};

class PortCountFromPath : public ::testing::TestWithParam<PortCountCase> {};

// The path is added to the failure text because these tests are numbered, not named.
TEST_P(PortCountFromPath, ReadsTheExtension) {
  EXPECT_EQ(port_count_from_path(GetParam().path), GetParam().ports) << GetParam().path;
}

// Only the extension after the last dot of the last path part counts, with either slash as
// separator, so dir.s4p/x and x.s4p.bak give 0. At most three digits are read: s1234p gives 123.
// The closing p may be absent, as x.s4 shows, but a digit may not, and a count of 0 is the same as
// none.
const PortCountCase kPortCounts[] = {
    {"x.s4p", 4},
    {"x.s12p", 12},
    {"x.s1234p", 123},
    {"x.S4P", 4},
    {"/data/board.s2p", 2},
    {"C:\\data\\board.s3p", 3},
    {"x", 0},
    {"x.", 0},
    {"x.s", 0},
    {"x.ts", 0},
    {"x.s0p", 0},
    {"dir.s4p/x", 0},
    {"x.s4p.bak", 0},
    {"x.sp", 0},
    {"x.s4", 4},
};

// No name generator here: the paths contain dots and slashes, which GoogleTest does not allow in
// test names, so the cases get their index.
INSTANTIATE_TEST_SUITE_P(Names, PortCountFromPath, ::testing::ValuesIn(kPortCounts));

TEST(TouchstonePortCount, VersionTwoFileWithoutExtensionGivesItsKeyword) {
  TempDir dir;
  const std::string v2 =
      dir.write("board.ts", "[Version] 2.0\n# Hz Y RI R 1\n[Number of Ports] 3\n[Network Data]\n");
  EXPECT_EQ(touchstone_port_count(v2), 3);
  // The extension comes first: the content is no Touchstone file, yet the answer is 5.
  EXPECT_EQ(touchstone_port_count(dir.write("board.s5p", "anything")), 5);
  // A version 1 file has no keyword for the ports, so without a telling extension the count stays
  // 0. An absent file gives 0 as well; the reason comes out only when the file is loaded.
  EXPECT_EQ(touchstone_port_count(dir.write("plain.txt", "# Hz Y RI R 1\n1 1 0\n")), 0);
  EXPECT_EQ(touchstone_port_count((dir.path() / "absent.ts").string()), 0);

  TouchstoneData data;
  const std::string full = dir.write(
      "full.ts", "[Version] 2.0\n# Hz Y RI R 1\n[Number of Ports] 1\n[Network Data]\n1 4 0\n");
  ASSERT_TRUE(load_touchstone(full, 0, data).ok());
  EXPECT_EQ(data.port_count, 1);
  EXPECT_EQ(data.options.version, 2);
}

// ---------------------------------------------------------------- port selection

// A 4-port Y file whose entry (i, j) is (10·i + j) + j·k at point k.
std::string four_port_file(int points) {
  std::string text = "# Hz Y RI R 1\n";
  for (int k = 1; k <= points; ++k) {
    text += std::to_string(k);
    for (int i = 1; i <= 4; ++i) {
      for (int j = 1; j <= 4; ++j) {
        // For example, entry (3,1) at point 2 is written "31 2". The real part names the row and
        // column and the imaginary part the point, so a misplaced value shows where it came from.
        // With R 1 the values are stored as written.
        text.append(" ").append(std::to_string(10 * i + j)).append(" ").append(std::to_string(k));
      }
      text.append("\n");
    }
  }
  return text;
}

IntVector list_of(std::initializer_list<int> ports) {
  // Port lists count from 1 like the other vectors, so element 1 is the first port of the list.
  IntVector list = ivector(1, static_cast<int>(ports.size()));
  int i = 1;
  for (int p : ports) list[i++] = p;
  return list;
}

TEST(SelectPorts, TakesTheSelectedRowsAndColumnsInListOrder) {
  TouchstoneData data;
  ASSERT_TRUE(parse(four_port_file(2), 4, data).ok());
  const IntVector selection = list_of({4, 2});
  ComplexMatrix selected = fcmatrix(1, 2, 1, 4);
  select_ports(4, 2, selection, data.y_all, selected, 2);
  // Entry (a,b) of the result is entry (list[a], list[b]) of the file. With the list 4, 2 the
  // result (1,2) is the file's (4,2), slot (4-1)·4 + 2 = 14 of its row, with real part 42. A
  // selection that sorted the ports would begin with 22.
  const double expected[] = {44, 42, 24, 22};
  for (int k = 1; k <= 2; ++k) {
    for (int m = 1; m <= 4; ++m) {
      EXPECT_EQ(selected[k][m], (Complex{expected[m - 1], static_cast<double>(k)}));
    }
  }
}

TEST(LoadNetworkData, ReturnsTheSelectedPorts) {
  TempDir dir;
  const std::string path = dir.write("x.s4p", four_port_file(3));
  const LoadedNetwork loaded =
      load_network_data(path, port_count_from_path(path), list_of({2, 4}), 2);
  const NetworkData& data = loaded.data;
  // From here on the count is that of the selected ports, and the tables have 2·2 = 4 columns, not
  // the 16 of the file.
  EXPECT_EQ(data.port_count, 2);
  ASSERT_EQ(data.freq_count, 3);
  ASSERT_EQ(data.y_table.rows(), 3);
  ASSERT_EQ(data.y_table.cols(), 4);
  ASSERT_EQ(data.model_response.rows(), 3);
  ASSERT_EQ(data.model_response.cols(), 4);
  EXPECT_EQ(data.frequencies[3], (Complex{0.0, 3.0}));
  const double expected[] = {22, 24, 42, 44};
  for (int m = 1; m <= 4; ++m) {
    EXPECT_EQ(data.y_table[3][m], (Complex{expected[m - 1], 3.0}));
    // The model response gets the shape of the data but starts at zero.
    EXPECT_EQ(data.model_response[3][m], (Complex{0.0, 0.0}));
  }
  EXPECT_EQ(loaded.options.kind, 'Y');
}

TEST(TouchstonePoints, VersionOneYWithRNotOneGetsANote) {
  TouchstoneData data;
  ASSERT_TRUE(parse("# Hz Y RI R 50\n1 1 0\n", 1, data, "n.y1p").ok());
  // Version 1 Y values are written as Y·R, so 1 with R 50 is 1/50 = 0.02 siemens. The scaling is
  // easy to overlook, which is why the data carry a note about it.
  EXPECT_DOUBLE_EQ(data.y_all[1][1].re, 0.02);
  ASSERT_EQ(data.notes.size(), 1u);
  EXPECT_EQ(data.notes[0],
            "n.y1p: version 1 Y data are normalised to R = 50 ohms; they are divided by 50 to "
            "give siemens");
}

// ---------------------------------------------------------------- fatal paths

TEST(TouchstoneDeathTest, WrappersEndTheProgramWithStatusOne) {
  TempDir dir;
  const std::string absent = (dir.path() / "absent.s1p").string();
  const std::string no_mark = dir.write("no_mark.s1p", "1 2 3\n");
  const std::string bad = dir.write("bad.s1p", "# Hz S RI R 50\n1 x 0\n");
  // S = -1 is a short circuit: Y = (1-S)/(1+S)/50 divides by 0. The file itself is well formed,
  // and the refusal comes from the wrapper's promise to deliver Y.
  const std::string tee = dir.write("junction.s1p", "# Hz S RI R 50\n5 -1 0\n");
  ComplexMatrix y;
  ComplexVector f;
  int nf = 0;
  // EXPECT_EXIT runs the call in a child process and matches the pattern against its standard
  // error. The exit therefore does not end the test program, and y, f and nf stay unchanged here
  // between the calls.
  EXPECT_EXIT(read_touchstone(absent, 1, y, f, nf), ::testing::ExitedWithCode(1),
              "Cannot Open File\\. Exiting\\.\\.\\.");
  EXPECT_EXIT(read_touchstone(no_mark, 1, y, f, nf), ::testing::ExitedWithCode(1),
              "Check the Touchstone file\\. Exiting\\.\\.\\.");
  EXPECT_EXIT(read_touchstone(bad, 1, y, f, nf), ::testing::ExitedWithCode(1),
              "bad\\.s1p, line 2: cannot read the number \"x\"");
  // S data without Y: the reader that promises Y ends the program and says why.
  EXPECT_EXIT(read_touchstone(tee, 1, y, f, nf), ::testing::ExitedWithCode(1),
              "junction\\.s1p: Y does not exist at 1 of 1 frequency points");
  const std::string good = dir.write("good.s1p", "# Hz Y RI R 1\n1 1 0\n");
  // The file loads without trouble; it is the selection that fails, as port 2 is outside 1..1.
  EXPECT_EXIT(load_network_data(good, 1, list_of({2}), 1), ::testing::ExitedWithCode(1),
              "port 2 is not one of the file's 1 ports");
}

TEST(TouchstoneDeathTest, UnreadableFileWritesTheErrorLog) {
  TempDir dir;
  const std::string folder = dir.path().string();
  // The log goes to the current folder, so the child moves to the temporary one first; the
  // parent's folder is not changed. A failed move exits with 2, which cannot be taken for the
  // expected status 1.
  EXPECT_EXIT(
      {
        if (chdir(folder.c_str()) != 0) std::_Exit(2);
        take_touchstone_fatal_path({TouchstoneFailure::kUnreadable, "file open error"});
      },
      ::testing::ExitedWithCode(1), "file open error");
  // The file written by the child outlives it, so the parent can read it. It has to hold the
  // message alone, without even a line break at the end.
  EXPECT_EQ(testing::read_text(dir.path() / "error_msg.txt"), "file open error");
}

}  // namespace
}  // namespace tesk
