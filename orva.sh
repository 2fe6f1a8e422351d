#!/usr/bin/env bash
# Orvanta desktop client: one script for a fresh Debian 12 machine.
#   ./orva.sh            install what is missing, configure and build
#   ./orva.sh test       the same, then run every test
#   ./orva.sh run        the same, then start the local test server with a demo account
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  build-essential cmake pkg-config git
  googletest libgtest-dev libgmock-dev
  libcurl4-openssl-dev libssl-dev libjsoncpp-dev liblog4cplus-dev libsimpleini-dev
  libcjson-dev libpopt-dev libboost-all-dev libsqlite3-dev libcpp-httplib-dev zlib1g-dev
  qtbase5-dev qttools5-dev-tools fonts-noto-cjk xvfb
  curl attr
)

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${PACKAGES[@]}"
}

JOBS=$(nproc 2>/dev/null || echo 2)

build() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j "$JOBS"
}

cmd=${1:-build}
case "$cmd" in
  build)
    install_packages; build ;;
  test)
    install_packages; build
    cd build && ctest --output-on-failure -j "$JOBS" ;;
  run)
    install_packages; build
    shift || true
    exec build/bin/orva-demo "$@" ;;
  *)
    echo "usage: $0 [build|test|run]" >&2; exit 2 ;;
esac
