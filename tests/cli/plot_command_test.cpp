// tesk-cli plot, and fit --plots: pictures and curve files of a model against
// data, one pair per entry, written without a display.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "model/macromodel.h"
#include "output/poles_residues_writer.h"
#include "support/hand_model.h"
#include "support/test_support.h"

namespace tesk {
namespace {

#ifndef TESK_WITH_PLOTS
// GTEST_SKIP returns from the function it stands in, so this has to be used directly in a test
// body, before any work, and not in a helper.
#define SKIP_WITHOUT_PLOTS() GTEST_SKIP() << "tesk-cli was built without Qt: no plots"
#else
// An expression that does nothing, so that the semicolon after the macro still ends a valid
// statement.
#define SKIP_WITHOUT_PLOTS() static_cast<void>(0)
#endif

using testing::hand_band_pass;
using testing::hand_group;
using testing::quoted;
using testing::run_cli;

// A two-port model with a term of every kind.
Macromodel two_port_model() {
  // The same model serves twice: model_file saves it for the command, and the tests evaluate it in
  // memory for the expected values. Its off-diagonal residues differ, so a transposed matrix shows
  // up.
  Macromodel model;
  model.port_count = 2;
  model.lp = hand_group(2, {{{-1e9, 0}, {{2e9, 0}, {-5e8, 0}, {1e8, 0}, {1e9, 0}}}});
  model.bp = hand_band_pass(2, {{{-1e8, 3e9}, {{4e8, 1e8}, {-2e8, 0}, {1e8, 5e7}, {3e8, 0}}}});
  model.hp = hand_group(2, {{{-2e10, 0}, {{0.5, 0}, {0, 0}, {-0.1, 0}, {0.4, 0}}}});
  model.ap = hand_group(2, {{{0, 0}, {{0.02, 1e-12}, {0, 0}, {0, 0}, {0.02, 1e-12}}}});
  return model;
}

std::string model_file(const testing::TempDir& dir, const std::string& name) {
  const Macromodel m = two_port_model();
  std::ostringstream text;
  write_poles_residues(text, 2, testing::model_of(2, m.lp, m.bp, m.hp, m.ap));
  return dir.write(name, text.str());
}

// In Hz and ascending. The array counts from 0 while the tests count frequencies k from 1, hence
// the k - 1 at each use.
constexpr double kFrequencies[] = {1e8, 5e8, 2e9};

// Y of a 4-port, in siemens: entry (i, j) at frequency k (1-based) is
// (10 i + j) mS + j · k mS.
Complex data_entry(int i, int j, int k) {
  // Entry (2, 4) at k = 3 is 24 mS + 3j mS. The real part spells out the row and column, so a
  // wrong port choice gives a visibly wrong number.
  return {(10.0 * i + j) * 1e-3, k * 1e-3};
}

std::string four_port_data(const testing::TempDir& dir) {
  std::ostringstream text;
  // Seventeen significant digits bring a double back unchanged from text. With the stream's
  // default of six, the tight tolerances on the data columns could fail.
  text.precision(17);
  // Y data in this format are scaled by the reference resistance; with R 1 the numbers are plain
  // siemens.
  text << "# Hz Y RI R 1\n";
  for (int k = 1; k <= 3; ++k) {
    text << kFrequencies[k - 1];
    // Row by row, one line per frequency: 11, 12, 13, 14, then 21 and so on.
    for (int i = 1; i <= 4; ++i) {
      for (int j = 1; j <= 4; ++j) {
        const Complex y = data_entry(i, j, k);
        text << ' ' << y.re << ' ' << y.im;
      }
    }
    text << '\n';
  }
  return dir.write("board.s4p", text.str());
}

// Returns the rows below the first line and puts that line in header. A file that cannot be opened
// gives no rows and leaves header as it was, so callers check the row count before indexing. A
// field that does not start with a number makes stod throw, which fails the test.
std::vector<std::vector<double>> csv_rows(const std::filesystem::path& path, std::string& header) {
  std::ifstream in(path);
  std::getline(in, header);
  std::vector<std::vector<double>> rows;
  for (std::string line; std::getline(in, line);) {
    std::vector<double> row;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, ',');) row.push_back(std::stod(field));
    rows.push_back(row);
  }
  return rows;
}

// Width and height of a PNG file from its header, or nothing when the file
// does not start as a PNG does.
std::optional<std::pair<int, int>> png_size(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // 24 bytes are just enough: 8 of signature, 4 of chunk length, 4 of chunk type, then width and
  // height with 4 each. The sizes therefore start at 16 and 20.
  unsigned char head[24] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // A missing or shorter file sets the stream's fail state, so this one test covers it along with
  // a wrong signature.
  if (!in || !std::equal(signature, signature + 8, head)) return std::nullopt;
  auto big_endian = [&](int at) {
    // The most significant byte comes first: a width of 960 is stored as 0, 0, 3, 192, and 3 · 256
    // + 192 = 960.
    return (head[at] << 24) | (head[at + 1] << 16) | (head[at + 2] << 8) | head[at + 3];
  };
  return std::make_pair(big_endian(16), big_endian(20));
}

// No display at all, and a platform asked for that needs one: the program
// must choose the offscreen platform itself.
class WithoutDisplay {
 public:
  // The old values must be saved before the calls below change them. The program started by
  // run_cli inherits the changed environment, so the object has to live until run_cli returns.
  WithoutDisplay() {
    save("DISPLAY", display_);
    save("QT_QPA_PLATFORM", platform_);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  }
  // Puts DISPLAY and QT_QPA_PLATFORM back for the tests that run later in this process.
  ~WithoutDisplay() {
    restore("DISPLAY", display_);
    restore("QT_QPA_PLATFORM", platform_);
  }

 private:
  // Copies the text, because the pointer from getenv may not stay valid once the environment
  // changes. A variable that is not set leaves value without content.
  static void save(const char* name, std::optional<std::string>& value) {
    if (const char* set = std::getenv(name)) value = set;
  }
  // An absent value means the variable was not set, so it is removed again; setting it to an empty
  // text would not be the same state.
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  std::optional<std::string> display_;
  std::optional<std::string> platform_;
};

TEST(PlotCommand, WritesAPictureAndTheCurvesOfEveryEntryWithoutADisplay) {
  SKIP_WITHOUT_PLOTS();
  const testing::TempDir dir;
  const std::string model = model_file(dir, "amp_2x4of4.m2p");
  const std::string data = four_port_data(dir);
  const std::filesystem::path out = dir.path() / "plots";
  testing::CliResult result;
  {
    // The inner scope ends the changed environment right after the run, before any assertion can
    // leave the test.
    const WithoutDisplay no_display;
    result = run_cli(
        {"plot", quoted(model), quoted(data), "--ports", "'2 4'", "--out", quoted(out.string())},
        dir.path());
  }
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // The error summary must open the output, ahead of the "Wrote" lines.
  EXPECT_EQ(result.out.rfind("Relative RMS error of Y: ", 0), 0u) << result.out;
  // The names carry the model's own port numbers 1 and 2, not the file's 2 and 4 given by --ports.
  for (const char* entry : {"Y1_1", "Y1_2", "Y2_1", "Y2_2"}) {
    const std::filesystem::path png = out / ("amp_2x4of4_" + std::string(entry) + ".png");
    const std::filesystem::path csv = out / ("amp_2x4of4_" + std::string(entry) + ".csv");
    EXPECT_NE(result.out.find("Wrote " + png.string() + "\n"), std::string::npos) << entry;
    EXPECT_NE(result.out.find("Wrote " + csv.string() + "\n"), std::string::npos) << entry;
    // png_size gives nothing for a missing or damaged picture, which is unequal to any size, so
    // this check covers existence as well.
    EXPECT_EQ(png_size(png), std::make_optional(std::make_pair(960, 720))) << entry;
  }

  // Entry (1, 2) of the model stands for (2, 4) of the file.
  std::string header;
  // An off-diagonal entry is chosen because it also shows whether row and column were mixed up:
  // (4, 2) in the data would be 42 mS where (2, 4) is 24 mS.
  const std::vector<std::vector<double>> rows = csv_rows(out / "amp_2x4of4_Y1_2.csv", header);
  EXPECT_EQ(header,
            "frequency (Hz),data |Y(1,2)| (S),model |Y(1,2)| (S),|data - model| (S),"
            "data phase Y(1,2) (deg),model phase Y(1,2) (deg)");
  // Fatal, because the loop below indexes three rows.
  ASSERT_EQ(rows.size(), 3u);
  ComplexVector frequencies = fcvector(1, 3);
  // The frequency goes into the imaginary part in Hz, without a factor 2π.
  for (int k = 1; k <= 3; ++k) frequencies[k] = {0.0, kFrequencies[k - 1]};
  const ComplexMatrix response = model_response(two_port_model(), frequencies, 3);
  for (int k = 1; k <= 3; ++k) {
    const std::vector<double>& row = rows[static_cast<std::size_t>(k - 1)];
    ASSERT_EQ(row.size(), 6u);
    const Complex d = data_entry(2, 4, k);
    // A response row holds the matrix row by row from index 1, so 2 is entry (1, 2).
    const Complex y = response[k][2];
    const double tolerance = 1e-14;
    EXPECT_EQ(row[0], kFrequencies[k - 1]);
    EXPECT_NEAR(row[1], std::hypot(d.re, d.im), tolerance);
    EXPECT_NEAR(row[2], std::hypot(y.re, y.im), tolerance * std::hypot(y.re, y.im));
    // The allowance scales with |Y| and not with the difference: when data and model nearly
    // cancel, the rounding left over is still that of the larger numbers.
    EXPECT_NEAR(row[3], std::hypot(d.re - y.re, d.im - y.im), tolerance * std::hypot(y.re, y.im));
    // At k = 3 the data are 24 + 3j mS, so the phase is atan(3 / 24), about 7.1 degrees.
    EXPECT_NEAR(row[4], std::atan2(d.im, d.re) * 180.0 / std::numbers::pi, 1e-12);
    EXPECT_NEAR(row[5], std::atan2(y.im, y.re) * 180.0 / std::numbers::pi, 1e-12);
  }
}

// S data of a 2-port at references of 50 and 75 Ω: entry (i, j) at
// frequency k is 0.1·i + 0.05·j − 0.02·k j.
std::complex<double> s_data_entry(int i, int j, int k) {
  // Entry (2, 1) at k = 3 is 0.25 - 0.06j, while (1, 2) there is 0.2 - 0.06j. The data are not
  // symmetric, so exchanging the two orders is noticed.
  return {0.1 * i + 0.05 * j, -0.02 * k};
}

std::string two_port_s_data(const testing::TempDir& dir) {
  std::ostringstream text;
  text.precision(17);
  // Version 2 is needed for one reference per port: [Reference] replaces the single R 50 of the
  // option line. The order 12_21 makes the file row by row, matching the loops below; a version 1
  // two-port file puts 21 before 12.
  text << "[Version] 2.0\n# Hz S RI R 50\n[Number of Ports] 2\n[Two-Port Data Order] 12_21\n"
       << "[Number of Frequencies] 3\n[Reference] 50 75\n[Network Data]\n";
  for (int k = 1; k <= 3; ++k) {
    text << kFrequencies[k - 1];
    for (int i = 1; i <= 2; ++i) {
      for (int j = 1; j <= 2; ++j)
        text << ' ' << s_data_entry(i, j, k).real() << ' ' << s_data_entry(i, j, k).imag();
    }
    text << '\n';
  }
  text << "[End]\n";
  return dir.write("ref.s2p", text.str());
}

// S of a 2×2 admittance (row by row) at the references r1 and r2 (ohms), by
// hand: A = R^½·Y·R^½, S = (I − A)(I + A)⁻¹.
std::vector<std::complex<double>> s_of(const ComplexMatrix& y, int k, double r1, double r2) {
  using C = std::complex<double>;
  // Scaling by the roots on both sides makes A dimensionless. For a single port of 0.02 S at 50 Ω,
  // A is 1 and S is 0, a matched port.
  const double root[2] = {std::sqrt(r1), std::sqrt(r2)};
  C a[4];
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      // The response counts from 1 and the loops from 0, hence the + 1: i = 1, j = 0 reads element
      // 3, which is Y(2, 1).
      const Complex v = y[k][2 * i + j + 1];
      a[2 * i + j] = root[i] * C(v.re, v.im) * root[j];
    }
  }
  // m is I - A and p is I + A, both row by row. The inverse of p is written out from its
  // determinant, so the formula holds for 2×2 only and needs I + A to be invertible.
  const C m[4] = {1.0 - a[0], -a[1], -a[2], 1.0 - a[3]};
  const C p[4] = {1.0 + a[0], a[1], a[2], 1.0 + a[3]};
  const C det = p[0] * p[3] - p[1] * p[2];
  const C inv[4] = {p[3] / det, -p[1] / det, -p[2] / det, p[0] / det};
  // The product m · inv, row by row and counted from 0, unlike the response it came from.
  return {m[0] * inv[0] + m[1] * inv[2], m[0] * inv[1] + m[1] * inv[3],
          m[2] * inv[0] + m[3] * inv[2], m[2] * inv[1] + m[3] * inv[3]};
}

// The difference of two angles in degrees, folded into (−180, 180].
double angle_apart(double a, double b) {
  // Needed because phases near the cut may be printed on either side of it: 179 and -179 differ by
  // 358, which folds to -2.
  return std::remainder(a - b, 360.0);
}

// Beside the Y pictures, one of S for every entry, in the data's own
// references (one per port), with its curves: magnitudes and the error in dB,
// phases in degrees, all against S worked out by hand from the model's Y.
TEST(PlotCommand, WritesTheSOfEveryEntryAtTheDataReferences) {
  SKIP_WITHOUT_PLOTS();
  const testing::TempDir dir;
  const std::string model = model_file(dir, "amp.m2p");
  const std::string data = two_port_s_data(dir);
  const std::filesystem::path out = dir.path() / "plots";
  testing::CliResult result;
  {
    const WithoutDisplay no_display;
    result =
        run_cli({"plot", quoted(model), quoted(data), "--out", quoted(out.string())}, dir.path());
  }
  ASSERT_EQ(result.status, 0) << result.err;
  ComplexVector frequencies = fcvector(1, 3);
  for (int k = 1; k <= 3; ++k) frequencies[k] = {0.0, kFrequencies[k - 1]};
  const ComplexMatrix response = model_response(two_port_model(), frequencies, 3);
  // Gathered over the four entries and three frequencies while the files are checked, then
  // compared with the summary the command prints. The sums give the relative RMS error; the other
  // three hold the size and place of the largest difference.
  double difference_sum = 0.0;
  double data_sum = 0.0;
  double largest = 0.0;
  double largest_hz = 0.0;
  std::string largest_entry;
  for (int i = 1; i <= 2; ++i) {
    for (int j = 1; j <= 2; ++j) {
      const std::string entry = "S" + std::to_string(i) + "_" + std::to_string(j);
      const std::filesystem::path png = out / ("amp_" + entry + ".png");
      EXPECT_NE(result.out.find("Wrote " + png.string() + "\n"), std::string::npos) << entry;
      EXPECT_EQ(png_size(png), std::make_optional(std::make_pair(960, 720))) << entry;
      std::string header;
      const std::vector<std::vector<double>> rows =
          csv_rows(out / ("amp_" + entry + ".csv"), header);
      // The S files have their own header style, with names free of spaces, and differ from the Y
      // files in their column order.
      EXPECT_EQ(header, "frequency_Hz," + entry + "_data_dB," + entry + "_data_deg," + entry +
                            "_model_dB," + entry + "_model_deg," + entry + "_error_dB");
      ASSERT_EQ(rows.size(), 3u) << entry;
      for (int k = 1; k <= 3; ++k) {
        const std::vector<double>& row = rows[static_cast<std::size_t>(k - 1)];
        ASSERT_EQ(row.size(), 6u);
        const std::complex<double> d = s_data_entry(i, j, k);
        // s_of counts from 0, row by row: i = 2, j = 1 gives index 2. The references must be the
        // 50 and 75 written in the data file.
        const std::complex<double> m = s_of(response, k, 50.0, 75.0)[2 * (i - 1) + (j - 1)];
        const double db = 1e-6;  // the file's nine digits of a few tens of dB
        EXPECT_EQ(row[0], kFrequencies[k - 1]);
        EXPECT_NEAR(row[1], 20.0 * std::log10(std::abs(d)), db) << entry << " " << k;
        EXPECT_NEAR(row[3], 20.0 * std::log10(std::abs(m)), db) << entry << " " << k;
        // This is the size of the complex difference in dB, not the difference between the two dB
        // columns, so a pure phase error counts too.
        EXPECT_NEAR(row[5], 20.0 * std::log10(std::abs(m - d)), db) << entry << " " << k;
        // Folded before comparing, since an angle and the same angle plus 360 degrees are equal.
        EXPECT_NEAR(angle_apart(row[2], std::arg(d) * 180.0 / std::numbers::pi), 0.0, 1e-5);
        EXPECT_NEAR(angle_apart(row[4], std::arg(m) * 180.0 / std::numbers::pi), 0.0, 1e-5);
        // std::norm is the squared magnitude, so no root is taken until the end.
        difference_sum += std::norm(m - d);
        data_sum += std::norm(d);
        // The strict comparison keeps the first of equal differences, in the order entry first,
        // then frequency.
        if (std::abs(m - d) > largest) {
          largest = std::abs(m - d);
          largest_hz = kFrequencies[k - 1];
          largest_entry = "S(" + std::to_string(i) + "," + std::to_string(j) + ")";
        }
      }
    }
  }
  // The printed S figures are those of the same S.
  const std::string rms_label = "Relative RMS error of S: ";
  const std::size_t rms_at = result.out.find(rms_label);
  ASSERT_NE(rms_at, std::string::npos) << result.out;
  // The root of the summed squared differences over the summed squared data, across all entries at
  // once and not averaged per entry.
  EXPECT_NEAR(std::stod(result.out.substr(rms_at + rms_label.size())),
              std::sqrt(difference_sum / data_sum), 1e-6 * std::sqrt(difference_sum / data_sum));
  const std::string worst_label = "largest abs(dS) ";
  const std::size_t worst_at = result.out.find(worst_label);
  ASSERT_NE(worst_at, std::string::npos) << result.out;
  const double shown = std::stod(result.out.substr(worst_at + worst_label.size()));
  // Rounding to two digits moves a value by at most half a unit of the second digit, which is 5 %
  // at worst, for a value just above 1.0 times a power of ten.
  EXPECT_NEAR(shown, largest, 0.05 * largest) << result.out;  // two digits printed
  char where[96];
  // The place is printed with more digits than the value, as in "5.0000e+08 Hz", and the entry as
  // S(1,2) where the file names have S1_2. Searching from worst_at ties it to this figure.
  std::snprintf(where, sizeof where, " at %.4e Hz in %s", largest_hz, largest_entry.c_str());
  EXPECT_NE(result.out.find(where, worst_at), std::string::npos) << where << "\n" << result.out;
}

TEST(PlotCommand, RefusesDataOfOtherPortsUnlessTheyAreNamed) {
  SKIP_WITHOUT_PLOTS();
  const testing::TempDir dir;
  const std::string model = model_file(dir, "amp.m2p");
  const std::string data = four_port_data(dir);
  // Two model ports against four in the data: without --ports there is no telling which ones are
  // meant, so the command must refuse.
  testing::CliResult result = run_cli({"plot", quoted(model), quoted(data)}, dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("The model has 2 ports and " + data + " has 4"), std::string::npos)
      << result.err;
  // Unlike in the netlist command, the numbers here select ports of an existing file, so the upper
  // limit is checked as well.
  result = run_cli({"plot", quoted(model), quoted(data), "--ports", "'2 5'"}, dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("\"5\" is not a port number of the file (1..4"), std::string::npos)
      << result.err;
  result = run_cli({"plot", quoted(model), quoted(data), "--ports", "'3'"}, dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("the model has 2 ports, 1 given"), std::string::npos) << result.err;
  // Nothing was written, and the default folder is the model's.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "amp_Y1_1.png"));
  // A comma separates the ports as well as a space does. This run has to come last, because it
  // writes pictures into the folder that was just checked to have none.
  result = run_cli({"plot", quoted(model), quoted(data), "--ports", "'1,3'"}, dir.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "amp_Y2_2.png"));
}

TEST(PlotCommand, SaysWhichFileItCannotRead) {
  SKIP_WITHOUT_PLOTS();
  const testing::TempDir dir;
  const std::string data = four_port_data(dir);
  // The data file is good here, so the message can only be about the model.
  const std::string broken = dir.write("broken.m2p", "not a model\n");
  testing::CliResult result = run_cli({"plot", quoted(broken), quoted(data)}, dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err.rfind("Cannot read the model file " + broken + ": ", 0), 0u) << result.err;
  const std::string model = model_file(dir, "amp.m2p");
  // The extension .txt gives no port count, whereas .s4p does. The model is readable this time, so
  // the run gets as far as the data.
  const std::string no_ports = dir.write("data.txt", "# Hz Y RI R 1\n1 0 0\n");
  result = run_cli({"plot", quoted(model), quoted(no_ports)}, dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("Cannot tell the port count of " + no_ports), std::string::npos);
}

TEST(FitPlots, DrawTheSavedModelIntoTheFolder) {
  SKIP_WITHOUT_PLOTS();
  const testing::TempDir dir;
  const std::filesystem::path plots = dir.path() / "plots";
  testing::CliResult result;
  {
    const WithoutDisplay no_display;
    // The example is read from the source tree, while --out-dir and --plots send the results to
    // the temporary folder.
    result = run_cli(
        {"fit", quoted(std::string(TESK_SOURCE_DIR) + "/examples/coupled_rlc.s2p"), "--method",
         "global", "--out-dir", quoted(dir.path().string()), "--plots", quoted(plots.string())},
        dir.path());
  }
  ASSERT_EQ(result.status, 0) << result.err;
  // A fit draws both sets, four Y entries and four S entries, each as a picture with its curve
  // file.
  for (const char* entry : {"Y1_1", "Y1_2", "Y2_1", "Y2_2", "S1_1", "S1_2", "S2_1", "S2_2"}) {
    // The pictures take the name of the model that fit saved, not that of the data file alone.
    const std::string stem = "coupled_rlc_Allof2_" + std::string(entry);
    EXPECT_EQ(png_size(plots / (stem + ".png")), std::make_optional(std::make_pair(960, 720)));
    std::string header;
    // In the tests above a curve file has one row per data frequency, so changing the points of
    // the example file means changing this count.
    EXPECT_EQ(csv_rows(plots / (stem + ".csv"), header).size(), 146u) << entry;
  }
}

}  // namespace
}  // namespace tesk
