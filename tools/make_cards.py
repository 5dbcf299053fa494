#!/usr/bin/env python3
"""Draws the card pictures of the table: faces, backs and masks in three sizes.

Every picture is a PNG named by its numeric id in res/cards/, and
game/table/CardPictures.qrc lists them under the prefix /cards. Only the
standard library is used; running it again gives the same bytes. With a folder
argument the pictures go there instead and the resource list is left alone.

Index k of a card in its deck: k / 13 the suit (diamonds, clubs, hearts,
spades), k % 13 the rank from the three up to the ace and the two; 52 the
small joker, 53 the big joker.

    28600 + k   71 x 96  large faces        28597  mask  71 x 96
    28660 + k   68 x 50  sideways faces     28598  mask  68 x 50
    28714/28715 68 x 50  jokers turned the other way
    28720 + k   50 x 68  small upright      28599  mask  50 x 68
    28788 / 28789 / 28790  backs of the three sizes
    28792       50 x 68  back of the centre card and the deal pile
    28596, 28785..28787, 28791  spare pictures, never painted

Masks are black on the card and white outside it, with rounded corners.
"""

import os
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "res", "cards")
QRC = os.path.join(ROOT, "game", "table", "CardPictures.qrc")

WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
RED = (200, 20, 30)
INK = (20, 20, 20)
EDGE = (90, 90, 90)

# 5 x 7 glyphs, "#" set.
GLYPHS = {
    "0": [" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "],
    "1": ["  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "],
    "2": [" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"],
    "3": ["#### ", "    #", "    #", " ### ", "    #", "    #", "#### "],
    "4": ["   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "],
    "5": ["#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "],
    "6": [" ### ", "#    ", "#    ", "#### ", "#   #", "#   #", " ### "],
    "7": ["#####", "    #", "   # ", "  #  ", "  #  ", "  #  ", "  #  "],
    "8": [" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "],
    "9": [" ### ", "#   #", "#   #", " ####", "    #", "    #", " ### "],
    "T": ["# ###", "# # #", "# # #", "# # #", "# # #", "# # #", "# ###"],  # a narrow ten
    "J": ["  ###", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "],
    "Q": [" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"],
    "K": ["#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"],
    "A": ["  #  ", " # # ", "#   #", "#   #", "#####", "#   #", "#   #"],
    "O": [" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    "E": ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"],
    "R": ["#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"],
}

RANKS = ["3", "4", "5", "6", "7", "8", "9", "T", "J", "Q", "K", "A", "2"]


class Picture:
    def __init__(self, w, h, fill=WHITE):
        self.w = w
        self.h = h
        self.px = [[fill] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y][x] = c

    def rotated_cw(self):
        out = Picture(self.h, self.w)
        for y in range(self.h):
            for x in range(self.w):
                out.px[x][self.h - 1 - y] = self.px[y][x]
        return out

    def rotated_ccw(self):
        out = Picture(self.h, self.w)
        for y in range(self.h):
            for x in range(self.w):
                out.px[self.w - 1 - x][y] = self.px[y][x]
        return out

    def png(self):
        raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in self.px)

        def chunk(tag, data):
            body = tag + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        head = struct.pack(">IIBBBBB", self.w, self.h, 8, 2, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def inside_card(x, y, w, h, r=4):
    """True for a pixel of the card's rounded shape."""
    cx = min(max(x, r), w - 1 - r)
    cy = min(max(y, r), h - 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def mask(w, h):
    m = Picture(w, h, WHITE)
    for y in range(h):
        for x in range(w):
            if inside_card(x, y, w, h):
                m.px[y][x] = BLACK
    return m


def blank(w, h, fill=WHITE):
    p = Picture(w, h, fill)
    # border just inside the shape
    for y in range(h):
        for x in range(w):
            if not inside_card(x, y, w, h):
                continue
            edge = any(not inside_card(x + dx, y + dy, w, h)
                       for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            if edge:
                p.px[y][x] = EDGE
    return p


def text(p, s, x, y, c, scale=1):
    for ch in s:
        g = GLYPHS[ch]
        for gy, row in enumerate(g):
            for gx, on in enumerate(row):
                if on == "#":
                    p.rect(x + gx * scale, y + gy * scale, x + (gx + 1) * scale,
                           y + (gy + 1) * scale, c)
        x += 6 * scale
    return x


def text_width(s, scale=1):
    return len(s) * 6 * scale - scale


def in_suit(suit, u, v):
    """Suit shape in the unit square, u and v in -1..1 (v down)."""
    if suit == 0:  # diamond
        return abs(u) * 1.25 + abs(v) <= 1.0
    if suit == 2:  # heart
        if v < 0.05:
            return (u - 0.45) ** 2 + (v + 0.35) ** 2 <= 0.24 or \
                (u + 0.45) ** 2 + (v + 0.35) ** 2 <= 0.24 or (abs(u) < 0.2 and v > -0.4)
        return abs(u) <= (0.95 - v) * 0.98 and v <= 0.95
    if suit == 3:  # spade
        w = -v
        if w < 0.05 and v < 0.45:
            body = (u - 0.45) ** 2 + (w + 0.35) ** 2 <= 0.24 or \
                (u + 0.45) ** 2 + (w + 0.35) ** 2 <= 0.24 or (abs(u) < 0.2 and w > -0.4)
            if body:
                return True
        if v <= 0.05 and abs(u) <= (0.95 + v) * 0.98:
            return True
        return v > 0.2 and v <= 1.0 and abs(u) <= 0.12 + (v - 0.2) * 0.4
    # club
    return (u ** 2 + (v + 0.5) ** 2 <= 0.2 or (u - 0.5) ** 2 + (v - 0.05) ** 2 <= 0.2 or
            (u + 0.5) ** 2 + (v - 0.05) ** 2 <= 0.2 or
            (v > -0.1 and v <= 1.0 and abs(u) <= 0.1 + max(0.0, v - 0.5) * 0.6))


def suit(p, s, x, y, size, c):
    for py in range(size):
        for px in range(size):
            u = (px + 0.5) / size * 2 - 1
            v = (py + 0.5) / size * 2 - 1
            if in_suit(s, u, v):
                p.set(x + px, y + py, c)


def star(p, cx, cy, r, c):
    import math
    pts = []
    for i in range(10):
        a = -math.pi / 2 + i * math.pi / 5
        rr = r if i % 2 == 0 else r * 0.42
        pts.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    for y in range(int(cy - r) - 1, int(cy + r) + 2):
        for x in range(int(cx - r) - 1, int(cx + r) + 2):
            inside = False
            j = len(pts) - 1
            for i in range(len(pts)):
                xi, yi = pts[i]
                xj, yj = pts[j]
                if (yi > y + 0.5) != (yj > y + 0.5) and \
                        x + 0.5 < (xj - xi) * (y + 0.5 - yi) / (yj - yi) + xi:
                    inside = not inside
                j = i
            if inside:
                p.set(x, y, c)


def rotate180_into(p, src, x0, y0, x1, y1):
    """Copies the set pixels of a corner block point-symmetrically."""
    for y in range(y0, y1):
        for x in range(x0, x1):
            c = src.px[y][x]
            if c != WHITE and c != EDGE:
                p.set(p.w - 1 - x, p.h - 1 - y, c)


def face(k, w, h, big):
    p = blank(w, h)
    if k >= 52:
        c = RED if k == 53 else INK
        sc = 1
        for i, ch in enumerate("JOKER"):
            text(p, ch, 3, 4 + i * 8 * sc, c, sc)
        star(p, w / 2 + 3, h / 2, min(w, h) * (0.30 if big else 0.26), c)
        corner = Picture(w, h)
        for i, ch in enumerate("JOKER"):
            text(corner, ch, 3, 4 + i * 8, c)
        rotate180_into(p, corner, 0, 0, 9, h // 2)
        return p
    s, r = divmod(k, 13)
    c = RED if s in (0, 2) else INK
    rank = RANKS[r]
    scale = 2 if big else 1
    corner = Picture(w, h)
    text(corner, rank, 3, 4, c, scale)
    ss = 9 if big else 7
    suit(corner, s, 3, 4 + 8 * scale, ss, c)
    # corner and its point-symmetric twin
    block_h = 4 + 8 * scale + ss
    block_w = 3 + text_width(rank, scale) + 1
    for y in range(block_h):
        for x in range(max(block_w, 3 + ss)):
            if corner.px[y][x] != WHITE:
                p.set(x, y, corner.px[y][x])
    rotate180_into(p, corner, 0, 0, max(block_w, 3 + ss), block_h)
    centre = int(min(w, h) * (0.5 if big else 0.42))
    suit(p, s, (w - centre) // 2, (h - centre) // 2, centre, c)
    return p


def back(w, h, base, line):
    p = blank(w, h)
    for y in range(3, h - 3):
        for x in range(3, w - 3):
            if inside_card(x, y, w, h, 4):
                on = (x + y) % 6 == 0 or (x - y) % 6 == 0
                p.px[y][x] = line if on else base
    return p


def spare(w, h):
    p = blank(w, h, (190, 190, 190))
    return p


def pictures():
    out = {}
    for k in range(54):
        large = face(k, 71, 96, True)
        upright = face(k, 50, 68, False)
        out[28600 + k] = large
        out[28720 + k] = upright
        out[28660 + k] = upright.rotated_cw()
    out[28714] = face(52, 50, 68, False).rotated_ccw()
    out[28715] = face(53, 50, 68, False).rotated_ccw()
    out[28597] = mask(71, 96)
    out[28598] = mask(68, 50)
    out[28599] = mask(50, 68)
    blue = ((30, 60, 150), (120, 160, 230))
    out[28788] = back(71, 96, *blue)
    out[28789] = back(68, 50, *blue)
    out[28790] = back(50, 68, *blue)
    out[28792] = back(50, 68, (140, 30, 40), (230, 150, 120))
    out[28596] = spare(71, 96)
    for i in (28785, 28786, 28787, 28791):
        out[i] = spare(50, 68)
    return out


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else OUT
    os.makedirs(out, exist_ok=True)
    pics = pictures()
    for pid, pic in sorted(pics.items()):
        with open(os.path.join(out, "%d.png" % pid), "wb") as f:
            f.write(pic.png())
    if out != OUT:
        print("%d pictures in %s" % (len(pics), out))
        return 0
    lines = ['<!DOCTYPE RCC>', '<RCC version="1.0">', '<qresource prefix="/cards">']
    for pid in sorted(pics):
        lines.append('  <file alias="%d.png">../../res/cards/%d.png</file>' % (pid, pid))
    lines += ['</qresource>', '</RCC>', '']
    with open(QRC, "w") as f:
        f.write("\n".join(lines))
    print("%d pictures in %s" % (len(pics), OUT))
    return 0


if __name__ == "__main__":
    sys.exit(main())
