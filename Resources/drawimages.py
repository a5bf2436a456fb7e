#!/usr/bin/env python3
"""Draws the program's icons and toolbar images as PNG files.

Only the Python standard library is used. Every picture is drawn as vector
shapes on a 32-unit design grid and rasterised at each size with
anti-aliasing, so the same drawing gives all sizes.

    Resources/drawimages.py [--sheet FILE]

writes
    Resources/icons/art/<size>/<index>_<name>.png  the 18 icons in 16, 32, 48, 64 and 96 px
    Resources/icons/toolbar/<name>.png             the toolbar images, 32 px
    Resources/icons/toolbar/<name>@2x.png          the same, 64 px, for double scale
    Resources/icons/app/orvanne_<size>.png         the program's icon, 16 to 256 px
and, with --sheet, one overview image of everything (for looking at them),
each image ZOOM times its size (environment variable, default 2).
The build embeds the PNG files; run this script again after changing a drawing.
"""

import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# ---------------------------------------------------------------------------
# Rasteriser


class Canvas:
    """An RGBA image of n x n pixels; shapes are given in design units (0..32)."""

    SUB = 8  # sub-rows per pixel row; columns are covered exactly

    def __init__(self, n):
        self.n = n
        self.k = n / 32.0
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(n * n)]  # premultiplied

    def unit(self, pixels):
        """Design units that make the given number of pixels at this size."""
        return pixels / self.k

    def fill(self, polys, color, evenodd=False):
        n, k, sub = self.n, self.k, self.SUB
        edges = []
        for poly in polys:
            pts = [(x * k, y * k) for x, y in poly]
            if not evenodd and _area(pts) < 0:
                pts.reverse()
            for i in range(len(pts)):
                x0, y0 = pts[i]
                x1, y1 = pts[(i + 1) % len(pts)]
                if y0 == y1:
                    continue
                d = 1 if y1 > y0 else -1
                if y0 > y1:
                    x0, y0, x1, y1 = x1, y1, x0, y0
                edges.append((y0, y1, x0, (x1 - x0) / (y1 - y0), d))
        if not edges:
            return
        ymin = max(0, int(math.floor(min(e[0] for e in edges))))
        ymax = min(n, int(math.ceil(max(e[1] for e in edges))))
        for row in range(ymin, ymax):
            cover = [0.0] * (n + 1)
            for s in range(sub):
                y = row + (s + 0.5) / sub
                xs = [(e[2] + (y - e[0]) * e[3], e[4]) for e in edges if e[0] <= y < e[1]]
                xs.sort()
                wind = 0
                for i in range(len(xs) - 1):
                    wind = wind + 1 if evenodd else wind + xs[i][1]
                    inside = (wind % 2 == 1) if evenodd else wind != 0
                    if inside:
                        _span(cover, max(0.0, xs[i][0]), min(float(n), xs[i + 1][0]), 1.0 / sub)
            base = row * n
            for col in range(n):
                c = cover[col]
                if c <= 0.0:
                    continue
                c = min(c, 1.0)
                r, g, b, a = color(col + 0.5, row + 0.5) if callable(color) else color
                a *= c
                d = self.px[base + col]
                inv = 1.0 - a
                d[0] = r * a + d[0] * inv
                d[1] = g * a + d[1] * inv
                d[2] = b * a + d[2] * inv
                d[3] = a + d[3] * inv

    def rgba(self):
        out = bytearray()
        for y in range(self.n):
            out.append(0)  # filter: none
            for x in range(self.n):
                r, g, b, a = self.px[y * self.n + x]
                if a > 0:
                    r, g, b = r / a, g / a, b / a
                out += bytes(_byte(v) for v in (r, g, b, a))
        return bytes(out)

    def save(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(_png(self.n, self.n, self.rgba()))


def _area(pts):
    return sum(pts[i][0] * pts[(i + 1) % len(pts)][1] - pts[(i + 1) % len(pts)][0] * pts[i][1] for i in range(len(pts)))


def _span(cover, xa, xb, weight):
    if xb <= xa:
        return
    i0, i1 = int(xa), int(xb)
    if i0 == i1:
        cover[i0] += (xb - xa) * weight
        return
    cover[i0] += (i0 + 1 - xa) * weight
    for i in range(i0 + 1, i1):
        cover[i] += weight
    if i1 < len(cover):
        cover[i1] += (xb - i1) * weight


def _byte(v):
    return max(0, min(255, int(round(v * 255))))


def _png(w, h, raw):
    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


# ---------------------------------------------------------------------------
# Shapes (lists of polygons in design units)


def rect(x, y, w, h):
    return [[(x, y), (x + w, y), (x + w, y + h), (x, y + h)]]


def rrect(x, y, w, h, r):
    r = min(r, w / 2, h / 2)
    pts = []
    for cx, cy, a0 in ((x + w - r, y + r, -90), (x + w - r, y + h - r, 0), (x + r, y + h - r, 90), (x + r, y + r, 180)):
        for i in range(9):
            a = math.radians(a0 + i * 90 / 8)
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return [pts]


def ellipse(cx, cy, rx, ry, steps=48):
    return [[(cx + rx * math.cos(2 * math.pi * i / steps), cy + ry * math.sin(2 * math.pi * i / steps))
             for i in range(steps)]]


def circle(cx, cy, r):
    return ellipse(cx, cy, r, r)


def poly(*pts):
    return [list(pts)]


def stroke(pts, width, closed=False, caps=True):
    """A polyline of the given width with round joins (and round caps)."""
    out = []
    h = width / 2
    segs = list(zip(pts, pts[1:] + (pts[:1] if closed else [])))
    for (x0, y0), (x1, y1) in segs:
        dx, dy = x1 - x0, y1 - y0
        ln = math.hypot(dx, dy)
        if ln == 0:
            continue
        nx, ny = -dy / ln * h, dx / ln * h
        out.append([(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)])
    joints = pts if (caps or closed) else pts[1:-1]
    for x, y in joints:
        out += ellipse(x, y, h, h, 20)
    return out


def arc(cx, cy, r, a0, a1, steps=24):
    return [(cx + r * math.cos(math.radians(a0 + (a1 - a0) * i / steps)),
             cy + r * math.sin(math.radians(a0 + (a1 - a0) * i / steps))) for i in range(steps + 1)]


def vgrad(y0, c0, y1, c1, k):
    """A vertical gradient between two design-unit heights."""

    def f(_x, y):
        t = min(1.0, max(0.0, (y / k - y0) / (y1 - y0)))
        return tuple(a + (b - a) * t for a, b in zip(c0, c1))

    return f


def hexc(s, a=1.0):
    return (int(s[0:2], 16) / 255.0, int(s[2:4], 16) / 255.0, int(s[4:6], 16) / 255.0, a)


# ---------------------------------------------------------------------------
# A small pixel font for the box labels: rows 0..5, x-height rows 1..4,
# descender row 5.

GLYPHS = {
    "a": ["...", ".##", "#.#", "#.#", ".##", "..."],
    "b": ["#..", "##.", "#.#", "#.#", "##.", "..."],
    "d": ["..#", ".##", "#.#", "#.#", ".##", "..."],
    "e": ["...", ".#.", "###", "#..", ".##", "..."],
    "f": [".##", ".#.", "###", ".#.", ".#.", "..."],
    "g": ["...", ".##", "#.#", ".##", "..#", "##."],
    "i": ["#", ".", "#", "#", "#", "."],
    "l": ["#", "#", "#", "#", "#", "."],
    "m": [".....", "####.", "#.#.#", "#.#.#", "#.#.#", "....."],
    "n": ["...", "##.", "#.#", "#.#", "#.#", "..."],
    "o": ["...", ".#.", "#.#", "#.#", ".#.", "..."],
    "p": ["...", "##.", "#.#", "##.", "#..", "#.."],
    "r": ["...", "#.#", "##.", "#..", "#..", "..."],
    "s": ["...", ".##", "#..", "..#", "##.", "..."],
    "t": [".#.", "###", ".#.", ".#.", ".##", "..."],
    "w": [".....", "#...#", "#...#", "#.#.#", ".#.#.", "....."],
    "y": ["...", "#.#", "#.#", ".##", "..#", "##."],
}


def text(c, s, x_center, y_top, cell, color):
    width = sum(len(GLYPHS[ch][0]) for ch in s) + len(s) - 1
    # Whole pixels keep the small sizes sharp.
    x = round((x_center - width * cell / 2) * c.k) / c.k
    for ch in s:
        g = GLYPHS[ch]
        for r, line in enumerate(g):
            for col, bit in enumerate(line):
                if bit == "#":
                    c.fill(rect(x + col * cell, y_top + r * cell, cell, cell), color)
        x += (len(g[0]) + 1) * cell


# ---------------------------------------------------------------------------
# Colours

OUTLINE = hexc("3c3c3c")
DARK = hexc("2b2b2b")
WHITE = hexc("ffffff")
RED = hexc("d52b2b")
RED_DARK = hexc("a51c1c")
BLUE = hexc("2f6fd0")
GREEN = hexc("2e9b3a")
GREY = hexc("8a8f96")
WAVE = hexc("2f6fd0")


# ---------------------------------------------------------------------------
# The 18 icons. Boxes: a white tile with a red band on top; the band carries
# the label, the white area the picture.


def box(c, label=None):
    o = c.unit(1) if c.n < 48 else c.unit(c.n / 32)
    c.fill(rrect(2, 2, 28, 28, 4), OUTLINE)
    c.fill(rrect(2 + o, 2 + o, 28 - 2 * o, 28 - 2 * o, 4 - o), vgrad(2, hexc("ffffff"), 30, hexc("e6e8ec"), c.k))
    band = 11 if label else 9
    top = [[(x, min(y, band)) for x, y in rrect(2 + o, 2 + o, 28 - 2 * o, 28 - 2 * o, 4 - o)[0]]]
    c.fill(top, vgrad(2, hexc("e84343"), band, RED_DARK, c.k))
    if label and c.n >= 32:
        text(c, label, 16, 4.0, 1.0, WHITE)
    return band


def keys(c, y0, y1, x0=5, x1=27):
    """A strip of white keys with black keys."""
    n = 7
    w = (x1 - x0) / n
    c.fill(rect(x0, y0, x1 - x0, y1 - y0), OUTLINE)
    line = c.unit(1) if c.n >= 32 else c.unit(0.5)
    for i in range(n):
        c.fill(rect(x0 + i * w + line / 2, y0 + line, w - line, y1 - y0 - 2 * line), WHITE)
    for i in (1, 2, 4, 5, 6):
        c.fill(rect(x0 + i * w - w * 0.3, y0, w * 0.6, (y1 - y0) * 0.6), DARK)


def wave(c, x0, x1, yc, amp, width=None, cycles=1.5, color=WAVE):
    width = width or max(c.unit(1.2), 1.6)
    pts = [(x0 + (x1 - x0) * i / 40, yc - amp * math.sin(2 * math.pi * cycles * i / 40) * math.exp(-1.2 * i / 40))
           for i in range(41)]
    c.fill(stroke(pts, width), color)


def dots(c, count, x, y, r=1.6, color=RED):
    pos = [(0, 0)] if count == 1 else [(-1, -1), (1, -1), (-1, 1), (1, 1)]
    for dx, dy in pos:
        c.fill(circle(x + dx * r * 1.4, y + dy * r * 1.4, r), color)


def ramp(c, x0, y0, x1, y1, color=hexc("e07a18")):
    c.fill(poly((x0, y1), (x1, y0), (x1, y1)), color)


def icon_plain(c):
    box(c)


def icon_bundle(c):
    box(c)
    wave(c, 6, 26, 14.5, 3.2)
    keys(c, 20, 27)


def icon_warning(c):
    tri = [(16, 2.5), (30, 28), (2, 28)]
    c.fill(stroke(tri, 3, closed=True), hexc("b85c00"))
    c.fill([tri], vgrad(3, hexc("ffb640"), 28, hexc("f08a00"), c.k))
    c.fill(rrect(14.4, 9.5, 3.2, 11, 1.6), DARK)
    c.fill(circle(16, 24.2, 1.8), DARK)


def icon_bulb(c):
    glass = hexc("ffd83a")
    c.fill(circle(16, 12, 9.6), hexc("b08800"))
    c.fill(circle(16, 12, 8.6), vgrad(3, hexc("fff2a0"), 20, glass, c.k))
    c.fill(poly((10.5, 17), (21.5, 17), (19.5, 22.5), (12.5, 22.5)), glass)
    c.fill(rrect(12, 22, 8, 6.5, 1.5), GREY)
    for y in (24, 26.4):
        c.fill(rect(12, y, 8, c.unit(1)), hexc("5d6066"))
    c.fill(rrect(14, 28, 4, 2.5, 1), hexc("5d6066"))
    c.fill(stroke([(13.5, 10), (15, 8.5)], 1.4), WHITE)


def icon_folder(c):
    c.fill(rrect(2, 6, 13, 6, 1.5), hexc("1f5fae"))
    c.fill(rrect(2, 8.5, 28, 20, 2), hexc("1f5fae"))
    c.fill(rrect(3, 11.5, 26, 16, 1.5), vgrad(11, hexc("6aa8ef"), 28, hexc("3479d4"), c.k))


def gear(c, cx, cy, r, color, hole):
    teeth = 8
    pts = []
    for i in range(teeth * 4):
        a = 2 * math.pi * i / (teeth * 4)
        rr = r if (i % 4) in (0, 1) else r * 0.72
        pts.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    c.fill([pts], color)
    c.fill(circle(cx, cy, r * 0.32), hole)


def icon_document_gear(c):
    page = [(6, 2), (20, 2), (26, 8), (26, 30), (6, 30)]
    c.fill(stroke(page, c.unit(1) * 2 if c.n < 32 else 1.6, closed=True, caps=False), RED_DARK)
    c.fill([page], vgrad(2, hexc("ee4b4b"), 30, hexc("c32222"), c.k))
    c.fill(poly((20, 2), (26, 8), (20, 8)), hexc("f7b0b0"))
    for y in (11, 14):
        c.fill(rect(9, y, 10, c.unit(1) if c.n >= 32 else 1.2), hexc("ffd6d6"))
    gear(c, 17, 21.5, 6.8, WHITE, hexc("d33a3a"))


def icon_piano(c):
    b = box(c, "piano")
    keys(c, b + 3, 27)


def icon_samp(c):
    b = box(c, "samp")
    wave(c, 5.5, 26.5, (b + 28) / 2, 6.5, cycles=2.5)


def icon_safe(c):
    b = box(c)
    c.fill(rrect(7, b + 2.5, 18, 16.5, 1.5), hexc("4d535b"))
    c.fill(rrect(8.5, b + 4, 15, 13.5, 1), vgrad(b + 4, hexc("9aa1aa"), b + 17.5, hexc("707780"), c.k))
    cy = b + 10.75
    c.fill(circle(15, cy, 4.2), hexc("4d535b"))
    c.fill(circle(15, cy, 3.2), hexc("d6d9dd"))
    c.fill(stroke([(15, cy), (15, cy - 2.6)], 1.0), DARK)
    c.fill(rect(21, cy - 2.5, 1.4, 5), hexc("4d535b"))


def icon_factory(c):
    b = box(c)
    base = 27
    c.fill(rect(21, b + 2.5, 3.2, base - b - 2.5), hexc("59606a"))
    shape = [(6, base), (6, b + 10), (11, b + 6.5), (11, b + 10), (16, b + 6.5), (16, b + 10), (21.5, b + 6.5),
             (21.5, b + 10), (26, b + 10), (26, base)]
    c.fill([shape], hexc("59606a"))
    for x in (8.5, 13.5, 18.5):
        c.fill(rect(x, b + 12.5, 2.6, 2.6), hexc("ffd34a"))
    c.fill(circle(24, b + 0.5, 1.4), hexc("b9bec5"))


def icon_prog(c):
    b = box(c, "prog")
    dots(c, 1, 16, (b + 28) / 2, r=4.2)


def icon_perf(c):
    b = box(c, "perf")
    dots(c, 4, 16, (b + 28) / 2, r=2.7)


def icon_synt(c):
    b = box(c, "synt")
    ramp(c, 6, b + 3, 26, 27)


def icon_list(c):
    b = box(c, "list")
    h = max(c.unit(1), 1.4) if c.n < 48 else 1.6
    for i, y in enumerate((b + 3.5, b + 7.5, b + 11.5, b + 15.5)):
        c.fill(rect(6, y, 2.5, h), RED)
        c.fill(rect(10.5, y, 15.5 - (i % 2) * 4, h), OUTLINE)


def icon_drwb(c):
    b = box(c, "drwb")
    brown, white, black = hexc("8a5a1d"), hexc("c9ccd1"), hexc("2b2b2b")
    colors = [brown, brown, white, white, black, white, black]
    heights = [0.45, 0.85, 0.65, 0.3, 0.75, 0.5, 0.2]
    top, bottom = b + 2, 27.5
    for i, (col, hgt) in enumerate(zip(colors, heights)):
        x = 6 + i * 3
        y1 = top + (bottom - top) * hgt
        c.fill(rect(x + 0.5, top, 1, y1 - top), hexc("8a8f96"))
        c.fill(rect(x, y1 - 0.5, 2, 3), col)
        c.fill(rect(x, y1 + 2.5, 2, 0.5), hexc("1d1d1d", 0.5))


def icon_dot_wave_keys(c):
    b = box(c)
    dots(c, 1, 8.5, b + 5, r=2.3)
    wave(c, 12, 27, b + 5, 3.2)
    keys(c, 20, 27)


def icon_dots_wave_keys(c):
    b = box(c)
    dots(c, 4, 8.5, b + 5, r=1.5)
    wave(c, 12, 27, b + 5, 3.2)
    keys(c, 20, 27)


def icon_ramp_wave(c):
    b = box(c)
    ramp(c, 5.5, b + 2, 15, b + 15.5)
    wave(c, 16, 27, b + 9, 5, cycles=2)


ICONS = [
    ("box", icon_plain),
    ("bundle", icon_bundle),
    ("warning", icon_warning),
    ("bulb", icon_bulb),
    ("folder", icon_folder),
    ("document_gear", icon_document_gear),
    ("piano", icon_piano),
    ("samp", icon_samp),
    ("safe", icon_safe),
    ("factory", icon_factory),
    ("prog", icon_prog),
    ("perf", icon_perf),
    ("synt", icon_synt),
    ("list", icon_list),
    ("drwb", icon_drwb),
    ("dot_wave_keys", icon_dot_wave_keys),
    ("dots_wave_keys", icon_dots_wave_keys),
    ("ramp_wave", icon_ramp_wave),
]

SIZES = [16, 32, 48, 64, 96]

# ---------------------------------------------------------------------------
# Toolbar images, 32 px, for a light toolbar.

ARROW_UP = hexc("2e9b3a")
ARROW_DOWN = hexc("2f6fd0")


def arrow(c, x, y0, y1, color, width=7):
    """A thick arrow from y0 to y1 (pointing at y1)."""
    d = 1 if y1 > y0 else -1
    head = width * 0.95
    shaft_end = y1 - d * head
    c.fill(stroke([(x, y0), (x, shaft_end)], width * 0.45, caps=False), color)
    c.fill(poly((x - width, shaft_end), (x + width, shaft_end), (x, y1)), color)
    c.fill(stroke([(x - width, shaft_end), (x + width, shaft_end), (x, y1)], 1.0, closed=True), hexc("1d1d1d", 0.35))


def small_box(c, x, y, w, h, wave_on=True):
    c.fill(rrect(x, y, w, h, 2), OUTLINE)
    c.fill(rrect(x + 1, y + 1, w - 2, h - 2, 1.5), vgrad(y, WHITE, y + h, hexc("e3e6ea"), c.k))
    c.fill([[(px, min(py, y + h * 0.28)) for px, py in rrect(x + 1, y + 1, w - 2, h - 2, 1.5)[0]]], RED)
    if wave_on:
        wave(c, x + 2.5, x + w - 2.5, y + h * 0.62, h * 0.2, width=1.3, cycles=2)


def tool_info(c):
    c.fill(circle(16, 16, 13.5), hexc("1f5fae"))
    c.fill(circle(16, 16, 12.5), vgrad(3, hexc("5b9cf0"), 29, hexc("2660bf"), c.k))
    c.fill(circle(16, 9.5, 2.1), WHITE)
    c.fill(rrect(14.1, 13.2, 3.8, 11.5, 1), WHITE)


def tool_organize(c):
    cells = [(4, 4), (17, 4), (4, 17)]
    for x, y in cells:
        c.fill(rrect(x, y, 11, 11, 2), OUTLINE)
        c.fill(rrect(x + 1, y + 1, 9, 9, 1.5), vgrad(y, hexc("ffffff"), y + 11, hexc("dde1e6"), c.k))
        c.fill(rect(x + 1.2, y + 1.2, 8.6, 2.6), RED)
    # the free location: dashed outline
    for i in range(4):
        c.fill(rect(17 + i * 3, 17, 2, 1), OUTLINE)
        c.fill(rect(17 + i * 3, 27, 2, 1), OUTLINE)
        c.fill(rect(17, 17 + i * 3, 1, 2), OUTLINE)
        c.fill(rect(27, 17 + i * 3, 1, 2), OUTLINE)
    c.fill(stroke([(9.5, 21.5), (21.5, 21.5)], 2.2), ARROW_UP)
    c.fill(poly((20, 17.5), (25.5, 21.5), (20, 25.5)), ARROW_UP)


def tool_dual_view(c):
    c.fill(rrect(2, 4, 28, 24, 2.5), OUTLINE)
    c.fill(rrect(3, 5, 26, 22, 1.5), WHITE)
    c.fill(rect(3, 5, 26, 4), hexc("6c8fc2"))
    c.fill(rect(15.5, 9, 1, 18), OUTLINE)
    for x in (5, 18):
        for i, y in enumerate((11, 14, 17, 20, 23)):
            c.fill(rect(x, y, 9 - (i % 2) * 2, 1.4), GREY if i != 1 else hexc("2f6fd0"))


def tool_auto_select(c):
    c.fill(rrect(3, 3, 22, 24, 2), OUTLINE)
    c.fill(rrect(4, 4, 20, 22, 1.5), WHITE)
    for i, y in enumerate((6, 11, 16, 21)):
        if i == 1:
            c.fill(rect(4, y - 1, 20, 4.5), hexc("3479d4"))
            c.fill(rect(6, y + 0.6, 14, 1.4), WHITE)
        else:
            c.fill(rect(6, y + 0.6, 14 - (i % 2) * 3, 1.4), GREY)
    c.fill(poly((17, 14), (17, 29), (20.5, 25.5), (23, 30.5), (25.2, 29.4), (22.8, 24.5), (27.5, 24)),
           OUTLINE)
    c.fill(poly((18.2, 16.8), (18.2, 26.2), (20.8, 23.6), (23.6, 29.0), (24.0, 28.8), (21.4, 23.2), (25, 23)),
           WHITE)


def tool_rename(c):
    c.fill(rrect(2, 9, 24, 14, 2), OUTLINE)
    c.fill(rrect(3, 10, 22, 12, 1.5), WHITE)
    text(c, "ab", 10, 12.5, 1.2, DARK)
    c.fill(rect(16.5, 12, 1, 8), DARK)
    # pencil
    p0, p1 = (28.5, 5.5), (14.5, 19.5)
    c.fill(stroke([p0, p1], 5.2, caps=False), hexc("8a5a1d"))
    c.fill(stroke([p0, (17.5, 16.5)], 3.6, caps=False), hexc("f2b632"))
    c.fill(stroke([(29.8, 4.2), (27, 7)], 5.2, caps=False), hexc("e58a9a"))
    c.fill(poly((12.5, 17.5), (16.6, 21.6), (11, 23)), hexc("f4d9a6"))
    c.fill(poly((11.5, 21.3), (12.7, 22.5), (11, 23)), DARK)


def tool_delete(c):
    c.fill(rrect(6, 6, 20, 3.4, 1.2), hexc("5d6066"))
    c.fill(rrect(12.5, 3.5, 7, 3.5, 1.2), hexc("5d6066"))
    body = [(7.5, 10.5), (24.5, 10.5), (22.8, 29), (9.2, 29)]
    c.fill(stroke(body, 1.6, closed=True), hexc("5d6066"))
    c.fill([body], vgrad(10, hexc("b9bec5"), 29, hexc("868c94"), c.k))
    for x in (12.5, 16, 19.5):
        c.fill(stroke([(x, 13.5), (x, 26)], 1.3), hexc("5d6066"))
    c.fill(stroke([(19, 16), (29, 26)], 3), RED)
    c.fill(stroke([(29, 16), (19, 26)], 3), RED)


def tool_substitute(c):
    small_box(c, 2, 3, 14, 13)
    small_box(c, 16, 16, 14, 13)
    c.fill(stroke(arc(16, 16, 9, -20, 80, 16), 2.2, caps=False), ARROW_UP)
    c.fill(poly((13.5, 23.5), (19.5, 22), (16.5, 28)), ARROW_UP)
    c.fill(stroke(arc(16, 16, 9, 160, 260, 16), 2.2, caps=False), ARROW_UP)
    c.fill(poly((18.5, 8.5), (12.5, 10), (15.5, 4)), ARROW_UP)


def chain_link(c, cx, cy, color, angle):
    pts = []
    for i in range(48):
        a = 2 * math.pi * i / 48
        x, y = 7.0 * math.cos(a), 3.6 * math.sin(a)
        ca, sa = math.cos(math.radians(angle)), math.sin(math.radians(angle))
        pts.append((cx + x * ca - y * sa, cy + x * sa + y * ca))
    c.fill(stroke(pts, 2.6, closed=True), color)


def tool_relink(c):
    chain_link(c, 11, 20, hexc("5d6066"), -45)
    chain_link(c, 21, 12, hexc("2f6fd0"), -45)


def tool_sound(c, up):
    small_box(c, 2, 9, 19, 19)
    if up:
        arrow(c, 24.5, 20, 3, ARROW_UP)
    else:
        arrow(c, 24.5, 3, 20, ARROW_DOWN)


def tool_bundle(c, up):
    small_box(c, 7, 5, 13, 11, wave_on=False)
    small_box(c, 2, 11, 13, 11, wave_on=False)
    small_box(c, 9, 17, 13, 11, wave_on=False)
    c.fill(stroke([(4, 30), (22, 30)], 1.4), hexc("8a5a1d"))
    if up:
        arrow(c, 25.5, 22, 3, ARROW_UP, width=6)
    else:
        arrow(c, 25.5, 3, 22, ARROW_DOWN, width=6)


def archive(c):
    c.fill(rrect(3, 12, 22, 17, 2), hexc("5d6066"))
    c.fill(rrect(4, 13, 20, 15, 1.5), vgrad(13, hexc("c9cdd2"), 28, hexc("8f959c"), c.k))
    c.fill(rrect(3, 9, 22, 5, 1.5), hexc("5d6066"))
    c.fill(rrect(4, 10, 20, 3, 1), hexc("d8dbdf"))
    c.fill(rrect(10.5, 17, 7, 3, 1), hexc("5d6066"))


def tool_backup(c):
    archive(c)
    arrow(c, 24.5, 2, 17, ARROW_DOWN, width=6)


def tool_restore(c):
    archive(c)
    c.fill(stroke(arc(22, 11, 7, 200, 470, 30), 2.4, caps=False), ARROW_UP)
    c.fill(poly((11.5, 7.5), (17.5, 9.5), (13, 14)), ARROW_UP)


def tool_checked(c):
    c.fill(stroke([(6, 17), (13, 24), (26, 8)], 4.5), GREEN)


TOOLBAR = [
    ("Info Light", tool_info),
    ("Organize Light", tool_organize),
    ("Dual View Light", tool_dual_view),
    ("Auto Select Light", tool_auto_select),
    ("Rename Light", tool_rename),
    ("Delete Light", tool_delete),
    ("Substitute Light", tool_substitute),
    ("Relink Light", tool_relink),
    ("Sound Up Light", lambda c: tool_sound(c, True)),
    ("Sound Down Light", lambda c: tool_sound(c, False)),
    ("Bundle Up Light", lambda c: tool_bundle(c, True)),
    ("Bundle Down Light", lambda c: tool_bundle(c, False)),
    ("Backup Light", tool_backup),
    ("Restore Light", tool_restore),
    ("Checked", tool_checked),
]


def app_icon(c):
    c.fill(rrect(1, 1, 30, 30, 6), RED_DARK)
    c.fill(rrect(2, 2, 28, 28, 5), vgrad(2, hexc("e84343"), 30, hexc("b32020"), c.k))
    wave(c, 6, 26, 10.5, 4, width=2.2, cycles=1.5, color=WHITE)
    keys(c, 18, 27, 5, 27)


# ---------------------------------------------------------------------------


def draw(func, n):
    c = Canvas(n)
    func(c)
    return c


# The window takes the small ones; the desktop's menu and launchers take
# every size of the icon theme's folders.
APP_SIZES = (16, 32, 48, 64, 128, 256)


def main(argv):
    sheet_path = None
    if len(argv) > 2 and argv[1] == "--sheet":
        sheet_path = argv[2]
    drawn = []
    for size in SIZES:
        row = []
        for index, (name, func) in enumerate(ICONS):
            c = draw(func, size)
            c.save(os.path.join(HERE, "icons", "art", str(size), "%02d_%s.png" % (index, name)))
            row.append(c)
        drawn.append(row)
    tools = []
    for name, func in TOOLBAR:
        c = draw(func, 32)
        c.save(os.path.join(HERE, "icons", "toolbar", name + ".png"))
        tools.append(c)
        # The same drawing of each tool for a screen of double scale.
        if name.endswith(" Light"):
            draw(func, 64).save(os.path.join(HERE, "icons", "toolbar", name + "@2x.png"))
    apps = []
    for size in APP_SIZES:
        c = draw(app_icon, size)
        c.save(os.path.join(HERE, "icons", "app", "orvanne_%d.png" % size))
        apps.append(c)
    if sheet_path:
        write_sheet(sheet_path, drawn + [tools, apps])


def write_sheet(path, rows):
    """All images side by side on a light grey background, twice their size."""
    z = int(os.environ.get("ZOOM", "2"))
    pad = 4
    width = max(sum(c.n * z + pad for c in row) for row in rows) + pad
    height = sum(max(c.n for c in row) * z + pad for row in rows) + pad
    bg = (0.93, 0.93, 0.93)
    img = [[bg for _ in range(width)] for _ in range(height)]
    y = pad
    for row in rows:
        x = pad
        for c in row:
            for py in range(c.n * z):
                for px in range(c.n * z):
                    r, g, b, a = c.px[(py // z) * c.n + px // z]
                    base = img[y + py][x + px]
                    img[y + py][x + px] = (r + base[0] * (1 - a), g + base[1] * (1 - a), b + base[2] * (1 - a))
            x += c.n * z + pad
        y += max(c.n for c in row) * z + pad
    raw = bytearray()
    for line in img:
        raw.append(0)
        for r, g, b in line:
            raw += bytes((_byte(r), _byte(g), _byte(b), 255))
    with open(path, "wb") as f:
        f.write(_png(width, height, bytes(raw)))


if __name__ == "__main__":
    main(sys.argv)
