#!/usr/bin/env bash
# Runs the benchmarks (our readers and writers beside the peer libraries, on
# the same bytes in the same run) and prints one table of medians and ratios.
#   bash scripts/bench.sh [extra Google Benchmark flags]
# Then the whole-path table (bench/wholepath.py): files written by other
# programs at about 1, 4 and 16 megapixels through VXLoadImageX, VXSaveImageX
# and `velbix convert`, beside Pillow, vips, gm and ImageMagick, with peak
# memory. The full table with 64 megapixels (slow, several minutes more):
#   VELBIX_WHOLEPATH_SIZES=1,4,16,64 bash scripts/bench.sh
# VELBIX_WHOLEPATH_SIZES= (empty) skips it; VELBIX_WHOLEPATH_REPS (3) and
# VELBIX_WHOLEPATH_REPS64 (1) set the runs per tool; VELBIX_WHOLEPATH_CPU=1
# compares processor time instead of wall time (steadier on a busy machine).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT
build/bench/bench/velbix_bench --benchmark_repetitions="${VELBIX_BENCH_REPETITIONS:-9}" \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true --benchmark_format=json "$@" >"$out" 2>/dev/null
python3 - "$out" <<'PY'
import json, re, sys, platform, os
data = json.load(open(sys.argv[1]))
med = {}
for b in data["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    name = b["run_name"].replace("/real_time", "")
    unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    t = (b["real_time"] if "/real_time" in b["run_name"] else b["cpu_time"]) * unit
    med[name] = (t, b.get("pixels"))
pairs, single = [], []
for name, (t, px) in sorted(med.items()):
    m = re.match(r"(BM_.*)_velbix(.*)$", name)
    if not m:
        continue
    peer = None
    for suffix in ("_peer", "_giflib", "_libtiff", "_stb", "_magick"):
        cand = m.group(1) + suffix + m.group(2)
        if cand in med:
            peer = cand
    if peer:
        pairs.append((m.group(1)[3:] + m.group(2), t, px, med[peer][0]))
    else:
        single.append((m.group(1)[3:] + m.group(2), t, px))
ctx = data.get("context", {})
print(f"Machine: {ctx.get('num_cpus')} CPUs at {ctx.get('mhz_per_cpu')} MHz, {platform.platform()}")
print(f"{'benchmark':36} {'velbix ms':>10} {'Mpx/s':>8} {'peer ms':>9} {'ratio':>6}")
for n, t, px, p in pairs:
    print(f"{n:36} {t:10.3f} {(px or 0)/1e6:8.0f} {p:9.3f} {t/p:6.2f}")
for n, t, px in single:
    print(f"{n:36} {t:10.3f} {(px or 0)/1e6:8.0f} {'-':>9} {'-':>6}")
for name in ("BM_Memcpy_Bmp24",) + tuple(k for k in med if k.startswith("BM_Export")):
    if name in med:
        t, px = med[name]
        print(f"{name[3:]:36} {t:10.3f} {(px or 0)/1e6:8.0f} {'-':>9} {'-':>6}")
PY
sizes=${VELBIX_WHOLEPATH_SIZES-1,4,16}
if [ -n "$sizes" ]; then
  echo
  echo "Whole paths (files by other programs; ratio below 1: Velbix is faster; MB: peak resident memory)"
  cpu=()
  [ "${VELBIX_WHOLEPATH_CPU:-0}" = 1 ] && cpu=(--cpu)
  /usr/bin/python3 bench/wholepath.py build/bench --sizes "$sizes" --reps "${VELBIX_WHOLEPATH_REPS:-3}" \
    --reps64 "${VELBIX_WHOLEPATH_REPS64:-1}" "${cpu[@]}"
fi
