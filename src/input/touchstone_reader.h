// The Touchstone reader: S, Y or Z data of an N-port, versions 1 and 2, read
// into Y-parameters (siemens) at frequencies in Hz.
//
// Accepted syntax, beyond the plain "# GHz S MA R 50" file:
// - keywords, options and units in any case; spaces and tabs separate fields;
// - options in any order, each optional, defaults GHz, S, MA, R 50;
// - '!' starts a comment anywhere, to the end of its line;
// - blocks (a frequency and its 2·N² numbers, fewer for a half matrix) wrapped
//   over any number of lines;
// - version 1: 2-port data in the order 11 21 12 22, every other port count row
//   by row; Y and Z are normalised to R (Y·R and Z/R are written) and are
//   scaled back here; a 2-port file may end with a noise-parameter block
//   (a frequency not above the one before starts it), which is skipped;
// - version 2 ([Version] 2.x): [Number of Ports], [Two-Port Data Order],
//   [Number of Frequencies], [Number of Noise Frequencies], [Reference] (one
//   value per port, may continue on the lines that follow), [Mixed-Mode Order]
//   (S data, converted back to single-ended S), [Matrix Format] Full, Lower or
//   Upper, [Network Data], [Noise Data] (skipped), [End], information sections
//   (skipped);
// - S data of field solvers that are not renormalised: "! Port Impedance"
//   comments after each block give every port's complex reference (2·N
//   numbers, continued on comment lines of their own); travelling waves
//   normalised by √z (any non-zero impedance, also a purely imaginary one)
//   unless a comment says "S-parameter uses the power definition" (or the
//   pseudo definition), which need a positive real part;
// - the option line in the standard order with abbreviated words
//   ("# G S M R 50", "R50").
// Frequencies must rise; a frequency repeated with the same values is kept
// once (a note says so). A point without an admittance (I + S or Z singular),
// or whose conversion to Y loses more digits than its values carry, is
// skipped for Y with a note (its S is kept); the file is refused only when no
// point is left.
// Every other file is refused with a message that names the file and the
// line; nothing is handed out half-read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "input/network_data.h"
#include "kernels/parameter_conversion.h"
#include "model/storage.h"

namespace tesk {

// What the option line and the keywords of a file say.
struct TouchstoneOptions {
  int version = 1;    // 1, or 2 for [Version] 2.x
  char unit = 'G';    // 'H' Hz, 'K' kHz, 'M' MHz, 'G' GHz, 'T' THz
  char kind = 'S';    // 'S', 'Y' or 'Z': the parameters the file holds
  char format = 'M';  // 'D' dB and angle, 'M' magnitude and angle, 'R' real and imaginary
  double z0 = 50.0;   // reference resistance, ohms
};

// Where the reference impedances of S data come from.
enum class ReferenceSource {
  kOptionLine,      // R on the option line: one value for all ports
  kKeyword,         // [Reference]: a value per port
  kSolverComments,  // "! Port Impedance" comments: per port and per frequency, complex
};

// The reference impedances an S file's data refer to (Y and Z data need none).
struct TouchstoneReferences {
  ReferenceSource source = ReferenceSource::kOptionLine;
  WaveDefinition definition = WaveDefinition::kPseudo;
  std::vector<Complex> first_point;  // ohms, per port, at the first kept point
  bool all_equal_real = true;        // one real value for every port and frequency
};

// One line of text for a user: "50 Ω all ports", "50 75 Ω per port (from
// [Reference])", "per port, per frequency, from the file's comments (...)".
std::string describe_references(const TouchstoneReferences& references);

// A whole file, read and converted to Y.
struct TouchstoneData {
  int port_count = 0;  // N of the file
  int freq_count = 0;  // nf
  TouchstoneOptions options;
  TouchstoneReferences references;
  // [Mixed-Mode Order] as written, empty for single-ended data. The data are
  // converted back to the single-ended ports 1..N it names.
  std::vector<std::string> mixed_mode_order;
  // What the reader did that the user must hear of: skipped points, repeated
  // frequencies kept once, a normalisation undone. Each names the file.
  std::vector<std::string> notes;
  ComplexVector frequencies;  // [1..nf], 0 + j·f, f in Hz, strictly rising
  // [1..nf][1..N²], Y of all ports (siemens), row by row; empty when the
  // data have no Y (has_y false).
  ComplexMatrix y_all;
  // The points left out of y_all, in file order (each also has a note): no
  // admittance matrix exists there, or the conversion to Y loses more digits
  // than the point's values carry (condition_limit_for_y). Z data only: S
  // data keep such points, in S alone (has_y).
  std::vector<SkippedPoint> skipped;
  // False when S data have a point without Y: every point is kept in S
  // (s_all), y_all is empty, and without_y names the points that have no Y
  // (a note says so too). Such data can be fitted in S only.
  bool has_y = true;
  std::vector<SkippedPoint> without_y;
  // The S view of the kept points: the file's own single-ended S
  // [1..nf][1..N²] (S data only; empty otherwise), and every port's
  // reference impedance (ohms) at every kept point [1..nf][1..N] (the option
  // line's R, or [Reference], for Y and Z data).
  ComplexMatrix s_all;
  ComplexMatrix references_all;
};

// Which fatal path a failed read takes.
enum class TouchstoneFailure {
  kNone,
  kCannotOpen,    // "Cannot Open File. Exiting..."
  kUnreadable,    // opened but could not be read: "file open error", error_msg.txt
  kNoOptionLine,  // no '#' anywhere: "Check the Touchstone file. Exiting..."
  kBadContent,    // anything else; the message names the file and the line
};

struct TouchstoneStatus {
  TouchstoneFailure failure = TouchstoneFailure::kNone;
  std::string message;  // empty when failure is kNone
  bool ok() const { return failure == TouchstoneFailure::kNone; }
};

// Port count from a file name, as Setup takes it: after the name's last '.',
// skip one character (the 's'), take at most three characters, stopping before
// a 'p' or 'P', and read their leading digits. ".s4p" gives 4, ".s12p" 12,
// ".s1234p" 123, ".S4P" 4; a name without such an extension gives 0. Only the
// last path component is looked at.
int port_count_from_path(const std::string& path);

// The port count Setup uses: from the name; when the name gives none, from the
// [Number of Ports] of a version 2 file; 0 when neither tells (the load then
// says why).
int touchstone_port_count(const std::string& path);

// Parses a whole file held in `text`. `name` stands for the file in messages.
// N is the port count the caller expects (from the name), or 0 to take it
// from [Number of Ports]. `out` is written only on success.
TouchstoneStatus parse_touchstone(std::string_view text, const std::string& name, int N,
                                  TouchstoneData& out);

// Reads the file at `path` into memory and parses it (same contract).
TouchstoneStatus load_touchstone(const std::string& path, int N, TouchstoneData& out);

// Ends the program with the failure's message on its fatal path. `status`
// must hold a failure.
[[noreturn]] void take_touchstone_fatal_path(const TouchstoneStatus& status);

// Reads the file of N ports (0: from [Number of Ports]) and converts every
// frequency point to Y: y_all [1..nf][1..N²], frequencies [1..nf]. On failure
// it takes the fatal path and does not return.
void read_touchstone(const std::string& path, int N, ComplexMatrix& y_all,
                     ComplexVector& frequencies, int& nf);

// destination[k][(i-1)·M + j] = source[k][(selection[i]-1)·N + selection[j]]
// for k = 1..nf and i, j = 1..M. The caller allocates destination
// ([1..nf][1..M²]); every selection entry lies in 1..N.
void select_ports(int N, int M, const IntVector& selection, const ComplexMatrix& source,
                  ComplexMatrix& destination, int nf);

// What the load path of Setup hands back: the data set of the selected ports
// and what the file said about itself (for `tesk-cli info`).
struct LoadedNetwork {
  NetworkData data;
  TouchstoneOptions options;                  // the option line
  TouchstoneReferences references;            // the references used
  std::vector<std::string> mixed_mode_order;  // [Mixed-Mode Order]; empty: single-ended
};

// The load path of Setup: reads the file as an N-port (N from the file name),
// keeps the selected ports selection[1..M] in that order and returns them as a
// data set (model response zero-filled, the reader's notes in its notes). Any
// failure, also a selection that names no port of the file, takes the fatal
// path.
LoadedNetwork load_network_data(const std::string& path, int N, const IntVector& selection, int M);

// The data set of the ports selection[1..M] (port numbers of the file, checked
// by the caller) of a file already read; its tables are moved out of `file`.
LoadedNetwork network_of_selected_ports(TouchstoneData& file, const IntVector& selection, int M);

// Why the ports selection[1..M] of a file without Y (has_y false) cannot be
// taken, or empty when they can: only the whole network in the file's order
// has data then.
std::string selection_without_y(const TouchstoneData& file, const IntVector& selection, int M);

}  // namespace tesk
