#!/usr/bin/python3
"""Makes the interoperability fixtures of the GIF tests.

Each GIF comes from an independent encoder (ImageMagick, giflib's gif2rgb,
PIL). Its expected picture (<name>.png, 24-bit) follows the library's rules:
the logical screen's size; the first frame only, at (0, 0) when it covers the
screen and at its position on white otherwise; every pixel the colour its
index has in the frame's table (transparent pixels included, indices beyond
the table black). The frame's indices come from PIL, which is given the
frame's own image data wrapped as a one-frame GIF of the frame's size.

Run from this directory with Debian's python3 (PIL), ImageMagick and
giflib-tools installed. The sample GIFs in tests/data/samples get their expected pictures too.
"""
import io
import os
import struct
import subprocess
import sys

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = os.path.join(HERE, "..", "..", "data", "samples")


def parse_first_frame(data):
    """Screen size, the first frame's descriptor, its table and image data."""
    assert data[:3].upper() == b"GIF"
    sw, sh, flags = struct.unpack("<HHB", data[6:11])
    pos = 13
    gct = b""
    if flags & 0x80:
        n = 2 << (flags & 7)
        gct = data[pos:pos + 3 * n]
        pos += 3 * n
    while True:
        b = data[pos]
        if b == 0x21:
            pos += 2
            while data[pos]:
                pos += data[pos] + 1
            pos += 1
        elif b == 0x2C:
            left, top, fw, fh, fflags = struct.unpack("<HHHHB", data[pos + 1:pos + 10])
            pos += 10
            table = gct
            if fflags & 0x80:
                n = 2 << (fflags & 7)
                table = data[pos:pos + 3 * n]
                pos += 3 * n
            start = pos
            pos += 1
            while data[pos]:
                pos += data[pos] + 1
            pos += 1
            return (sw, sh), (left, top, fw, fh, fflags & 0x40), table, data[start:pos]
        else:
            raise ValueError("no image")


def expected_picture(gif_path, png_path):
    data = open(gif_path, "rb").read()
    (sw, sh), (left, top, fw, fh, interlaced), table, image_data = parse_first_frame(data)
    entries = len(table) // 3
    bits = max(1, (entries - 1).bit_length())
    padded = table + bytes(3 * ((1 << bits) - entries))
    wrapped = (b"GIF89a" + struct.pack("<HHBBB", fw, fh, 0x80 | (bits - 1), 0, 0) + padded +
               b"\x2C" + struct.pack("<HHHHB", 0, 0, fw, fh, interlaced) + image_data + b"\x3B")
    frame = Image.open(io.BytesIO(wrapped))
    assert frame.mode == "P", frame.mode
    indices = list(frame.getdata())
    picture = Image.new("RGB", (sw, sh), (255, 255, 255))
    x0, y0 = (0, 0) if (fw, fh) == (sw, sh) else (left, top)
    px = picture.load()
    for y in range(fh):
        for x in range(fw):
            if 0 <= x0 + x < sw and 0 <= y0 + y < sh:
                i = indices[y * fw + x]
                px[x0 + x, y0 + y] = tuple(table[3 * i:3 * i + 3]) if i < entries else (0, 0, 0)
    picture.save(png_path)


def run(*args, stdout=None):
    subprocess.run(args, check=True, cwd=HERE, stdout=stdout)


def gif2rgb(bits, w, h, rgb_name, gif_name):
    # Reverse mode: raw RGB in, GIF out on standard output; -c takes bits.
    with open(os.path.join(HERE, gif_name), "wb") as out:
        run("gif2rgb", "-c", str(bits), "-s", str(w), str(h), "-1", rgb_name, stdout=out)


def make():
    # ImageMagick: a 256-colour photo-like picture (codes grow to 12 bits,
    # several clear codes) and an interlaced one of odd size.
    run("convert", "-size", "160x120", "-seed", "7", "plasma:fractal", "-colors", "256", "+dither",
        "-define", "gif:optimize=false", "im_photo.gif")
    run("convert", "-size", "97x61", "-seed", "3", "plasma:fractal", "-colors", "64", "-interlace", "GIF",
        "im_interlaced.gif")
    # giflib's encoder, from raw RGB.
    w, h = 128, 96
    rgb = bytearray()
    for y in range(h):
        for x in range(w):
            rgb += bytes(((x * 2) & 255, (y * 2 + x) & 255, ((x ^ y) * 3) & 255))
    open(os.path.join(HERE, "rgb.tmp"), "wb").write(rgb)
    gif2rgb(8, w, h, "rgb.tmp", "giflib_rgb.gif")
    w, h = 50, 37
    rgb = bytearray()
    for y in range(h):
        for x in range(w):
            v = ((x // 7 + y // 5) % 8)
            rgb += bytes(((v & 1) * 255, ((v >> 1) & 1) * 255, ((v >> 2) & 1) * 255))
    open(os.path.join(HERE, "rgb.tmp"), "wb").write(rgb)
    gif2rgb(3, w, h, "rgb.tmp", "giflib_small.gif")
    os.remove(os.path.join(HERE, "rgb.tmp"))
    # PIL: two colours (minimum code size 2) and a transparent index.
    im = Image.new("P", (45, 31))
    im.putpalette([10, 20, 30, 240, 200, 100])
    im.putdata([((x * x + y * 3) // 7) % 2 for y in range(31) for x in range(45)])
    im.save(os.path.join(HERE, "pil_two_colours.gif"))
    im = Image.new("P", (40, 30))
    im.putpalette([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255] + [128, 128, 128] * 12)
    im.putdata([(x // 5 + y // 5) % 5 for y in range(30) for x in range(40)])
    im.save(os.path.join(HERE, "pil_transparent.gif"), transparency=4)

    for name in ("im_photo", "im_interlaced", "giflib_rgb", "giflib_small", "pil_two_colours", "pil_transparent"):
        expected_picture(os.path.join(HERE, name + ".gif"), os.path.join(HERE, name + ".png"))
    for name in ("gif_stripes", "gif_offset_transparent", "gif_two_frames", "gif_interlaced_rings"):
        expected_picture(os.path.join(SAMPLES, name + ".gif"), os.path.join(HERE, "sample_" + name + ".png"))


if __name__ == "__main__":
    make()
    sys.exit(0)
