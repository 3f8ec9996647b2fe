#!/usr/bin/env bash
# scripts/setup-debian.sh while another apt holds the package lock: it must
# wait for the lock and go on, not fail at once. The machine's own lock is
# not ours to take, so the script runs against stand-ins on PATH: dpkg-query
# reports one package missing, and apt-get behaves as apt does around a lock
# (held here by a background process for two seconds): without a lock
# timeout it fails at once with apt's message, with one it waits. cmake only
# records that the build was reached.
#   setup_lock_test.sh <repository>
set -euo pipefail
repo=$1
work=$(mktemp -d)
trap 'kill "$holder" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir "$work/bin"
lock=$work/lock-frontend
: >"$lock"

cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
# Every package installed but pkg-config.
for last; do :; done
[ "$last" = pkg-config ] && exit 1
printf 'install ok installed'
STUB
cat >"$work/bin/dpkg" <<'STUB'
#!/bin/sh
[ "$1" = --print-foreign-architectures ] && echo i386
exit 0
STUB
cat >"$work/bin/apt-get" <<STUB
#!/bin/bash
wait=0
for a; do case \$a in DPkg::Lock::Timeout=*) wait=\${a#*=} ;; esac; done
if [ "\$wait" -gt 0 ]; then
  flock -w "\$wait" "$lock" true || { echo "E: Could not get lock $lock (waited \$wait s)" >&2; exit 100; }
else
  flock -n "$lock" true || { echo "E: Could not get lock $lock. It is held by process 4242 (apt-get)" >&2; exit 100; }
fi
echo "apt-get \$*" >>"$work/calls"
STUB
cat >"$work/bin/cmake" <<STUB
#!/bin/sh
echo "cmake \$*" >>"$work/calls"
STUB
chmod +x "$work/bin/"*

flock "$lock" sleep 2 &
holder=$!
sleep 0.3
start=$(date +%s%N)
if ! PATH="$work/bin:$PATH" bash "$repo/scripts/setup-debian.sh" >"$work/out" 2>&1; then
  echo "FAIL: setup-debian.sh gave up while another apt held the lock:"
  cat "$work/out"
  exit 1
fi
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
wait "$holder"
fail=0
grep -q '^apt-get .*update' "$work/calls" || { echo "FAIL: no apt-get update"; fail=1; }
grep -q '^apt-get .*install -y -q pkg-config$' "$work/calls" || { echo "FAIL: pkg-config not installed"; fail=1; }
grep -q '^cmake --build --preset native' "$work/calls" || { echo "FAIL: the build was not reached"; fail=1; }
[ "$elapsed_ms" -ge 1000 ] || { echo "FAIL: done after $elapsed_ms ms: it did not wait for the lock"; fail=1; }
[ $fail = 0 ] || { cat "$work/calls" "$work/out"; exit 1; }
echo "setup-debian.sh waited $elapsed_ms ms for the lock, then installed and built"
