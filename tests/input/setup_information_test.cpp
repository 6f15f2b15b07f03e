/*
 * Checks how the text of a fitting plan becomes a FittingPlan. parse_setup_information takes the
 * text and returns an empty string, or a message with file and line; one table pairs texts with
 * the steps they must give, another pairs texts with their refusals, after which the plan must be
 * empty. Steps in the plan count from 1, the expected ones from 0. read_setup_information takes a
 * path and ends the process on a fault, so its failures run as death tests in a folder of their
 * own.
 */
#include "input/setup_information.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tesk {
namespace {

constexpr int kNf = 100;  // data frequencies the plans are checked against

// One step as the plan must hold it, in the order of the five groups on the line. The actions have
// eight characters where the group has nine, because the separator is dropped: "RR-- LB--" gives
// "RR--LB--".
struct ExpectedStep {
  int low, high, order1, order2;
  const char* actions;    // positions 1..8
  const char* selectors;  // positions 1..4
  int drop_picks;
};

struct ReadCase {
  const char* name;
  std::string text;
  std::vector<ExpectedStep> steps;
};

// kFirst and kSecond are what kFirstLine and kSecondLine must parse to, so change them in pairs.
// Index 40 ends the first band and starts the second, which the parser allows.
const ExpectedStep kFirst{1, 40, 21, 21, "RR--LB--", "LB--", 0};
const ExpectedStep kSecond{40, 100, 10, 11, "-R---B--", "-B--", 1};
// Both strings are built at start-up and copied into the tables further down, so they must stay
// defined above them.
const std::string kFirstLine = "1 (1 40) (21 21) (RR-- LB--) (LB--) (0)";
const std::string kSecondLine = "2 (40 100) (10 11) (-R-- -B--) (-B--) (1)";

// Group 3 takes nine characters and group 4 takes four, counted from the parenthesis. So ( LB--)
// gives " LB-" and its last dash is passed over, and in (RR--(LB--) the inner parenthesis is the
// separator, not a new group. Text after the fifth group is ignored even if it holds a
// parenthesis. A text without any step is a valid plan of 0 steps.
const ReadCase kReadCases[] = {
    {"CommentsDoNotCount",
     "! plan ( for ( board\n!(1 2) (3 4)\n! third\n" + kFirstLine + "\n" + kSecondLine + "\n",
     {kFirst, kSecond}},
    {"CommentBetweenSteps",
     kFirstLine + "\n! (9 9) (9 9)\n" + kSecondLine + "\n",
     {kFirst, kSecond}},
    // Headings, empty lines and lines of blanks only are not steps.
    {"HeadingsAndEmptyLines",
     "% step band order\n\n" + kFirstLine + "\n \t \n\n" + kSecondLine,
     {kFirst, kSecond}},
    {"OneCharacterLabelWithoutSpaces", "1(1 40)(21 21)(RR-- LB--)(LB--)(0)\n", {kFirst}},
    // The character between the two halves of group 3 is dropped, whatever it is.
    {"SeparatorDropped", "1 (1 40) (21 21) (RR--(LB--) (LB--) (0)\n", {kFirst}},
    // No blank is skipped in groups 3 and 4.
    {"BlankInsideSelectors",
     "1 (1 40) (21 21) ( R-- LB--) ( LB--) (0)\n",
     {{1, 40, 21, 21, " R--LB--", " LB-", 0}}},
    {"LastLineWithoutLineEnd", kFirstLine + "\n" + kSecondLine, {kFirst, kSecond}},
    {"WindowsLineEnds",
     "! made on Windows\r\n" + kFirstLine + "\r\n\r\n" + kSecondLine + "\r\n",
     {kFirst, kSecond}},
    // Blanks and tabs before numbers, signs, anything between groups and after the last.
    {"FreeSpacingAndSigns",
     "step one\t(\t+1   40 )x( 21\t+21)  (RR-- LB--)(LB--)( 0 ) rest (9\n",
     {kFirst}},
    {"BandOfOnePointAtTheEnds",
     "1 (1 1) (0 0) (---R ----) (---A) (3)\n2 (100 100) (0 1) "
     "(---- ----) (----) (0)\n",
     {{1, 1, 0, 0, "---R----", "---A", 3}, {100, 100, 0, 1, "--------", "----", 0}}},
    // A line of any length is one line (a long label here).
    {"LongLine",
     std::string(300, 'x') + " (1 40) (21 21) (RR-- LB--) (LB--) (0)" + std::string(300, ' ') +
         "\n",
     {kFirst}},
    {"EmptyFile", "", {}},
    {"OnlyComments", "! nothing\n% to do\n\n", {}},
};

// GoogleTest finds this function through the type of its argument, so it must stay in the
// namespace of ReadCase. Without it a failure would show the struct as raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.name;
}

class SetupInformationRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SetupInformationRead, FillsThePlan) {
  const ReadCase& c = GetParam();
  FittingPlan plan;
  ASSERT_EQ(parse_setup_information(c.text, "plan.fss", kNf, plan), "");
  // Fatal on purpose: the loop indexes c.steps up to plan.steps.
  ASSERT_EQ(plan.steps, static_cast<int>(c.steps.size()));
  for (int i = 1; i <= plan.steps; ++i) {
    const ExpectedStep& e = c.steps[i - 1];
    EXPECT_EQ(plan.bands[i][1], e.low) << i;
    EXPECT_EQ(plan.bands[i][2], e.high) << i;
    EXPECT_EQ(plan.orders[i][1], e.order1) << i;
    EXPECT_EQ(plan.orders[i][2], e.order2) << i;
    // The characters start at column 1, and the length is given so that no terminating zero is
    // needed.
    EXPECT_EQ(std::string(&plan.actions[i][1], 8), e.actions) << i;
    EXPECT_EQ(std::string(&plan.selectors[i][1], 4), e.selectors) << i;
    EXPECT_EQ(plan.drop_picks[i], e.drop_picks) << i;
    EXPECT_EQ(plan.accept[i], 0) << i;  // not in the file
  }
}

INSTANTIATE_TEST_SUITE_P(Files, SetupInformationRead, ::testing::ValuesIn(kReadCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct RefusalCase {
  const char* name;
  std::string text;
  std::string message;  // after "plan.fss, line "
};

// Shared by the rows about missing groups; each adds the number of groups found on its line.
const std::string kFiveGroups =
    "a step has five groups in parentheses (band, orders, actions, selectors, drop-picks); "
    "this line has ";

const RefusalCase kRefusals[] = {
    {"TwoGroups", "1 (1 40) (21 21)\n", "1: " + kFiveGroups + "2"},
    // The groups of one step must stand on one line.
    {"GroupsOverTwoLines", "1 (1 40) (21 21)\n   (RR-- LB--) (LB--) (0)\n",
     "1: " + kFiveGroups + "2"},
    {"BlankLabelWithoutGroups", "  x\n", "1: " + kFiveGroups + "0"},
    {"NoLabel", "(1 40) (21 21) (RR-- LB--) (LB--) (0)\n",
     "1: a step line starts with a label (such as the step's number) before its first '('"},
    {"DecimalPoint", "1 (1.5 40) (21 21) (RR-- LB--) (LB--) (0)\n",
     "1: expected an integer in group 1, found \"1.5\""},
    {"Letters", "1 (1 40) (2x 21) (RR-- LB--) (LB--) (0)\n",
     "1: expected an integer in group 2, found \"2x\""},
    {"MissingNumber", "1 (1) (21 21) (RR-- LB--) (LB--) (0)\n",
     "1: expected an integer in group 1, found ')'"},
    {"Overflow", "1 (1 99999999999) (21 21) (RR-- LB--) (LB--) (0)\n",
     "1: expected an integer in group 1, found \"99999999999\""},
    {"DoubleSign", "1 (1 40) (21 21) (RR-- LB--) (LB--) (+-1)\n",
     "1: expected an integer in group 5, found \"+-1\""},
    {"DropPicksAtLineEnd", "1 (1 40) (21 21) (RR-- LB--) (LB--) (",
     "1: expected an integer in group 5, found the end of the line"},
    {"ShortActions", "1 (1 40) (21 21) (RR--\n",
     "1: expected nine characters in group 3 (four actions, a separator, four actions)"},
    {"ShortSelectors", "1 (1 40) (21 21) (RR-- LB--) (LB",
     "1: expected four characters in group 4 (the selectors)"},
    {"BandBelowOne", "1 (0 40) (21 21) (RR-- LB--) (LB--) (0)\n",
     "1: the band 0 to 40 lies outside the data frequencies 1 to 100"},
    {"BandAboveNf", "1 (1 101) (21 21) (RR-- LB--) (LB--) (0)\n",
     "1: the band 1 to 101 lies outside the data frequencies 1 to 100"},
    {"LowAboveHigh", "1 (50 40) (21 21) (RR-- LB--) (LB--) (0)\n",
     "1: the band's low index 50 is above its high index 40"},
    {"NegativeOrder", "1 (1 40) (-1 21) (RR-- LB--) (LB--) (0)\n", "1: the order -1 is negative"},
    {"NegativeSecondOrder", "1 (1 40) (21 -3) (RR-- LB--) (LB--) (0)\n",
     "1: the order -3 is negative"},
    {"NegativeDropPicks", "1 (1 40) (21 21) (RR-- LB--) (LB--) (-2)\n",
     "1: the drop-pick count -2 is negative"},
    // Orders beyond what the band determines (2·40 - 3 = 77 for any port
    // count) and drop-pick counts beyond the documented maximum.
    {"OrderAboveTheBandsBound", "1 (1 40) (78 21) (RR-- LB--) (LB--) (0)\n",
     "1: the order 78 is more than the band's 40 frequencies determine (at most 77)"},
    {"LargestInt", "1 (1 1) (2147483647 0) (RR-- LB--) (LB--) (0)\n",
     "1: the order 2147483647 is more than the band's 1 frequencies determine (at most 0)"},
    {"DropPicksAboveMaximum", "1 (1 40) (21 21) (RR-- LB--) (LB--) (1001)\n",
     "1: the drop-pick count 1001 is above the most allowed, 1000"},
    {"DropPicksLargestInt", "1 (1 40) (21 21) (RR-- LB--) (LB--) (2147483647)\n",
     "1: the drop-pick count 2147483647 is above the most allowed, 1000"},
    // An echoed token is cut and its control bytes are shown escaped.
    {"LongToken", "1 (1 40) (" + std::string(70, '7') + "x 21) (RR-- LB--) (LB--) (0)\n",
     "1: expected an integer in group 2, found \"" + std::string(60, '7') + "...\""},
    {"ControlBytes", "1 (1 4\x01\x1b[2J) (21 21) (RR-- LB--) (LB--) (0)\n",
     "1: expected an integer in group 1, found \"4\\x01\\x1B[2J\""},
    // Line numbers count every line, comments, headings and empty ones too.
    {"LineNumberAfterComments",
     "! plan\r\n% heading\r\n\r\n" + kFirstLine + "\r\n2 (40 30) (1 1) (---- ----) (----) (0)\r\n",
     "5: the band's low index 40 is above its high index 30"},
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

class SetupInformationRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SetupInformationRefusal, NamesFileAndLineAndLeavesNoPlan) {
  const RefusalCase& c = GetParam();
  FittingPlan plan;
  EXPECT_EQ(parse_setup_information(c.text, "plan.fss", kNf, plan), "plan.fss, line " + c.message);
  // A refusal leaves neither a count nor tables. In the last row a good step comes before the
  // faulty one, and it must not survive either.
  EXPECT_EQ(plan.steps, 0);
  EXPECT_TRUE(plan.bands.empty());
  EXPECT_TRUE(plan.accept.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, SetupInformationRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& row) { return std::string(row.param.name); });

// With the port count known the bound is the one of the fit's unknowns for
// that count: a 1-port over 40 frequencies determines order 38 at most.
TEST(SetupInformationBounds, OrderBoundFollowsThePortCount) {
  // One plan serves both calls, so the refusal must also clear the plan accepted before it: steps
  // goes from 1 to 0. The last argument is the port count; without it the limit for 40 frequencies
  // is 77 and order 39 would be within it. The 1000 drop-picks of the first call are the highest
  // count allowed.
  FittingPlan plan;
  EXPECT_EQ(parse_setup_information("1 (1 40) (38 0) (---- ----) (L---) (1000)\n", "plan.fss", kNf,
                                    plan, 1),
            "");
  EXPECT_EQ(plan.steps, 1);
  EXPECT_EQ(
      parse_setup_information("1 (1 40) (39 0) (---- ----) (L---) (0)\n", "plan.fss", kNf, plan, 1),
      "plan.fss, line 1: the order 39 is more than the band's 40 frequencies determine (at "
      "most 38)");
  EXPECT_EQ(plan.steps, 0);
}

TEST(ReadSetupInformation, ReplacesThePlanFromTheFile) {
  testing::TempDir dir;
  const std::string path = dir.write("board.fss", kFirstLine + "\n" + kSecondLine + "\n");
  FittingPlan plan;
  // The plan is first allocated for five steps, so the 2 found later must come from the file.
  allocate_plan(plan, 5);
  read_setup_information(plan, path, kNf);
  ASSERT_EQ(plan.steps, 2);
  EXPECT_EQ(plan.bands[2][1], 40);
  EXPECT_EQ(plan.orders[2][2], 11);
}

// Death tests run in a fresh folder: the open failure writes error_msg.txt there.
class ReadSetupInformationFatal : public ::testing::Test {
 protected:
  void SetUp() override {
    // The working folder belongs to the whole process, so it is saved here and put back in
    // TearDown. Members are destroyed after TearDown, so the process has left the folder by the
    // time dir_ goes.
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(old_); }
  testing::TempDir dir_;
  std::filesystem::path old_;
};

TEST_F(ReadSetupInformationFatal, MissingFileIsFileOpenError) {
  const std::string path = (dir_.path() / "absent.fss").string();
  // EXPECT_EXIT runs the block in a child process and matches the pattern against its stderr.
  // Changes to variables there never reach the parent, so the plan is declared inside; a file the
  // child writes does remain, and the log is read from it afterwards.
  EXPECT_EXIT(
      {
        FittingPlan plan;
        read_setup_information(plan, path, kNf);
      },
      ::testing::ExitedWithCode(1), "file open error: .*absent.fss: No such file or directory");
  // The log keeps the message alone.
  EXPECT_EQ(testing::read_text(dir_.path() / "error_msg.txt"), "file open error");
}

TEST_F(ReadSetupInformationFatal, MalformedPlanStopsWithItsMessage) {
  const std::string path =
      dir_.write("board.fss", "! plan\n1 (50 40) (21 21) (RR-- LB--) (LB--) (0)\n");
  EXPECT_EXIT(
      {
        FittingPlan plan;
        read_setup_information(plan, path, kNf);
      },
      ::testing::ExitedWithCode(1), "board.fss, line 2: the band's low index 50 is above");
  // The plan was opened without trouble and only its text is at fault, so no log file may appear.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "error_msg.txt"));
}

// A named pipe as the plan is refused at once (file open error) instead of
// blocking.
TEST_F(ReadSetupInformationFatal, NamedPipeIsRefused) {
  const std::string path = (dir_.path() / "plan.fss").string();
  // Nothing writes to this pipe, so an ordinary open for reading would wait without end.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // The expected text is a regular expression, so the parentheses of the message are escaped; bare
  // ones would form a group.
  EXPECT_EXIT(
      {
        FittingPlan plan;
        read_setup_information(plan, path, kNf);
      },
      ::testing::ExitedWithCode(1),
      "file open error: .*plan.fss: not a regular file \\(a named pipe\\)");
}

}  // namespace
}  // namespace tesk
