// What the plots are made of, apart from the pictures: the batch plots'
// curves of one entry, the names of the quantities and files, and the curve
// files (CSV).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>

#include "app/entry_plots.h"
#include "app/plot_csv.h"
#include "app/plot_quantity.h"

namespace tesk {
namespace {

// A 2-port at two frequencies; entry (1, 2) is position 2.
struct TwoPortTable {
  // Rows are frequencies and columns are entries, both counted from 1. Entry (i, j) of this 2-port
  // sits in column (i - 1) * 2 + j, so (1, 2) is column 2 and (2, 1) is column 3.
  ComplexVector frequencies = fcvector(1, 2);
  ComplexMatrix data = fcmatrix(1, 2, 1, 4);
  ComplexMatrix model = fcmatrix(1, 2, 1, 4);
  TwoPortTable() {
    // The frequency is held in the imaginary part, in Hz; the plot's x is expected to be that part
    // as a plain number.
    frequencies[1] = {0.0, 1e9};
    frequencies[2] = {0.0, 2e9};
    data[1][2] = {3.0, 4.0};      // |5|, 53.13°
    model[1][2] = {3.0, 0.0};     // |3|, 0°; data − model = 4j: |4|
    data[2][2] = {-1.0, 0.0};     // 180°
    model[2][2] = {0.0, -2.0};    // −90°
    // A fill that swapped the two ports would read this value, and the magnitude would come out
    // near 141 instead of 5.
    data[1][3] = {100.0, 100.0};  // entry (2, 1): not to be read
  }
};

TEST(EntryPlot, MagnitudesPhasesAndTheErrorOfOneEntry) {
  const TwoPortTable t;
  EntryPlotData plot;
  // After the frequencies come the number of points, then ports i and j. The plot's arrays are
  // read from index 1, like the tables.
  fill_entry_plot(2, t.data, t.model, t.frequencies, 2, 1, 2, plot);
  ASSERT_EQ(plot.n, 2);
  EXPECT_EQ(plot.port_i, 1);
  EXPECT_EQ(plot.port_j, 2);
  EXPECT_EQ(plot.x[1], 1e9);
  EXPECT_EQ(plot.x[2], 2e9);
  EXPECT_DOUBLE_EQ(plot.data_magnitude[1], 5.0);
  EXPECT_DOUBLE_EQ(plot.model_magnitude[1], 3.0);
  EXPECT_DOUBLE_EQ(plot.difference_magnitude[1], 4.0);
  EXPECT_DOUBLE_EQ(plot.data_phase[1], std::atan2(4.0, 3.0) * 180.0 / std::numbers::pi);
  EXPECT_DOUBLE_EQ(plot.model_phase[1], 0.0);
  // The imaginary part is +0, so atan2(0, -1) gives +180; a negative zero there would give -180.
  EXPECT_DOUBLE_EQ(plot.data_phase[2], 180.0);
  EXPECT_DOUBLE_EQ(plot.model_phase[2], -90.0);
  // The difference is taken between complex values, not magnitudes: (-1) - (-2j) = -1 + 2j, whose
  // magnitude is sqrt(1 + 4). Subtracting the magnitudes would give 1.
  EXPECT_DOUBLE_EQ(plot.difference_magnitude[2], std::sqrt(5.0));
}

TEST(EntryPlot, NoFrequenciesGiveAnEmptyPlot) {
  const TwoPortTable t;
  EntryPlotData plot;
  // A count of 0 wins over the two rows the tables do hold. The ports must still be set, because
  // the CSV header names the entry even when no data row follows it.
  fill_entry_plot(2, t.data, t.model, t.frequencies, 0, 2, 2, plot);
  EXPECT_EQ(plot.n, 0);
  EXPECT_EQ(plot.port_i, 2);
  std::ostringstream csv;
  write_entry_plot_csv(csv, plot);
  EXPECT_EQ(csv.str(),
            "frequency (Hz),data |Y(2,2)| (S),model |Y(2,2)| (S),|data - model| (S),"
            "data phase Y(2,2) (deg),model phase Y(2,2) (deg)\n");
}

// Only the last dot of the file name starts the extension, so "a.v1.m2p" keeps ".v1". The
// underscore between the port numbers keeps entries apart: without it, (1, 12) and (11, 2) would
// both end in "Y112".
TEST(EntryPlot, FileStemsFromTheBaseName) {
  EXPECT_EQ(entry_file_stem("out/board_Allof4.s4p", 1, 12), "out/board_Allof4_Y1_12");
  EXPECT_EQ(entry_file_stem("out/board_Allof4.m4p", 11, 2), "out/board_Allof4_Y11_2");
  EXPECT_EQ(entry_file_stem("a.v1/model", 2, 1), "a.v1/model_Y2_1");  // a '.' of the folder
  EXPECT_EQ(entry_file_stem("a.v1.m2p", 1, 1), "a.v1_Y1_1");
}

// In the rows below, data_kind picks the real part (R), the imaginary part (I) or the squared
// magnitude (B), and plot_kind picks the value as it is (N), its absolute value (M) or its log10
// (L). The unit belongs to the pair: a logarithm has none, and B has siemens squared unless it is
// logged. B reads the same under N and M, since a square is never negative.
struct QuantityRow {
  char data_kind, plot_kind;
  const char* text;
  QuantityUnit unit;
};

class EntryQuantity : public ::testing::TestWithParam<QuantityRow> {};

TEST_P(EntryQuantity, NamesWhatTheCurveHolds) {
  const QuantityRow& row = GetParam();
  EXPECT_EQ(entry_quantity(row.data_kind, row.plot_kind, 1, 2), row.text);
  EXPECT_EQ(entry_quantity_unit(row.data_kind, row.plot_kind), row.unit);
}

// The rule table of entry_curve: part B gives the squared magnitude.
INSTANTIATE_TEST_SUITE_P(
    Rows, EntryQuantity,
    ::testing::Values(QuantityRow{'R', 'N', "Re Y(1,2) (S)", QuantityUnit::kSiemens},
                      QuantityRow{'I', 'N', "Im Y(1,2) (S)", QuantityUnit::kSiemens},
                      QuantityRow{'R', 'M', "|Re Y(1,2)| (S)", QuantityUnit::kSiemens},
                      QuantityRow{'I', 'L', "log10 |Im Y(1,2)|", QuantityUnit::kNone},
                      QuantityRow{'B', 'N', "|Y(1,2)|² (S²)", QuantityUnit::kSiemensSquared},
                      QuantityRow{'B', 'M', "|Y(1,2)|² (S²)", QuantityUnit::kSiemensSquared},
                      QuantityRow{'B', 'L', "log10 |Y(1,2)|²", QuantityUnit::kNone}));

// Each superscript two must become "^2", both in the quantity and in its unit, as the last case
// shows with two of them in one text.
TEST(Quantity, AsciiSpellingForCurveFiles) {
  EXPECT_EQ(ascii_quantity("log10 |Y(1,2)|²"), "log10 |Y(1,2)|^2");
  EXPECT_EQ(ascii_quantity(live_view_quantity()), "sum log10 |Y(i,j)|^2");
  EXPECT_EQ(ascii_quantity("|Y|² (S²)"), "|Y|^2 (S^2)");
}

// PlotData is filled by hand here, so its four arrays are allocated for indices 1 to n before the
// writer runs. The header takes its quantity from the two kinds and the ports; the rows hold the
// curves as given, with no logarithm applied again.
TEST(PlotCsv, TheWindowsCurvesWithTheirQuantity) {
  PlotData plot;
  plot.n = 2;
  plot.port_i = 2;
  plot.port_j = 1;
  plot.data_kind = 'R';
  plot.plot_kind = 'L';
  plot.x = vector(1, 2);
  plot.data_curve = vector(1, 2);
  plot.model_curve = vector(1, 2);
  plot.difference_curve = vector(1, 2);
  plot.x[1] = 1e8;
  plot.x[2] = 2.5e9;
  plot.data_curve[1] = -0.1;
  plot.model_curve[1] = 1.0 / 3.0;
  // A logarithm of zero is a legitimate curve value, so it must reach the file as "-inf" and not
  // break the row; the NaN below likewise becomes "nan".
  plot.difference_curve[1] = -std::numeric_limits<double>::infinity();  // log10 of 0
  plot.data_curve[2] = 12345.5;
  plot.model_curve[2] = 0.0;
  plot.difference_curve[2] = std::nan("");
  std::ostringstream csv;
  write_plot_csv(csv, plot);
  EXPECT_EQ(csv.str(),
            "frequency (Hz),data log10 |Re Y(2,1)|,model log10 |Re Y(2,1)|,"
            "difference log10 |Re Y(2,1)|\n"
            "100000000,-0.10000000000000001,0.33333333333333331,-inf\n"
            "2500000000,12345.5,0,nan\n");
  // 17 significant digits: every value reads back to the same double.
  EXPECT_EQ(std::stod("0.33333333333333331"), 1.0 / 3.0);
}

}  // namespace
}  // namespace tesk
