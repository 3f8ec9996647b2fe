#!/usr/bin/env python3
"""Writes the metafile fixtures of tests/data/wmf (run from anywhere):

    python3 tests/data/wmf/make_fixtures.py

Each fixture exercises one family of records; tests/wmf_compare compares the
portable player's rendering of each with what GDI draws, and the unit tests
check sizes and a few pixels of each. Files named bad_* are damaged on
purpose.
"""

import math
import os

from wmflib import *  # noqa: F401,F403  (record writer and constants)

HERE = os.path.dirname(os.path.abspath(__file__))


def save(name, data):
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(data)


def shapes():
    """Rectangles, round rectangles, ellipses, polygons and lines with thin pens."""
    m = Wmf()
    m.window(0, 0, 240, 160)
    black = m.pen(PS_SOLID, 0, rgb(0, 0, 0))
    m.select(black)
    blue = m.brush(BS_SOLID, rgb(40, 80, 220))
    m.select(blue)
    m.rectangle(10, 10, 60, 50)
    m.round_rect(70, 10, 140, 60, 20, 16)
    m.ellipse(150, 10, 230, 70)
    m.ellipse(150, 80, 163, 89)
    m.ellipse(170, 80, 174, 84)
    m.polygon([(10, 110), (60, 150), (5, 150)])
    nopen = m.pen(PS_NULL, 0, 0)
    m.select(nopen)
    green = m.brush(BS_SOLID, rgb(30, 160, 60))
    m.select(green)
    m.rectangle(10, 60, 60, 100)
    m.ellipse(70, 70, 120, 100)
    m.polygon([(80, 110), (130, 115), (100, 150)])
    m.round_rect(122, 66, 146, 96, 14, 12)
    m.arc(PIE, 122, 100, 152, 128, 152, 114, 137, 100)
    m.arc(CHORD, 122, 130, 152, 158, 152, 158, 122, 130)
    red = m.pen(PS_SOLID, 1, rgb(200, 0, 0))
    m.select(red)
    hollow = m.brush(BS_NULL)
    m.select(hollow)
    m.rectangle(180, 95, 230, 150)
    m.ellipse(185, 100, 225, 145)
    m.polyline([(140, 150), (150, 120), (160, 150), (170, 120)])
    # A star of lines in 24 directions from one point, each ending one pixel short.
    m.select(black)
    for k in range(24):
        a = 2 * math.pi * k / 24
        m.move_to(160 + 0, 125)
        m.line_to(160 + round(18 * math.cos(a)), 125 - round(18 * math.sin(a)))
    return m.placeable(0, 0, 240, 160, 96)


def fills():
    """Both fill modes, poly-polygons with holes and hatched brushes."""
    m = Wmf()
    m.window(0, 0, 260, 180)
    m.select(m.pen(PS_SOLID, 0, rgb(0, 0, 0)))
    m.select(m.brush(BS_SOLID, rgb(250, 170, 30)))
    star = [(40 + round(35 * math.sin(4 * math.pi * k / 5)), 45 - round(35 * math.cos(4 * math.pi * k / 5)))
            for k in range(5)]
    m.w(SETPOLYFILLMODE, ALTERNATE)
    m.polygon(star)
    m.w(SETPOLYFILLMODE, WINDING)
    m.polygon([(x + 85, y) for (x, y) in star])
    square = [(10, 95), (80, 95), (80, 165), (10, 165)]
    hole = [(30, 115), (30, 145), (60, 145), (60, 115)]
    m.w(SETPOLYFILLMODE, ALTERNATE)
    m.select(m.brush(BS_SOLID, rgb(120, 40, 160)))
    m.poly_polygon([square, hole])
    m.w(SETPOLYFILLMODE, WINDING)
    m.poly_polygon([[(x + 80, y) for (x, y) in square], [(x + 80, y) for (x, y) in reversed(hole)]])
    m.poly_polygon([[(x + 160, y) for (x, y) in square], [(x + 160, y) for (x, y) in hole]])
    # Hatched brushes, opaque and transparent.
    m.bk_color(rgb(255, 255, 180))
    for i in range(6):
        b = m.brush(BS_HATCHED, rgb(0, 90, 0), i)
        m.select(b)
        m.w(SETBKMODE, OPAQUE if i % 2 == 0 else TRANSPARENT)
        m.rectangle(170 + (i % 3) * 30, 10 + (i // 3) * 40, 197 + (i % 3) * 30, 45 + (i // 3) * 40)
        m.delete(b)
    return m.placeable(0, 0, 260, 180, 96)


def pens():
    """Wide pens (round ends and joins), dashed thin pens, inside-frame pens."""
    m = Wmf()
    m.window(0, 0, 260, 200)
    for i, w in enumerate((1, 2, 3, 5, 8)):
        p = m.pen(PS_SOLID, w, rgb(0, 0, 150))
        m.select(p)
        y = 12 + i * 16
        m.move_to(10, y)
        m.line_to(90, y)
        m.move_to(100 + i * 14, 10)
        m.line_to(100 + i * 14, 80)
        m.move_to(180 + i * 6, 10)
        m.line_to(200 + i * 12, 80)
        m.delete(p)
    thick = m.pen(PS_SOLID, 6, rgb(180, 0, 0))
    m.select(thick)
    m.polyline([(20, 100), (60, 150), (100, 100), (140, 150)])
    m.select(m.brush(BS_SOLID, rgb(250, 250, 120)))
    m.rectangle(160, 100, 240, 140)
    m.ellipse(160, 150, 240, 190)
    inside = m.pen(PS_INSIDEFRAME, 8, rgb(0, 120, 0))
    m.select(inside)
    m.rectangle(20, 160, 70, 195)
    m.ellipse(80, 160, 140, 195)
    m.bk_color(rgb(200, 200, 255))
    for i, style in enumerate((PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT)):
        p = m.pen(style, 1, rgb(0, 0, 0))
        m.select(p)
        m.w(SETBKMODE, OPAQUE if i < 2 else TRANSPARENT)
        m.move_to(10, 88 + i * 3)
        m.line_to(150, 88 + i * 3)
        m.delete(p)
    return m.placeable(0, 0, 260, 200, 96)


def arcs():
    """Arcs, pies and chords at several angles."""
    m = Wmf()
    m.window(0, 0, 240, 170)
    m.select(m.pen(PS_SOLID, 0, rgb(0, 0, 0)))
    m.select(m.brush(BS_SOLID, rgb(255, 200, 200)))
    m.arc(ARC, 10, 10, 70, 60, 70, 10, 10, 60)
    m.arc(ARC, 80, 10, 150, 70, 80, 40, 150, 40)
    m.arc(PIE, 160, 10, 230, 70, 230, 40, 195, 10)
    m.arc(PIE, 10, 80, 80, 160, 10, 80, 80, 80)
    m.arc(CHORD, 90, 80, 160, 150, 160, 150, 90, 80)
    m.select(m.pen(PS_SOLID, 4, rgb(0, 0, 200)))
    m.arc(PIE, 170, 90, 230, 160, 200, 160, 230, 90)
    return m.placeable(0, 0, 240, 170, 96)


def text():
    """TextOut and ExtTextOut: alignments, colours, opaque cells and rectangles, sizes."""
    m = Wmf()
    m.window(0, 0, 300, 200)
    f = m.font(-16, b'Arial')
    m.select(f)
    m.text_color(rgb(0, 0, 160))
    m.w(SETBKMODE, TRANSPARENT)
    m.text_out(10, 10, b'Hello, metafile!')
    m.w(SETBKMODE, OPAQUE)
    m.bk_color(rgb(255, 230, 150))
    m.text_out(10, 34, b'Opaque cells 0123')
    m.w(SETBKMODE, TRANSPARENT)
    m.w(SETTEXTALIGN, TA_CENTER | TA_BASELINE)
    m.text_out(150, 80, b'centred on a baseline')
    m.w(SETTEXTALIGN, TA_RIGHT | TA_BOTTOM)
    lined = m.font(-16, b'Arial', underline=1, strikeout=1)
    m.select(lined)
    m.text_out(290, 110, b'right, bottom')
    m.select(f)
    m.w(SETTEXTALIGN, TA_LEFT | TA_TOP)
    big = m.font(-28, b'Arial', weight=700)
    m.select(big)
    m.text_color(rgb(160, 0, 0))
    m.text_out(10, 120, b'Bold 28')
    small = m.font(12, b'Arial')
    m.select(small)
    m.text_color(rgb(0, 0, 0))
    m.bk_color(rgb(200, 255, 200))
    m.ext_text_out(160, 130, b'ExtTextOut opaque', ETO_OPAQUE, (155, 126, 295, 150))
    m.ext_text_out(160, 160, b'spaced', 0, None, [14] * 6)
    turned = m.font(-14, b'Arial', escapement=900)
    m.select(turned)
    m.text_out(270, 190, b'turned 90')
    slanted = m.font(-14, b'Arial', italic=1, escapement=300)
    m.select(slanted)
    m.text_out(20, 190, b'italic, turned 30')
    return m.placeable(0, 0, 300, 200, 96)


def gradient_rows(w, h):
    return [[(x * 255 // (w - 1), y * 255 // (h - 1), 128) for x in range(w)] for y in range(h)]


def bitmap():
    """Bitmaps: StretchDIBits at 24 and 8 bits, a 1-bit bitmap, DIBStretchBlt, top-down rows."""
    m = Wmf()
    m.window(0, 0, 240, 160)
    rgb24 = dib(16, 12, 24, gradient_rows(16, 12))
    m.stretch_dib(10, 10, 64, 48, 0, 0, 16, 12, rgb24)
    m.stretch_dib(80, 10, 16, 12, 0, 0, 16, 12, rgb24)
    pal = [(0, 0, 0), (255, 0, 0), (0, 200, 0), (0, 0, 255), (255, 255, 0), (255, 255, 255)]
    idx = [[(x // 2 + y // 2) % 6 for x in range(12)] for y in range(10)]
    m.stretch_dib(110, 10, 36, 30, 0, 0, 12, 10, dib(12, 10, 8, idx, pal))
    mono = [[1 if (x + y) % 3 == 0 else 0 for x in range(16)] for y in range(8)]
    m.stretch_dib(160, 10, 64, 32, 0, 0, 16, 8, dib(16, 8, 1, mono, [(20, 20, 120), (250, 220, 0)]))
    m.dib_stretch_blt(10, 80, 48, 36, 0, 0, 16, 12, dib(16, 12, 24, gradient_rows(16, 12), top_down=True))
    # Part of a bitmap, and a shrink.
    m.stretch_dib(70, 80, 40, 40, 4, 2, 8, 8, rgb24)
    m.stretch_dib(120, 80, 8, 6, 0, 0, 16, 12, rgb24)
    # Stretched by uneven factors, and mirrored by a negative width.
    m.stretch_dib(140, 80, 30, 25, 0, 0, 12, 10, dib(12, 10, 8, idx, pal))
    m.stretch_dib(220, 80, -30, 17, 0, 0, 12, 10, dib(12, 10, 8, idx, pal))
    m.stretch_dib(180, 120, 20, 20, 0, 0, 16, 8, dib(16, 8, 1, mono, [(20, 20, 120), (250, 220, 0)]))
    return m.placeable(0, 0, 240, 160, 96)


def mapping():
    """Twips in the bounding box, a scaled window with an origin, saved states."""
    m = Wmf()
    m.window(-1440, -720, 4320, 2880)  # 3 x 2 inches, origin moved
    m.select(m.pen(PS_SOLID, 30, rgb(0, 0, 0)))
    m.select(m.brush(BS_SOLID, rgb(100, 180, 255)))
    m.rectangle(-1300, -600, 0, 600)
    m.w(SAVEDC)
    m.select(m.brush(BS_SOLID, rgb(255, 120, 60)))
    m.w(OFFSETWINDOWORG, -200, -1000)  # y, x
    m.ellipse(-1300, -600, 0, 600)
    m.w(RESTOREDC, -1 & 0xFFFF)
    m.ellipse(400, -600, 2800, 1200)
    m.w(SCALEWINDOWEXT, 1, 2, 1, 2)  # window twice as large: things shrink
    m.rectangle(2800, 1400, 4000, 2000)
    return m.placeable(-1440, -720, 2880, 2160, 1440)


def plain():
    """A plain metafile (no placeable header), y growing upwards."""
    m = Wmf()
    m.w(SETMAPMODE, MM_ANISOTROPIC)
    m.w(SETWINDOWORG, 200, 0)  # y, x
    m.w(SETWINDOWEXT, -200, 300)
    m.select(m.pen(PS_SOLID, 2, rgb(0, 0, 0)))
    m.select(m.brush(BS_SOLID, rgb(120, 200, 120)))
    m.polygon([(20, 20), (150, 180), (280, 20)])
    m.select(m.brush(BS_SOLID, rgb(200, 60, 60)))
    m.ellipse(120, 40, 180, 100)
    return m.plain()


def clip():
    """Clip rectangles (intersect, exclude) and their restoring with RestoreDC."""
    m = Wmf()
    m.window(0, 0, 200, 140)
    m.select(m.pen(PS_SOLID, 0, rgb(0, 0, 0)))
    m.w(SAVEDC)
    m.w(INTERSECTCLIPRECT, 120, 180, 20, 20)  # bottom, right, top, left
    m.w(EXCLUDECLIPRECT, 90, 120, 50, 70)
    m.select(m.brush(BS_SOLID, rgb(60, 60, 200)))
    m.ellipse(0, 0, 200, 140)
    m.w(RESTOREDC, -1 & 0xFFFF)
    m.select(m.brush(BS_HATCHED, rgb(200, 0, 0), HS_DIAGCROSS))
    m.rectangle(150, 100, 195, 135)
    return m.placeable(0, 0, 200, 140, 96)


def rops():
    """Binary raster operations on pens and brushes, PatBlt operations."""
    m = Wmf()
    m.window(0, 0, 200, 120)
    m.select(m.brush(BS_SOLID, rgb(0, 160, 255)))
    m.select(m.pen(PS_NULL, 0, 0))
    m.rectangle(0, 0, 100, 120)
    m.select(m.pen(PS_SOLID, 0, rgb(255, 255, 0)))
    m.select(m.brush(BS_SOLID, rgb(255, 0, 128)))
    for i, rop in enumerate((R2_XORPEN, R2_NOT, R2_MASKPEN, R2_MERGEPEN, R2_NOTCOPYPEN, R2_NOP)):
        m.w(SETROP2, rop)
        m.rectangle(10 + i * 30, 10 + (i % 2) * 20, 40 + i * 30, 60 + (i % 2) * 20)
    m.w(SETROP2, R2_COPYPEN)
    m.select(m.brush(BS_SOLID, rgb(90, 200, 90)))
    m.pat_blt(10, 90, 40, 20, PATCOPY)
    m.pat_blt(60, 85, 40, 30, PATINVERT)
    m.pat_blt(110, 85, 40, 30, DSTINVERT)
    m.pat_blt(160, 85, 30, 30, BLACKNESS)
    m.set_pixel(195, 5, rgb(255, 0, 0))
    # Flood fills: up to a border colour, and over a surface colour.
    m.select(m.pen(PS_SOLID, 0, rgb(0, 0, 0)))
    m.select(m.brush(BS_NULL))
    m.ellipse(140, 40, 195, 80)
    m.rectangle(150, 50, 170, 70)
    m.select(m.brush(BS_HATCHED, rgb(200, 0, 0), HS_DIAGCROSS))
    m.w(FLOODFILL, 0, 0, 60, 145)  # colour (black border), y, x
    m.select(m.brush(BS_SOLID, rgb(255, 200, 0)))
    m.w(EXTFLOODFILL, 1, 0xFFFF, 0x00FF, 60, 160)  # surface of white
    return m.placeable(0, 0, 200, 120, 96)


def clipart():
    """A small drawing as clip art is made: twips, many objects created and deleted."""
    m = Wmf()
    m.window(0, 0, 4800, 3600)
    sky = m.brush(BS_SOLID, rgb(170, 210, 255))
    m.select(sky)
    nopen = m.pen(PS_NULL, 0, 0)
    m.select(nopen)
    m.rectangle(0, 0, 4801, 2401)
    grass = m.brush(BS_SOLID, rgb(90, 170, 70))
    m.select(grass)
    m.rectangle(0, 2400, 4801, 3601)
    m.delete(sky)
    outline = m.pen(PS_SOLID, 20, rgb(40, 40, 40))
    m.select(outline)
    wall = m.brush(BS_SOLID, rgb(230, 200, 150))
    m.select(wall)
    m.rectangle(1200, 1500, 3000, 2900)
    roof = m.brush(BS_SOLID, rgb(180, 50, 40))
    m.select(roof)
    m.polygon([(1000, 1550), (2100, 600), (3200, 1550)])
    m.delete(wall)
    door = m.brush(BS_SOLID, rgb(110, 70, 30))
    m.select(door)
    m.round_rect(1900, 2200, 2300, 2900, 200, 200)
    glass = m.brush(BS_HATCHED, rgb(40, 40, 120), HS_CROSS)
    m.select(glass)
    m.w(SETBKMODE, OPAQUE)
    m.bk_color(rgb(220, 240, 255))
    m.rectangle(1400, 1800, 1750, 2150)
    m.rectangle(2450, 1800, 2800, 2150)
    sun = m.brush(BS_SOLID, rgb(255, 210, 0))
    m.select(sun)
    rays = m.pen(PS_SOLID, 40, rgb(255, 170, 0))
    m.select(rays)
    m.ellipse(3800, 300, 4400, 900)
    for k in range(8):
        a = 2 * math.pi * k / 8
        m.move_to(4100 + round(380 * math.cos(a)), 600 + round(380 * math.sin(a)))
        m.line_to(4100 + round(560 * math.cos(a)), 600 + round(560 * math.sin(a)))
    m.delete(rays)
    m.select(outline)
    m.select(m.brush(BS_SOLID, rgb(60, 130, 50)))
    m.w(SETPOLYFILLMODE, WINDING)
    m.poly_polygon([[(400, 2600), (700, 1700), (1000, 2600)], [(3600, 2700), (3900, 1800), (4200, 2700)]])
    return m.placeable(0, 0, 4800, 3600, 1440)


def overdraw():
    """A placeable file whose window is not its bounding box: the window starts
    at 0 and spans 1369 units, the disc and the bounding box run from 263 to
    1587. The records' window fills the picture (110 x 110 pixels, the box's
    size), so the disc runs past its right and bottom edges, as in GDI."""
    m = Wmf()
    m.window(0, 0, 1369, 1369)
    m.select(m.pen(PS_SOLID, 0, rgb(0, 0, 0)))
    m.select(m.brush(BS_SOLID, rgb(200, 30, 30)))
    m.polygon([(925 + round(662 * math.cos(2 * math.pi * k / 64)), 925 + round(662 * math.sin(2 * math.pi * k / 64)))
               for k in range(64)])
    # A square at the bounding box's top left corner.
    m.select(m.brush(BS_SOLID, rgb(30, 60, 200)))
    m.rectangle(263, 263, 383, 383)
    return m.placeable(263, 263, 1587, 1587, 1152)


def placed_drawing(m, w, h):
    """A drawing that shows where its window lands: a frame on the window's
    edges, quarters in two colours, a disc and a grid of lines every tenth."""
    m.select(m.pen(PS_NULL, 0, 0))
    m.select(m.brush(BS_SOLID, rgb(60, 120, 220)))
    m.rectangle(0, 0, w // 2 + 1, h // 2 + 1)
    m.select(m.brush(BS_SOLID, rgb(230, 150, 40)))
    m.rectangle(w // 2, h // 2, w + 1, h + 1)
    m.select(m.pen(PS_SOLID, 0, rgb(0, 0, 0)))
    m.select(m.brush(BS_SOLID, rgb(40, 170, 80)))
    m.ellipse(w // 4, h // 4, 3 * w // 4, 3 * h // 4)
    for k in range(1, 10):
        m.move_to(k * w // 10, 0)
        m.line_to(k * w // 10, h)
        m.move_to(0, k * h // 10)
        m.line_to(w, k * h // 10)
    m.select(m.brush(BS_NULL))
    m.select(m.pen(PS_SOLID, 0, rgb(200, 0, 0)))
    m.rectangle(0, 0, w, h)


def box_units():
    """The bounding box in 2540 units per inch (96 x 81 pixels), the records in
    a window of 96 x 81 units: the window fills the picture."""
    m = Wmf()
    m.window(0, 0, 96, 81)
    placed_drawing(m, 96, 81)
    return m.placeable(0, 0, 2540, 2143, 2540)


def box_outside():
    """A bounding box that lies wholly outside the records' window: the box
    gives the picture's size (200 x 150), the window where the drawing lands."""
    m = Wmf()
    m.window(0, 0, 200, 150)
    placed_drawing(m, 200, 150)
    return m.placeable(1000, 1000, 1200, 1150, 96)


def box_larger():
    """A bounding box a little larger than the window and moved against it
    (-20, -16 to 1000, 800 against 0, 0 to 1000, 800): the window fills the
    picture of 230 x 184 pixels."""
    m = Wmf()
    m.window(0, 0, 1000, 800)
    placed_drawing(m, 1000, 800)
    return m.placeable(-20, -16, 1000, 800, 425)


MONO = [[1 if (x // 2 + y // 2) % 2 == 0 else 0 for x in range(16)] for y in range(12)]
MONO[0] = [1] * 8 + [0] * 8  # the top row shows which way up the bitmap lands


def old_bitmaps(layout):
    """BitBlt and StretchBlt with device-dependent bitmaps in the records
    (monochrome and 32-bit), with raster operations over a coloured ground,
    and their forms without a source. layout 'win3' writes them as Windows 3
    and later do; 'win2' writes the same drawing as Windows 2 did, a form GDI
    under Wine reads, with pattern fills for the records without a source:
    its picture is the reference of the other."""
    m = Wmf()
    m.window(0, 0, 240, 160)
    colour = ddb(16, 12, 32, gradient_rows(16, 12), layout)
    mono = ddb(16, 12, 1, MONO, layout)
    # Monochrome bitmaps take the text and background colours.
    m.text_color(rgb(200, 0, 0))
    m.bk_color(rgb(0, 0, 220))
    m.bit_blt(10, 10, 16, 12, 0, 0, mono, SRCCOPY, layout)
    m.bit_blt(34, 10, 16, 12, 0, 0, colour, SRCCOPY, layout)
    m.bit_blt(58, 10, 10, 8, 4, 2, colour, SRCCOPY, layout)  # part of the bitmap
    m.stretch_blt(80, 10, 48, 36, 0, 0, 16, 12, mono)
    m.stretch_blt(136, 10, 40, 30, 0, 0, 16, 12, colour)
    m.stretch_blt(184, 10, 8, 6, 0, 0, 16, 12, colour)  # shrunk
    m.stretch_blt(230, 24, -30, 20, 2, 2, 12, 8, colour)  # mirrored, part
    m.text_color(rgb(0, 120, 0))
    m.bk_color(rgb(255, 255, 160))
    m.stretch_blt(184, 24, 16, 24, 0, 0, 16, 12, mono)
    # Raster operations over a ground of two colours, with a brush for those that take one.
    m.select(m.pen(PS_NULL, 0, 0))
    m.select(m.brush(BS_SOLID, rgb(48, 192, 144)))
    m.rectangle(0, 56, 241, 161)
    m.select(m.brush(BS_SOLID, rgb(120, 40, 160)))
    m.rectangle(0, 108, 241, 161)
    m.select(m.brush(BS_SOLID, rgb(240, 15, 85)))
    for i, rop in enumerate((SRCAND, SRCPAINT, SRCINVERT, NOTSRCCOPY, 0x00B8074A)):
        x = 10 + 46 * i
        m.bit_blt(x, 62, 16, 12, 0, 0, mono, rop, layout)
        m.bit_blt(x + 20, 62, 16, 12, 0, 0, colour, rop, layout)
        m.stretch_blt(x, 80, 36, 24, 0, 0, 16, 12, colour if i % 2 else mono, rop)
    for i, rop in enumerate((PATCOPY, BLACKNESS, WHITENESS, PATINVERT, DSTINVERT)):
        x = 10 + 46 * i
        if layout == 'win3':
            m.bit_blt_nosrc(x, 112, 16, 14, rop)
            m.stretch_blt_nosrc(x + 20, 112, 16, 14, rop)
        else:
            m.pat_blt(x, 112, 16, 14, rop)
            m.pat_blt(x + 20, 112, 16, 14, rop)
    # With the window scaled, BitBlt stretches as StretchBlt does.
    m.w(SCALEWINDOWEXT, 2, 3, 2, 3)  # window 3/2 as large: things shrink to 2/3
    m.bit_blt(300, 200, 16, 12, 0, 0, mono, SRCCOPY, layout)
    m.bit_blt(330, 200, 16, 12, 0, 0, colour, SRCINVERT, layout)
    return m.placeable(0, 0, 240, 160, 96)


def blits():
    """The DIB records with raster operations other than copying: DibBitBlt
    (with a bitmap and without), DibStretchBlt, StretchDIBits and
    SetDIBitsToDevice, over a ground of two colours."""
    m = Wmf()
    m.window(0, 0, 260, 180)
    m.select(m.pen(PS_NULL, 0, 0))
    m.select(m.brush(BS_SOLID, rgb(48, 192, 144)))
    m.rectangle(0, 0, 261, 91)
    m.select(m.brush(BS_SOLID, rgb(120, 40, 160)))
    m.rectangle(0, 90, 261, 181)
    m.select(m.brush(BS_SOLID, rgb(240, 200, 20)))
    rgb24 = dib(8, 6, 24, gradient_rows(8, 6))
    pal = [(0, 0, 0), (255, 0, 0), (0, 200, 0), (0, 0, 255), (255, 255, 0), (255, 255, 255)]
    idx = dib(8, 6, 8, [[(x + y) % 6 for x in range(8)] for y in range(6)], pal)
    ops = (SRCCOPY, SRCAND, SRCPAINT, SRCINVERT, PATCOPY, BLACKNESS, WHITENESS, NOTSRCCOPY)
    for i, rop in enumerate(ops):
        x = 6 + 32 * i
        m.dib_bit_blt(x, 6, 8, 6, 0, 0, rgb24, rop)
        m.dib_bit_blt(x + 12, 6, 6, 4, 2, 1, rgb24, rop)  # part of the bitmap
        m.dib_stretch_blt(x, 18, 24, 18, 0, 0, 8, 6, rgb24, rop)
        m.stretch_dib(x, 42, 20, 15, 0, 0, 8, 6, idx, rop)
        m.stretch_dib(x, 96, 24, 18, 0, 0, 8, 6, rgb24, rop)
    for i, rop in enumerate((PATCOPY, BLACKNESS, WHITENESS, PATINVERT, DSTINVERT)):
        m.dib_bit_blt_nosrc(6 + 32 * i, 64, 20, 16, rop)
        m.dib_bit_blt_nosrc(6 + 32 * i, 120, 20, 16, rop)
    # A mask and its picture, as transparent bitmaps are drawn: the mask
    # (black where the picture goes) with SRCAND, the picture (black around
    # it) with SRCPAINT.
    shape = [[1 if (x - 7.5) ** 2 + (y - 7.5) ** 2 < 50 else 0 for x in range(16)] for y in range(16)]
    mask = dib(16, 16, 1, [[1 - v for v in row] for row in shape], [(0, 0, 0), (255, 255, 255)])
    picture = dib(16, 16, 24, [[(250, 60, 60) if v else (0, 0, 0) for v in row] for row in shape])
    m.dib_stretch_blt(170, 64, 32, 32, 0, 0, 16, 16, mask, SRCAND)
    m.dib_stretch_blt(170, 64, 32, 32, 0, 0, 16, 16, picture, SRCPAINT)
    m.stretch_dib(210, 64, 16, 16, 0, 0, 16, 16, mask, SRCAND)
    m.stretch_dib(210, 64, 16, 16, 0, 0, 16, 16, picture, SRCPAINT)
    # SetDIBitsToDevice: the whole bitmap, a part of it, a 1-bit and a top-down one.
    m.set_dib_to_dev(6, 144, 8, 6, 0, 0, 0, 6, rgb24)
    m.set_dib_to_dev(20, 144, 5, 4, 2, 1, 0, 6, rgb24)
    m.set_dib_to_dev(32, 144, 16, 16, 0, 0, 0, 16, mask)
    m.set_dib_to_dev(54, 144, 8, 6, 0, 0, 0, 6, dib(8, 6, 24, gradient_rows(8, 6), top_down=True))
    m.set_dib_to_dev(70, 144, 8, 6, 0, 0, 0, 6, idx)
    return m.placeable(0, 0, 260, 180, 96)


def damaged():
    good = shapes()
    save('bad_truncated.wmf', good[:len(good) - 40])  # the last records run past the end
    bad = bytearray(good)
    bad[22:24] = b'\x07\x00'  # no metafile type
    save('bad_header.wmf', bytes(bad))
    bad = bytearray(good)
    bad[14:16] = b'\x00\x00'  # no units per inch
    save('bad_inch.wmf', bytes(bad))


def main():
    save('shapes.wmf', shapes())
    save('fills.wmf', fills())
    save('pens.wmf', pens())
    save('arcs.wmf', arcs())
    save('text.wmf', text())
    save('bitmap.wmf', bitmap())
    save('mapping.wmf', mapping())
    save('plain.wmf', plain())
    save('clip.wmf', clip())
    save('rops.wmf', rops())
    save('clipart.wmf', clipart())
    save('overdraw.wmf', overdraw())
    save('box_units.wmf', box_units())
    save('box_outside.wmf', box_outside())
    save('box_larger.wmf', box_larger())
    save('oldbitmaps.wmf', old_bitmaps('win3'))
    save('oldbitmaps_win2.wmf', old_bitmaps('win2'))
    save('blits.wmf', blits())
    damaged()


if __name__ == '__main__':
    main()
