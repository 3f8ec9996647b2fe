#!/usr/bin/env python3
"""Whole paths beside the tools a user would pick for the same job.

Pictures of about 1, 4, 16 and 64 megapixels are written by other programs
(netpbm, cjpeg, ImageMagick, GraphicsMagick, Pillow), then each path runs
one operation per process, the runs of all tools interleaved:

  load  X      VXLoadImageX (temporary BMP round trip included) beside Pillow's open + load
  X -> bmp     VXSaveImageX and `velbix convert` beside Pillow's open + load + save,
  bmp -> Y     vips copy, gm convert and ImageMagick's convert-im6.q16

Columns: median milliseconds of the operation inside the process (API) and of
the whole process, the ratios to the fastest peer (below 1: Velbix is faster),
and the peak resident memory of the process in MB.

  python3 bench/wholepath.py BUILD_DIR [--sizes 1,4,16,64] [--reps N] [--reps64 N] [--only gif,...]
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import time

SIZES = {1: (1224, 816), 4: (2448, 1632), 16: (4896, 3264), 64: (9792, 6528)}
IM = "convert-im6.q16"  # ImageMagick as Debian installs it, not whatever `convert` is first in PATH

PIL_OP = r"""
import sys, time
from PIL import Image
Image.MAX_IMAGE_PIXELS = None
op, src = sys.argv[1], sys.argv[2]
t, c = time.perf_counter(), time.process_time()
im = Image.open(src)
im.load()
if op == "save":
    if im.mode not in ("RGB", "L", "P", "1"):
        im = im.convert("RGB")
    im.save(sys.argv[3])
print((time.perf_counter() - t) * 1000, (time.process_time() - c) * 1000)
"""


def run(cmd, out=None, cpu=False):
    """Runs one process; returns (operation ms or None, process ms, peak MB).

    With cpu, both times are processor time (user + system) instead of wall
    time: steadier on a busy machine, but it hides what threads save.
    """
    if out and os.path.exists(out):
        os.unlink(out)
    # A forked child inherits its parent's peak resident size: GNU time, a
    # small parent, reports the child's own.
    start = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-f", "wholepath-rss %M %U %S"] + cmd, capture_output=True)
    wall = (time.perf_counter() - start) * 1000
    if proc.returncode != 0 or (out and not os.path.exists(out)):
        return None
    m = re.search(rb"wholepath-rss (\d+) ([\d.]+) ([\d.]+)", proc.stderr)
    if not m:
        return None
    fields = proc.stdout.decode().split()
    try:
        inner = float(fields[1 if cpu else 0])
    except (ValueError, IndexError):
        inner = None
    total = (float(m.group(2)) + float(m.group(3))) * 1000 if cpu else wall
    return inner, total, int(m.group(1)) / 1024.0


def make_sources(data, mp):
    """The source files of one size, made once and kept in `data`."""
    w, h = SIZES[mp]
    base = os.path.join(data, f"base{mp}.ppm")
    files = {ext: os.path.join(data, f"src{mp}.{ext}") for ext in ("bmp", "jpg", "gif", "tif", "tga", "pcx")}
    if all(os.path.exists(f) for f in files.values()):
        return files
    from PIL import Image, ImageChops
    # Photo-like: smooth gradients in every channel with some grain.
    grad = Image.linear_gradient("L").resize((w, h))
    radial = Image.radial_gradient("L").resize((w, h))
    noise = Image.effect_noise((w, h), 24)
    red = ImageChops.add(ImageChops.multiply(grad, radial.transpose(Image.Transpose.ROTATE_180)), noise, 2.0, -64)
    green = ImageChops.add(grad.transpose(Image.Transpose.ROTATE_90).resize((w, h)), noise, 2.0, -64)
    blue = ImageChops.add(radial, noise, 2.0, -64)
    Image.merge("RGB", (red, green, blue)).save(base)
    steps = [
        (["ppmtobmp", base], files["bmp"]),                      # netpbm, 24 bits
        (["cjpeg", "-quality", "90", base], files["jpg"]),       # libjpeg-turbo's encoder
        ([IM, base, files["gif"]], None),                        # 256 colours, extensions before the frame
        (["pnmtotiff", base], files["tif"]),                     # netpbm, uncompressed RGB
        (["gm", "convert", base, files["tga"]], None),           # GraphicsMagick, true colour
    ]
    for cmd, redirect in steps:
        if redirect:
            with open(redirect, "wb") as f:
                subprocess.run(cmd, stdout=f, stderr=subprocess.DEVNULL, check=True)
        elif subprocess.run(cmd, stderr=subprocess.DEVNULL).returncode != 0 and cmd[0] == IM:
            # ImageMagick's resource policy refuses the largest pictures.
            subprocess.run(["gm", "convert"] + cmd[1:], check=True, stderr=subprocess.DEVNULL)
    Image.open(base).save(files["pcx"])                          # Pillow, 24 bits in planes
    os.unlink(base)
    return files


def tools_for(build, op, src, dst):
    """{name: (command, output file)} for one path."""
    wholepath = os.path.join(build, "bench", "velbix_wholepath")
    velbix = os.path.join(build, "velbix")
    if op == "load":
        return {"velbix": ([wholepath, "load", src], None),
                "pillow": ([sys.executable, "-c", PIL_OP, "load", src], None)}
    ext = os.path.splitext(dst)[1]
    t = {"velbix": ([wholepath, "save", src, dst], dst),
         "velbix-cli": ([velbix, "convert", src, dst], dst),
         "pillow": ([sys.executable, "-c", PIL_OP, "save", src, dst], dst),
         "gm": (["gm", "convert", src, dst], dst),
         "im": ([IM, src, dst], dst)}
    if ext in (".tif", ".jpg", ".bmp"):
        t["vips"] = (["vips", "copy", src, dst], dst)
    return t


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--sizes", default=os.environ.get("VELBIX_WHOLEPATH_SIZES", "1,4,16,64"))
    ap.add_argument("--reps", type=int, default=int(os.environ.get("VELBIX_WHOLEPATH_REPS", "5")))
    ap.add_argument("--reps64", type=int, default=int(os.environ.get("VELBIX_WHOLEPATH_REPS64", "1")))
    ap.add_argument("--data", default=None)
    ap.add_argument("--cpu", action="store_true", help="processor time instead of wall time")
    ap.add_argument("--only", default=os.environ.get("VELBIX_WHOLEPATH_ONLY", ""),
                    help="comma-separated extensions: only the paths from or to them (e.g. gif)")
    args = ap.parse_args()
    data = args.data or os.path.join(args.build, "wholepath-data")
    os.makedirs(data, exist_ok=True)
    out_dir = os.path.join(data, "out")
    os.makedirs(out_dir, exist_ok=True)

    print(f"{'path':14} {'MP':>3} {'API ms':>8} {'Pillow':>8} {'ratio':>6} {'cli ms':>8} "
          f"{'fastest peer':>17} {'ratio':>6} {'MB':>6} {'peer MB':>8}")
    for mp in [int(s) for s in args.sizes.split(",") if s]:
        files = make_sources(data, mp)
        reps = args.reps64 if mp == 64 else args.reps
        paths = [("load", ext, None) for ext in ("bmp", "jpg", "gif", "tif", "tga", "pcx")]
        paths += [("save", ext, "bmp") for ext in ("jpg", "gif", "tif", "tga", "pcx")]
        paths += [("save", "bmp", ext) for ext in ("tif", "tga", "pcx", "jpg")]
        only = [e for e in args.only.split(",") if e]
        for op, sext, dext in paths:
            if only and sext not in only and dext not in only:
                continue
            src = files[sext]
            dst = os.path.join(out_dir, f"o{mp}.{dext}") if dext else None
            tools = tools_for(args.build, op, src, dst)
            results = {name: [] for name in tools}
            for _ in range(reps):
                for name, (cmd, out) in tools.items():
                    r = run(cmd, out, args.cpu)
                    if r:
                        results[name].append(r)
            med = {}
            for name, rs in results.items():
                if rs:
                    inner = [r[0] for r in rs if r[0] is not None]
                    med[name] = (statistics.median(inner) if inner else None,
                                 statistics.median(r[1] for r in rs), max(r[2] for r in rs))
            label = f"load {sext}" if op == "load" else f"{sext} -> {dext}"
            v = med.get("velbix")
            p = med.get("pillow")
            api = f"{v[0]:8.1f}" if v else f"{'failed':>8}"
            pil = f"{p[0]:8.1f}" if p and p[0] is not None else f"{'-':>8}"
            r_in = f"{v[0] / p[0]:6.2f}" if v and p and p[0] else f"{'-':>6}"
            cli_name = "velbix-cli" if op == "save" else "velbix"
            c = med.get(cli_name)
            peers = {n: m for n, m in med.items() if not n.startswith("velbix")}
            best = min(peers, key=lambda n: peers[n][1]) if peers else None
            cli = f"{c[1]:8.1f}" if c else f"{'failed':>8}"
            bp = f"{best + ' ' + format(peers[best][1], '.1f'):>17}" if best else f"{'-':>17}"
            r_proc = f"{c[1] / peers[best][1]:6.2f}" if c and best else f"{'-':>6}"
            mb = f"{c[2]:6.0f}" if c else f"{'-':>6}"
            pmb = f"{min(m[2] for m in peers.values()):8.0f}" if peers else f"{'-':>8}"
            print(f"{label:14} {mp:3d} {api} {pil} {r_in} {cli} {bp} {r_proc} {mb} {pmb}", flush=True)


if __name__ == "__main__":
    main()
