#!/usr/bin/env bash
# Builds Velbix.dll and runs its host tests under Wine on a private Xvfb
# display. Every step is time-bounded.
#   tests/win32/run_wine_tests.sh [win32|win64] [--tables-only|--run-only]
#     win32 (default)  the 32-bit DLL (preset win32), under the 32-bit Wine loader
#     win64            the 64-bit DLL (preset win64), under wine64
#     --tables-only    build and check the export and import tables, run nothing
#     --run-only       run the host tests built before (also on another machine
#                      that has Wine but no compilers), build and check nothing
# Environment:
#   VELBIX_JOBS          parallel compile jobs (default: number of cores)
#   VELBIX_SAMPLES_DIR   the sample images (default: tests/data/samples)
#   VELBIX_WINE_TIMEOUT  seconds the host tests may run (default 600)
#   VELBIX_WINEPREFIX    a ready Wine prefix of the DLL's width (default: one made
#                        in the build folder at the first run)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
arch=win32
tables_only=0
run_only=0
for a in "$@"; do
  case "$a" in
    win32 | win64) arch=$a ;;
    --tables-only) tables_only=1 ;;
    --run-only) run_only=1 ;;
    *) echo "usage: $0 [win32|win64] [--tables-only|--run-only]" >&2; exit 2 ;;
  esac
done
build=$root/build/$arch
jobs=${VELBIX_JOBS:-$(nproc)}
samples=${VELBIX_SAMPLES_DIR:-$root/tests/data/samples}
limit=${VELBIX_WINE_TIMEOUT:-600}
if [ "$arch" = win64 ]; then
  triple=x86_64-w64-mingw32
  # The Debian `wine` front end prefers the 32-bit loader whenever it is
  # installed, also where the machine cannot run it; ask for the 64-bit one.
  wine_loader=/usr/lib/wine/wine64
  [ -x "$wine_loader" ] || wine_loader=$(command -v wine64 || true)
else
  triple=i686-w64-mingw32
  wine_loader=/usr/lib/wine/wine
  [ -x "$wine_loader" ] || wine_loader=$(command -v wine || true)
fi

dll=$build/Velbix.dll
exe=$build/tests/win32/velbix_host_tests.exe

# Builds the preset and checks the DLL's export and import tables.
build_and_check() {
  echo "--- building the $arch preset"
  cmake --preset "$arch" >/dev/null
  cmake --build --preset "$arch" -j "$jobs"

  echo "--- checking the DLL's exports and imports (objdump -p)"
  objdump_bin=$(command -v "$triple-objdump" || command -v objdump)
  dump=$("$objdump_bin" -p "$dll")
  # The 21 exports (ordinals 1-21), then the host's settings (22-24).
  expected="VXLoadImage VXLoadSunkenImage VXLoadSunken3DImage VXLoadRaisedImage VXLoadRaised3DImage VXLoadImageX
  VXGetStaticBitmapHandle VXGetButtonBitmapHandle VXCreateBitmapButton VXLoadZoomedImage VXLoadSunkenZoomedImage
  VXLoadRaisedZoomedImage VXLoadZoomedImageX VXGetDimensions VXSaveImageX VXSaveDCImageX VXGrayScale VXSpray
  VXNegativ VXGamma VXFisheye VXSetMessageHandler VXSetMaxPixels VXGetVersion"
  base=$(sed -n 's/^Ordinal Base[[:space:]]*\([0-9]*\).*/\1/p' <<<"$dump" | head -1)
  # "[   0] VXLoadImage" lines of the name pointer table: index + base = ordinal.
  got=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" |
    sed -n 's/^[[:space:]]*\[[[:space:]]*\([0-9]*\)\][[:space:]]*\([^[:space:]]*\).*/\1 \2/p' |
    while read -r index name; do echo "$((index + base)) $name"; done | sort -n)
  want=$(tr -s ' \n' '\n' <<<"$expected" | grep . | awk '{print NR " " $1}')
  if [ "$got" != "$want" ]; then
    echo "FAIL: exports of Velbix.dll differ from ordinals 1-24"
    diff <(echo "$want") <(echo "$got") || true
    exit 1
  fi
  echo "exports: the 21 exports with ordinals 1-21, the host's settings with 22-24"
  imports=$(sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' <<<"$dump" | tr 'a-z' 'A-Z' | sort -u)
  for name in $imports; do
    case "$name" in
      KERNEL32.DLL | USER32.DLL | GDI32.DLL | MSVCRT.DLL | ADVAPI32.DLL) ;;
      *) echo "FAIL: Velbix.dll imports $name, which is not a Windows system DLL"; exit 1 ;;
    esac
  done
  echo "imports: $(echo $imports)"
  if [ "$arch" = win64 ]; then
    grep -q "file format pei-x86-64" <<<"$dump" || { echo "FAIL: $dll is not a 64-bit DLL"; exit 1; }
  else
    grep -q "file format pei-i386" <<<"$dump" || { echo "FAIL: $dll is not a 32-bit DLL"; exit 1; }
  fi
}

if [ $run_only = 1 ]; then
  for f in "$dll" "$exe"; do
    [ -f "$f" ] || { echo "FAIL: $f is missing (build it first)"; exit 1; }
  done
else
  build_and_check
  [ $tables_only = 1 ] && exit 0
fi

[ -n "$wine_loader" ] || { echo "FAIL: no Wine loader for $arch"; exit 1; }

echo "--- running the host tests under Wine ($wine_loader)"
export WINEPREFIX=${VELBIX_WINEPREFIX:-$build/wineprefix}
export WINEARCH=$arch
export WINELOADER=$wine_loader
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no runtime installers in a fresh prefix
# Wine takes the ANSI code page from the Unix locale; the library's German
# message is Windows-1252, so the tests run with a Western code page.
export LC_ALL=C.UTF-8

xvfb_pid=""
cleanup() {
  timeout 30 wineserver -k >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -f "$build/xvfb.display"
}
trap cleanup EXIT

rm -f "$build/xvfb.display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$build/xvfb.display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$build/xvfb.display" ] && break
  sleep 0.1
done
[ -s "$build/xvfb.display" ] || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=:$(head -1 "$build/xvfb.display")

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "first start of the Wine prefix (wineboot)"
  timeout 300 "$wine_loader" wineboot.exe --init >/dev/null 2>&1 || { echo "FAIL: wineboot did not finish"; exit 1; }
fi

winpath() { local p=${1//\//\\}; echo "Z:$p"; }
set +e
timeout "$((limit + 30))" "$wine_loader" "$exe" "$(winpath "$dll")" "$(winpath "$samples")" "$limit"
rc=$?
set -e
if [ $rc -ne 0 ]; then
  echo "FAIL: host tests exited with $rc"
  exit 1
fi
echo "host tests passed"
