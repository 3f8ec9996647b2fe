#!/usr/bin/env python3
"""Compares both metafile faces of the library with GDI under Wine.

The reference of every fixture is GDI's own playing of it: gdi_reference.exe,
built by mingw from that one file (plain Win32 calls, nothing of the library)
and run under Wine with Xvfb, plays the file into a DIB section with the
mapping Windows programs set up for a placeable file and writes a BMP file.
Beside it, the portable library (libvelbix.so, through the exports
VXGetDimensions and VXSaveImageX) and the Windows face (the library's GDI
metafile object, built as wmf_render.exe) each render the metafile. Each
picture must have the reference's size, and only a small share of its pixels
may differ from it by more than a tolerance (anti-aliasing, round-off at
shape borders, a different text face):

    python3 tests/wmf_compare/compare.py --build build/native

Exits 0 when every fixture is within its budget on both faces. --keep writes
the pictures and a difference picture per fixture and face (red: differs)
into the work folder. --dll build/win32/Velbix.dll also loads every fixture
through the DLL's exports under Wine: VXGetDimensions must report the same
size and VXSaveImageX must write the same picture as the metafile object
alone.

A few fixtures hold records that Wine's GDI reads in another layout than the
one Windows writes them in (the old device-dependent bitmap records); their
reference is GDI's playing of a twin fixture that draws the same in the
layout Wine reads (REFERENCE_TWINS).

The renderer is built for the DLL's architecture (read from its header), or
without --dll as a 32-bit program where the machine runs those and a 64-bit
one otherwise; --arch win32|win64 chooses it. 64-bit runs use wine64 with a
64-bit prefix of their own in the work folder.
"""

import argparse
import ctypes
import glob
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# A pixel "differs" when one of its channels is off by more than this.
TOLERANCE = 48
# Share of differing pixels allowed, in percent of the picture. Shapes,
# fills and bitmaps follow GDI's pixel rules and stay far below the
# default; text uses our own bitmap face, so its glyphs differ in shape
# while their positions and extents agree.
DEFAULT_BUDGET = 1.0
BUDGETS = {
    'text': 8.0,
}
# Fixtures whose reference is GDI's picture of another fixture (see above).
REFERENCE_TWINS = {
    'oldbitmaps': 'oldbitmaps_win2',
}

CORE_SOURCES = ['src/imaging/TBitmap.cpp', 'src/imaging/bmp_codec.cpp', 'src/imaging/stream.cpp', 'src/imaging/memory.cpp',
                'src/imaging/byte_source.cpp', 'src/imaging/pixel_memory.cpp', 'src/imaging/simd.cpp',
                'src/imaging/TMetafile.cpp', 'src/platform/win32/metafile.cpp']


def read_bmp(path):
    with open(path, 'rb') as f:
        data = f.read()
    if data[:2] != b'BM':
        raise ValueError('%s: not a BMP file' % path)
    off = struct.unpack_from('<I', data, 10)[0]
    width, height = struct.unpack_from('<ii', data, 18)
    bits = struct.unpack_from('<H', data, 28)[0]
    if bits not in (24, 32):
        raise ValueError('%s: %d bits per pixel' % (path, bits))
    bpp = bits // 8
    stride = (width * bpp + 3) & ~3
    rows = []
    for r in range(abs(height)):
        src = r if height < 0 else abs(height) - 1 - r
        start = off + src * stride
        line = data[start:start + width * bpp]
        rows.append([tuple(line[i * bpp:i * bpp + 3]) for i in range(width)])
    return width, abs(height), rows


def write_bmp(path, width, height, rows):
    stride = (width * 3 + 3) & ~3
    body = bytearray()
    for r in reversed(range(height)):
        line = bytearray()
        for (b, g, rr) in rows[r]:
            line += bytes((b, g, rr))
        line += b'\0' * (stride - len(line))
        body += line
    header = struct.pack('<2sIHHI', b'BM', 54 + len(body), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(body), 0, 0, 0, 0)
    with open(path, 'wb') as f:
        f.write(header + info + body)


COMPILERS = {'win32': 'i686-w64-mingw32-g++', 'win64': 'x86_64-w64-mingw32-g++'}


def pe_arch(path):
    """'win32' or 'win64' from the machine field of a PE file's header."""
    with open(path, 'rb') as f:
        data = f.read(4096)
    if data[:2] != b'MZ' or len(data) < 0x40:
        raise SystemExit('%s: not a Windows program or DLL' % path)
    pe = struct.unpack_from('<I', data, 0x3C)[0]
    if data[pe:pe + 4] != b'PE\0\0':
        raise SystemExit('%s: not a Windows program or DLL' % path)
    machine = struct.unpack_from('<H', data, pe + 4)[0]
    if machine == 0x014C:
        return 'win32'
    if machine == 0x8664:
        return 'win64'
    raise SystemExit('%s: machine 0x%04X is neither i386 nor x86-64' % (path, machine))


def runs_32bit_wine():
    """True when the 32-bit Wine loader runs on this machine at all."""
    try:
        return subprocess.run(['wine', '--version'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=60).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def wine_command(arch):
    if arch == 'win32':
        return ['wine']
    for candidate in (shutil.which('wine64'), '/usr/lib/wine/wine64'):
        if candidate and os.access(candidate, os.X_OK):
            return [candidate]
    raise SystemExit('no wine64 to run the 64-bit renderer')


def build_reference(work, arch):
    """The reference player: gdi_reference.cpp alone, no source of the library."""
    exe = os.path.join(work, 'gdi_reference-%s.exe' % arch)
    subprocess.run([COMPILERS[arch], '-std=c++20', '-O2', '-static', os.path.join(HERE, 'gdi_reference.cpp'),
                    '-lgdi32', '-o', exe], check=True)
    return exe


def build_renderer(work, arch):
    exe = os.path.join(work, 'wmf_render-%s.exe' % arch)
    cmd = [COMPILERS[arch], '-std=c++20', '-O2', '-static', '-I' + os.path.join(ROOT, 'src'),
           '-I' + os.path.join(ROOT, 'include'), os.path.join(HERE, 'wmf_render.cpp')]
    cmd += [os.path.join(ROOT, s) for s in CORE_SOURCES]
    cmd += ['-lgdi32', '-o', exe]
    subprocess.run(cmd, check=True)
    return exe


def wine_path(path):
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


def run_wine(exe, args, work, arch):
    env = dict(os.environ)
    if arch == 'win64':
        env['WINEARCH'] = 'win64'
        env['WINEPREFIX'] = os.path.join(work, 'wineprefix64')
    else:
        env.setdefault('WINEPREFIX', os.path.join(work, 'wineprefix'))
    env['WINEDEBUG'] = '-all'
    env['WINEDLLOVERRIDES'] = 'mscoree,mshtml='
    cmd = ['xvfb-run', '-a', 'timeout', '300'] + wine_command(arch) + [exe] + args
    return subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True,
                          timeout=600).stdout.decode('utf-8', 'replace')


def parse_sizes(out):
    """{name: (width, height)} from "NAME WIDTH HEIGHT" lines, None for "NAME ERROR ..."."""
    sizes = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[1] != 'ERROR':
            sizes[parts[0]] = (int(parts[1]), int(parts[2]))
        elif len(parts) >= 2:
            sizes[parts[0]] = None
    return sizes


def render_gdi(exe, files, outdir, work, arch, dll=None):
    args = ['--dll', wine_path(dll)] if dll else []
    args += [wine_path(outdir)] + [wine_path(f) for f in files]
    out = run_wine(exe, args, work, arch)
    sizes = {}
    dll_results = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[1] != 'ERROR':
            sizes[parts[0]] = (int(parts[1]), int(parts[2]))
            if len(parts) >= 6:
                dll_results[parts[0]] = ((int(parts[3]), int(parts[4])), int(parts[5]))
        elif len(parts) >= 2:
            sizes[parts[0]] = None
    return sizes, dll_results


def find_library(build):
    for pattern in ('libvelbix.so', 'libvelbix.so.*', '*/libvelbix.so'):
        hits = sorted(glob.glob(os.path.join(build, pattern)))
        if hits:
            return hits[0]
    raise SystemExit('no libvelbix.so in %s' % build)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--build', required=True, help='native build folder holding libvelbix.so')
    ap.add_argument('--work', help='folder for the pictures (default: a temporary folder)')
    ap.add_argument('--renderer', help='a prebuilt wmf_render.exe')
    ap.add_argument('--reference', help='a prebuilt gdi_reference.exe')
    ap.add_argument('--keep', action='store_true', help='keep the pictures and write difference pictures')
    ap.add_argument('--dll', help='Velbix.dll: also load every fixture through its exports under Wine')
    ap.add_argument('--arch', choices=('win32', 'win64'),
                    help='the renderer\'s architecture (default: the DLL\'s, or 32-bit where it runs)')
    ap.add_argument('files', nargs='*', help='metafiles (default: the fixtures and the sample metafile)')
    args = ap.parse_args()

    files = args.files or sorted(glob.glob(os.path.join(ROOT, 'tests', 'data', 'wmf', '*.wmf')))
    if not args.files:
        files.append(os.path.join(ROOT, 'tests', 'data', 'samples', 'wmf_two_shapes.wmf'))
        # A huge ellipse stroked with a pen wider than the picture: the
        # player keeps only the pen pieces near the picture.
        files.append(os.path.join(ROOT, 'tests', 'data', 'hostile', 'lying_wmf_wide_pen_ellipse.wmf'))
    # Damaged fixtures are for the unit tests; they have no picture to compare.
    files = [f for f in files if not os.path.basename(f).startswith('bad_')]
    # The reference plays each file, or its twin.
    reference_files = []
    for f in files:
        name = os.path.splitext(os.path.basename(f))[0]
        ref = os.path.join(os.path.dirname(f), REFERENCE_TWINS[name] + '.wmf') if name in REFERENCE_TWINS else f
        if ref not in reference_files:
            reference_files.append(ref)

    # Wine takes only absolute prefix paths.
    work = os.path.abspath(args.work) if args.work else tempfile.mkdtemp(prefix='velbix-wmf-compare-')
    os.makedirs(work, exist_ok=True)
    ref_dir = os.path.join(work, 'reference')
    gdi_dir = os.path.join(work, 'gdi')
    own_dir = os.path.join(work, 'portable')
    for d in (ref_dir, gdi_dir, own_dir):
        os.makedirs(d, exist_ok=True)

    if args.arch:
        arch = args.arch
    elif args.renderer:
        arch = pe_arch(args.renderer)
    elif args.dll:
        arch = pe_arch(args.dll)
    else:
        arch = 'win32' if runs_32bit_wine() else 'win64'
    if args.dll and pe_arch(args.dll) != arch:
        raise SystemExit('%s is not a %s DLL' % (args.dll, arch))
    if args.reference and pe_arch(args.reference) != arch:
        raise SystemExit('%s is not a %s program' % (args.reference, arch))
    reference = args.reference or build_reference(work, arch)
    ref_sizes = parse_sizes(run_wine(reference, [wine_path(ref_dir)] + [wine_path(f) for f in reference_files],
                                     work, arch))
    exe = args.renderer or build_renderer(work, arch)
    gdi_sizes, dll_results = render_gdi(exe, files, gdi_dir, work, arch, args.dll)

    lib = ctypes.CDLL(find_library(args.build))
    lib.VXSaveImageX.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p]
    lib.VXSaveImageX.restype = ctypes.c_int32
    lib.VXGetDimensions.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    lib.VXGetDimensions.restype = ctypes.c_int32

    def differing_pixels(ref_rows, rows, width, height):
        differing = 0
        diff_rows = []
        for y in range(height):
            drow = []
            for x in range(width):
                a, b = ref_rows[y][x], rows[y][x]
                off = max(abs(a[0] - b[0]), abs(a[1] - b[1]), abs(a[2] - b[2]))
                if off > TOLERANCE:
                    differing += 1
                    drow.append((0, 0, 255))
                else:
                    v = 255 - (255 - sum(a) // 3) // 4
                    drow.append((v, v, v))
            diff_rows.append(drow)
        return differing, diff_rows

    failures = 0
    passed = 0
    for f in files:
        name = os.path.splitext(os.path.basename(f))[0]
        ref_name = REFERENCE_TWINS.get(name, name)
        ref_size = ref_sizes.get(ref_name)
        gdi_size = gdi_sizes.get(name)
        own_bmp = os.path.join(own_dir, name + '.bmp')
        dims = lib.VXGetDimensions(f.encode(), None)
        saved = lib.VXSaveImageX(f.encode(), own_bmp.encode(), None)
        if ref_size is None or gdi_size is None or saved != 1 or dims == -1:
            print('%-24s FAIL reference=%s windows face=%s portable save=%d dims=%d' %
                  (name, ref_size, gdi_size, saved, dims))
            failures += 1
            continue
        own_size = (dims & 0xFFFF, (dims >> 16) & 0xFFFF)
        rw, rh, rrows = read_bmp(os.path.join(ref_dir, ref_name + '.bmp'))
        gw, gh, grows = read_bmp(os.path.join(gdi_dir, name + '.bmp'))
        if args.dll:
            dll_size, dll_saved = dll_results.get(name, ((-1, -1), -1))
            dll_bmp = os.path.join(gdi_dir, name + '-dll.bmp')
            same = dll_saved == 1 and os.path.exists(dll_bmp) and read_bmp(dll_bmp)[2] == grows
            if dll_size != gdi_size or not same:
                print('%-24s FAIL through Velbix.dll: size %s, picture %s' %
                      (name, dll_size, 'same' if same else 'differs'))
                failures += 1
                continue
        ow, oh, orows = read_bmp(own_bmp)
        if (rw, rh) != ref_size or (gw, gh) != gdi_size or (ow, oh) != own_size or not (
                ref_size == gdi_size == own_size):
            print('%-24s FAIL size reference=%s windows face=%s portable=%s' % (name, ref_size, gdi_size, own_size))
            failures += 1
            continue
        budget = BUDGETS.get(name, DEFAULT_BUDGET)
        ok = True
        report = []
        for face, rows in (('portable', orows), ('windows', grows)):
            differing, diff_rows = differing_pixels(rrows, rows, rw, rh)
            share = 100.0 * differing / (rw * rh)
            ok = ok and share <= budget
            report.append('%s %d (%.2f%%)' % (face, differing, share))
            if args.keep:
                write_bmp(os.path.join(work, '%s-%s-diff.bmp' % (name, face)), rw, rh, diff_rows)
        twin = ' against %s' % ref_name if ref_name != name else ''
        print('%-24s %s %dx%d differing pixels: %s, budget %.1f%%%s' %
              (name, 'ok  ' if ok else 'FAIL', rw, rh, ', '.join(report), budget, twin))
        if ok:
            passed += 1
        else:
            failures += 1
    print('%d passed, %d failed' % (passed, failures))
    if not args.keep and not args.work:
        shutil.rmtree(work, ignore_errors=True)
    elif args.keep:
        print('pictures in %s' % work)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
