#!/usr/bin/env python3
"""Writes the hostile fixtures: small files that lie about their pictures.

Each is at most 64 KB. Files named big_* claim pictures beyond the default
picture budget (2^27 pixels) and must be refused; files named lying_* stay
inside it but hold data that ends at once, or counts the file cannot hold.
Run from anywhere: python3 tests/data/hostile/make_hostile.py
"""
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.normpath(os.path.join(HERE, "..", "..", ".."))


def write(name, data):
    assert len(data) <= 64 * 1024, name
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def bmp(width, height, bits, compression, pixels, colours=256):
    table = b"".join(struct.pack("<BBBB", i, i, i, 0) for i in range(colours))
    off = 14 + 40 + len(table)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(pixels), 2835, 2835, colours, 0)
    head = b"BM" + struct.pack("<IHHI", off + len(pixels), 0, 0, off)
    return head + info + table + pixels


def pcx(width, height, planes, bpp, body, palette=True):
    h = bytearray(128)
    h[0], h[1], h[2], h[3] = 0x0A, 5, 1, bpp
    struct.pack_into("<HHHHHH", h, 4, 0, 0, width - 1, height - 1, 72, 72)
    h[65] = planes
    struct.pack_into("<HH", h, 66, (width * bpp + 7) // 8 + ((width * bpp + 7) // 8) % 2, 1)
    tail = b"\x0c" + bytes(768) if palette else b""
    return bytes(h) + body + tail


def tga(width, height, image_type, depth, body, cmap_type=0, cmap_len=0, cmap_bits=0):
    head = struct.pack("<BBBHHBHHHHBB", 0, cmap_type, image_type, 0, cmap_len, cmap_bits, 0, 0, width, height,
                       depth, 0x20)
    return head + body


def tiff(entries, extra=b""):
    # entries: (tag, type, count, value) with the value fitting 4 bytes.
    n = len(entries)
    ifd = struct.pack("<H", n)
    for tag, typ, count, value in sorted(entries):
        if typ == 3 and count == 1:
            ifd += struct.pack("<HHIHH", tag, typ, count, value, 0)
        else:
            ifd += struct.pack("<HHII", tag, typ, count, value)
    ifd += struct.pack("<I", 0)
    return b"II*\x00" + struct.pack("<I", 8) + ifd + extra


def gif_screen(width, height, frames):
    out = b"GIF89a" + struct.pack("<HHBBB", width, height, 0x80, 0, 0) + b"\x00\x00\x00\xff\xff\xff"
    for (w, h) in frames:
        # Two 3-bit codes: clear (4), end (5); the data ends at once.
        out += b"," + struct.pack("<HHHHB", 0, 0, w, h, 0) + b"\x02\x01\x2c\x00"
    return out + b";"


def lzw_zeros(data_bytes):
    """Image data (minimum code size 2) of zeros only: every code is the next
    free one, one value longer than the one before; once the table is full,
    its longest entry over and over. About data_bytes of codes."""
    codes, widths = [4, 0], [3, 3]
    w, n, t = 3, 6, 8
    bits = 6
    while bits < 8 * data_bytes:
        code = n if n <= 4095 else 4095
        codes.append(code)
        widths.append(w)
        bits += w
        if n <= 4095:
            n += 1
            if n >= t and t <= 4095:
                t *= 2
                w += 1
    codes.append(5)
    widths.append(w)
    acc, nbits, packed = 0, 0, bytearray()
    for code, width in zip(codes, widths):
        acc |= code << nbits
        nbits += width
        while nbits >= 8:
            packed.append(acc & 255)
            acc >>= 8
            nbits -= 8
    if nbits:
        packed.append(acc & 255)
    out = bytearray(b"\x02")
    for i in range(0, len(packed), 255):
        chunk = packed[i:i + 255]
        out += bytes([len(chunk)]) + chunk
    return bytes(out + b"\x00")


def placeable_wmf(width, height, inch, records):
    words = struct.unpack("<10H", struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, width, height, inch, 0))
    checksum = 0
    for w in words:
        checksum ^= w
    head = struct.pack("<IHhhhhHIH", 0x9AC6CDD7, 0, 0, 0, width, height, inch, 0, checksum)
    body = records + struct.pack("<IH", 3, 0)
    std = struct.pack("<HHHIHIH", 1, 9, 0x300, (18 + len(body)) // 2, 0, 3, 0)
    return head + std + body


def plain_wmf(records, end=struct.pack("<IH", 3, 0)):
    """A plain metafile (no placeable header) of the given records and end
    record; its picture size comes from the window extent the records set."""
    body = records + end
    longest = 3
    pos = 0
    while pos < len(records):
        size = struct.unpack_from("<I", records, pos)[0]
        longest = max(longest, size)
        pos += 2 * size
    return struct.pack("<HHHIHIH", 1, 9, 0x300, (18 + len(body)) // 2, 3, longest, 0) + body


def wmf_record(function, *words):
    return struct.pack("<IH", 3 + len(words), function) + struct.pack("<%dh" % len(words), *words)


def main():
    # Beyond the budget: each claims a huge picture in a few bytes.
    write("big_bmp_rle8_32000.bmp", bmp(32000, 32000, 8, 1, b"\x00\x01"))
    write("big_pcx_32000.pcx", pcx(32000, 32000, 1, 8, b"\xc1\x00" * 20))
    write("big_tga_grey_rle_32767.tga", tga(32767, 32767, 11, 8, b"\xff\x80" * 41))
    write("big_tif_32767.tif", tiff([(256, 4, 1, 32767), (257, 4, 1, 32767), (258, 3, 1, 8), (259, 3, 1, 1),
                                     (262, 3, 1, 1), (273, 4, 1, 8), (278, 4, 1, 32767), (279, 4, 1, 16)]))
    write("big_gif_screen_16384.gif", gif_screen(16384, 16383, [(1, 1)]))
    write("big_wmf_16000.wmf", placeable_wmf(16000, 16000, 96, b""))
    with open(os.path.join(REPO, "tests", "data", "samples", "jpg_progressive_xor.jpg"), "rb") as f:
        jpeg = bytearray(f.read())
    sof = jpeg.find(b"\xff\xc2")
    struct.pack_into(">HH", jpeg, sof + 5, 18000, 18000)
    write("big_jpg_18000_truncated.jpg", bytes(jpeg[:631]))
    # The committed BMP fuzz seed of 64 x 16,777,215 pixels (its file after
    # the byte that picks the fuzz target's source).
    with open(os.path.join(REPO, "fuzz", "corpus", "bmp", "5e9cde8c6c170f008ec371c3baf7d9a32edd8294"), "rb") as f:
        write("big_bmp_seed_64x16777215.bmp", f.read()[1:])
    # GIF frames by the thousand: a small screen, 4000 frames claiming
    # 4000 x 4000 pixels each, with data that ends at once.
    write("big_gif_4000_frames.gif", gif_screen(64, 64, [(64, 64)] + [(4000, 4000)] * 4000))

    # Inside the budget, but the data ends at once or counts lie.
    write("lying_bmp_rle8_ends.bmp", bmp(2000, 2000, 8, 1, b"\x00\x00"))
    write("lying_bmp_rle4_ends.bmp", bmp(2000, 2000, 4, 2, b"\x05", colours=16))
    write("lying_pcx_no_data.pcx", pcx(2000, 2000, 1, 8, b""))
    write("lying_pcx_rgb_no_data.pcx", pcx(2000, 2000, 3, 8, b"", palette=False))
    write("lying_pcx_planes.pcx", pcx(100, 100, 255, 8, b"\xc1\x00" * 8))
    write("lying_tga_grey_rle_ends.tga", tga(2000, 2000, 11, 8, b""))
    write("lying_tga_rgb_rle_ends.tga", tga(2000, 2000, 10, 24, b"\xff"))
    write("lying_tga_palette_65535.tga", tga(100, 100, 1, 8, b"\x00" * 30, cmap_type=1, cmap_len=65535, cmap_bits=24))
    write("lying_tif_strips.tif", tiff([(256, 4, 1, 1000), (257, 4, 1, 1000), (258, 3, 1, 8), (259, 3, 1, 1),
                                       (262, 3, 1, 1), (273, 4, 0x3FFFFFFF, 8), (278, 4, 1, 1),
                                       (279, 4, 0x3FFFFFFF, 8)]))
    write("lying_tif_packbits_ends.tif", tiff([(256, 4, 1, 2000), (257, 4, 1, 2000), (258, 3, 1, 8),
                                              (259, 3, 1, 32773), (262, 3, 1, 1), (273, 4, 1, 8),
                                              (278, 4, 1, 2000), (279, 4, 1, 2)]))
    write("lying_gif_frames_far_off.gif", gif_screen(64, 64, [(64, 64)] + [(65535, 16000)] * 3000))
    # A first frame of a billion pixels around a small screen, its data a
    # long run of zeros: only its part on the screen is kept.
    write("lying_gif_first_frame_far_off.gif",
          b"GIF89a" + struct.pack("<HHBBB", 64, 64, 0x80, 0, 0) + b"\x00\x00\x00\xff\xff\xff" +
          b"," + struct.pack("<HHHHB", 0, 0, 65000, 16000, 0) + lzw_zeros(60000) + b";")
    huge_record = struct.pack("<IH", 0x7FFFFFFF, 0x0418) + struct.pack("<hhhh", 0, 0, 100, 100)
    write("lying_wmf_huge_record.wmf", placeable_wmf(1000, 1000, 96, huge_record))
    dib = struct.pack("<IiiHHIIiiII", 40, 30000, 30000, 1, 8, 1, 2, 0, 0, 0, 0) + bytes(1024) + b"\x00\x01"
    stretch = struct.pack("<IhhhhhhhhBB", 0, 30000, 30000, 0, 0, 100, 100, 0, 0, 0x20, 0xCC)[4:]
    rec = struct.pack("<H", 0x0F43) + struct.pack("<I", 0x00CC0020) + stretch[:16] + dib
    rec = struct.pack("<I", (4 + len(rec)) // 2) + rec
    write("lying_wmf_dib_30000.wmf", placeable_wmf(1000, 1000, 96, rec))
    # A 300 x 200 picture whose ellipse runs some 30,000 pixels off to the
    # left, stroked with a pen 767 pixels wide: tens of thousands of pen
    # pieces, only those near the picture may cost anything. (Found by
    # fuzzing, hence the stray record of function 2 and the end record's
    # odd size.)
    write("lying_wmf_wide_pen_ellipse.wmf", plain_wmf(
        wmf_record(0x0103, 8) + wmf_record(0x0002, 0, 0) + wmf_record(0x020C, -200, 300) +
        wmf_record(0x02FA, 0, -767, 0, 0, 0) + wmf_record(0x012D, 0) +
        wmf_record(0x02FC, 0, -14216, 0x78, 0) + wmf_record(0x012D, 1) +
        wmf_record(0x0324, 3, 20, 20, 150, 180, 280, 20) +
        wmf_record(0x02FC, 0, 0x3CC8, 0x3C, 0) + wmf_record(0x012D, 2) +
        wmf_record(0x0418, 100, -29772, 40, 120), end=struct.pack("<IH", 0x2A0003, 0)))


if __name__ == "__main__":
    main()
