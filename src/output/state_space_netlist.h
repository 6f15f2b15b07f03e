// The macromodel as a SPICE subcircuit in state-space form: one state (or two,
// for a complex pair) per pole and driving port, unit-order elements and
// voltage-controlled current sources.
//
// Y(s) = D + s·E + Σ_k R_k/(s − p_k) is realised column by column. Every pole
// p with |p| = ω gets, for each port j whose column of R_k is not all zero, a
// state node x driven by the port voltage V_j:
//
//   real pole:   (1/ω)·dx/dt = (p/ω)·x + V_j            so x = ω/(s − p)·V_j
//   pair a ± jb: z = x_a + j·x_b, (1/ω)·dz/dt = (p/ω)·z + V_j
//
// that is a capacitor of 1/ω farads and a resistor of ω/(−a) ohms (1 Ω for a
// real pole) to ground at each state node, a G source of 1 S feeding V_j in,
// and for a pair two G sources of gain ∓b/ω coupling x_a and x_b. Port i then
// draws r/ω·x (real pole, residue r at (i, j)), or 2/ω·(Re c·x_a − Im c·x_b)
// (pair, residue c of the member with b > 0), through G sources. States are
// of the order of the port voltages times the quality factor and all
// conductances of the order of 1 S or of the model's own admittances, so the
// netlist stays well conditioned at DC and in the time domain even where a
// pair's residue is almost purely imaginary (the branch form then needs
// elements of ±1e11 Ω that cancel).
//
// A high-pass entry r·s/(s − p) = r + r·p/(s − p) is a real pole plus a
// constant. The constants (all-pass real parts and high-pass residues) form
// D: a resistor 1/D_ii on the diagonal, G sources off it. E (all-pass
// imaginary parts) is a capacitor E_ii on the diagonal; off it, a copy of V_j
// drives a reference capacitor through a zero-volt source whose current an F
// source feeds into port i with gain E_ij/C_ref.
#pragma once

#include <ostream>
#include <string>

#include "model/macromodel.h"
#include "model/storage.h"
#include "output/spice_writer.h"

namespace tesk {

// Writes the netlist text, with the same header and trailer as the branch
// form (write_spice_netlist). `ports` [1..N] holds the network port number of
// each model port; it names the nodes and elements. Low-pass and high-pass
// entries use the real parts of their poles and residues, band-pass pairs
// their first member. Returns false with a reason, and writes nothing, when
// the model cannot be realised: a pole of 0, repeated port numbers or an
// empty subcircuit name; an element value that is not finite also gives false
// (the text is then incomplete).
bool write_state_space_netlist(std::ostream& out, const std::string& name, int N,
                               const IntVector& ports, const Macromodel& model,
                               const NetlistTime& time, std::string* reason);

// The netlist of a scattering model (model.s_references set, one positive
// resistance per port, no s-term): from outside, the N-port whose S at those
// references is the model. Each port p is its reference resistance R in
// series with a voltage source 2·sqrt(R)·b_p, so that V − R·I = 2·sqrt(R)·b;
// the incident wave a = (V + R·I)/(2·sqrt(R)) = V/sqrt(R) − b is formed on a
// 1 Ω node by G sources, drives the states as the port voltages do in the
// admittance form, and b = S·a is collected on another 1 Ω node. The model
// need not have an admittance form (an ideal junction has none). Same
// header, trailer and failures as write_state_space_netlist.
bool write_scattering_netlist(std::ostream& out, const std::string& name, int N,
                              const IntVector& ports, const Macromodel& model,
                              const NetlistTime& time, std::string* reason);

}  // namespace tesk
