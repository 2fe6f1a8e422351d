#!/usr/bin/env bash
# Orvanta desktop client: one script for a fresh Debian 12 machine.
#   ./orva.sh            install what is missing, configure and build
#   ./orva.sh test       the same, then run every test; fails when a test changed the checkout
#   ./orva.sh run        the same (building only what the run starts), then start the
#                        local test server with the demo account
#                        and the client, logged in to it with one click on Login; the server
#                        stops with the client (quit, Ctrl-C or a crash), and without a
#                        desktop session only the server runs, until Ctrl-C; while
#                        the demo of that data folder runs, it exits 2 at once and
#                        brings the running client's window to the front
#                        (ORVA_RUN_NO_BUILD=1 skips the install and the build and runs the
#                        programs in build/bin, or in $ORVA_RUN_BIN_DIR: the script's tests)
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
  curl attr gvfs dbus libglib2.0-bin xdg-utils
  libnautilus-extension-dev libcaja-extension-dev libnemo-extension-dev
)

install_packages() {
  # One query for all of them: a package that is not installed is left out.
  local missing=() installed="" p
  installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null |
    awk '$(NF-1) == "ok" && $NF == "installed" { print $1 }') || true
  for p in "${PACKAGES[@]}"; do
    grep -qxF "$p" <<<"$installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${PACKAGES[@]}"
}

JOBS=$(nproc 2>/dev/null || echo 2)

# Configures and builds everything, or only the targets named.
build() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j "$JOBS" ${1:+--target "$@"}
}

# What the demo run starts: the client, its libraries, the demo server and
# the profile writer.
RUN_TARGETS=(Orva OV_SysConfig OV_LocalStore OV_Watch OV_SyncCore OV_Transfer orva-demo orva-demo-profile)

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
# registry, state, cache, temporary files and the program folder's files)
# below it, so a real set-up stays untouched and nothing is written into the
# checkout. The client needs a desktop session; without one only the server
# runs. The server is stopped whichever way the script ends.
DEMO_SERVER=""
stop_demo_server() {
  [ -n "$DEMO_SERVER" ] || return 0
  local pid=$DEMO_SERVER
  DEMO_SERVER=""
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# The server refused the port (exit 2): say whose it is when it is the demo's
# own, as its pid file names it.
explain_port_in_use() {
  local data=$1 port=$2 server
  server=$(demo_server "$data")
  if [ -n "$server" ] && [ "${server#* }" = "$port" ]; then
    echo "The demo server of an earlier run still serves 127.0.0.1:$port (pid ${server%% *}). Stop it with: kill ${server%% *}" >&2
  else
    echo "Another program uses 127.0.0.1:$port. Stop it, or choose another port with --port N." >&2
  fi
}

# "PID PORT" of the demo server that serves from the data folder $1, as its
# pid file names it and its command line confirms; nothing when none runs.
demo_server() {
  local pid="" port=""
  read -r pid port 2>/dev/null <"$1/orva-demo.pid" || true
  [ -n "$pid" ] && grep -qzF orva-demo "/proc/$pid/cmdline" 2>/dev/null && echo "$pid $port"
  return 0
}

# The pid of the client that runs in the demo profile $1: a process "Orva"
# whose environment names that profile's program folder.
demo_client() {
  local want="ORVA_PROGRAM_DIR=$1/program" f pid comm
  for f in /proc/[0-9]*/environ; do
    pid=${f#/proc/}
    pid=${pid%/environ}
    read -r comm 2>/dev/null <"/proc/$pid/comm" || continue
    [ "$comm" = Orva ] || continue
    grep -qzxF "$want" "$f" 2>/dev/null && { echo "$pid"; return 0; }
  done
  return 0
}

# The value of the variable $2 in the environment of process $1.
env_of() {
  local line=""
  line=$(grep -z "^$2=" "/proc/$1/environ" 2>/dev/null | tr -d '\0') || true
  echo "${line#"$2"=}"
}

# The folder of the local socket names of process $1: its XDG_RUNTIME_DIR,
# or the one Qt makes in its temporary folder without it.
runtime_dir_of() {
  local dir tmp
  dir=$(env_of "$1" XDG_RUNTIME_DIR)
  tmp=$(env_of "$1" TMPDIR)
  echo "${dir:-${tmp:-/tmp}/runtime-$(id -un)}"
}

# True when process $1 listens on a local socket made in the folder $2 (Qt
# binds in a folder of its own there and renames the socket to its name).
listens_in() {
  local inodes fd link
  inodes=$(awk -v dir="$2/" '$6 == "01" && index($NF, dir) == 1 { print "socket:[" $7 "]" }' /proc/net/unix 2>/dev/null)
  [ -n "$inodes" ] || return 1
  for fd in "/proc/$1/fd/"*; do
    link=$(readlink "$fd" 2>/dev/null) || continue
    case "$link" in socket:*) grep -qxF "$link" <<<"$inodes" && return 0 ;; esac
  done
  return 1
}

# The client's settings, registry, state, cache, temporary files and program
# folder, all below the demo profile $1.
demo_environment() {
  local profile=$1
  export XDG_CONFIG_HOME="$profile/config" XDG_DATA_HOME="$profile/data" XDG_STATE_HOME="$profile/state"
  export XDG_CACHE_HOME="$profile/cache" TMPDIR="$profile/tmp" ORVA_REGISTRY="$profile/registry.db"
  export ORVA_PROGRAM_DIR="$profile/program"
}

# A demo of this data folder that runs already is left as it is: nothing is
# built or written. With its client, the client's window comes to the front
# as on any second start of the client (which ends at once when the running
# one answers on its single-instance name); a server alone is named with the
# way to stop it.
refuse_running_demo() {
  local data=$1 bin=$2 client server
  [ -d "$data" ] || return 0
  data=$(cd "$data" && pwd)
  client=$(demo_client "$data/client")
  server=$(demo_server "$data")
  if [ -n "$client" ]; then
    local told="The demo already runs from $data (client pid $client${server:+, server pid ${server%% *} on 127.0.0.1:${server#* }})"
    local runtime
    runtime=$(runtime_dir_of "$client")
    # The second start reaches the running client only on the name it
    # listens on; else it would become a second client in the same profile.
    if [ -x "$bin/Orva" ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ] &&
      [ -S "$runtime/orva_identify" ] && listens_in "$client" "$runtime"; then
      echo "$told; its window is brought to the front." >&2
      (demo_environment "$data/client" && export XDG_RUNTIME_DIR="$runtime" && cd "$data/client" &&
        timeout 20 "$bin/Orva") >/dev/null 2>&1 || true
    else
      echo "$told." >&2
    fi
    exit 2
  fi
  if [ -n "$server" ]; then
    echo "The demo server of an earlier run still serves 127.0.0.1:${server#* } (pid ${server%% *}). Stop it with: kill ${server%% *}" >&2
    exit 2
  fi
}

RUN_DATA=""
RUN_PORT=8088
parse_run_args() {
  RUN_DATA="${XDG_DATA_HOME:-$HOME/.local/share}/orvanta-demo"
  while [ $# -gt 0 ]; do
    case "$1" in
      --data) RUN_DATA="$2"; shift 2 ;;
      --port) RUN_PORT="$2"; shift 2 ;;
      *) echo "usage: $0 run [--data DIR] [--port N]" >&2; exit 2 ;;
    esac
  done
}

run_demo() {
  local data=$1 port=$2 bin=$3 profile
  mkdir -p "$data"
  data=$(cd "$data" && pwd)
  profile="$data/client"
  mkdir -p "$profile/config" "$profile/data" "$profile/state" "$profile/cache" "$profile/tmp" "$profile/program"
  demo_environment "$profile"
  # Whatever a program writes into its current folder lands in the profile.
  cd "$profile"
  "$bin/orva-demo-profile" --data "$data" --port "$port"

  trap stop_demo_server EXIT
  trap 'stop_demo_server; exit 130' INT
  trap 'stop_demo_server; exit 143' TERM
  trap 'stop_demo_server; exit 129' HUP
  "$bin/orva-demo" --data "$data" --port "$port" &
  DEMO_SERVER=$!
  # The server writes its pid file once it serves.
  local pid="" rc=0
  until read -r pid _ 2>/dev/null <"$data/orva-demo.pid" && [ "$pid" = "$DEMO_SERVER" ]; do
    if ! kill -0 "$DEMO_SERVER" 2>/dev/null; then
      wait "$DEMO_SERVER" || rc=$?
      DEMO_SERVER=""
      [ "$rc" -eq 2 ] && { explain_port_in_use "$data" "$port"; exit 2; }
      echo "The demo server did not start." >&2
      exit 1
    fi
    sleep 0.1
  done
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No desktop session: only the server runs (Ctrl-C stops it). The client (build/bin/Orva) needs a desktop session."
    wait "$DEMO_SERVER" || rc=$?
    DEMO_SERVER=""
    return "$rc"
  fi
  "$bin/Orva" || rc=$?
  [ "$rc" -eq 0 ] || echo "The client ended with status $rc." >&2
  return "$rc"
}

# Every test, then a check that none wrote into the checkout (what git sees
# changed or new must be what it saw before).
run_tests() {
  local before after rc=0
  before=$(git status --porcelain 2>/dev/null || true)
  (cd build && ctest --output-on-failure -j "$JOBS") || rc=$?
  after=$(git status --porcelain 2>/dev/null || true)
  if [ "$before" != "$after" ]; then
    echo "The tests changed the checkout:" >&2
    diff <(echo "$before") <(echo "$after") >&2 || true
    [ "$rc" -ne 0 ] || rc=1
  fi
  return "$rc"
}

cmd=${1:-build}
case "$cmd" in
  build)
    install_packages; build ;;
  test)
    install_packages; build
    run_tests ;;
  install-extension)
    install_packages; build
    install_extension ;;
  run)
    shift || true
    parse_run_args "$@"
    run_bin="${ORVA_RUN_BIN_DIR:-$PWD/build/bin}"
    refuse_running_demo "$RUN_DATA" "$run_bin"
    [ "${ORVA_RUN_NO_BUILD:-}" = 1 ] || { install_packages; build "${RUN_TARGETS[@]}"; }
    run_demo "$RUN_DATA" "$RUN_PORT" "$run_bin" ;;
  *)
    echo "usage: $0 [build|test|run|install-extension]" >&2; exit 2 ;;
esac
