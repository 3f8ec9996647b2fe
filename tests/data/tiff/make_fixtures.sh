#!/bin/sh
# Makes the TIFF reader's fixtures with libtiff's tools and ImageMagick, and
# next to each a reference decode "<name>.ref" made by ImageMagick through
# libtiff: a line "MODE WIDTH HEIGHT" (RGB, CMYK or L) and then one byte per
# sample, the most significant byte of what libtiff decoded.
# Files named refused_* must not load. Needs imagemagick, libtiff-tools, python3.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# 48 x 32 source pictures: 8-bit, and 16-bit with low bytes of their own.
python3 - "$tmp" <<'PY'
import sys
d = sys.argv[1]
w, h = 48, 32
with open(d + "/src8.ppm", "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (w, h))
    f.write(bytes(v for y in range(h) for x in range(w)
                  for v in (((x * 5) ^ (y * 7)) & 255, (x * 5) & 255, (255 - y * 8) & 255)))
with open(d + "/src16.ppm", "wb") as f:
    f.write(b"P6\n%d %d\n65535\n" % (w, h))
    for y in range(h):
        for x in range(w):
            for v in ((x * 1361 + y * 97) & 0xFFFF, (y * 2039 + 0x80) & 0xFFFF, (x * y * 45 + 0xFF) & 0xFFFF):
                f.write(bytes((v >> 8, v & 255)))
PY
s8=$tmp/src8.ppm
s16=$tmp/src16.ppm
rm -f ./*.tif ./*.ref
convert "$s8" -depth 8 -compress None "$tmp/rgb8.tif"
convert "$s16" -depth 16 -compress None "$tmp/rgb16.tif"
convert "$s8" -colorspace Gray -depth 8 -compress None "$tmp/grey8.tif"
convert "$s16" -colorspace Gray -depth 16 -compress None "$tmp/grey16.tif"

tiffcp -c lzw "$tmp/rgb8.tif" rgb8_lzw.tif
tiffcp -c lzw:2 -r 5 "$tmp/rgb8.tif" rgb8_lzw_predictor.tif
tiffcp -B -c lzw:2 "$tmp/grey8.tif" grey8_lzw_predictor_be.tif
tiffcp -c zip "$tmp/rgb8.tif" rgb8_deflate.tif
tiffcp -c zip:2 -r 7 "$tmp/rgb8.tif" rgb8_deflate_predictor.tif
tiffcp -p separate "$tmp/rgb8.tif" rgb8_planar.tif
tiffcp -p separate -c lzw:2 -r 9 "$tmp/rgb8.tif" rgb8_planar_lzw_predictor.tif
tiffcp -t -w 16 -l 16 "$tmp/rgb8.tif" rgb8_tiled.tif
tiffcp -t -w 32 -l 32 -c lzw "$tmp/rgb8.tif" rgb8_tiled_edges_lzw.tif
tiffcp -t -w 16 -l 16 -p separate -c zip "$tmp/rgb8.tif" rgb8_tiled_planar_deflate.tif
tiffcp -B -c lzw:2 "$tmp/rgb16.tif" rgb16_lzw_predictor_be.tif
tiffcp -L -c zip:2 "$tmp/rgb16.tif" rgb16_deflate_predictor.tif
convert "$s16" -depth 16 -interlace Plane -compress None rgb16_planar.tif
tiffcp -t -w 16 -l 16 -c lzw "$tmp/grey16.tif" grey16_tiled_lzw.tif
tiffcp -c lzw:2 "$tmp/grey16.tif" grey16_lzw_predictor.tif
convert "$s16" -depth 16 -compress None rgb16.tif
convert "$s16" -depth 32 -compress None rgb32.tif
convert "$s16" -colorspace CMYK -depth 16 -compress LZW cmyk16_lzw.tif
convert "$s8" -colorspace Gray -depth 2 -compress None grey2.tif
convert "$s8" -colors 40 -type Palette -depth 8 -compress LZW palette8_lzw.tif
convert "$s8" -colorspace Gray -threshold 50% -depth 1 -compress None "$tmp/bilevel.tif"
tiffcp -f lsb2msb -c lzw "$tmp/bilevel.tif" bilevel_lsb2msb_lzw.tif
convert "$s8" -compress JPEG -quality 85 rgb8_jpeg_magick.tif
tiffcp -c jpeg -r 16 "$tmp/rgb8.tif" rgb8_jpeg_ycbcr.tif
tiffcp -c jpeg:r -r 8 "$tmp/rgb8.tif" rgb8_jpeg_rgb.tif
tiffcp -c jpeg -t -w 16 -l 16 "$tmp/rgb8.tif" rgb8_jpeg_tiled.tif
tiffcp -c jpeg "$tmp/grey8.tif" grey8_jpeg.tif

# Deflate under its other compression code: the same file with the code
# changed in the directory.
python3 - rgb8_deflate.tif rgb8_deflate_32946.tif <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
e = "<" if data[:2] == b"II" else ">"
ifd = struct.unpack(e + "I", data[4:8])[0]
n = struct.unpack(e + "H", data[ifd:ifd + 2])[0]
for i in range(n):
    p = ifd + 2 + 12 * i
    if struct.unpack(e + "H", data[p:p + 2])[0] == 259:
        data[p + 8:p + 10] = struct.pack(e + "H", 32946)
open(sys.argv[2], "wb").write(data)
PY

# What the reader refuses: floating-point samples, grey with alpha, a fax
# compression, 4-bit colour samples.
convert "$s8" -depth 32 -define quantum:format=floating-point -compress None refused_float.tif 2>/dev/null || test -s refused_float.tif
convert "$s8" -colorspace Gray -alpha set -channel A -evaluate set 50% +channel -depth 8 -compress LZW refused_grey_alpha.tif
tiffcp -c g4 "$tmp/bilevel.tif" refused_g4.tif
convert "$s8" -depth 4 -compress None refused_rgb4.tif

for f in *.tif; do
  case "$f" in refused_*) continue ;; esac
  colours=$(tiffinfo "$f" 2>/dev/null | sed -n 's/.*Photometric Interpretation: //p')
  case "$colours" in
    separated*) mode=CMYK map=cmyk ;;
    min-is-*|palette*) mode=L map=gray ;;
    *) mode=RGB map=rgb ;;
  esac
  case "$colours" in palette*) mode=RGB map=rgb ;; esac
  convert "$f" -depth 16 -endian MSB "$map:$tmp/raw"
  python3 - "$tmp/raw" "${f%.tif}.ref" "$mode" <<'PY'
import sys
raw = open(sys.argv[1], "rb").read()
with open(sys.argv[2], "wb") as f:
    f.write(("%s 48 32\n" % sys.argv[3]).encode())
    f.write(raw[0::2])
PY
done
