#!/usr/bin/env bash
# Installs the built SDK into a temporary prefix and uses it as a user would: builds the
# examples with find_package(Lumivex) and with pkg-config, then runs the demo's
# image-processing part with LUMIVEX_GENICAM_ROOT_V3_0 unset, so the installed library must
# find its own xml/ tree.  Usage: install_test.sh <build dir> <source dir>
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/lmvx-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
unset LUMIVEX_GENICAM_ROOT_V3_0

run_demo() {  # program: runs the image part, removes the PNG it saves, fails unless it saved one
  local out rc=0
  out=$(LD_LIBRARY_PATH=$libdir "$1" --images-only) || rc=$?
  echo "$out"
  local png; png=$(sed -n 's/^Saved //p' <<<"$out")
  [ -n "$png" ] && rm -f "$png"
  [ $rc -eq 0 ] && [ -n "$png" ]
}

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name 'libLumivex.so' -print -quit)")
[ -n "$libdir" ] || { echo "no libLumivex.so installed"; exit 1; }

echo "== CMake package"
cmake -S "$source/examples" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
run_demo "$work/cmake-build/lmvx_demo"

echo "== pkg-config"
export PKG_CONFIG_PATH=$libdir/pkgconfig
root=$(pkg-config --variable=genicamroot lumivex)
[ -d "$root/xml" ] || { echo "genicamroot '$root' holds no xml/"; exit 1; }
# shellcheck disable=SC2046
cc -o "$work/lmvx_demo_pc" "$source/examples/lmvx_demo.c" $(pkg-config --cflags --libs lumivex)
run_demo "$work/lmvx_demo_pc"

echo "== the variable still wins"
if LUMIVEX_GENICAM_ROOT_V3_0=$work/nowhere LD_LIBRARY_PATH=$libdir "$work/lmvx_demo_pc" --images-only >/dev/null; then
  echo "image processing ran with the variable pointing nowhere"; exit 1
fi
echo "install test passed"
