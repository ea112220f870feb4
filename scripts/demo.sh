#!/usr/bin/env bash
# The demo: serves a sample MPE account and an HP-UX home folder with yarlo-hostd, writes
# connection templates for them, and starts tarnvale logged in with a COBOL file open.
#
#   bash scripts/demo.sh                   the editor on this display
#   bash scripts/demo.sh --headless [--out DIR]
#                                          the same steps offscreen; screenshots of the main
#                                          window, the directory browser, the find dialog, the
#                                          Open Host File dialog and the host command panel
#                                          after a command ran are saved in DIR (build/demo by
#                                          default)
#
# BUILD_DIR names an existing build to use; without it the demo builds what it needs in
# build/demo-build. The served files are copies: the samples in demo/ are never changed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

headless=0
out=build/demo
while [ $# -gt 0 ]; do
  case "$1" in
    --headless) headless=1 ;;
    --out) shift; out=${1:?--out needs a folder} ;;
    --out=*) out=${1#--out=} ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "demo: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done
mkdir -p "$out"
out=$(cd "$out" && pwd)

step() { echo "demo: $*"; }

bash scripts/setup.sh

build=${BUILD_DIR:-build/demo-build}
built() { find "$build" -type f -name "$1" -perm -u+x 2>/dev/null | head -n 1; }
if [ ! -d "$build" ] || [ -z "$(built tarnvale)" ] || [ -z "$(built yarlo-hostd)" ] || [ -z "$(built tarnvale-demo)" ]; then
  step "building tarnvale, yarlo-hostd and the demo driver in $build"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${DEMO_BUILD_TYPE:-Release}" >/dev/null
  cmake --build "$build" -j "$(nproc)" --target tarnvale yarlo-hostd tarnvale-demo
fi
build=$(cd "$build" && pwd)
hostd=$(built yarlo-hostd)
tarnvale=$(built tarnvale)
driver=$(built tarnvale-demo)
[ -n "$hostd" ] && [ -n "$tarnvale" ] && [ -n "$driver" ] || { echo "demo: the build in $build lacks a program" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnvale-demo.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

step "sample host folders in $work"
cp -a demo/mpe "$work/mpe"
cp -a demo/hpux "$work/hpux"
mkdir -p "$work/mpe/.yarlo-hostd" "$work/hpux/.yarlo-hostd"
cat > "$work/mpe/.yarlo-hostd/attributes" <<'EOF'
/DEMO/SRC/PAYROLL language=2;numbered=1;code=1052
/DEMO/SRC/PAYTAGS language=4;numbered=1;code=1052;showtags=1;prefix=DM
/DEMO/SRC/SORTREC language=0;numbered=1
/DEMO/JOB/NIGHTLY language=5;numbered=1
EOF
cat > "$work/hpux/.yarlo-hostd/attributes" <<'EOF'
/home/ann/src/report.c language=10
/home/ann/bin/backup.sh language=7
EOF

# The demo's accounts: MPE user OPERATOR.DEMO and HP-UX user ann, both with the password "demo".
hash=$(printf 'demo\n' | "$hostd" --hash-password)
cat > "$work/users" <<EOF
mpe-user OPERATOR.DEMO $hash SRC
hpux ann $hash /home/ann
EOF

# Both servers listen on one port (the editor has one server port), on two loopback addresses.
# start_server runs in this shell (never inside $(...)), so that every server's pid reaches the
# cleanup list; the port it listens on is left in $server_port.
server_port=
start_server() { # address port mode root [option...]
  local address=$1 port=$2 mode=$3 root=$4
  shift 4
  local log=$work/hostd-$address.log
  "$hostd" --root "$root" --users "$work/users" --listen "$address" --port "$port" "$mode" "$@" >"$log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    if grep -q '^listening on' "$log"; then server_port=$(sed -n 's/^listening on \([0-9]*\).*/\1/p' "$log"); return 0; fi
    if ! kill -0 "${pids[-1]}" 2>/dev/null; then break; fi
    sleep 0.1
  done
  echo "demo: yarlo-hostd did not start on $address:" >&2; cat "$log" >&2; return 1
}
start_server 127.0.0.1 0 --mpe "$work/mpe"
port=$server_port
# Host commands are allowed on the HP-UX host: the demo runs one in the host command panel.
start_server 127.0.0.2 "$port" --hpux "$work/hpux" --allow-commands
step "yarlo-hostd serves the MPE account DEMO on 127.0.0.1:$port and HP-UX /home/ann on 127.0.0.2:$port"

# The editor's own settings live in a folder of the demo's: the user's are never touched.
export XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_CONFIG_HOME"
QT_QPA_PLATFORM=offscreen "$driver" --prepare --port "$port"
step "connection templates DEMO (MPE, OPERATOR.DEMO) and ANN (HP-UX, ann); password demo"

if [ "$headless" = 1 ]; then
  export QT_QPA_PLATFORM=offscreen
  "$driver" --shots --out "$out"
  step "screenshots in $out"
else
  step "starting tarnvale with PAYROLL.SRC.DEMO open"
  "$tarnvale" "DEMO:PAYROLL.SRC.DEMO"
fi
