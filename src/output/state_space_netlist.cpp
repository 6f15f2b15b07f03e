#include "output/state_space_netlist.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <sstream>
#include <vector>

#include "model/formatted_text.h"
#include "model/parallel_for.h"

namespace tesk {

namespace {

// The state of one netlist being written: where, which ports, the counters,
// and the first value found not finite (the netlist is then invalid).
struct StateSpaceNetlist {
  std::ostream& out;
  int N;
  const IntVector& ports;
  NetlistCounts counts;
  std::string term;  // "band-pass pair 3 (entries 5 and 6)" and the like
  std::string failure;
  // Admittance form: the states are driven by the port voltages and the
  // ports draw the currents. Scattering form: the states are driven by the
  // incident-wave nodes QXA_p and the currents are drawn from the
  // reflected-wave nodes QXB_p (scattering_netlist below).
  bool scattering = false;

  // The node whose voltage drives column j's states, and the node row i's
  // current is drawn from.
  std::string in(int j) const { return formatted(scattering ? "QXA_%d" : "QXN_%d", ports[j]); }
  std::string out_node(int i) const {
    return formatted(scattering ? "QXB_%d" : "QXN_%d", ports[i]);
  }

  // "%.17E": every double printed so that it reads back exactly.
  void value_line_end(double value) {
    if (!std::isfinite(value) && failure.empty()) {
      failure = term + ": an element value is not finite";
    }
    write_formatted(out, "  %.17E\n", value);
  }
};

// Which part of the model a state belongs to, in element and node names.
enum class StateKind { kLowPass, kBandPass, kHighPass };

char kind_letter(StateKind kind) {
  return kind == StateKind::kLowPass ? 'L' : kind == StateKind::kBandPass ? 'B' : 'H';
}

// Whether column j of the residue row holds anything to realise.
template <typename Residue>
bool column_used(int N, int j, Residue residue) {
  for (int i = 1; i <= N; ++i) {
    if (residue(i, j) != Complex{}) return true;
  }
  return false;
}

// One real pole p (rad/s, nonzero) with the residue r(i, j) at each position:
// for every used column j a state x = ω/(s − p)·V_j (ω = |p|), and port i
// draws r/ω·x. `residue` returns the real residue at (i, j).
template <typename Residue>
void real_pole(StateSpaceNetlist& net, StateKind kind, int k, double p, Residue residue) {
  const char t = kind_letter(kind);
  const double omega = std::fabs(p);
  std::ostream& out = net.out;
  for (int j = 1; j <= net.N; ++j) {
    bool used = false;
    for (int i = 1; i <= net.N; ++i) used = used || residue(i, j) != 0;
    if (!used) continue;
    const int pj = net.ports[j];
    // (1/ω)·dx/dt = (p/ω)·x + V_j: a capacitor 1/ω, a conductance −p/ω (1 S
    // for a stable pole), and V_j fed in through 1 S.
    write_formatted(out, "CX%c%d_%d  nx%c%d_%d  QXNGND", t, k, pj, t, k, pj);
    net.value_line_end(1 / omega);
    write_formatted(out, "RX%c%d_%d  nx%c%d_%d  QXNGND", t, k, pj, t, k, pj);
    net.value_line_end(omega / -p);
    write_formatted(out, "GX%c%d_%d  QXNGND  nx%c%d_%d  %s  QXNGND  1\n", t, k, pj, t, k, pj,
                    net.in(j).c_str());
    net.counts.rlgc += 2;
    net.counts.control += 1;
    for (int i = 1; i <= net.N; ++i) {
      const double r = residue(i, j);
      if (r == 0) continue;
      const int pi = net.ports[i];
      write_formatted(out, "GY%c%d_%dx%d  %s  QXNGND  nx%c%d_%d  QXNGND", t, k, pi, pj,
                      net.out_node(i).c_str(), t, k, pj);
      net.value_line_end(r / omega);
      net.counts.control += 1;
    }
  }
}

// Band-pass pair k, pole a + jb of its first member (ω = |a + jb|), residue
// row c of that member: for every used column j the states x_a + j·x_b =
// ω/(s − p)·V_j, and port i draws 2/ω·(Re c·x_a − Im c·x_b), which is
// c/(s − p) + c̄/(s − p̄) times V_j.
void band_pass_pair(StateSpaceNetlist& net, int k, Complex pole, const Complex* residues) {
  const int N = net.N;
  const double a = pole.re;
  const double b = pole.im;
  const double omega = std::hypot(a, b);
  auto residue = [&](int i, int j) { return residues[(i - 1) * N + j]; };
  std::ostream& out = net.out;
  for (int j = 1; j <= N; ++j) {
    if (!column_used(N, j, residue)) continue;
    const int pj = net.ports[j];
    // (1/ω)·dx_a/dt = (a·x_a − b·x_b)/ω + V_j, (1/ω)·dx_b/dt = (b·x_a + a·x_b)/ω.
    for (const char member : {'a', 'b'}) {
      write_formatted(out, "CXB%d_%d%c  nxB%d_%d%c  QXNGND", k, pj, member, k, pj, member);
      net.value_line_end(1 / omega);
      net.counts.rlgc += 1;
      if (a != 0) {  // a lossless pair has no resistor
        write_formatted(out, "RXB%d_%d%c  nxB%d_%d%c  QXNGND", k, pj, member, k, pj, member);
        net.value_line_end(omega / -a);
        net.counts.rlgc += 1;
      }
    }
    write_formatted(out, "GXB%d_%d  QXNGND  nxB%d_%da  %s  QXNGND  1\n", k, pj, k, pj,
                    net.in(j).c_str());
    net.counts.control += 1;
    if (b != 0) {
      write_formatted(out, "GRB%d_%da  QXNGND  nxB%d_%da  nxB%d_%db  QXNGND", k, pj, k, pj, k, pj);
      net.value_line_end(-b / omega);
      write_formatted(out, "GRB%d_%db  QXNGND  nxB%d_%db  nxB%d_%da  QXNGND", k, pj, k, pj, k, pj);
      net.value_line_end(b / omega);
      net.counts.control += 2;
    }
    for (int i = 1; i <= N; ++i) {
      const Complex c = residue(i, j);
      const int pi = net.ports[i];
      if (c.re != 0) {
        write_formatted(out, "GYB%d_%dx%da  %s  QXNGND  nxB%d_%da  QXNGND", k, pi, pj,
                        net.out_node(i).c_str(), k, pj);
        net.value_line_end(2 * c.re / omega);
        net.counts.control += 1;
      }
      if (c.im != 0) {
        write_formatted(out, "GYB%d_%dx%db  %s  QXNGND  nxB%d_%db  QXNGND", k, pi, pj,
                        net.out_node(i).c_str(), k, pj);
        net.value_line_end(-2 * c.im / omega);
        net.counts.control += 1;
      }
    }
  }
}

// D [0..N²−1] row-major, in siemens: a resistor 1/D_ii from each port to
// ground, and port i drawing D_ij·V_j through a G source.
void constant_term(StateSpaceNetlist& net, const std::vector<double>& D) {
  const int N = net.N;
  net.term = "constant term";
  for (int i = 1; i <= N && !net.scattering; ++i) {
    const double d = D[(i - 1) * N + (i - 1)];
    if (d == 0) continue;
    const int pi = net.ports[i];
    write_formatted(net.out, "RD%d  QXN_%d  QXNGND", pi, pi);
    net.value_line_end(1 / d);
    net.counts.rlgc += 1;
  }
  for (int i = 1; i <= N; ++i) {
    for (int j = 1; j <= N; ++j) {
      const double d = D[(i - 1) * N + (j - 1)];
      // In the scattering form the diagonal too is a G source: the wave
      // nodes carry their own 1 Ω.
      if ((i == j && !net.scattering) || d == 0) continue;
      const int pi = net.ports[i];
      const int pj = net.ports[j];
      write_formatted(net.out, "GD%dx%d  %s  QXNGND  %s  QXNGND", pi, pj, net.out_node(i).c_str(),
                      net.in(j).c_str());
      net.value_line_end(d);
      net.counts.control += 1;
    }
  }
}

// E [0..N²−1] row-major, in farads: a capacitor E_ii from each port to
// ground; for each column j with off-diagonal entries, V_j copied onto a
// reference capacitor C_ref = max |E_ij| whose current s·C_ref·V_j a zero-volt
// source senses, and port i drawing E_ij/C_ref times it through an F source.
void s_term(StateSpaceNetlist& net, const std::vector<double>& E) {
  const int N = net.N;
  net.term = "s-term";
  std::ostream& out = net.out;
  for (int i = 1; i <= N; ++i) {
    const double e = E[(i - 1) * N + (i - 1)];
    if (e == 0) continue;
    const int pi = net.ports[i];
    write_formatted(out, "CE%d  QXN_%d  QXNGND", pi, pi);
    net.value_line_end(e);
    net.counts.rlgc += 1;
  }
  for (int j = 1; j <= N; ++j) {
    double reference = 0;
    for (int i = 1; i <= N; ++i) {
      if (i != j) reference = std::fmax(reference, std::fabs(E[(i - 1) * N + (j - 1)]));
    }
    if (reference == 0) continue;
    const int pj = net.ports[j];
    write_formatted(out, "EE%d  ndE%d  QXNGND  QXN_%d  QXNGND  1\n", pj, pj, pj);
    write_formatted(out, "VdE%d  ndE%d  neE%d  0\n", pj, pj, pj);
    write_formatted(out, "CEREF%d  neE%d  QXNGND", pj, pj);
    net.value_line_end(reference);
    net.counts.rlgc += 1;
    net.counts.control += 1;
    net.counts.dummy += 1;
    for (int i = 1; i <= N; ++i) {
      const double e = E[(i - 1) * N + (j - 1)];
      if (i == j || e == 0) continue;
      const int pi = net.ports[i];
      write_formatted(out, "FE%dx%d  QXN_%d  QXNGND  VdE%d", pi, pj, pi, pj);
      net.value_line_end(e / reference);
      net.counts.control += 1;
    }
  }
}

// A pole of 0 would need an infinite capacitor.
bool check_poles(const PoleGroup& lp, const PoleGroup& bp, const PoleGroup& hp,
                 std::string* reason) {
  auto refuse = [&](const std::string& text) {
    if (reason) *reason = text + " has the pole 0 (its state capacitor would be infinite)";
    return false;
  };
  for (int k = 1; k <= lp.count; ++k) {
    if (lp.poles[k].re == 0) return refuse(formatted("low-pass entry %d", k));
  }
  for (int k = 1; k <= bp.count / 2; ++k) {
    if (bp.poles[2 * k - 1] == Complex{}) {
      return refuse(formatted("band-pass pair %d (entries %d and %d)", k, 2 * k - 1, 2 * k));
    }
  }
  for (int k = 1; k <= hp.count; ++k) {
    if (hp.poles[k].re == 0) return refuse(formatted("high-pass entry %d", k));
  }
  return true;
}

}  // namespace

namespace {

// Terms per chunk of the netlist: each term of a chunk is written into a text
// of its own over the cores, then the texts go out in order. Fixed, so the
// bytes never depend on the thread count; small enough that a large model's
// texts are never all held at once.
constexpr int kTermsPerChunk = 16;

// Writes the terms k = 1..count, each by write_term(part, k) into a netlist
// part of its own, and appends the parts to `net` in the order of k with
// their element counts and the first failure among them.
// `work_per_term`: rough cost of one term in floating-point operations.
template <typename WriteTerm>
void terms_over_cores(StateSpaceNetlist& net, int count, double work_per_term,
                      WriteTerm write_term) {
  struct Part {
    std::ostringstream text;
    NetlistCounts counts;
    std::string failure;
  };
  for (int first = 1; first <= count; first += kTermsPerChunk) {
    const int in_chunk = std::min(kTermsPerChunk, count - first + 1);
    std::vector<Part> parts(static_cast<std::size_t>(in_chunk));
    parallel_for(in_chunk, work_per_term, [&](int i) {
      Part& part = parts[static_cast<std::size_t>(i)];
      StateSpaceNetlist piece{part.text, net.N, net.ports, {}, {}, {}, net.scattering};
      write_term(piece, first + i);
      part.counts = piece.counts;
      part.failure = std::move(piece.failure);
    });
    for (Part& part : parts) {
      const std::string text = std::move(part.text).str();
      net.out.write(text.data(), static_cast<std::streamsize>(text.size()));
      net.counts.rlgc += part.counts.rlgc;
      net.counts.control += part.counts.control;
      net.counts.dummy += part.counts.dummy;
      if (net.failure.empty()) net.failure = std::move(part.failure);
    }
  }
}

// The states and the constant of the model, into `net` (every group; the
// s-term E is returned, not written). The terms of a group are written over
// the cores: about a thousand operations per line, up to two lines per
// position and state.
void write_terms(StateSpaceNetlist& net, const Macromodel& model, std::vector<double>& E) {
  const int N = net.N;
  std::ostream& out = net.out;
  const PoleGroup& lp = model.lp;
  const PoleGroup& bp = model.bp;
  const PoleGroup& hp = model.hp;
  const PoleGroup& ap = model.ap;
  const double per_state = 1000.0 * N * (N + 3);
  terms_over_cores(net, lp.count, per_state, [&](StateSpaceNetlist& part, int k) {
    part.term = formatted("low-pass entry %d", k);
    const Complex* r = lp.residues[k];
    real_pole(part, StateKind::kLowPass, k, lp.poles[k].re,
              [&](int i, int j) { return r[(i - 1) * N + j].re; });
  });
  out << "\n";

  terms_over_cores(net, bp.count / 2, 2.0 * per_state, [&](StateSpaceNetlist& part, int k) {
    part.term = formatted("band-pass pair %d (entries %d and %d)", k, 2 * k - 1, 2 * k);
    band_pass_pair(part, k, bp.poles[2 * k - 1], bp.residues[2 * k - 1]);
  });
  out << "\n";

  // r·s/(s − p) = r + r·p/(s − p): the pole's part here, r into D below.
  const std::size_t positions = static_cast<std::size_t>(N) * N;
  std::vector<double> D(positions, 0.0);
  E.assign(positions, 0.0);
  terms_over_cores(net, hp.count, per_state, [&](StateSpaceNetlist& part, int k) {
    part.term = formatted("high-pass entry %d", k);
    const double p = hp.poles[k].re;
    const Complex* r = hp.residues[k];
    real_pole(part, StateKind::kHighPass, k, p,
              [&](int i, int j) { return r[(i - 1) * N + j].re * p; });
  });
  for (int k = 1; k <= hp.count; ++k) {
    for (std::size_t m = 0; m < positions; ++m) D[m] += hp.residues[k][m + 1].re;
  }
  out << "\n";

  for (int k = 1; k <= ap.count; ++k) {
    for (std::size_t m = 0; m < positions; ++m) {
      D[m] += ap.residues[k][m + 1].re;
      E[m] += ap.residues[k][m + 1].im;
    }
  }
  constant_term(net, D);
}

// The checks both forms share; false with a reason.
bool realisable(const std::string& name, int N, const IntVector& ports, const Macromodel& model,
                std::string* reason) {
  assert(ports.size() >= N);
  if (name.empty()) {
    if (reason) *reason = "the file name gives no subcircuit name";
    return false;
  }
  return ports_are_distinct(N, ports, reason) && check_poles(model.lp, model.bp, model.hp, reason);
}

}  // namespace

bool write_state_space_netlist(std::ostream& out, const std::string& name, int N,
                               const IntVector& ports, const Macromodel& model,
                               const NetlistTime& time, std::string* reason) {
  if (!realisable(name, N, ports, model, reason)) return false;
  StateSpaceNetlist net{out, N, ports, {}, {}, {}, false};
  write_netlist_header(out, name, N, ports, time);
  out << "* State-space form: one state per real pole and port, two per pole pair and port;\n"
         "* unit capacitors scaled by 1/|pole|, unit resistors, G sources.\n\n";
  std::vector<double> E;
  write_terms(net, model, E);
  s_term(net, E);
  out << "\n";
  return end_netlist(out, net.counts, net.failure, reason);
}

bool write_scattering_netlist(std::ostream& out, const std::string& name, int N,
                              const IntVector& ports, const Macromodel& model,
                              const NetlistTime& time, std::string* reason) {
  if (!realisable(name, N, ports, model, reason)) return false;
  if (static_cast<int>(model.s_references.size()) != N) {
    if (reason) *reason = "the scattering model does not give one reference resistance per port";
    return false;
  }
  for (int m = 1; m <= N * N; ++m) {
    for (int k = 1; k <= model.ap.count; ++k) {
      if (model.ap.residues[k][m].im != 0) {
        if (reason) *reason = "the scattering model has an s-term (S grows without bound)";
        return false;
      }
    }
  }
  for (const double r : model.s_references) {
    if (!(r > 0) || !std::isfinite(r)) {
      if (reason) *reason = "a reference resistance is not a positive number";
      return false;
    }
  }
  StateSpaceNetlist net{out, N, ports, {}, {}, {}, false};
  net.scattering = true;
  write_netlist_header(out, name, N, ports, time);
  out << "* Scattering form: the model is S(s) at the reference resistances below.\n"
         "* Port p: V(QXA_p) = a = (V + R*I)/(2 sqrt(R)) is the incident wave and\n"
         "* V(QXB_p) = -b the reflected one, b = S a; the port is R in series with\n"
         "* 2 sqrt(R) b, so V - R*I = 2 sqrt(R) b. States as in the state-space form.\n\n";
  for (int i = 1; i <= N; ++i) {
    const int p = ports[i];
    const double r = model.s_references[static_cast<std::size_t>(i - 1)];
    net.term = formatted("port %d", p);
    write_formatted(out, "* Port %d: reference resistance %.17g ohm\n", p, r);
    write_formatted(out, "RREF%d  QXN_%d  QXW_%d", p, p, p);
    net.value_line_end(r);
    write_formatted(out, "EW%d  QXW_%d  QXNGND  QXB_%d  QXNGND", p, p, p);
    net.value_line_end(-2 * std::sqrt(r));
    write_formatted(out, "RA%d  QXA_%d  QXNGND  1\n", p, p);
    write_formatted(out, "GAV%d  QXNGND  QXA_%d  QXN_%d  QXNGND", p, p, p);
    net.value_line_end(1 / std::sqrt(r));
    write_formatted(out, "GAB%d  QXNGND  QXA_%d  QXB_%d  QXNGND  1\n", p, p, p);
    write_formatted(out, "RB%d  QXB_%d  QXNGND  1\n", p, p);
    net.counts.rlgc += 3;
    net.counts.control += 3;
  }
  out << "\n";
  std::vector<double> E;
  write_terms(net, model, E);
  out << "\n";
  return end_netlist(out, net.counts, net.failure, reason);
}

}  // namespace tesk
