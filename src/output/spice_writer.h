// The macromodel as a SPICE subcircuit of resistors, inductors, capacitors
// and controlled sources whose N port nodes show the model's admittance
// matrix Y(s) at every frequency.
//
// Diagonal positions are passive branches from the port node to the
// subcircuit ground; an off-diagonal position (i, j) copies the voltage of
// port j onto a private node with an E source, senses the current of the same
// kind of branch with a zero-volt source and feeds it into port i with an F
// source of gain +1 or -1, so that port i draws Y_ij·V_j.
#pragma once

#include <ostream>
#include <string>

#include "model/macromodel.h"
#include "model/storage.h"

namespace tesk {

// The local date and time written into the netlist header.
struct NetlistTime {
  unsigned year = 0;
  unsigned month = 0;  // 1..12
  unsigned day = 0;    // 1..31
  unsigned hour = 0;   // 0..23
  unsigned minute = 0;
};

// The element lines written, by kind, as the trailer counts them.
struct NetlistCounts {
  int rlgc = 0;     // resistor, inductor and capacitor lines
  int control = 0;  // controlled-source lines (E, F, G)
  int dummy = 0;    // zero-volt sensing source lines
};

// The local date and time now.
NetlistTime local_netlist_time();

// The subcircuit name for a netlist file, a name every SPICE reader takes
// as one word: the file name after the last '/' or '\' up to its last '.'
// (the whole of it without one); every byte other than an ASCII letter, a
// digit, '_', '.' or '-' replaced by '_'; and '_' put in front when it does
// not begin with a letter or '_' (so an empty name becomes "_"). Never empty.
std::string subcircuit_name(const std::string& path);

// The lines before the first element: the .subckt line with the port nodes
// QXN_<port> of `ports` [1..N] and the ground node QXNGND, the banner, the
// simulator options asked for and the time stamp.
void write_netlist_header(std::ostream& out, const std::string& name, int N, const IntVector& ports,
                          const NetlistTime& time);
// Closes the subcircuit: ".ends" and the element counts after it. Returns
// false, with `failure` as the reason, when an element could not be written
// (failure not empty); the text is written either way.
bool end_netlist(std::ostream& out, const NetlistCounts& counts, const std::string& failure,
                 std::string* reason);
// False, with the repeated number as reason, when `ports` [1..N] names a
// network port twice (node and element names would repeat).
bool ports_are_distinct(int N, const IntVector& ports, std::string* reason);

// Writes the netlist text. `ports` [1..N] holds the network port number of
// each model port; it names the nodes and elements. The all-pass entries are
// added up into one (D + sE is linear), so that element names stay unique.
// Returns false with a reason, and writes nothing, when the model cannot be
// realised: a high-pass pole of 0, a band-pass pair whose pole has no
// imaginary part or whose residue has an imaginary but no real part at some
// position, repeated port numbers, or an empty subcircuit name. An element
// value that overflows also gives false (the text written is then incomplete;
// the file form below discards it).
bool write_spice_netlist(std::ostream& out, const std::string& name, int N, const IntVector& ports,
                         const Macromodel& model, const NetlistTime& time, std::string* reason);

// Writes the netlist file at `path` (atomically, see atomic_file.h), named
// after the path and stamped with the local time. Returns whether the file
// was written; otherwise `reason` says why.
bool write_spice_netlist(const std::string& path, int N, const IntVector& ports,
                         const Macromodel& model, std::string* reason);

}  // namespace tesk
