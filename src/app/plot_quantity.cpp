/*
 * Puts into words what a plotted curve's values are. The name and the unit are chosen by separate
 * functions from the same two letters, so a changed case in one needs its match in the other.
 * Names are built in UTF-8, and a table of replacements respells them in ASCII.
 */
#include "app/plot_quantity.h"

#include <string_view>
#include <utility>

namespace tesk {
namespace {

std::string entry_name(int port_i, int port_j) {
  return "Y(" + std::to_string(port_i) + "," + std::to_string(port_j) + ")";
}

}  // namespace

std::string entry_quantity(char data_kind, char plot_kind, int port_i, int port_j) {
  const std::string y = entry_name(port_i, port_j);
  if (data_kind == 'B') {
    return plot_kind == 'L' ? "log10 |" + y + "|²" : "|" + y + "|² (S²)";
  }
  const std::string part = (data_kind == 'I' ? "Im " : "Re ") + y;
  switch (plot_kind) {
    case 'L':
      return "log10 |" + part + "|";
    case 'M':
      return "|" + part + "| (S)";
    default:
      return part + " (S)";
  }
}

QuantityUnit entry_quantity_unit(char data_kind, char plot_kind) {
  if (plot_kind == 'L') return QuantityUnit::kNone;
  return data_kind == 'B' ? QuantityUnit::kSiemensSquared : QuantityUnit::kSiemens;
}

std::string live_view_quantity() {
  return "Σ log10 |Y(i,j)|²";
}

std::string ascii_quantity(const std::string& text) {
  static const std::pair<std::string_view, std::string_view> kSpellings[] = {
      {"²", "^2"}, {"Σ ", "sum "}, {"Σ", "sum"}, {"µ", "u"}, {"−", "-"}, {"∠", "phase "}};
  std::string out = text;
  for (const auto& [sign, spelling] : kSpellings) {
    // Positions and sizes count bytes, so a sign of several bytes is replaced whole. The search
    // resumes behind the inserted spelling, which is therefore not scanned again for the same
    // sign.
    for (std::size_t at = out.find(sign); at != std::string::npos;
         at = out.find(sign, at + spelling.size())) {
      out.replace(at, sign.size(), spelling);
    }
  }
  return out;
}

}  // namespace tesk
