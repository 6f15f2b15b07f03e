#!/usr/bin/env bash
# Writes examples/coupled_rlc.s2p: the S-parameters (50 ohms, real and
# imaginary parts) of a small coupled RLC two-port, simulated with ngspice.
#
# The network is a pi: a series R-L-C resonator from each port to ground
# (about 1.59 GHz and 1.45 GHz) and a coupling branch between the ports, a
# series R-L in parallel with a small capacitor. The sweep runs from 100 MHz to
# 3 GHz in steps of 20 MHz (146 points).
#
# Each port in turn is driven by a 1 V source behind 50 ohms while the other is
# closed with 50 ohms; then S_ii = 2·V_i - 1 and S_ji = 2·V_j. Two copies of the
# network in one deck give all four in one AC sweep.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
OUT=${1:-$HERE/coupled_rlc.s2p}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

cat > "$WORK/coupled_rlc.cir" <<'DECK'
* Coupled RLC two-port, S-parameters in a 50 ohm system
.subckt coupled p1 p2
R1 p1 n1 2
L1 n1 n2 10n
C1 n2 0 1p
R2 p2 m1 3
L2 m1 m2 8n
C2 m2 0 1.5p
Rm p1 k1 10
Lm k1 p2 5n
Cm p1 p2 0.2p
.ends
* port 1 driven, port 2 closed
Va sa 0 dc 0 ac 1
Rsa sa a1 50
Rta a2 0 50
Xa a1 a2 coupled
* port 2 driven, port 1 closed
Vb sb 0 dc 0 ac 1
Rsb sb b2 50
Rtb b1 0 50
Xb b1 b2 coupled
.control
set wr_singlescale
option numdgt=17
ac lin 146 100meg 3g
let s11 = 2*v(a1)-1
let s21 = 2*v(a2)
let s12 = 2*v(b1)
let s22 = 2*v(b2)-1
wrdata sweep.txt s11 s21 s12 s22
.endc
.end
DECK

# ngspice in batch mode ends with status 1 when the deck has no .print or
# .plot lines, as here; the written sweep tells whether it worked.
(cd "$WORK" && ngspice -b coupled_rlc.cir >ngspice.log 2>&1) || true
if [ ! -s "$WORK/sweep.txt" ]; then
  cat "$WORK/ngspice.log" >&2
  exit 1
fi

{
  echo "! Coupled RLC two-port: a series R-L-C resonator from each port to ground"
  echo "! (2 ohm, 10 nH, 1 pF and 3 ohm, 8 nH, 1.5 pF) and a coupling branch of"
  echo "! 10 ohm + 5 nH in parallel with 0.2 pF between the ports."
  echo "! Simulated with ngspice by examples/make_coupled_rlc.sh."
  echo "# Hz S RI R 50"
  echo "! freq ReS11 ImS11 ReS21 ImS21 ReS12 ImS12 ReS22 ImS22"
  # wrdata columns: frequency, then real and imaginary part of each vector in
  # the order s11 s21 s12 s22, the order of a two-port Touchstone line.
  awk 'NF == 9 { printf "%.9e", $1; for (i = 2; i <= 9; ++i) printf " %.15e", $i; printf "\n" }' \
    "$WORK/sweep.txt"
} > "$OUT"
echo "wrote $OUT ($(grep -c '^[0-9]' "$OUT") frequencies)"
