// What the values of a plotted curve are, in words: the name of the vertical
// axis of a plot and of the columns of its curve file.
#pragma once

#include <string>

namespace tesk {

// The unit of a curve's values, which decides how tick labels are written.
enum class QuantityUnit {
  kNone,            // logarithms and other pure numbers
  kSiemens,         // S: engineering prefixes apply (mS, µS)
  kSiemensSquared,  // S²: plain numbers (a prefix on a squared unit misleads)
  kDegrees,         // phase angles
};

// The curve of entry_curve with part `data_kind` ('R', 'I', 'B') and scale
// `plot_kind` ('N', 'M', 'L') of entry (i, j), in UTF-8:
//   R/I, N: "Re Y(i,j) (S)"        R/I, M: "|Re Y(i,j)| (S)"   R/I, L: "log10 |Re Y(i,j)|"
//   B, N or M: "|Y(i,j)|² (S²)"    B, L: "log10 |Y(i,j)|²"
// Unknown letters are read as 'R' and 'N'.
std::string entry_quantity(char data_kind, char plot_kind, int port_i, int port_j);
QuantityUnit entry_quantity_unit(char data_kind, char plot_kind);

// The live view's curves: "Σ log10 |Y(i,j)|²" (the sum over all entries).
std::string live_view_quantity();

// `text` with the non-ASCII signs of the names above spelled in ASCII
// ("²" as "^2", "Σ" as "sum", "µ" as "u", "−" as "-"), for curve files that
// any program reads.
std::string ascii_quantity(const std::string& text);

}  // namespace tesk
