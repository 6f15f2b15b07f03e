#!/usr/bin/env bash
# Figures of the Global method, measured by hand (not a test): whole
# `tesk-cli fit` runs (Global, the default method), timed, on known models
# (exact data of 4 ports order 17, 16 ports order 44 and 32 ports order 44,
# 1,000 frequencies each, fitted to a target of 1e-8), on the four analytic
# band-pass filters of the tests (S files written by tesk_filter_files from
# the closed form, 1,000 frequencies from 1 MHz; true order 3) and on every
# Touchstone file of the shared data folder (default target).
#
#   scripts/global_figures.sh [BUILD_DIR]      (default: build)
#
# Prints one line per file: fitted order, the saved model's S relative RMS
# error and largest abs(dS), its Y relative RMS error, wall time of
# the whole run, passivity verdict, and "FIT FAILED" when tesk-cli says so
# (exit status 2).
set -uo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${1:-$ROOT/build}
DATA=${TESK_SHARED_DATA:-$ROOT/../shared/data}

cmake --build "$BUILD" --target tesk-cli tesk_known_models tesk_filter_files >/dev/null || exit 1
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$BUILD/bin/tesk_known_models" "$WORK" >/dev/null || exit 1
mkdir -p "$WORK/filters"
"$BUILD/bin/tesk_filter_files" "$WORK/filters" >/dev/null || exit 1

run() {  # file, extra options...
  local file=$1
  shift
  local start end out status
  start=$(date +%s.%N)
  out=$("$BUILD/bin/tesk-cli" fit "$file" --out-dir "$WORK/out" "$@" 2>&1)
  status=$?
  end=$(date +%s.%N)
  local name order rms passivity
  name=$(basename "$file")
  local verdict=""
  [ $status -eq 2 ] && verdict="  FIT FAILED"
  if [ $status -ne 0 ] && [ $status -ne 2 ]; then
    printf '%-28s refused (status %d): %s\n' "$name" $status "$(echo "$out" | tail -1)"
    return
  fi
  order=$(echo "$out" | sed -n 's/^Fitted orders: LP:\([0-9]*\) BP:\([0-9]*\) HP:\([0-9]*\).*/\1 \2 \3/p' |
    awk '{print $1 + $2 + $3}')
  # The saved model's error (the summary's second figure).
  rms=$(echo "$out" | sed -n 's/^Relative RMS error of Y: [^ ]* (fitted), \([^ ]*\) (saved).*/\1/p')
  local s_rms largest
  s_rms=$(echo "$out" | sed -n 's/^Relative RMS error of S: [^ ]* (fitted), \([^ ]*\) (saved).*/\1/p')
  largest=$(echo "$out" | sed -n 's/^Largest abs(dS): .* (fitted), \(.*\) (saved)$/\1/p')
  passivity=$(echo "$out" | sed -n 's/^Passivity: //p' | tail -1)
  printf '%-28s order %3s  S: relative RMS %s, largest abs(dS) %s  Y: %s  %6.2f s  %s%s\n' \
    "$name" "$order" "$s_rms" "$largest" "$rms" \
    "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" "$passivity" "$verdict"
}

for file in "$WORK"/known_4port_order17.s4p "$WORK"/known_16port_order44.s16p \
  "$WORK"/known_32port_order44.s32p; do
  run "$file" --target-error 1e-8
done
for file in "$WORK"/filters/*.s2p; do
  run "$file"
done
if [ -d "$DATA" ]; then
  for file in "$DATA"/*.s*p; do
    run "$file"
  done
else
  echo "no shared data folder at $DATA"
fi
