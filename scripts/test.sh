#!/usr/bin/env bash
# The whole test suite: unit and API tests natively, under ASan + UBSan and
# (the thread tests) under ThreadSanitizer, the fuzz corpora replayed plus a
# short bounded fuzzing run, and both Windows DLLs' host tests under Wine.
# Prints one closing line "stages: N passed, N failed".
#   bash scripts/test.sh            everything
#   VELBIX_SKIP_WINE=1 ...          leave out the Windows faces
# A machine that runs no 32-bit program (no 32-bit support in its kernel)
# builds the 32-bit DLL here and runs its host tests and the metafile
# comparison under Wine in an emulated guest (scripts/vm32.sh); it says so in
# one line. The guest's image is made while the other stages run, unless a
# cache outside the tree already holds it.
set -uo pipefail
cd "$(dirname "$0")/.."
# Our own code builds without a warning; a new one fails the run. Every
# stage's configure (tests, asan, tsan, fuzz and the Windows builds) turns
# this into -Werror for our targets; the third-party libraries stay as they are.
export VELBIX_WERROR=1
jobs=$(nproc)
passed=0
failed=0
stage() {  # stage NAME COMMAND...
  local name=$1 start=$SECONDS
  shift
  echo "=== $name"
  if "$@"; then
    passed=$((passed + 1))
    echo "=== $name: passed ($((SECONDS - start)) s)"
  else
    failed=$((failed + 1))
    echo "=== $name: FAILED ($((SECONDS - start)) s)"
  fi
}

native() {
  cmake --preset tests >/dev/null && cmake --build --preset tests -j "$jobs" &&
    ctest --preset tests -j "$jobs" --no-tests=error
}
sanitized() {
  cmake --preset asan >/dev/null && cmake --build --preset asan -j "$jobs" &&
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --preset asan -j "$jobs" --no-tests=error
}
threads() {
  cmake --preset tsan >/dev/null && cmake --build --preset tsan -j "$jobs" &&
    TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" \
      ctest --preset tsan -L threads --no-tests=error
}
fuzz() {
  cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j "$jobs" || return 1
  local ok=0 seconds=${VELBIX_FUZZ_SECONDS:-20}
  for target in build/fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    local name=${target##*/fuzz_}
    local corpus=fuzz/corpus/$name
    [ -d "$corpus" ] || { echo "no corpus for $name"; ok=1; continue; }
    echo "--- $name: replaying $(ls "$corpus" | wc -l) corpus files"
    # Every corpus input runs in well under a second under ASan; the limit
    # is far above that, so only a real hang fails here.
    "$target" -runs=0 -timeout=30 -rss_limit_mb=4096 "$corpus"/* >/dev/null 2>build/fuzz/replay_$name.log ||
      { tail -40 build/fuzz/replay_$name.log; ok=1; continue; }
    # A short fresh run from the corpus, into a scratch copy so the tree stays clean.
    local scratch
    scratch=$(mktemp -d)
    cp "$corpus"/* "$scratch"/
    "$target" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=30 -artifact_prefix=build/fuzz/ "$scratch" \
      >/dev/null 2>build/fuzz/run_$name.log || { tail -40 build/fuzz/run_$name.log; ok=1; }
    rm -rf "$scratch"
  done
  return $ok
}

# Whether this machine runs 32-bit x86 programs: a 93-byte static i386
# program that only exits with 0. Kernels built without 32-bit support
# refuse it with "Exec format error".
runs_32bit() {
  local probe
  probe=$(mktemp)
  printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08\x5d\x00\x00\x00\x5d\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00\xb8\x01\x00\x00\x00\x31\xdb\xcd\x80' >"$probe"
  chmod +x "$probe"
  "$probe" 2>/dev/null
  local rc=$?
  rm -f "$probe"
  return $rc
}

# The guest for the 32-bit DLL: the image made in the background (or now),
# its log shown once. A guest that cannot be made is a failure.
guest_status=""
guest_ready() {
  if [ -z "$guest_status" ]; then
    if [ -n "${guest_pid:-}" ]; then
      wait "$guest_pid"
      guest_status=$?
      cat build/vm32-build.log
    else
      scripts/vm32.sh build
      guest_status=$?
    fi
  fi
  [ "$guest_status" = 0 ] || { echo "the guest for the 32-bit DLL could not be made"; return 1; }
}

wine64_tests() { tests/win32/run_wine_tests.sh win64; }
wine32_tests() {
  if [ "$can_run_32bit" = 1 ]; then
    tests/win32/run_wine_tests.sh win32
    return
  fi
  # Built and checked here; run in the guest with only what the run needs.
  tests/win32/run_wine_tests.sh win32 --tables-only && guest_ready || return 1
  local dir=$PWD/build/vm32/host-tests
  rm -rf "$dir" && mkdir -p "$dir" &&
    cp --parents tests/win32/run_wine_tests.sh build/win32/Velbix.dll \
      build/win32/tests/win32/velbix_host_tests.exe "$dir"/ &&
    cp -r --parents tests/data/samples "$dir"/ || return 1
  # shellcheck disable=SC2016
  scripts/vm32.sh run "$dir" \
    bash -c 'VELBIX_WINEPREFIX=$WINEPREFIX exec tests/win32/run_wine_tests.sh win32 --run-only'
}
metafiles_beside_gdi() {
  # The portable metafile player against Wine's GDI, through the 64-bit DLL
  # and the 32-bit one (in the guest where the machine runs no 32-bit program).
  timeout 900 python3 tests/wmf_compare/compare.py --build build/tests --dll build/win64/Velbix.dll || return 1
  if [ "$can_run_32bit" = 1 ]; then
    timeout 900 python3 tests/wmf_compare/compare.py --build build/tests --dll build/win32/Velbix.dll || return 1
  else
    # Everything but Wine runs here; `wine` itself runs each program in the
    # guest with the files its arguments name (what the guest says on its
    # standard error is kept in a log: the comparison discards it).
    guest_ready || return 1
    local bin=$PWD/build/vm32/bin log=$PWD/build/vm32/wine.log
    mkdir -p "$bin" && rm -f "$log" &&
      printf '#!/bin/sh\nexec "%s" wine "$@" 2>>"%s"\n' "$PWD/scripts/vm32.sh" "$log" >"$bin/wine" &&
      chmod +x "$bin/wine" || return 1
    PATH=$bin:$PATH timeout 1800 python3 tests/wmf_compare/compare.py --build build/tests \
      --dll build/win32/Velbix.dll || { tail -30 "$log"; return 1; }
  fi
}

can_run_32bit=0
if runs_32bit; then can_run_32bit=1; fi
if [ "$can_run_32bit" = 0 ] && [ -z "${VELBIX_SKIP_WINE:-}" ]; then
  mkdir -p build
  scripts/vm32.sh build >build/vm32-build.log 2>&1 &
  guest_pid=$!
fi

stage "unit and API tests" native
stage "unit and API tests under ASan + UBSan" sanitized
stage "thread tests under ThreadSanitizer" threads
stage "fuzz corpora" fuzz
if [ -z "${VELBIX_SKIP_WINE:-}" ]; then
  stage "Velbix.dll (64-bit) under wine64" wine64_tests
  if [ "$can_run_32bit" = 0 ]; then
    echo "this machine runs no 32-bit programs: the 32-bit Velbix.dll's host tests and metafile comparison run under Wine in an emulated guest (scripts/vm32.sh)"
  fi
  stage "Velbix.dll (32-bit)" wine32_tests
  stage "metafiles beside Wine's GDI" metafiles_beside_gdi
fi
echo "stages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
