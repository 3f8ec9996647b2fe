#!/usr/bin/env bash
# The whole test suite: unit and API tests natively and under ASan + UBSan,
# the fuzz corpora replayed (and a short bounded fuzzing run), and the Windows
# DLL's host tests under Wine. Prints one closing line "N passed, N failed".
#   bash scripts/test.sh            everything
#   VELBIX_SKIP_WINE=1 ...          leave out the Windows face
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
passed=0
failed=0
stage() {  # stage NAME COMMAND...
  local name=$1
  shift
  echo "=== $name"
  if "$@"; then
    passed=$((passed + 1))
    echo "=== $name: passed"
  else
    failed=$((failed + 1))
    echo "=== $name: FAILED"
  fi
}

native() {
  cmake --preset native >/dev/null && cmake --build --preset native -j "$jobs" &&
    ctest --preset native -j "$jobs"
}
sanitized() {
  cmake --preset asan >/dev/null && cmake --build --preset asan -j "$jobs" &&
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --preset asan -j "$jobs"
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
    "$target" -runs=0 -rss_limit_mb=4096 "$corpus"/* >/dev/null 2>build/fuzz/replay_$name.log || { tail -40 build/fuzz/replay_$name.log; ok=1; continue; }
    # A short fresh run from the corpus, into a scratch copy so the tree stays clean.
    local scratch
    scratch=$(mktemp -d)
    cp "$corpus"/* "$scratch"/
    "$target" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=60 -artifact_prefix=build/fuzz/ "$scratch" \
      >/dev/null 2>build/fuzz/run_$name.log || { tail -40 build/fuzz/run_$name.log; ok=1; }
    rm -rf "$scratch"
  done
  return $ok
}
metafiles_beside_gdi() {
  # The portable metafile player against Wine's GDI, through Velbix.dll.
  timeout 600 python3 tests/wmf_compare/compare.py --build build/native --dll build/win32/Velbix.dll
}
wine_tests() {
  if [ -x tests/win32/run_wine_tests.sh ]; then
    tests/win32/run_wine_tests.sh
  else
    echo "no Windows host tests yet"
  fi
}

stage "unit and API tests" native
stage "unit and API tests under ASan + UBSan" sanitized
stage "fuzz corpora" fuzz
if [ -z "${VELBIX_SKIP_WINE:-}" ]; then
  stage "Velbix.dll under Wine" wine_tests
  stage "metafiles beside Wine's GDI" metafiles_beside_gdi
fi
echo "stages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
