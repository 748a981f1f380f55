#!/usr/bin/env bash
# A guarded test program must refuse to run when the namespace holds an interface that
# looks like a real network card, and must say why.
set -u
program=$1
out=$(unshare --net -- /bin/sh -c 'ip link set lo up && ip link add eth7 type veth peer name eth8 && exec "$@"' guard "$program" 2>&1)
rc=$?
if [ $rc -eq 0 ]; then
  echo "guarded program ran with a foreign interface present"
  exit 1
fi
case "$out" in
  *"refusing to run"*eth7*) echo "refused as expected (exit $rc)"; exit 0 ;;
  *) echo "unexpected output (exit $rc): $out"; exit 1 ;;
esac
