#!/usr/bin/env bash
# The path a new user walks, run as written. Builds and installs the SDK with README's own
# build-and-install block (into a temporary prefix standing in for /usr/local, with GoogleTest
# hidden so that the plain configure must build the library without the test packages), then
# uses the install as a user would: builds every example with find_package(Lumivex) and with
# pkg-config (and README's run path, no LD_LIBRARY_PATH anywhere), runs the image-processing
# examples with LUMIVEX_GENICAM_ROOT_V3_0 unset (the installed library must find its own xml/
# tree; from README's build tree they find the source tree's), then starts the test camera in a
# camera namespace and runs the camera examples and every runnable shell and C block of
# README.md and docs/*.md against it (doc_blocks.py finds them and says how each is run; blocks
# meant for a real machine are marked so). Each run is bounded by a time-out and checked by its
# exit code and a line of its output; failures are checked for what they say.
# Camera traffic stays in the private test network: the test camera refuses to start outside
# it, and no camera example runs unless it started.  Usage: install_test.sh <build dir> <source dir>
set -euo pipefail
build=$1 source=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/lmvx-install-XXXXXX")
camera='' events='' holder='' grabber='' fake=''
cleanup() {
  local pid
  for pid in $events $holder $grabber $fake $camera; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
prefix=$work/usr-local      # stands in for README's /usr/local
tree=$work/readme-build     # stands in for README's build/
unset LUMIVEX_GENICAM_ROOT_V3_0 LD_LIBRARY_PATH PKG_CONFIG_PATH

# check EXPECTED PROGRAM ARGS...: runs a program (at most $limit seconds, 30 unless set), shows
# its output, and fails unless it exits 0 and prints a line matching EXPECTED (an extended
# regular expression). The output stays in $out for further checks (expect). fails: the same
# for a program that must fail (exit code 1) and say why.
out=
run_program() {
  local code=$1 expected=$2 rc=0
  shift 2
  echo "-- ${*#"$work/"}"
  out=$(timeout "${limit:-30}" "$@" 2>&1 </dev/null) || rc=$?
  echo "$out"
  [ $rc -eq "$code" ] || { echo "exit code $rc, not $code"; return 1; }
  expect "$expected"
}
check() { run_program 0 "$@"; }
fails() { run_program 1 "$@"; }
refused() { run_program 2 "$@"; }  # a command line the program does not take
expect() { grep -Eq -- "$1" <<<"$out" || { echo "no line matching: $1"; return 1; }; }

echo "== README and docs: every shell and C block is run here or marked for a real machine"
python3 "$here/doc_blocks.py" "$source" "$work/blocks" >"$work/blocks.list"
cat "$work/blocks.list"
blocks() { awk -v kind="$1" -v arg="${2:--}" '$2 == kind && $3 == arg { print $1 }' "$work/blocks.list"; }
# README's paths in a block become this run's: its build tree (build, build/...), its prefix, and
# the tree scripts/test builds (build/release).
localise() {
  sed -E -e "s#(-B|--build|--install|--test-dir) build( |\$)#\\1 $tree\\2#g" -e "s#/usr/local#$prefix#g" \
         -e "s#build/release#$build#g" -e "s#(^|[ '\"])build/#\\1$tree/#g" "$work/blocks/$1.sh"
}

echo "== README's build-and-install block, GoogleTest hidden"
mkdir -p "$work/stub"
# The real ldconfig would touch the host's cache: the stub runs it on a cache and a
# configuration of this run's own, which know the stand-in prefix's lib/.
printf '%s\n' "$prefix/lib" >"$work/ld.so.conf"
printf '#!/bin/sh\ntouch %s/ldconfig.ran\nexec %s -C %s/ld.so.cache -f %s/ld.so.conf\n' \
  "$work" "$(command -v ldconfig)" "$work" "$work" >"$work/stub/ldconfig"
chmod +x "$work/stub/ldconfig"
known_to_ldconfig() { ldconfig -p -C "$work/ld.so.cache" | grep -F "$prefix/lib/libLumivex.so.3"; }
# Things of others in the stand-in /usr/local, which the uninstall must leave.
mkdir -p "$prefix/lib" "$prefix/share"
touch "$prefix/lib/other-package.txt"
# The block compiles through the compiler cache of the tree under test when that tree has one
# (CMake takes a launcher from the environment): the same sources with the same flags, so
# scripts/test's optimised build has filled it (it tells the cache to ignore -Werror and the
# debug level, the only flags in which the two differ). The block still configures, builds,
# links and installs as written.
launcher=$(sed -n 's/^CMAKE_CXX_COMPILER_LAUNCHER:[A-Z]*=//p' "$build/CMakeCache.txt")
cache=()
[ -z "$launcher" ] || cache=(CMAKE_C_COMPILER_LAUNCHER="$launcher" CMAKE_CXX_COMPILER_LAUNCHER="$launcher")
for n in $(blocks install); do
  localise "$n" | sed -E "s#^cmake -S \\. #cmake -S . -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON #" >"$work/install.sh"
  cat "$work/install.sh"
  start=$SECONDS
  (cd "$source" && env PATH="$work/stub:$PATH" "${cache[@]}" bash -euo pipefail "$work/install.sh") \
    >"$work/install.log" 2>&1 ||
    { tail -n 40 "$work/install.log"; echo "README's build-and-install block failed"; exit 1; }
  echo "README's block took $((SECONDS - start)) s${launcher:+ (compiler launcher: $launcher)}"
  out=$(cat "$work/install.log")
  expect '^-- Lumivex: tests not built \(GoogleTest not found'
  [ -e "$work/ldconfig.ran" ] || { echo "README's install block does not run ldconfig"; exit 1; }
  known_to_ldconfig || { echo "after README's install block ldconfig does not know the library"; exit 1; }
done
libdir=$prefix/lib
[ -e "$libdir/libLumivex.so" ] || { echo "README's block installed no $libdir/libLumivex.so"; exit 1; }

echo "== README's quick start is examples/quickstart.c"
for n in $(blocks quickstart); do diff -u "$source/examples/quickstart.c" "$work/blocks/$n.c"; done

echo "== CMake package"
cmake -S "$source/examples" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
bin=$work/cmake-build

echo "== pkg-config, with README's run path"
root=$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --variable=genicamroot lumivex)
[ -d "$root/xml" ] || { echo "genicamroot '$root' holds no xml/"; exit 1; }
mkdir "$work/pc"
flags="$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs lumivex) -Wl,-rpath,$libdir"
# Strict C11: the public header and the examples need no compiler extension. One compiler per
# core: CI has two. (The single quotes are the inner shell's script.)
# shellcheck disable=SC2016
printf '%s\n' "$source"/examples/*.c |
  xargs -P "$(nproc)" -I{} sh -c 'cc -std=c11 -pedantic -Wall -Wextra -Werror -o "$1/$(basename "$2" .c)" "$2" $3' _ "$work/pc" {} "$flags"

echo "== the docs' C fragments compile"
# A renamed or mistyped function is an error; the fragments' own unused names are not.
cc -std=c11 -Wall -Wextra -Werror=implicit-function-declaration -Werror=incompatible-pointer-types \
   -Werror=int-conversion -Wno-unused-variable -Wno-unused-parameter -I"$work/blocks" -o "$work/doc_fragments" "$here/doc_fragments.c" $flags

echo "== image processing, the installed xml/ tree"
check "^Saved $work/demo.png\$" "$work/pc/lmvx_demo" --images-only --png "$work/demo.png"
[ -s "$work/demo.png" ] || { echo "the demo wrote no PNG"; exit 1; }
head -c $((64 * 48)) /dev/urandom >"$work/mosaic.raw"
check "^Saved $work/from_raw.png\$" "$bin/process" "$work/mosaic.raw" 64 48 "$work/from_raw.png"
[ -s "$work/from_raw.png" ] || { echo "no PNG written"; exit 1; }
echo "-- the variable still wins, and a missing description names the folder looked in"
fails "^The colour pipeline's parameter set could not be created: its description was not found in $work/nowhere/xml/ImageProcApi " \
  env LUMIVEX_GENICAM_ROOT_V3_0="$work/nowhere" "$bin/process" "$work/mosaic.raw" 64 48 "$work/nowhere.png"
fails '^Saving .*/x\.PNG failed: the file name must end in \.png, \.bmp, \.jpg, \.jpeg, \.tif or \.tiff \(lower case\)$' \
  "$bin/process" "$work/mosaic.raw" 64 48 "$work/x.PNG"

echo "-- what is wrong with the input or the command line is said"
fails "^$work/nothere.raw: No such file or directory\$" "$bin/process" "$work/nothere.raw" 64 48 "$work/n.png"
fails "^$work/mosaic.raw holds 3072 bytes where 64 x 49 = 3136 were expected " \
  "$bin/process" "$work/mosaic.raw" 64 49 "$work/n.png"
refused '^process: WIDTH "abc" is not a number ' "$bin/process" "$work/mosaic.raw" abc 48 "$work/n.png"
fails "^Saving $work/no-folder/x\\.png failed: the file could not be written\$" \
  "$work/pc/lmvx_demo" --images-only --png "$work/no-folder/x.png"
refused '^grab: FRAMES "abc" is not a number ' "$bin/grab" CAM1 abc
refused '^grab: SECONDS "xyz" is not a number of seconds above 0$' "$bin/grab" CAM1 20 xyz
refused '^discover: IP "notanip" is not an IPv4 address ' "$bin/discover" --force-ip CAM1 notanip 255.255.0.0

echo "== image processing from README's build tree: it finds the source tree's xml/"
check "^Saved $work/tree-demo.png\$" "$tree/examples/lmvx_demo" --images-only --png "$work/tree-demo.png"
check "^Saved $work/tree-raw.png\$" "$tree/examples/process" "$work/mosaic.raw" 64 48 "$work/tree-raw.png"

echo "== docs: blocks for a network namespace (with an adapter eth1)"
for n in $(blocks netns); do
  echo "-- block $n"; cat "$work/blocks/$n.sh"
  unshare --net bash -c 'ip link set lo up && ip link add eth1 type veth peer name eth1-peer && bash -euo pipefail "$1"' \
    _ "$work/blocks/$n.sh"
done

echo "== camera examples against the test camera"
server=$build/tools/test-camera/lmvx_test_camera
[ -x "$server" ] || { echo "no test camera at $server"; exit 1; }
start_camera() {  # serial
  rm -f "$work/camera.ready"
  "$server" --serial "${1:-LVX-INSTALL-01}" --ready-file "$work/camera.ready" &
  camera=$!
  until [ -e "$work/camera.ready" ]; do
    kill -0 "$camera" 2>/dev/null || { echo "the test camera did not start"; camera=; exit 1; }
    sleep 0.05
  done
}
stop_camera() { kill "$camera"; wait "$camera" || true; camera=; }

echo "-- no camera: the programs say none was found, with no last error that no call set"
fails '^no camera found ' "$bin/grab"
fails '^no camera found ' "$bin/events"

start_camera
ip=169.254.1.2
check '^10 frames from 1 camera' "$bin/quickstart"
check ', serial LVX-INSTALL-01, .*, reachable$' "$bin/discover"
check '^50 frames in .* 0 packets missing' "$bin/grab" "$ip" 50 10
check '^  GevSCPSPacketSize \(integer, RW\) = [0-9]+$' "$bin/features" "$ip"
check '^Gain = 6\.5' "$bin/features" "$ip" Gain 6.5
[ "$(wc -l <<<"$out")" -eq 1 ] || { echo "features NAME VALUE printed more than the value asked for"; exit 1; }
fails '^NoSuchFeature: the camera has no such feature$' "$bin/features" "$ip" NoSuchFeature
check '^AcquisitionStart executed$' "$bin/features" "$ip" AcquisitionStart 1
check "^Saved $work/grabbed.png\$" "$bin/process" --grab "$ip" "$work/grabbed.png"
check '^  stamped ids wrong: 0; ' "$bin/lmvx_demo" --png "$work/demo-camera.png"
expect '^    PixelFormat +[A-Za-z0-9]+ \(3 choices\)$'
expect '^GigE Vision stream engine: UDP sockets, version [0-9.]+$'

echo "-- grab stopped by SIGTERM stops the camera: no more stream packets reach the host"
stdbuf -oL "$bin/grab" "$ip" 1000000 60 >"$work/grab.out" 2>&1 &
grabber=$!
until grep -q 'frames/s$' "$work/grab.out"; do
  kill -0 "$grabber" 2>/dev/null || { cat "$work/grab.out"; echo "grab ended before streaming"; exit 1; }
  sleep 0.05
done
echo "-- while grab holds it, a second program's connect fails with last error 9 and says why"
fails '^\[log\] error LVX-INSTALL-01: LumivexAPI: Connecting to device failed\. Status = GEV_STATUS_ACCESS_DENIED$' \
  "$bin/events" "$ip"
expect '^connecting to LVX-INSTALL-01 failed \(last error 9: control refused: .*"Connect fails with last error 9"\)\)$'
kill -TERM "$grabber"
rc=0; wait "$grabber" || rc=$?
grabber=
out=$(cat "$work/grab.out"); echo "$out"
[ $rc -eq 0 ] || { echo "exit code $rc"; exit 1; }
expect '^stopped by signal 15: stopping acquisition and disconnecting$'
# A camera left streaming (a grab killed without stopping it) sends thousands of packets a
# second to the dead port until its heartbeat times out.
received() { sed -n 's/^ *lmvxh0: *//p' /proc/net/dev | awk '{ print $2 }'; }  # this namespace's count
before=$(received)
sleep 0.5
after=$(received)
echo "packets from the camera in the half second after grab ended: $((after - before))"
[ $((after - before)) -lt 20 ] || { echo "the camera is still streaming"; exit 1; }
check '^10 frames from 1 camera' "$bin/quickstart"

echo "-- README's pkg-config blocks (a copy of examples/quickstart.c in a folder of its own)"
for n in $(blocks app system) $(blocks app private); do
  mkdir "$work/app$n" "$work/home$n"
  cp "$source/examples/quickstart.c" "$work/app$n/"
  localise "$n" >"$work/app$n.sh"
  cat "$work/app$n.sh"
  env=(HOME="$work/home$n")
  # After a system install pkg-config looks in /usr/local by itself and ldconfig has run.
  if [ -n "$(blocks app system | grep -x "$n")" ]; then
    env+=(PKG_CONFIG_PATH="$libdir/pkgconfig" LD_LIBRARY_PATH="$libdir")
  fi
  check '^10 frames from 1 camera' env "${env[@]}" bash -c 'cd "$1" && bash -euo pipefail "$2"' _ "$work/app$n" "$work/app$n.sh"
done
for n in $(blocks app private); do
  echo "-- the private prefix's program finds its library by its run path"
  ldd "$work/app$n/quickstart" | grep -F "$work/home$n/lumivex/lib/libLumivex.so.3" ||
    { ldd "$work/app$n/quickstart"; echo "not the private prefix's library"; exit 1; }
done

echo "-- README's module checker block, while a program has the installed library loaded"
LD_PRELOAD=$libdir/libLumivex.so sleep 60 &
holder=$!
for _ in $(seq 200); do grep -q 'libLumivex' "/proc/$holder/maps" 2>/dev/null && break; sleep 0.05; done
for n in $(blocks checker); do
  localise "$n" >"$work/checker.sh"
  check '^exit code 1$' env PATH="$prefix/bin:$PATH" bash "$work/checker.sh"
  expect '^libLumivex\.so is in use!$'
done
kill "$holder"; wait "$holder" || true; holder=

echo "-- the docs' C fragments (camera LVX0001, as the guide names it)"
stop_camera
start_camera LVX0001
while read -r n kind context where; do
  [ "$kind" = fragment ] || continue
  echo "-- fragment $n ($where, $context)"
  check "^fragment $n ran\$" "$work/doc_fragments" "$n" LVX0001
  if grep -qi 'failed' <<<"$out"; then echo "the fragment reports a failure"; exit 1; fi
done <"$work/blocks.list"
stop_camera

echo "-- docs: blocks for the build tree (they start their own test camera)"
# GoogleTest, hidden from README's block above, is installed: a block may turn the tests on.
cmake -U CMAKE_DISABLE_FIND_PACKAGE_GTest -S "$source" -B "$tree" >/dev/null
for n in $(blocks tree); do
  localise "$n" >"$work/tree$n.sh"
  cat "$work/tree$n.sh"
  start=$SECONDS
  (cd "$source" && env "${cache[@]}" timeout 900 bash -euo pipefail "$work/tree$n.sh")
  echo "the block took $((SECONDS - start)) s"
done

echo "-- events: the camera stops answering"
start_camera
timeout 30 "$bin/events" "$ip" --wait-loss 10 >"$work/events.out" 2>&1 &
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

# The test camera reports a forced address but keeps answering from its link's: even in the
# adapter's own subnet the library does not reach it there, and discover says why.
start_camera
check '^camera now at 169\.254\.1\.50$' "$bin/discover" --force-ip 00:aa:bb:00:00:01 169.254.1.50 255.255.0.0
check ', IP 169\.254\.1\.50/255\.255\.0\.0, not reachable: no adapter in its subnet heard it answer from that address ' \
  "$bin/discover"
stop_camera

echo "== the demo against another camera: the Aravis fake camera"
if [ -x /usr/bin/arv-fake-gv-camera-0.8 ]; then
  # A camera namespace of its own behind a veth pair, as the tests' camera hosts make.
  unshare --net bash -c 'until ip link show lmvxc0 >/dev/null 2>&1; do sleep 0.05; done
    ip link set lo up && ip addr add 169.254.1.2/16 brd + dev lmvxc0 && ip link set lmvxc0 up
    exec /usr/bin/arv-fake-gv-camera-0.8 -i lmvxc0' >"$work/fake.out" 2>&1 &
  fake=$!
  for _ in $(seq 200); do [ "$(readlink "/proc/$fake/ns/net")" != "$(readlink /proc/self/ns/net)" ] && break; sleep 0.01; done
  ip link add lmvxh0 type veth peer name lmvxc0 netns "$fake"
  ip addr add 169.254.1.1/16 brd + dev lmvxh0 && ip link set lmvxh0 up
  check '^  stamped ids not checked \(only the test camera stamps them\); ' "$bin/lmvx_demo" --png "$work/demo-fake.png"
  echo "-- it stops streaming a few seconds after Connect (it ignores heartbeat writes): grab says why"
  limit=40 fails '^no frame for 2 s although the camera is still connected: .* see docs/network\.md#troubleshooting' \
    "$bin/grab" 169.254.1.2 100000 12
  kill "$fake"; wait "$fake" || true; fake=
  ip link del lmvxh0 2>/dev/null || true  # gone with the camera's namespace
else
  echo "skipped: arv-fake-gv-camera-0.8 (aravis-tools) is not installed"
fi
echo "== README's demo command, on README's build tree (its objects, no second build)"
for n in $(blocks setup); do
  grep -E '^bash scripts/demo' "$work/blocks/$n.sh" | sed 's/ *#.*//' >"$work/demo.sh"
  [ -s "$work/demo.sh" ] || { echo "README's set-up block has no demo command"; exit 1; }
  options=$(grep -E '^LMVX_BUILD_[A-Z]+:' "$tree/CMakeCache.txt")
  limit=300 check "^The demo's picture: $tree/lmvx_demo.png\$" \
    env LMVX_DEMO_BUILD="$tree" bash -c 'cd "$1" && bash -euo pipefail "$2"' _ "$source" "$work/demo.sh"
  expect '^  stamped ids wrong: 0; '
  [ "$(grep -E '^LMVX_BUILD_[A-Z]+:' "$tree/CMakeCache.txt")" = "$options" ] ||
    { grep -E '^LMVX_BUILD_[A-Z]+:' "$tree/CMakeCache.txt"; echo "the demo changed the options of README's tree"; exit 1; }
done
echo "== README's uninstall block: each install's own files and folders go, nothing else"
for n in $(blocks uninstall); do
  localise "$n" >"$work/uninstall.sh"
  cat "$work/uninstall.sh"
  home=$(for m in $(blocks app private); do echo "$work/home$m"; done | head -n 1)
  check '^-- Uninstalled [0-9]+ files from ' env HOME="$home" PATH="$work/stub:$PATH" bash -euo pipefail "$work/uninstall.sh"
  left=$(cd "$prefix" && find . | sort | tr '\n' ' ')
  [ "$left" = ". ./lib ./lib/other-package.txt ./share " ] ||
    { echo "left in the stand-in /usr/local: $left"; exit 1; }
  [ ! -e "$home/lumivex" ] || { find "$home/lumivex"; echo "the private prefix is still there"; exit 1; }
  if known_to_ldconfig; then echo "ldconfig still knows the library"; exit 1; fi
done
[ -n "$(blocks uninstall)" ] || { echo "README has no uninstall block"; exit 1; }
echo "install test passed"
