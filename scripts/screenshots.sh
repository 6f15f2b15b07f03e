#!/usr/bin/env bash
# Pictures of the desktop program through a whole job, for people to look at:
# the main window with the live view (initial, ready, running, finished,
# done), the options, reduce and plot setup dialogs and the plot window, and
# the whole virtual screen while running, reducing and plotting.
#
#   scripts/screenshots.sh [output folder] [Touchstone file]
#
# Defaults: build/screenshots and the bundled example examples/coupled_rlc.s2p.
# Runs the program under Xvfb (xvfb-run) through tesk_screenshots, which
# answers the file choosers and dialogs itself: Setup (its defaults: Global,
# all ports), Run, Stop after a few seconds, the reduce dialog's Show, Save
# and Exit, Plot of Y(1,2), Exit. The model files it saves land in the output
# folder too; tesk-cli plot then draws the saved model against the data into
# batch_plots/ (no display needed for that part).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${TESK_BUILD_DIR:-$ROOT/build}
JOBS=${TESK_JOBS:-$(nproc)}
OUT=$(realpath -m "${1:-$BUILD/screenshots}")
INPUT=$(realpath "${2:-$ROOT/examples/coupled_rlc.s2p}")

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DTESK_BUILD_GUI=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target tesk_screenshots tesk-cli
mkdir -p "$OUT"
# The example is copied: the time log and the saved files go beside the input.
cp "$INPUT" "$OUT/"
xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$BUILD/bin/tesk_screenshots" "$OUT" "$OUT/$(basename "$INPUT")"
STEM=$(basename "$INPUT"); STEM=${STEM%.*}
for MODEL in "$OUT/$STEM"_*.m*p; do
  if [ -e "$MODEL" ]; then
    "$BUILD/bin/tesk-cli" plot "$MODEL" "$INPUT" --out "$OUT/batch_plots"
  fi
done
echo "Pictures in $OUT"
