#!/usr/bin/env bash
# Orvanta desktop client: one script for a fresh Debian 12 machine.
#   ./orva.sh            install what is missing, configure and build
#   ./orva.sh test       the same, then run every test
#   ./orva.sh run        the same, then start the local test server with the demo account
#                        and the client, logged in to it with one click on Login
#   ./orva.sh install-extension
#                        the same, then install the file-manager modules (Nautilus,
#                        Caja, Nemo) and their emblems, and register the extension
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  build-essential cmake pkg-config git
  googletest libgtest-dev libgmock-dev
  libcurl4-openssl-dev libssl-dev libjsoncpp-dev liblog4cplus-dev libsimpleini-dev
  libcjson-dev libpopt-dev libboost-all-dev libsqlite3-dev libcpp-httplib-dev zlib1g-dev
  qtbase5-dev qttools5-dev-tools fonts-noto-cjk xvfb xauth
  curl attr
  libnautilus-extension-dev libcaja-extension-dev libnemo-extension-dev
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

# Each file-manager module goes into the extension folder its file manager
# names; the emblems go into the user's icon theme, and the extension is
# registered in the user's registry with the path of the built module.
install_extension() {
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  local fm pc module dir installed=0
  for fm in nautilus caja nemo; do
    case "$fm" in
      nautilus) pc=libnautilus-extension-4 ;;
      caja) pc=libcaja-extension ;;
      nemo) pc=libnemo-extension ;;
    esac
    module="build/bin/filemanager/liborva-$fm.so"
    [ -f "$module" ] || continue
    dir=$(pkg-config --variable=extensiondir "$pc" 2>/dev/null || true)
    [ -n "$dir" ] || continue
    $sudo install -d "$dir"
    $sudo install -m 0644 "$module" "$dir/"
    echo "Installed $module into $dir"
    installed=1
  done
  [ "$installed" -eq 1 ] || echo "No file-manager module was built." >&2
  local icons="${XDG_DATA_HOME:-$HOME/.local/share}/icons/hicolor/32x32/emblems"
  install -d "$icons"
  install -m 0644 explorer_ext/emblems/*.png "$icons/"
  build/bin/orva-shell-host register "$PWD/build/bin/libOvExplorerExt.so"
  echo "Restart the file manager (for example: nautilus -q) to load the module."
}

# The demo: the server's data and a client profile of its own (settings,
# registry, cache, logs) below it, so a real set-up stays untouched. The client needs a
# desktop session; without one only the server runs.
run_demo() {
  local data="${XDG_DATA_HOME:-$HOME/.local/share}/orvanta-demo" port=8088
  while [ $# -gt 0 ]; do
    case "$1" in
      --data) data="$2"; shift 2 ;;
      --port) port="$2"; shift 2 ;;
      *) echo "usage: $0 run [--data DIR] [--port N]" >&2; exit 2 ;;
    esac
  done
  mkdir -p "$data/client/config" "$data/client/data" "$data/client/cache" "$data/client/state"
  export XDG_CONFIG_HOME="$data/client/config" XDG_DATA_HOME="$data/client/data"
  export XDG_CACHE_HOME="$data/client/cache" ORVA_REGISTRY="$data/client/registry.db"
  export XDG_STATE_HOME="$data/client/state"  # the client's logs
  build/bin/orva-demo-profile --data "$data" --port "$port"
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No desktop session: starting only the server. The client (build/bin/Orva) needs a desktop session."
    exec build/bin/orva-demo --data "$data" --port "$port"
  fi
  build/bin/orva-demo --data "$data" --port "$port" &
  local server=$!
  trap 'kill "$server" 2>/dev/null || true' EXIT
  for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    kill -0 "$server" 2>/dev/null || { echo "The demo server did not start." >&2; exit 1; }
    sleep 0.1
  done
  build/bin/Orva
}

cmd=${1:-build}
case "$cmd" in
  build)
    install_packages; build ;;
  test)
    install_packages; build
    cd build && ctest --output-on-failure -j "$JOBS" ;;
  install-extension)
    install_packages; build
    install_extension ;;
  run)
    install_packages; build
    shift || true
    run_demo "$@" ;;
  *)
    echo "usage: $0 [build|test|run|install-extension]" >&2; exit 2 ;;
esac
