#!/usr/bin/env bash
# The shared library exports exactly the lmvx_* functions and DllMain, under its SONAME.
set -u
lib=$1
bad=$(nm -D --defined-only "$lib" | awk '{print $NF}' | grep -vE '^(lmvx_[A-Za-z0-9_]+|DllMain)$')
if [ -n "$bad" ]; then
  echo "unexpected exported symbols:"; echo "$bad" | head -20; exit 1
fi
nm -D --defined-only "$lib" | awk '{print $NF}' | grep -qx DllMain || { echo "DllMain missing"; exit 1; }
readelf -d "$lib" | grep -q 'Library soname: \[libLumivex.so.3\]' || { echo "wrong SONAME"; exit 1; }
echo "exports: $(nm -D --defined-only "$lib" | grep -c ' T lmvx_') lmvx functions and DllMain"
