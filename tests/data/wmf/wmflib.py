"""A small writer for Windows metafiles, used to make the test fixtures.

Records are written as the format lays them out: a 32-bit size in 16-bit
words, the function number, then the parameters (16-bit words, coordinates
usually in reverse order). Objects go into the lowest free slot of the
object table, as the players expect.
"""

import struct

# Record function numbers.
EOF = 0x0000
SETBKCOLOR = 0x0201
SETBKMODE = 0x0102
SETMAPMODE = 0x0103
SETROP2 = 0x0104
SETPOLYFILLMODE = 0x0106
SETSTRETCHBLTMODE = 0x0107
SETTEXTCHAREXTRA = 0x0108
SETTEXTCOLOR = 0x0209
SETWINDOWORG = 0x020B
SETWINDOWEXT = 0x020C
SETVIEWPORTORG = 0x020D
SETVIEWPORTEXT = 0x020E
OFFSETWINDOWORG = 0x020F
SCALEWINDOWEXT = 0x0410
LINETO = 0x0213
MOVETO = 0x0214
EXCLUDECLIPRECT = 0x0415
INTERSECTCLIPRECT = 0x0416
ARC = 0x0817
ELLIPSE = 0x0418
PIE = 0x081A
RECTANGLE = 0x041B
ROUNDRECT = 0x061C
PATBLT = 0x061D
FLOODFILL = 0x0419
EXTFLOODFILL = 0x0548
SAVEDC = 0x001E
SETPIXEL = 0x041F
TEXTOUT = 0x0521
BITBLT = 0x0922
STRETCHBLT = 0x0B23
POLYGON = 0x0324
POLYLINE = 0x0325
ESCAPE = 0x0626
RESTOREDC = 0x0127
SELECTOBJECT = 0x012D
SETTEXTALIGN = 0x012E
CHORD = 0x0830
EXTTEXTOUT = 0x0A32
SETDIBTODEV = 0x0D33
SELECTPALETTE = 0x0234
REALIZEPALETTE = 0x0035
POLYPOLYGON = 0x0538
DIBBITBLT = 0x0940
DIBSTRETCHBLT = 0x0B41
DIBCREATEPATTERNBRUSH = 0x0142
STRETCHDIB = 0x0F43
DELETEOBJECT = 0x01F0
CREATEPALETTE = 0x00F7
CREATEPENINDIRECT = 0x02FA
CREATEFONTINDIRECT = 0x02FB
CREATEBRUSHINDIRECT = 0x02FC

# Constants.
PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT, PS_NULL, PS_INSIDEFRAME = range(7)
BS_SOLID, BS_NULL, BS_HATCHED, BS_PATTERN = 0, 1, 2, 3
BS_DIBPATTERN = 5
HS_HORIZONTAL, HS_VERTICAL, HS_FDIAGONAL, HS_BDIAGONAL, HS_CROSS, HS_DIAGCROSS = range(6)
TRANSPARENT, OPAQUE = 1, 2
ALTERNATE, WINDING = 1, 2
MM_TEXT, MM_LOMETRIC, MM_HIMETRIC, MM_LOENGLISH, MM_HIENGLISH, MM_TWIPS, MM_ISOTROPIC, MM_ANISOTROPIC = range(1, 9)
TA_LEFT, TA_UPDATECP, TA_RIGHT, TA_CENTER = 0, 1, 2, 6
TA_TOP, TA_BOTTOM, TA_BASELINE = 0, 8, 24
ETO_OPAQUE, ETO_CLIPPED = 2, 4
SRCCOPY = 0x00CC0020
SRCAND = 0x008800C6
SRCPAINT = 0x00EE0086
SRCINVERT = 0x00660046
NOTSRCCOPY = 0x00330008
PATCOPY = 0x00F00021
PATINVERT = 0x005A0049
DSTINVERT = 0x00550009
BLACKNESS = 0x00000042
WHITENESS = 0x00FF0062
R2_BLACK, R2_NOTMERGEPEN, R2_MASKNOTPEN, R2_NOTCOPYPEN, R2_MASKPENNOT, R2_NOT, R2_XORPEN, R2_NOTMASKPEN, \
    R2_MASKPEN, R2_NOTXORPEN, R2_NOP, R2_MERGENOTPEN, R2_COPYPEN, R2_MERGEPENNOT, R2_MERGEPEN, R2_WHITE = range(1, 17)
COLORONCOLOR = 3


def rgb(r, g, b):
    return r | (g << 8) | (b << 16)


def _words(values):
    return b''.join(struct.pack('<h', v) if v < 0 else struct.pack('<H', v) for v in values)


def _colorref(c):
    return struct.pack('<I', c)


def dib(width, height, bits, pixels, palette=None, top_down=False, core=False):
    """A packed DIB: header, colour table, rows (bottom-up unless top_down).

    `pixels` is a list of rows from the top; each row a list of palette indices
    (bits <= 8) or (r, g, b) tuples."""
    rows = list(pixels) if top_down else list(reversed(pixels))
    stride = ((width * bits + 31) // 32) * 4
    data = bytearray()
    for row in rows:
        line = bytearray(stride)
        for x, v in enumerate(row):
            if bits == 24:
                line[3 * x:3 * x + 3] = bytes((v[2], v[1], v[0]))
            elif bits == 32:
                line[4 * x:4 * x + 4] = bytes((v[2], v[1], v[0], 0))
            elif bits == 16:
                w = ((v[0] >> 3) << 10) | ((v[1] >> 3) << 5) | (v[2] >> 3)
                line[2 * x:2 * x + 2] = struct.pack('<H', w)
            else:
                per = 8 // bits
                shift = (per - 1 - x % per) * bits
                line[x // per] |= v << shift
        data += line
    palette = palette or []
    if core:
        header = struct.pack('<IHHHH', 12, width, height, 1, bits)
        table = b''.join(bytes((b, g, r)) for (r, g, b) in palette)
    else:
        header = struct.pack('<IiiHHIIiiII', 40, width, -height if top_down else height, 1, bits, 0,
                             len(data), 0, 0, len(palette) if bits <= 8 else 0, 0)
        table = b''.join(bytes((b, g, r, 0)) for (r, g, b) in palette)
    return header + table + bytes(data)


def ddb(width, height, bits, pixels, layout='win3'):
    """A device-dependent bitmap as the old BitBlt and StretchBlt records carry
    it: a header, then rows from the top, each a whole number of words long.

    `pixels` is a list of rows; each row a list of 0/1 (bits == 1) or (r, g, b)
    tuples (24 or 32 bits). layout 'win3': type word 0, width, height, bytes per
    row, planes and bits per pixel in one byte each; 'win2': width, height,
    bytes per row, planes and bits per pixel as words."""
    stride = (width * bits + 15) // 16 * 2
    data = bytearray()
    for row in pixels:
        line = bytearray(stride)
        for x, v in enumerate(row):
            if bits == 1:
                line[x // 8] |= v << (7 - x % 8)
            else:
                step = bits // 8
                line[step * x:step * x + 3] = bytes((v[2], v[1], v[0]))
        data += line
    if layout == 'win3':
        header = struct.pack('<hhhhBB', 0, width, height, stride, 1, bits)
    else:
        header = struct.pack('<hhhhh', width, height, stride, 1, bits)
    return header + bytes(data)


class Wmf:
    def __init__(self):
        self.records = []
        self.slots = []  # True where an object lives
        self.peak = 0

    # -- raw records ---------------------------------------------------------
    def rec(self, function, params=b''):
        if len(params) % 2:
            params += b'\0'
        self.records.append(struct.pack('<IH', 3 + len(params) // 2, function) + params)

    def w(self, function, *values):
        self.rec(function, _words(values))

    # -- objects ---------------------------------------------------------------
    def _new_slot(self):
        for i, used in enumerate(self.slots):
            if not used:
                self.slots[i] = True
                return i
        self.slots.append(True)
        self.peak = max(self.peak, len(self.slots))
        return len(self.slots) - 1

    def pen(self, style, width, color):
        self.rec(CREATEPENINDIRECT, _words((style, width, 0)) + _colorref(color))
        return self._new_slot()

    def brush(self, style, color=0, hatch=0):
        self.rec(CREATEBRUSHINDIRECT, _words((style,)) + _colorref(color) + _words((hatch,)))
        return self._new_slot()

    def pattern_brush(self, packed_dib):
        self.rec(DIBCREATEPATTERNBRUSH, _words((BS_DIBPATTERN, 0)) + packed_dib)
        return self._new_slot()

    def font(self, height, face=b'Arial', weight=400, italic=0, underline=0, strikeout=0, escapement=0,
             width=0, charset=0):
        name = face[:31] + b'\0'
        params = _words((height, width, escapement, escapement, weight)) + bytes(
            (italic, underline, strikeout, charset, 0, 0, 0, 0)) + name
        self.rec(CREATEFONTINDIRECT, params)
        return self._new_slot()

    def palette(self, colours):
        params = _words((0x300, len(colours))) + b''.join(bytes((r, g, b, 0)) for (r, g, b) in colours)
        self.rec(CREATEPALETTE, params)
        return self._new_slot()

    def select(self, index):
        self.w(SELECTOBJECT, index)

    def delete(self, index):
        self.w(DELETEOBJECT, index)
        self.slots[index] = False

    # -- state -----------------------------------------------------------------
    def window(self, x, y, w, h):
        self.w(SETWINDOWORG, y, x)
        self.w(SETWINDOWEXT, h, w)

    def bk_color(self, c):
        self.rec(SETBKCOLOR, _colorref(c))

    def text_color(self, c):
        self.rec(SETTEXTCOLOR, _colorref(c))

    # -- drawing ---------------------------------------------------------------
    def rectangle(self, l, t, r, b):
        self.w(RECTANGLE, b, r, t, l)

    def ellipse(self, l, t, r, b):
        self.w(ELLIPSE, b, r, t, l)

    def round_rect(self, l, t, r, b, ew, eh):
        self.w(ROUNDRECT, eh, ew, b, r, t, l)

    def arc(self, function, l, t, r, b, xs, ys, xe, ye):
        self.w(function, ye, xe, ys, xs, b, r, t, l)

    def polygon(self, pts, function=POLYGON):
        self.w(function, len(pts), *[c for p in pts for c in p])

    def polyline(self, pts):
        self.polygon(pts, POLYLINE)

    def poly_polygon(self, polys):
        self.w(POLYPOLYGON, len(polys), *[len(p) for p in polys], *[c for p in polys for pt in p for c in pt])

    def move_to(self, x, y):
        self.w(MOVETO, y, x)

    def line_to(self, x, y):
        self.w(LINETO, y, x)

    def text_out(self, x, y, text):
        self.rec(TEXTOUT, _words((len(text),)) + text + (b'\0' if len(text) % 2 else b'') + _words((y, x)))

    def ext_text_out(self, x, y, text, options=0, rect=None, dx=None):
        params = _words((y, x, len(text), options))
        if rect is not None:
            params += _words(rect)
        params += text + (b'\0' if len(text) % 2 else b'')
        if dx is not None:
            params += _words(dx)
        self.rec(EXTTEXTOUT, params)

    def stretch_dib(self, xd, yd, wd, hd, xs, ys, ws, hs, packed, rop=SRCCOPY):
        self.rec(STRETCHDIB, struct.pack('<I', rop) + _words((0, hs, ws, ys, xs, hd, wd, yd, xd)) + packed)

    def dib_stretch_blt(self, xd, yd, wd, hd, xs, ys, ws, hs, packed, rop=SRCCOPY):
        self.rec(DIBSTRETCHBLT, struct.pack('<I', rop) + _words((hs, ws, ys, xs, hd, wd, yd, xd)) + packed)

    def dib_bit_blt(self, xd, yd, w, h, xs, ys, packed, rop=SRCCOPY):
        self.rec(DIBBITBLT, struct.pack('<I', rop) + _words((ys, xs, h, w, yd, xd)) + packed)

    def set_dib_to_dev(self, xd, yd, w, h, xs, ys, start, lines, packed):
        self.rec(SETDIBTODEV, _words((0, lines, start, ys, xs, h, w, yd, xd)) + packed)

    def dib_bit_blt_nosrc(self, xd, yd, w, h, rop):
        self.rec(DIBBITBLT, struct.pack('<I', rop) + _words((0, 0, 0, h, w, yd, xd)))

    def bit_blt(self, xd, yd, w, h, xs, ys, bitmap, rop=SRCCOPY, layout='win3'):
        """BitBlt with a bitmap made by ddb() in the same layout. The older
        layout keeps only the high word of the raster operation."""
        op = struct.pack('<I', rop) if layout == 'win3' else struct.pack('<H', rop >> 16)
        self.rec(BITBLT, op + _words((ys, xs, h, w, yd, xd)) + bitmap)

    def stretch_blt(self, xd, yd, wd, hd, xs, ys, ws, hs, bitmap, rop=SRCCOPY):
        self.rec(STRETCHBLT, struct.pack('<I', rop) + _words((hs, ws, ys, xs, hd, wd, yd, xd)) + bitmap)

    def bit_blt_nosrc(self, xd, yd, w, h, rop):
        self.rec(BITBLT, struct.pack('<I', rop) + _words((0, 0, 0, h, w, yd, xd)))

    def stretch_blt_nosrc(self, xd, yd, wd, hd, rop):
        self.rec(STRETCHBLT, struct.pack('<I', rop) + _words((0, 0, 0, 0, 0, hd, wd, yd, xd)))

    def pat_blt(self, x, y, w, h, rop):
        self.rec(PATBLT, struct.pack('<I', rop) + _words((h, w, y, x)))

    def set_pixel(self, x, y, c):
        self.rec(SETPIXEL, _colorref(c) + _words((y, x)))

    # -- output ------------------------------------------------------------------
    def _body(self):
        records = self.records + [struct.pack('<IH', 3, EOF)]
        body = b''.join(records)
        max_record = max(len(r) // 2 for r in records)
        header = struct.pack('<HHHIHIH', 1, 9, 0x300, (18 + len(body)) // 2, self.peak, max_record, 0)
        return header + body

    def plain(self):
        return self._body()

    def placeable(self, left, top, right, bottom, inch):
        head = struct.pack('<IHhhhhHI', 0x9AC6CDD7, 0, left, top, right, bottom, inch, 0)
        checksum = 0
        for (v,) in struct.iter_unpack('<H', head):
            checksum ^= v
        return head + struct.pack('<H', checksum) + self._body()
