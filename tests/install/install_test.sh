#!/usr/bin/env bash
# Installs the built SDK into a temporary prefix and uses it as a user would: builds every
# example with find_package(Lumivex) and with pkg-config, checks that README's quick start is
# examples/quickstart.c, runs the image-processing examples with LUMIVEX_GENICAM_ROOT_V3_0
# unset (the installed library must find its own xml/ tree), then starts the test camera in a
# camera namespace and runs the camera examples against it. Each run is bounded by a time-out
# and checked by its exit code and a line of its output.
# Camera traffic stays in the private test network: the test camera refuses to start outside
# it, and no camera example runs unless it started.  Usage: install_test.sh <build dir> <source dir>
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/lmvx-install-XXXXXX")
camera='' events=''
cleanup() {
  local pid
  for pid in $events $camera; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
prefix=$work/prefix
unset LUMIVEX_GENICAM_ROOT_V3_0

# check EXPECTED PROGRAM ARGS...: runs an example (at most 30 s), shows its output, and fails
# unless it exits 0 and prints a line matching EXPECTED (an extended regular expression).
# The output stays in $out for further checks (expect).
out=
check() {
  local expected=$1 rc=0
  shift
  echo "-- ${*#"$work/"}"
  out=$(LD_LIBRARY_PATH=$libdir timeout 30 "$@" 2>&1) || rc=$?
  echo "$out"
  [ $rc -eq 0 ] || { echo "exit code $rc"; return 1; }
  expect "$expected"
}
expect() { grep -Eq -- "$1" <<<"$out" || { echo "no line matching: $1"; return 1; }; }

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name 'libLumivex.so' -print -quit)")
[ -n "$libdir" ] || { echo "no libLumivex.so installed"; exit 1; }

echo "== README's quick start is examples/quickstart.c"
awk '/^```c$/ { inside = 1; next } /^```$/ { if (inside) exit } inside' "$source/README.md" >"$work/readme_quickstart.c"
diff -u "$source/examples/quickstart.c" "$work/readme_quickstart.c"

echo "== CMake package"
cmake -S "$source/examples" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
bin=$work/cmake-build

echo "== pkg-config"
export PKG_CONFIG_PATH=$libdir/pkgconfig
root=$(pkg-config --variable=genicamroot lumivex)
[ -d "$root/xml" ] || { echo "genicamroot '$root' holds no xml/"; exit 1; }
mkdir "$work/pc"
flags=$(pkg-config --cflags --libs lumivex)
# Strict C11: the public header and the examples need no compiler extension. One compiler per
# core: CI has two. (The single quotes are the inner shell's script.)
# shellcheck disable=SC2016
printf '%s\n' "$source"/examples/*.c |
  xargs -P "$(nproc)" -I{} sh -c 'cc -std=c11 -pedantic -Wall -Wextra -Werror -o "$1/$(basename "$2" .c)" "$2" $3' _ "$work/pc" {} "$flags"

echo "== image processing, the installed xml/ tree"
rc=0; check '^Saved ' "$work/pc/lmvx_demo" --images-only || rc=$?
rm -f "$(sed -n 's/^Saved //p' <<<"$out")"  # the demo saves its PNG in /tmp, also when a check fails
[ $rc -eq 0 ]
head -c $((64 * 48)) /dev/urandom >"$work/mosaic.raw"
check "^Saved $work/from_raw.png\$" "$bin/process" "$work/mosaic.raw" 64 48 "$work/from_raw.png"
[ -s "$work/from_raw.png" ] || { echo "no PNG written"; exit 1; }
echo "-- the variable still wins"
if LUMIVEX_GENICAM_ROOT_V3_0=$work/nowhere LD_LIBRARY_PATH=$libdir "$bin/process" "$work/mosaic.raw" 64 48 \
     "$work/nowhere.png" >/dev/null; then
  echo "image processing ran with the variable pointing nowhere"; exit 1
fi

echo "== camera examples against the test camera"
server=$build/tools/test-camera/lmvx_test_camera
[ -x "$server" ] || { echo "no test camera at $server"; exit 1; }
start_camera() {
  rm -f "$work/camera.ready"
  "$server" --serial LVX-INSTALL-01 --ready-file "$work/camera.ready" &
  camera=$!
  until [ -e "$work/camera.ready" ]; do
    kill -0 "$camera" 2>/dev/null || { echo "the test camera did not start"; camera=; exit 1; }
    sleep 0.05
  done
}
stop_camera() { kill "$camera"; wait "$camera" || true; camera=; }

start_camera
ip=169.254.1.2
check '^10 frames from 1 camera' "$bin/quickstart"
check ', serial LVX-INSTALL-01, .*, reachable$' "$bin/discover"
check '^50 frames in .* 0 packets missing' "$bin/grab" "$ip" 50 10
check '^Gain = 6\.5' "$bin/features" "$ip" Gain 6.5
expect '^  GevSCPSPacketSize \(integer, RW\) = [0-9]+$'
check "^Saved $work/grabbed.png\$" "$bin/process" --grab "$ip" "$work/grabbed.png"

echo "-- events: the camera stops answering"
LD_LIBRARY_PATH=$libdir timeout 30 "$bin/events" "$ip" --wait-loss 10 >"$work/events.out" 2>&1 &
events=$!
until grep -q '^connected; waiting' "$work/events.out"; do
  kill -0 "$events" 2>/dev/null || break
  sleep 0.05
done
stop_camera
rc=0; wait "$events" || rc=$?
events=
out=$(cat "$work/events.out")
echo "$out"
[ $rc -eq 0 ] || { echo "exit code $rc"; exit 1; }
expect '^\[event\] LVX-INSTALL-01 connected$'
expect '^\[log\] notice LVX-INSTALL-01: LumivexAPI: Connected to device\.$'
expect '^\[event\] LVX-INSTALL-01 disconnected or lost$'
expect '^\[log\] error LVX-INSTALL-01: LumivexAPI: Heartbeat Timeout\. Lost connection to device\.$'
expect '^camera lost$'

# Last: the test camera reports a forced address but keeps its link's.
start_camera
check '^camera now at 169\.254\.1\.50$' "$bin/discover" --force-ip 00:aa:bb:00:00:01 169.254.1.50 255.255.0.0
stop_camera
echo "install test passed"
