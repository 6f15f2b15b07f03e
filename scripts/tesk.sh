#!/usr/bin/env bash
# Set-up, build and the everyday jobs of Tesk in one idempotent script.
#
#   scripts/tesk.sh example        install, build, fit the bundled example
#   scripts/tesk.sh test           install, build, run the whole test suite
#   scripts/tesk.sh test-sanitize  the suite again, built with ASan and UBSan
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
  libeigen3-dev libcli11-dev
  qt6-base-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  ngspice
  xvfb xauth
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

run_tests() {  # build-dir
  (cd "$1" && ctest --output-on-failure -j "$JOBS" --timeout 900)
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
    configure_and_build "$ROOT/build-sanitize" -DCMAKE_BUILD_TYPE=Debug \
      -DTESK_SANITIZE=address,undefined -DTESK_BUILD_BENCH=OFF
    ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$ROOT/scripts/lsan.supp" \
      UBSAN_OPTIONS=print_stacktrace=1 run_tests "$ROOT/build-sanitize"
    ;;
  *)
    sed -n '2,12p' "${BASH_SOURCE[0]}"
    exit 2
    ;;
esac
