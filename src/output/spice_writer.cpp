#include "output/spice_writer.h"

#include <cassert>
#include <cmath>
#include <ctime>
#include <initializer_list>
#include <set>
#include <vector>

#include "model/formatted_text.h"
#include "output/atomic_file.h"

namespace tesk {

namespace {

const char kLongStars[] = "*****************************************************************\n";
const char kShortStars[] = "*******************************************\n";

// Unit choice for band-pass inductors and capacitors: the first row whose
// bound the value is below; a negative value therefore always takes row 0.
// 999999999.9999999 and 999999999999999.9 are the doubles nearest 1/1e-9 and
// 1/1e-15, kept as the program has always scaled.
struct Scaled {
  double number;
  int row;
};

Scaled scale_inductance(double henries) {
  if (henries < 1e-12) return {henries * 1e12, 0};
  if (henries < 1e-9) return {henries * 999999999.9999999, 1};
  if (henries < 1e-6) return {henries * 1e6, 2};
  return {henries, 3};
}

Scaled scale_capacitance(double farads) {
  if (farads < 1e-15) return {farads * 999999999999999.9, 0};
  if (farads < 1e-12) return {farads * 1e12, 1};
  if (farads < 1e-9) return {farads * 999999999.9999999, 2};
  if (farads < 1e-6) return {farads * 1e6, 3};
  return {farads, 4};
}

// Line ends after the scaled number, by table row. A capacitance of 1e-6 F or
// more is written without a unit letter: SPICE reads a trailing "F" as femto.
// "H" is no scale factor and stays.
const char* const kDiagonalInductorEnd[] = {"pH\n", "nH\n", "uH\n", "H\n"};
const char* const kCrossInductorEnd[] = {"pH  \n", "nH  \n", "uH  \n", "H   \n"};
const char* const kDiagonalCapacitorEnd[] = {"fF\n", "pF\n", "nF\n", "uF\n", " \n"};
const char* const kCrossCapacitorEnd[] = {"fF\n", "pF\n", "nF\n", "uF\n", "\n"};

// The state of one netlist being written: where, which ports, the counters,
// and the first element value found not finite (the netlist is then invalid).
struct Netlist {
  std::ostream& out;
  const IntVector& ports;
  NetlistCounts counts;
  std::string term;  // "low-pass entry 3" and the like, for the failure message
  std::string failure;

  // One "* negative" line per value below zero, in the order given; also
  // notes a value that is not finite.
  void flag(std::initializer_list<double> values, int i, int j) {
    for (const double value : values) {
      if (value < 0) out << "* negative\n";
      if (!std::isfinite(value) && failure.empty()) {
        failure =
            formatted("%s, position (%d,%d): an element value is not finite", term.c_str(), i, j);
      }
    }
  }
  void scaled(Scaled value, const char* const* line_ends) {
    write_formatted(out, "%30.30f", value.number);
    out << line_ends[value.row];
  }
};

// Low-pass entry k, pole p, residue r: 1/(R + sL) = r/(s - p).
void low_pass_diagonal(Netlist& net, int i, int k, double p, double r) {
  if (r == 0) return;
  const int pi = net.ports[i];
  const double R = -(p / r);
  const double L = 1 / r;
  net.flag({R, L}, i, i);
  write_formatted(net.out, "RSLS%dx%d_%d  QXN_%d  nals%dx%d_%d  %30.30E\n", pi, pi, k, pi, pi, pi,
                  k, R);
  write_formatted(net.out, "LSLS%dx%d_%d  nals%dx%d_%d  QXNGND  %30.30E\n", pi, pi, k, pi, pi, k,
                  L);
  net.counts.rlgc += 2;
}

void low_pass_cross(Netlist& net, int i, int j, int k, double p, double r) {
  if (r == 0) return;
  const int pi = net.ports[i];
  const int pj = net.ports[j];
  double R = -(p / r);
  double L = 1 / r;
  int gain = 1;
  if (R < 0) {
    R = -R;
    L = -L;
    gain = -1;
  }
  net.flag({R, L}, i, j);
  std::ostream& out = net.out;
  write_formatted(out, "RSLM%dx%d_%d  nelm%dx%d_%d  nalm%dx%d_%d  %30.30E\n", pi, pj, k, pi, pj, k,
                  pi, pj, k, R);
  write_formatted(out, "LSLM%dx%d_%d  nalm%dx%d_%d  QXNGND  %30.30E\n", pi, pj, k, pi, pj, k, L);
  write_formatted(out, "ELM%dx%d_%d  nllm%dx%d_%d  QXNGND  QXN_%d  QXNGND  1\n", pi, pj, k, pi, pj,
                  k, pj);
  write_formatted(out, "VdLM%dx%d_%d  nllm%dx%d_%d  nelm%dx%d_%d  0\n", pi, pj, k, pi, pj, k, pi,
                  pj, k);
  write_formatted(out, "FLM%dx%d_%d  QXN_%d  QXNGND  VdLM%dx%d_%d  %d\n", pi, pj, k, pi, pi, pj, k,
                  gain);
  net.counts.rlgc += 2;
  net.counts.control += 2;
  net.counts.dummy += 1;
}

// Band-pass pair with pole a + jb and residue rr + j·ri (first member): the
// branch R1 + sL + (Rp ∥ Cp) has the admittance (2·rr·s + 2·D)/(s² − 2a·s +
// a² + b²) = c/(s − p) + c̄/(s − p̄). With D = 0, Rp is open and left out.
struct BandPassValues {
  double R1, L, D, Rp, Cp;
};

BandPassValues band_pass_values(double a, double b, double rr, double ri) {
  BandPassValues v{};
  v.R1 = (ri * b - rr * a) / (2 * (rr * rr));
  v.L = 1 / (2 * rr);
  v.D = -(rr * a) - ri * b;
  if (v.D != 0) v.Rp = (ri * ri + rr * rr) * (b * b) / (2 * v.D * (rr * rr));
  v.Cp = 2 * (rr * rr * rr) / ((ri * ri + rr * rr) * (b * b));
  return v;
}

void band_pass_diagonal(Netlist& net, int i, int k, Complex pole, Complex residue) {
  if (residue.re == 0) return;
  const int pi = net.ports[i];
  const BandPassValues v = band_pass_values(pole.re, pole.im, residue.re, residue.im);
  if (v.D != 0) {
    net.flag({v.R1, v.L, v.Rp, v.Cp}, i, i);
  } else {
    net.flag({v.R1, v.L, v.Cp}, i, i);
  }
  std::ostream& out = net.out;
  write_formatted(out, "RSOS%dx%d_%d  QXN_%d  naos%dx%d_%d  %30.30E\n", pi, pi, k, pi, pi, pi, k,
                  v.R1);
  write_formatted(out, "LSOS%dx%d_%d  naos%dx%d_%d  nbos%dx%d_%d  ", pi, pi, k, pi, pi, k, pi, pi,
                  k);
  net.scaled(scale_inductance(v.L), kDiagonalInductorEnd);
  if (v.D != 0) {
    write_formatted(out, "RPOS%dx%d_%d  nbos%dx%d_%d  QXNGND  %30.30E\n", pi, pi, k, pi, pi, k,
                    v.Rp);
  }
  write_formatted(out, "CPOS%dx%d_%d  nbos%dx%d_%d  QXNGND  ", pi, pi, k, pi, pi, k);
  net.scaled(scale_capacitance(v.Cp), kDiagonalCapacitorEnd);
  net.counts.rlgc += v.D != 0 ? 4 : 3;
}

void band_pass_cross(Netlist& net, int i, int j, int k, Complex pole, Complex residue) {
  if (residue.re == 0) return;
  const int pi = net.ports[i];
  const int pj = net.ports[j];
  BandPassValues v = band_pass_values(pole.re, pole.im, residue.re, residue.im);
  int gain = 1;
  if (v.L < 0) {
    // D keeps its sign: it still decides whether Rp exists.
    v.R1 = -v.R1;
    v.L = -v.L;
    v.Rp = -v.Rp;
    v.Cp = -v.Cp;
    gain = -1;
  }
  if (v.D != 0) {
    net.flag({v.R1, v.L, v.Rp, v.Cp}, i, j);
  } else {
    net.flag({v.R1, v.L, v.Cp}, i, j);
  }
  std::ostream& out = net.out;
  write_formatted(out, "RSOM%dx%d_%d  neom%dx%d_%d  naom%dx%d_%d  %30.30E\n", pi, pj, k, pi, pj, k,
                  pi, pj, k, v.R1);
  write_formatted(out, "LSOM%dx%d_%d  naom%dx%d_%d  nbom%dx%d_%d  ", pi, pj, k, pi, pj, k, pi, pj,
                  k);
  net.scaled(scale_inductance(v.L), kCrossInductorEnd);
  if (v.D != 0) {
    write_formatted(out, "RPOM%dx%d_%d  nbom%dx%d_%d  QXNGND  %30.30E\n", pi, pj, k, pi, pj, k,
                    v.Rp);
  }
  write_formatted(out, "CPOM%dx%d_%d  nbom%dx%d_%d  QXNGND  ", pi, pj, k, pi, pj, k);
  net.scaled(scale_capacitance(v.Cp), kCrossCapacitorEnd);
  write_formatted(out, "EOM%dx%d_%d  ndom%dx%d_%d  QXNGND  QXN_%d  QXNGND  1\n", pi, pj, k, pi, pj,
                  k, pj);
  write_formatted(out, "VdOM%dx%d_%d  ndom%dx%d_%d  neom%dx%d_%d  0\n", pi, pj, k, pi, pj, k, pi,
                  pj, k);
  write_formatted(out, "FOM%dx%d_%d  QXN_%d  QXNGND  VdOM%dx%d_%d  %d\n", pi, pj, k, pi, pi, pj, k,
                  gain);
  net.counts.rlgc += v.D != 0 ? 4 : 3;
  net.counts.control += 2;
  net.counts.dummy += 1;
}

// High-pass entry, pole p, residue r: R in series with Cs gives
// (1/R)·s/(s + 1/(R·Cs)) = r·s/(s − p).
void high_pass_diagonal(Netlist& net, int i, int k, double p, double r) {
  if (r == 0) return;
  const int pi = net.ports[i];
  const double R = 1 / r;
  const double Cs = -(r / p);
  net.flag({R, Cs}, i, i);
  write_formatted(net.out, "RSHS%dx%d_%d  QXN_%d  nahs%dx%d_%d  %30.30E\n", pi, pi, k, pi, pi, pi,
                  k, R);
  write_formatted(net.out, "CSHS%dx%d_%d  nahs%dx%d_%d  QXNGND  %30.30E\n", pi, pi, k, pi, pi, k,
                  Cs);
  net.counts.rlgc += 2;
}

void high_pass_cross(Netlist& net, int i, int j, int k, double p, double r) {
  if (r == 0) return;
  const int pi = net.ports[i];
  const int pj = net.ports[j];
  double R = 1 / r;
  double Cs = -(r / p);
  int gain = 1;
  if (R < 0) {
    R = -R;
    Cs = -Cs;
    gain = -1;
  }
  net.flag({R, Cs}, i, j);
  std::ostream& out = net.out;
  write_formatted(out, "RSHM%dx%d_%d  nehm%dx%d_%d  nahm%dx%d_%d  %30.30E\n", pi, pj, k, pi, pj, k,
                  pi, pj, k, R);
  write_formatted(out, "CSHM%dx%d_%d  nahm%dx%d_%d  QXNGND  %30.30E\n", pi, pj, k, pi, pj, k, Cs);
  write_formatted(out, "EHM%dx%d_%d  nhhm%dx%d_%d  QXNGND  QXN_%d  QXNGND  1\n", pi, pj, k, pi, pj,
                  k, pj);
  write_formatted(out, "VdHM%dx%d_%d  nhhm%dx%d_%d  nehm%dx%d_%d  0\n", pi, pj, k, pi, pj, k, pi,
                  pj, k);
  write_formatted(out, "FHM%dx%d_%d  QXN_%d  QXNGND  VdHM%dx%d_%d  %d\n", pi, pj, k, pi, pi, pj, k,
                  gain);
  net.counts.rlgc += 2;
  net.counts.control += 2;
  net.counts.dummy += 1;
}

// All-pass residue d + j·e: a conductance d and a capacitance e to ground.
void all_pass_diagonal(Netlist& net, int i, Complex residue) {
  const int pi = net.ports[i];
  if (residue.re != 0) {
    const double R = 1 / residue.re;
    net.flag({R}, i, i);
    write_formatted(net.out, "RDC%dx%d     QXN_%d   QXNGND     %30.30E  \n", pi, pi, pi, R);
    net.counts.rlgc += 1;
  }
  if (residue.im != 0) {
    const double C = residue.im;
    net.flag({C}, i, i);
    write_formatted(net.out, "CINF%dx%d     QXN_%d   QXNGND     %30.30E  \n", pi, pi, pi, C);
    net.counts.rlgc += 1;
  }
}

void all_pass_cross(Netlist& net, int i, int j, Complex residue) {
  const int pi = net.ports[i];
  const int pj = net.ports[j];
  std::ostream& out = net.out;
  if (residue.re != 0) {
    double A = 1 / residue.re;
    int gain = 1;
    if (A < 0) {
      A = -A;
      gain = -1;
    }
    net.flag({A}, i, j);
    write_formatted(out, "EDC%dx%d     nddc%dx%d     QXNGND     QXN_%d     QXNGND     1 \n", pi, pj,
                    pi, pj, pj);
    write_formatted(out, "VdDC%dx%d     nddc%dx%d     nedc%dx%d     0 \n", pi, pj, pi, pj, pi, pj);
    write_formatted(out, "RDC%dx%d     nedc%dx%d   QXNGND     %30.30E \n", pi, pj, pi, pj, A);
    write_formatted(out, "FDC%dx%d     QXN_%d     QXNGND     VdDC%dx%d    %d \n", pi, pj, pi, pi,
                    pj, gain);
    net.counts.rlgc += 1;
    net.counts.control += 2;
    net.counts.dummy += 1;
  }
  if (residue.im != 0) {
    double E = residue.im;
    int gain = 1;
    if (E < 0) {
      E = -E;
      gain = -1;
    }
    net.flag({E}, i, j);
    write_formatted(out, "EAC%dx%d     ndac%dx%d     QXNGND     QXN_%d     QXNGND     1 \n", pi, pj,
                    pi, pj, pj);
    write_formatted(out, "VdAC%dx%d     ndac%dx%d     neac%dx%d     0 \n", pi, pj, pi, pj, pi, pj);
    write_formatted(out, "CINF%dx%d     neac%dx%d   QXNGND     %30.30E \n", pi, pj, pi, pj, E);
    write_formatted(out, "FAC%dx%d     QXN_%d     QXNGND     VdAC%dx%d    %d \n", pi, pj, pi, pi,
                    pj, gain);
    net.counts.rlgc += 1;
    net.counts.control += 2;
    net.counts.dummy += 1;
  }
}

// Calls diagonal(i) for i = 1..N, then cross(i, j) for every i ≠ j, rows
// outer and columns inner: the order of terms within one entry.
template <typename Diagonal, typename Cross>
void each_position(int N, Diagonal diagonal, Cross cross) {
  for (int i = 1; i <= N; ++i) diagonal(i);
  for (int i = 1; i <= N; ++i) {
    for (int j = 1; j <= N; ++j) {
      if (j != i) cross(i, j);
    }
  }
}

// The all-pass entries added up position by position into one residue row.
std::vector<Complex> all_pass_sum(int N, const PoleGroup& ap) {
  std::vector<Complex> sum(static_cast<std::size_t>(N) * N + 1);
  for (int k = 1; k <= ap.count; ++k) {
    for (int m = 1; m <= N * N; ++m) sum[m] += ap.residues[k][m];
  }
  return sum;
}

// The models that would print an infinity, and port lists that would repeat
// node and element names.
bool check_realisable(int N, const IntVector& ports, const PoleGroup& bp, const PoleGroup& hp,
                      std::string* reason) {
  if (!ports_are_distinct(N, ports, reason)) return false;
  for (int k = 1; k <= hp.count; ++k) {
    if (hp.poles[k].re == 0) {
      if (reason) {
        *reason =
            formatted("high-pass entry %d has the pole 0 (its capacitance would be infinite)", k);
      }
      return false;
    }
  }
  for (int k = 1; k <= bp.count / 2; ++k) {
    // A residue 0 + j·ri still contributes −2·ri·b/((s − a)² + b²), but the
    // branch (L = 1/(2·rr)) cannot realise it: writing nothing would give a
    // netlist that differs from the model.
    for (int m = 1; m <= N * N; ++m) {
      const Complex r = bp.residues[2 * k - 1][m];
      if (r.re == 0 && r.im != 0) {
        if (reason) {
          *reason = formatted(
              "band-pass pair %d (entries %d and %d), position (%d,%d): a residue without real "
              "part cannot be realised",
              k, 2 * k - 1, 2 * k, (m - 1) / N + 1, (m - 1) % N + 1);
        }
        return false;
      }
    }
    if (bp.poles[2 * k - 1].im == 0) {
      if (reason) {
        *reason = formatted(
            "band-pass pair %d (entries %d and %d) has a pole with no imaginary part "
            "(its capacitance would be infinite)",
            k, 2 * k - 1, 2 * k);
      }
      return false;
    }
  }
  return true;
}

}  // namespace

bool ports_are_distinct(int N, const IntVector& ports, std::string* reason) {
  std::set<int> seen;
  for (int i = 1; i <= N; ++i) {
    if (!seen.insert(ports[i]).second) {
      if (reason) *reason = formatted("port number %d appears twice in the port list", ports[i]);
      return false;
    }
  }
  return true;
}

void write_netlist_header(std::ostream& out, const std::string& name, int N, const IntVector& ports,
                          const NetlistTime& time) {
  out << ".subckt  " << name << "  ";
  for (int i = 1; i <= N; ++i) write_formatted(out, "QXN_%d ", ports[i]);
  out << "QXNGND\n";
  out << "\n";
  out << kLongStars;
  out << "***** Quorvane version 3.0 *****\n";
  out << kLongStars;
  out << "***  Please include the options in main SPICE net lists! *****\n";
  out << "*** .options ingold=2\n";
  out << "*** .options list node post\n";
  out << "*** .options RESMIN=1.0e-15\n";
  out << kLongStars;
  write_formatted(out, "* Simulated Time at: %u / %u / %u    %u hour %u min\n", time.year,
                  time.month, time.day, time.hour, time.minute);
  out << kShortStars;
  out << "\n";
}

bool end_netlist(std::ostream& out, const NetlistCounts& counts, const std::string& failure,
                 std::string* reason) {
  out << ".ends\n";
  out << kLongStars;
  write_formatted(out, "***** Total Number of elements: %d \n",
                  counts.rlgc + counts.control + counts.dummy);
  write_formatted(out, "***** No of RLGC: %d \n", counts.rlgc);
  write_formatted(out, "***** No of Control Source: %d \n", counts.control);
  write_formatted(out, "***** No of Dummy Source: %d \n", counts.dummy);
  out << kLongStars;
  if (failure.empty()) return true;
  if (reason) *reason = failure;
  return false;
}

NetlistTime local_netlist_time() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {static_cast<unsigned>(local.tm_year + 1900), static_cast<unsigned>(local.tm_mon + 1),
          static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_hour),
          static_cast<unsigned>(local.tm_min)};
}

std::string subcircuit_name(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  // Cut at the extension only: a.v1.b2p and a.v2.b2p must give two names.
  const std::string stem = file.substr(0, file.rfind('.'));
  // Only characters that no SPICE reader takes for a separator, a comment, a
  // quote, an expression or a parameter assignment: ASCII letters, digits,
  // '_', '.' and '-'. Every other byte (a UTF-8 letter is two to four) is '_'.
  std::string name;
  for (const char c : stem) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '.' || c == '-';
    name.push_back(kept ? c : '_');
  }
  // A name begins with a letter or '_' ("2port" would read as a number to
  // some simulators, ".x" as a control line).
  const char first = name.empty() ? '\0' : name.front();
  if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_')) {
    name.insert(name.begin(), '_');
  }
  return name;
}

bool write_spice_netlist(std::ostream& out, const std::string& name, int N, const IntVector& ports,
                         const Macromodel& model, const NetlistTime& time, std::string* reason) {
  const PoleGroup& lp = model.lp;
  const PoleGroup& bp = model.bp;
  const PoleGroup& hp = model.hp;
  const PoleGroup& ap = model.ap;
  assert(ports.size() >= N);
  if (name.empty()) {
    if (reason) *reason = "the file name gives no subcircuit name";
    return false;
  }
  if (!check_realisable(N, ports, bp, hp, reason)) return false;

  Netlist net{out, ports, {}, {}, {}};
  write_netlist_header(out, name, N, ports, time);

  for (int k = 1; k <= lp.count; ++k) {
    net.term = formatted("low-pass entry %d", k);
    const double p = lp.poles[k].re;
    const Complex* r = lp.residues[k];
    each_position(
        N, [&](int i) { low_pass_diagonal(net, i, k, p, r[(i - 1) * N + i].re); },
        [&](int i, int j) { low_pass_cross(net, i, j, k, p, r[(i - 1) * N + j].re); });
    out << "\n";
  }
  out << "\n";

  for (int k = 1; k <= bp.count / 2; ++k) {
    net.term = formatted("band-pass pair %d (entries %d and %d)", k, 2 * k - 1, 2 * k);
    const Complex pole = bp.poles[2 * k - 1];
    const Complex* r = bp.residues[2 * k - 1];
    each_position(
        N, [&](int i) { band_pass_diagonal(net, i, k, pole, r[(i - 1) * N + i]); },
        [&](int i, int j) { band_pass_cross(net, i, j, k, pole, r[(i - 1) * N + j]); });
    out << "\n";
  }
  out << "\n";

  for (int k = 1; k <= hp.count; ++k) {
    net.term = formatted("high-pass entry %d", k);
    const double p = hp.poles[k].re;
    const Complex* r = hp.residues[k];
    each_position(
        N, [&](int i) { high_pass_diagonal(net, i, k, p, r[(i - 1) * N + i].re); },
        [&](int i, int j) { high_pass_cross(net, i, j, k, p, r[(i - 1) * N + j].re); });
    out << "\n";
  }
  out << "\n";

  if (ap.count > 0) {
    net.term = "all-pass entries added up";
    const std::vector<Complex> r = all_pass_sum(N, ap);
    each_position(
        N, [&](int i) { all_pass_diagonal(net, i, r[(i - 1) * N + i]); },
        [&](int i, int j) { all_pass_cross(net, i, j, r[(i - 1) * N + j]); });
  }
  out << "\n";

  return end_netlist(out, net.counts, net.failure, reason);
}

bool write_spice_netlist(const std::string& path, int N, const IntVector& ports,
                         const Macromodel& model, std::string* reason) {
  const std::string name = subcircuit_name(path);
  const NetlistTime time = local_netlist_time();
  return write_file_atomically(
      path,
      [&](std::ostream& out, std::string* refusal) {
        return write_spice_netlist(out, name, N, ports, model, time, refusal);
      },
      reason);
}

}  // namespace tesk
