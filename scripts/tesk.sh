#!/usr/bin/env bash
# Set-up, build and the everyday jobs of Tesk in one idempotent script.
#
#   scripts/tesk.sh example        install, build, fit the bundled example
#   scripts/tesk.sh test           install, build, run the whole test suite
#   scripts/tesk.sh test-sanitize  the suite again (but the slow label), built by clang with ASan and UBSan
#   scripts/tesk.sh fuzz [SECONDS] each reader's fuzz target for SECONDS (60), from the same build
#   scripts/tesk.sh install|build  the single steps
#
# Installing needs root (apt-get) the first time; later runs skip it when every
# package is present.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${TESK_BUILD_DIR:-$ROOT/build}
JOBS=${TESK_JOBS:-$(nproc)}

PACKAGES=(
  g++ cmake ninja-build pkg-config
  libeigen3-dev libcli11-dev libarpack2-dev
  qt6-base-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  ngspice
  # ARPACK's BLAS: an optimised one, single-threaded so that its sums keep
  # their order (about twice as fast as the reference BLAS for the exact test)
  libopenblas0-serial
  xvfb xauth
  clang libclang-rt-14-dev
)

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

configure_and_build() {  # build-dir, extra cmake arguments...
  local dir=$1
  shift
  cmake -S "$ROOT" -B "$dir" -G Ninja -DTESK_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

run_tests() {  # build-dir, extra ctest arguments...
  local dir=$1
  shift
  (cd "$dir" && ctest --output-on-failure -j "$JOBS" --timeout 900 "$@")
}

# One clang build serves the sanitizer suite and the fuzz targets: ASan and
# UBSan everywhere, libFuzzer's coverage in every library, assertions kept
# (Eigen's included) and -O1 so that the suite runs in minutes.
SANITIZE_BUILD=${TESK_SANITIZE_BUILD_DIR:-$ROOT/build-sanitize}
configure_sanitize_build() {
  CC=clang CXX=clang++ configure_and_build "$SANITIZE_BUILD" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DTESK_SANITIZE=address,undefined -DTESK_FUZZ=ON \
    -DTESK_BUILD_BENCH=OFF
}
FUZZ_BUILD=$SANITIZE_BUILD
FUZZ_TARGETS=(touchstone_fuzz setup_information_fuzz poles_residues_fuzz)

# Seeds of one target into a fresh folder: the checked-in corpus, and for the
# Touchstone reader the shared instrument files (the first 4 KB, whole lines)
# and the bundled example. Each Touchstone seed starts with the byte that
# chooses the expected port count (the target takes it mod 8).
fuzz_seeds() {  # target, folder
  local target=$1 dir=$2 name=${1%_fuzz}
  rm -rf "$dir"
  mkdir -p "$dir"
  if [ -d "$ROOT/fuzz/corpus/$name" ]; then cp "$ROOT/fuzz/corpus/$name"/* "$dir"/; fi
  [ "$target" = touchstone_fuzz ] || return 0
  local shared=${TESK_SHARED_DATA:-$ROOT/../shared/data} file ports
  for file in "$ROOT"/examples/*.s*p "$shared"/*.s*p; do
    [ -f "$file" ] || continue
    ports=$(basename "$file" | sed -E 's/.*\.[sS]([0-9]+)[pP]$/\1/')
    { printf "\\$(printf '%03o' "$ports")"; head -c 4096 "$file" | sed '$d'; } \
      >"$dir/seed_$(basename "$file")"
  done
}

run_fuzz() {  # seconds per target
  local seconds=$1 target dir extra
  configure_sanitize_build
  for target in "${FUZZ_TARGETS[@]}"; do
    dir="$FUZZ_BUILD/corpus/${target%_fuzz}"
    fuzz_seeds "$target" "$dir"
    echo "== $target: $seconds s"
    mkdir -p "$FUZZ_BUILD/findings"
    # Inputs that once broke a reader are read back first on every run.
    extra=()
    [ -d "$ROOT/fuzz/regressions/${target%_fuzz}" ] && extra=("$ROOT/fuzz/regressions/${target%_fuzz}")
    (cd "$FUZZ_BUILD/findings" &&
      ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "$FUZZ_BUILD/bin/$target" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
        -rss_limit_mb=2048 -malloc_limit_mb=512 -print_final_stats=1 "$dir" "${extra[@]}")
  done
}

case "${1:-}" in
  install) install_packages ;;
  build)
    install_packages
    configure_and_build "$BUILD" -DCMAKE_BUILD_TYPE=Release
    ;;
  example)
    install_packages
    configure_and_build "$BUILD" -DCMAKE_BUILD_TYPE=Release
    "$BUILD/bin/tesk-cli" fit "$ROOT/examples/coupled_rlc.s2p" --out-dir "$BUILD/example-out"
    ;;
  test)
    install_packages
    configure_and_build "$BUILD" -DCMAKE_BUILD_TYPE=Release
    run_tests "$BUILD"
    ;;
  test-sanitize)
    install_packages
    configure_sanitize_build
    ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$ROOT/scripts/lsan.supp" \
      UBSAN_OPTIONS=print_stacktrace=1 run_tests "$SANITIZE_BUILD" -LE slow
    ;;
  fuzz)
    install_packages
    run_fuzz "${2:-60}"
    ;;
  *)
    sed -n '2,13p' "${BASH_SOURCE[0]}"
    exit 2
    ;;
esac
