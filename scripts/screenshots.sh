#!/usr/bin/env bash
# Pictures of the desktop program through a whole job, for people to look at:
# the main window with the live view (initial, ready, running, finished,
# done), the options, reduce and plot setup dialogs, the plot window, the
# plot panel (magnitude and phase, zoomed, Smith chart), the log panel, and
# the whole virtual screen while running, reducing and plotting.
#
#   scripts/screenshots.sh [output folder] [Touchstone file ...]
#
# Defaults: build/screenshots, and two jobs: the bundled example
# examples/coupled_rlc.s2p and the measured 4-port ../shared/data/
# Agilent_E5071B.s4p (when it is there). Each job's pictures go to a folder
# of its own, named after the file. Runs the program under Xvfb (xvfb-run)
# through tesk_screenshots, which answers the file choosers and dialogs
# itself: Setup (its defaults: Global, all ports), Run (the running pictures
# are taken while it runs; Stop if it still runs after ten seconds), the
# reduce dialog's Show, Save and Exit, the panels, Plot of Y(1,2), Exit. The
# model files it saves land in the job's folder too; tesk-cli plot then draws
# the saved model against the data into batch_plots/ (no display needed).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${TESK_BUILD_DIR:-$ROOT/build}
JOBS=${TESK_JOBS:-$(nproc)}
OUT=$(realpath -m "${1:-$BUILD/screenshots}")
shift $(($# > 0 ? 1 : 0))
INPUTS=("$@")
if [ ${#INPUTS[@]} -eq 0 ]; then
  INPUTS=("$ROOT/examples/coupled_rlc.s2p")
  SHARED=$ROOT/../shared/data/Agilent_E5071B.s4p
  if [ -e "$SHARED" ]; then INPUTS+=("$SHARED"); fi
fi

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DTESK_BUILD_GUI=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target tesk_screenshots tesk-cli
for INPUT in "${INPUTS[@]}"; do
  INPUT=$(realpath "$INPUT")
  STEM=$(basename "$INPUT"); STEM=${STEM%.*}
  JOB_OUT=$OUT/$STEM
  mkdir -p "$JOB_OUT"
  # The file is copied: the time log and the saved files go beside the input.
  cp "$INPUT" "$JOB_OUT/"
  xvfb-run -a -s "-screen 0 1600x1200x24" \
    "$BUILD/bin/tesk_screenshots" "$JOB_OUT" "$JOB_OUT/$(basename "$INPUT")"
  for MODEL in "$JOB_OUT/$STEM"_*.m*p; do
    if [ -e "$MODEL" ]; then
      "$BUILD/bin/tesk-cli" plot "$MODEL" "$INPUT" --out "$JOB_OUT/batch_plots"
    fi
  done
done
echo "Pictures in $OUT"
