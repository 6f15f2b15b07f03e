/*
 * Wraps a subcircuit in a generated deck, runs ngspice through the shell and parses the text
 * tables it leaves behind. The two AC analyses place N copies of the subcircuit in one deck, one
 * for each driven port, so a single sweep yields the whole matrix. The order in which a deck lists
 * its vectors and the column arithmetic of the parser must therefore change together. The
 * terminated run uses a deck and a reader of its own. Decks, tables and logs have fixed names in
 * the given folder, so runs of the same analysis there share them.
 */
#include "support/ngspice_harness.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include <Eigen/Dense>

namespace tesk::testing {

// The shell's exit status is the answer: command -v gives zero when it finds the program, and its
// output is discarded.
bool ngspice_available() {
  return std::system("command -v ngspice >/dev/null 2>&1") == 0;
}

namespace {

// Instance k of the subcircuit has port k driven by 1 V AC and every other
// port held at 0 V, so that the current drawn at port i is Y_ik.
std::string deck_text(const std::string& netlist_path, const std::string& subcircuit, int N,
                      const SweepRange& range, const std::string& data_path) {
  std::ostringstream deck;
  deck << "netlist check\n.include " << netlist_path << "\n";
  std::string vectors;
  // Node n<k>_<i> is port i of copy k. The copies share only ground, so driving one does not
  // disturb another.
  for (int k = 1; k <= N; ++k) {
    deck << "X" << k;
    for (int i = 1; i <= N; ++i) deck << " n" << k << "_" << i;
    deck << " 0 " << subcircuit << "\n";
    for (int i = 1; i <= N; ++i) {
      // The sources at 0 V hold their ports and also serve as ammeters, because ngspice keeps the
      // branch current of each voltage source.
      deck << "V" << k << "_" << i << " n" << k << "_" << i << " 0 DC 0 AC " << (i == k ? 1 : 0)
           << "\n";
      // The copy is the outer index and the port the inner one: for N = 2 the order is v1_1, v1_2,
      // v2_1, v2_2.
      vectors += " i(v" + std::to_string(k) + "_" + std::to_string(i) + ")";
    }
  }
  // wr_singlescale writes the frequency once per row instead of before every vector, which the
  // expected row length relies on. wr_vecnames adds the heading line that the reader skips.
  deck << ".control\nset wr_singlescale\nset wr_vecnames\n"
       << "ac dec " << range.per_decade << " " << range.f_start << " " << range.f_stop << "\n"
       << "wrdata " << data_path << vectors << "\nquit\n.endc\n.end\n";
  return deck.str();
}

// Rows of numbers with the expected column count: frequency, then re and im
// of i(v1_1), i(v1_2), ..., i(vN_N).
std::vector<std::vector<double>> read_rows(const std::string& data_path, int N) {
  std::vector<std::vector<double>> rows;
  std::ifstream in(data_path);
  std::string line;
  std::getline(in, line);  // the vector names
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<double> row;
    // Reading stops at the first field that is not a number, so a damaged row comes out short and
    // the length check drops it. For N = 2 a full row has 1 + 2·4 = 9 numbers. A file that cannot
    // be opened gives no rows.
    for (double x; fields >> x;) row.push_back(x);
    if (static_cast<int>(row.size()) == 1 + 2 * N * N) rows.push_back(row);
  }
  return rows;
}

// Runs ngspice in batch on the deck in `dir`; gives its output, kept in
// `log_name` there.
std::string run_ngspice(const TempDir& dir, const std::string& deck_path,
                        const std::string& log_name) {
  const std::string log_path = (dir.path() / log_name).string();
  // The cd makes files with relative names land in the test folder. Standard error is redirected
  // after standard output, so both end up in the log.
  const std::string command =
      "cd '" + dir.path().string() + "' && ngspice -b '" + deck_path + "' >'" + log_path + "' 2>&1";
  std::system(command.c_str());
  return read_text(log_path);
}

// The sweep of `rows` (wrdata: the frequency, then for source k = 1..N the
// real and imaginary part at port i = 1..N): entry (i, k) of each row is
// `entry(i, k, re, im)`.
template <typename Entry>
Sweep sweep_of_rows(const std::vector<std::vector<double>>& rows, int N, Entry entry) {
  Sweep sweep;
  sweep.nf = static_cast<int>(rows.size());
  // The tables stay unallocated here, so callers must check nf before they index them.
  if (sweep.nf == 0) return sweep;
  sweep.frequencies = fcvector(1, sweep.nf);
  sweep.y = fcmatrix(1, sweep.nf, 1, N * N);
  for (int r = 1; r <= sweep.nf; ++r) {
    const std::vector<double>& row = rows[static_cast<std::size_t>(r - 1)];
    sweep.frequencies[r] = {0, row[0]};
    for (int k = 1; k <= N; ++k) {
      for (int i = 1; i <= N; ++i) {
        // Turns the source-by-source columns into row-major entries. For N = 2, k = 2, i = 1 the
        // pair is read from columns 5 and 6 and stored at position 2, which is entry (1, 2).
        const std::size_t column = 1 + 2 * static_cast<std::size_t>((k - 1) * N + (i - 1));
        sweep.y[r][(i - 1) * N + k] = entry(i, k, row[column], row[column + 1]);
      }
    }
  }
  return sweep;
}

}  // namespace

Sweep simulate_netlist(const TempDir& dir, const std::string& netlist_path,
                       const std::string& subcircuit, int N, const SweepRange& range,
                       std::string& log) {
  const std::string data_path = (dir.path() / "currents.txt").string();
  const std::string deck_path =
      dir.write("deck.cir", deck_text(netlist_path, subcircuit, N, range, data_path));
  log = run_ngspice(dir, deck_path, "ngspice.log");

  // ngspice's branch current flows from the source's + node through the
  // source, so the current into the subcircuit is its negative.
  return sweep_of_rows(read_rows(data_path, N), N, [](int, int, double re, double im) {
    return Complex{-re, -im};
  });
}

Sweep simulate_scattering(const TempDir& dir, const std::string& netlist_path,
                          const std::string& subcircuit, const std::vector<double>& references,
                          const SweepRange& range, std::string& log) {
  const int N = static_cast<int>(references.size());
  const std::string data_path = (dir.path() / "waves.txt").string();
  std::ostringstream deck;
  // Seventeen digits carry a double through text unchanged; the stream's default of six would
  // shorten amplitudes such as 2·sqrt(50) and limit the accuracy of S.
  deck.precision(17);
  deck << "scattering check\n.include " << netlist_path << "\n";
  std::string vectors;
  for (int k = 1; k <= N; ++k) {
    deck << "X" << k;
    for (int i = 1; i <= N; ++i) deck << " n" << k << "_" << i;
    deck << " 0 " << subcircuit << "\n";
    for (int i = 1; i <= N; ++i) {
      const double r = references[static_cast<std::size_t>(i - 1)];
      if (i == k) {
        // The source gets a node of its own, s<k>, so that the port voltage is taken behind the
        // reference resistor and includes the reflected wave.
        deck << "V" << k << " s" << k << " 0 DC 0 AC " << 2 * std::sqrt(r) << "\n";
        deck << "RS" << k << " s" << k << " n" << k << "_" << i << " " << r << "\n";
      } else {
        deck << "RT" << k << "_" << i << " n" << k << "_" << i << " 0 " << r << "\n";
      }
      vectors += " v(n" + std::to_string(k) + "_" + std::to_string(i) + ")";
    }
  }
  deck << ".control\nset wr_singlescale\nset wr_vecnames\n"
       << "ac dec " << range.per_decade << " " << range.f_start << " " << range.f_stop << "\n"
       << "wrdata " << data_path << vectors << "\nquit\n.endc\n.end\n";
  const std::string deck_path = dir.write("scattering.cir", deck.str());
  log = run_ngspice(dir, deck_path, "scattering.log");

  return sweep_of_rows(read_rows(data_path, N), N, [&](int i, int k, double re, double im) {
    const double root = std::sqrt(references[static_cast<std::size_t>(i - 1)]);
    // Only the driven port carries the incident wave, hence the 1 taken off the diagonal. With 50
    // Ω and a matched port, 14.14 V divides to 7.07 V, which normalises to 1 and leaves a
    // reflection of 0.
    return Complex{re / root - (i == k ? 1.0 : 0.0), im / root};
  });
}

// An empty sweep gives 0, so callers must check nf separately. Each entry needs a non-zero
// expected value somewhere in the sweep, because its peak is the divisor.
double worst_relative_error(int N, const ComplexMatrix& expected, const Sweep& sweep) {
  double worst = 0;
  for (int e = 1; e <= N * N; ++e) {
    double scale = 0;
    for (int k = 1; k <= sweep.nf; ++k) {
      scale = std::max(scale, std::hypot(expected[k][e].re, expected[k][e].im));
    }
    for (int k = 1; k <= sweep.nf; ++k) {
      const Complex d = sweep.y[k][e] - expected[k][e];
      // Dividing by the peak keeps deep notches from dominating: with a peak of 2, an error of
      // 0.001 counts as 0.0005 even where the expected value is only 0.01.
      worst = std::max(worst, std::hypot(d.re, d.im) / scale);
    }
  }
  return worst;
}

namespace {

// The last `count` numbers of every row of a wrdata file (its first row holds
// the vector names).
std::vector<std::vector<double>> read_last_columns(const std::string& data_path, int count) {
  std::vector<std::vector<double>> rows;
  std::ifstream in(data_path);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<double> row;
    for (double x; fields >> x;) row.push_back(x);
    if (static_cast<int>(row.size()) < count) continue;
    // Counting from the end drops whatever scale columns come first, so one reader serves both the
    // operating point and the transient.
    rows.emplace_back(row.end() - count, row.end());
  }
  return rows;
}

}  // namespace

TerminatedRun simulate_terminated(const TempDir& dir, const std::string& netlist_path,
                                  const std::string& subcircuit, int N, double stop,
                                  double limit_seconds, std::string& log) {
  const std::string op_path = (dir.path() / "op.txt").string();
  const std::string tran_path = (dir.path() / "tran.txt").string();
  std::ostringstream deck;
  deck << "terminated\n.include " << netlist_path << "\nX1";
  std::string vectors;
  for (int i = 1; i <= N; ++i) {
    deck << " p" << i;
    vectors += " v(p" + std::to_string(i) + ")";
  }
  deck << " 0 " << subcircuit << "\n";
  // The pulse starts at the DC value, so the transient begins from the operating point. Its width
  // of 1 s keeps the source at 0 V for the rest of any much shorter run.
  deck << "Vs s1 0 DC 1 PULSE(1 0 1n 100p 100p 1 2)\nRs s1 p1 50\n";
  for (int i = 2; i <= N; ++i) deck << "R" << i << " p" << i << " 0 50\n";
  // The operating point is written before the transient starts, so its table survives when the
  // time limit ends the run during the transient.
  deck << ".control\nset wr_singlescale\nset wr_vecnames\nop\nwrdata " << op_path << vectors
       << "\ntran " << stop / 2000 << " " << stop << "\nwrdata " << tran_path << vectors
       << "\nquit\n.endc\n.end\n";
  const std::string deck_path = dir.write("terminated.cir", deck.str());
  const std::string log_path = (dir.path() / "terminated.log").string();
  std::ostringstream command;
  command << "cd '" << dir.path().string() << "' && timeout " << limit_seconds << " ngspice -b '"
          << deck_path << "' >'" << log_path << "' 2>&1";
  std::system(command.str().c_str());
  log = read_text(log_path);

  TerminatedRun run;
  const std::vector<std::vector<double>> op = read_last_columns(op_path, N);
  // One row is expected from an operating point; otherwise op stays empty and op_done false.
  if (op.size() == 1) {
    run.op_done = true;
    run.op = op[0];
  }
  // One column more than the ports: row[0] is the time and row[i] the voltage of port i.
  const std::vector<std::vector<double>> samples = read_last_columns(tran_path, N + 1);
  if (samples.size() < 2) return run;
  // The small relative margin absorbs rounding in the printed time.
  run.transient_done = samples.back()[0] >= stop * (1 - 1e-9);
  for (const std::vector<double>& row : samples) {
    for (int i = 1; i <= N; ++i) {
      // std::max would keep its first argument when compared with a NaN, so values that are not
      // finite are turned into HUGE_VAL, which then stays the peak.
      const double v = std::isfinite(row[i]) ? std::fabs(row[i]) : HUGE_VAL;
      run.transient_peak = std::max(run.transient_peak, v);
    }
  }
  return run;
}

std::vector<double> terminated_dc_voltages(const Macromodel& model) {
  const int N = model.port_count;
  ComplexVector zero = fcvector(1, 1);
  zero[1] = {0, 0};
  const ComplexMatrix y = model_response(model, zero, 1);
  Eigen::MatrixXd a(N, N);
  for (int i = 1; i <= N; ++i) {
    // 0.02 S is the 50 Ω termination, added at every port to the real part of Y(0).
    for (int j = 1; j <= N; ++j) a(i - 1, j - 1) = y[1][(i - 1) * N + j].re + (i == j ? 0.02 : 0);
  }
  Eigen::VectorXd b = Eigen::VectorXd::Zero(N);
  // The 1 V source behind 50 Ω acts as 0.02 A into port 1. For one port with Y(0) = 0.02 S, 0.04·v
  // = 0.02 gives 0.5 V.
  b(0) = 0.02;
  const Eigen::VectorXd v = a.partialPivLu().solve(b);
  return std::vector<double>(v.data(), v.data() + N);
}

}  // namespace tesk::testing
