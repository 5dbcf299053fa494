#!/usr/bin/env python3
"""Draws the default skins "skin1" (green) and "skin2" (the same pictures with
green and blue exchanged): skin.ini, the named pictures at their sizes and key
colours, the button pictures the skin library paints controls from, the icon
and px.zip; and the program's icons (res/icons). Everything is drawn here from
simple shapes; the output is the same on every run.

    python3 tools/make_default_skin.py [skins folder [icons folder]]
        (default: res/skins and res/icons)
"""
import os
import struct
import sys
import zipfile
import zlib

MAGENTA = (255, 0, 255)
WHITE = (255, 255, 255)

# A 3x5 pixel font for the digits 0-9.
DIGITS = [
    "111101101101111", "010110010010111", "111001111100111", "111001111001111",
    "101101111001001", "111100111001111", "111100111101111", "111001010010010",
    "111101111101111", "111101111001111",
]


class Picture:
    def __init__(self, w, h, fill):
        self.w, self.h = w, h
        self.px = [[fill] * w for _ in range(h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x, y, w, h, c):
        for yy in range(max(0, y), min(self.h, y + h)):
            for xx in range(max(0, x), min(self.w, x + w)):
                self.px[yy][xx] = c

    def frame(self, x, y, w, h, c):
        self.rect(x, y, w, 1, c)
        self.rect(x, y + h - 1, w, 1, c)
        self.rect(x, y, 1, h, c)
        self.rect(x + w - 1, y, 1, h, c)

    def round_rect(self, x, y, w, h, r, c):
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                dx = max(x + r - xx, 0, xx - (x + w - 1 - r))
                dy = max(y + r - yy, 0, yy - (y + h - 1 - r))
                if dx * dx + dy * dy <= r * r:
                    self.put(xx, yy, c)

    def gradient_v(self, x, y, w, h, top, bottom):
        for i in range(h):
            t = i / max(h - 1, 1)
            c = tuple(int(round(top[k] + (bottom[k] - top[k]) * t)) for k in range(3))
            self.rect(x, y + i, w, 1, c)

    def gradient_h(self, x, y, w, h, left, right):
        for i in range(w):
            t = i / max(w - 1, 1)
            c = tuple(int(round(left[k] + (right[k] - left[k]) * t)) for k in range(3))
            self.rect(x + i, y, 1, h, c)

    def digit(self, d, x, y, scale, c):
        bits = DIGITS[d]
        for row in range(5):
            for col in range(3):
                if bits[row * 3 + col] == "1":
                    self.rect(x + col * scale, y + row * scale, scale, scale, c)

    def png(self):
        raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in self.px)
        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
        header = struct.pack(">IIBBBBB", self.w, self.h, 8, 2, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))

    def png_alpha(self):
        # Magenta pixels are transparent.
        raw = b"".join(b"\0" + bytes(v for p in row for v in (p + ((0,) if p == MAGENTA else (255,))))
                       for row in self.px)
        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
        header = struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))

    def recoloured(self):
        # Green and blue exchanged; the key colour stays.
        out = Picture(self.w, self.h, MAGENTA)
        out.px = [[p if p == MAGENTA else (p[0], p[2], p[1]) for p in row] for row in self.px]
        return out

    def bmp24(self):
        pad = (4 - (self.w * 3) % 4) % 4
        rows = b"".join(bytes(v for p in row for v in (p[2], p[1], p[0])) + b"\0" * pad
                        for row in reversed(self.px))
        info = struct.pack("<IiiHHIIiiII", 40, self.w, self.h, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
        head = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(rows), 0, 0, 54)
        return head + info + rows

    def ico(self):
        # One 32-bit entry (a DIB of twice the height with its AND mask).
        xor = b"".join(bytes(v for p in row for v in (p[2], p[1], p[0], 0 if p == MAGENTA else 255))
                       for row in reversed(self.px))
        mask_row = ((self.w + 31) // 32) * 4
        mask = b""
        for row in reversed(self.px):
            bits = bytearray(mask_row)
            for x, p in enumerate(row):
                if p == MAGENTA:
                    bits[x // 8] |= 0x80 >> (x % 8)
            mask += bytes(bits)
        info = struct.pack("<IiiHHIIiiII", 40, self.w, self.h * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
        image = info + xor + mask
        directory = struct.pack("<HHH", 0, 1, 1)
        entry = struct.pack("<BBBBHHII", self.w, self.h, 0, 0, 1, 32, len(image), 6 + 16)
        return directory + entry + image


def felt(w, h, base, dark):
    p = Picture(w, h, base)
    for y in range(h):
        for x in range(w):
            if (x * 7 + y * 13) % 17 == 0 or (x + 2 * y) % 23 == 0:
                p.put(x, y, dark)
    return p


def strip_digits(cell_w, cell_h, count, colour, scale):
    p = Picture(cell_w * count, cell_h, MAGENTA)
    for d in range(count):
        x0 = d * cell_w + (cell_w - 3 * scale) // 2
        y0 = (cell_h - 5 * scale) // 2
        p.digit(d % 10, x0, y0, scale, colour)
    return p


def bar(w, h, light, dark, vertical):
    p = Picture(w, h, MAGENTA)
    p.round_rect(0, 0, w, h, min(w, h) // 2 - 1, dark)
    if vertical:
        p.round_rect(2, 2, w - 4, h - 4, min(w, h) // 2 - 3, light)
    else:
        p.round_rect(2, 2, w - 4, h - 4, min(w, h) // 2 - 3, light)
    return p


def hourglass(w, h, colour, background):
    p = Picture(w, h, background)
    cx = w // 2
    for y in range(6, h - 6):
        half = abs(y - h // 2) * (h // 3) // (h // 2) + 1
        p.rect(cx - half, y, 2 * half, 1, colour)
    p.rect(cx - h // 3 - 2, 4, 2 * (h // 3) + 4, 2, colour)
    p.rect(cx - h // 3 - 2, h - 6, 2 * (h // 3) + 4, 2, colour)
    return p


def pictures():
    out = {}
    green, dark_green = (0, 96, 24), (0, 72, 16)
    gold, cream = (232, 192, 64), (250, 244, 220)

    out["TableCloth.png"] = felt(64, 64, (0, 100, 30), (0, 88, 26))
    out["SplitterVerBK.png"] = Picture(8, 64, (40, 80, 40))
    out["SplitterVerBK.png"].gradient_h(0, 0, 8, 64, (60, 110, 60), (30, 60, 30))
    out["SplitterHorBK.png"] = Picture(64, 6, (40, 80, 40))
    out["SplitterHorBK.png"].gradient_v(0, 0, 64, 6, (60, 110, 60), (30, 60, 30))
    out["OperateBK.png"] = felt(64, 64, (28, 64, 36), (24, 56, 30))

    corner = Picture(40, 24, MAGENTA)
    corner.round_rect(4, 0, 36, 20, 8, gold)
    corner.round_rect(7, 0, 30, 16, 6, dark_green)
    out["CornerRightTop.png"] = corner

    result = Picture(500, 294, MAGENTA)
    result.round_rect(0, 0, 500, 294, 18, gold)
    result.round_rect(3, 3, 494, 288, 16, (12, 73, 54))
    result.gradient_v(20, 40, 460, 2, gold, (160, 120, 40))
    for i in range(7):
        result.rect(20, 70 + i * 26, 460, 1, (40, 110, 80))
    out["Result.png"] = result

    bout = Picture(24, 24, MAGENTA)
    bout.round_rect(0, 0, 24, 24, 11, gold)
    bout.round_rect(3, 3, 18, 18, 8, (200, 40, 40))
    out["boutfen.png"] = bout

    out["digital_fen.png"] = strip_digits(22, 30, 10, (255, 220, 60), 5)

    score = Picture(200, 52, (20, 50, 30))
    score.frame(0, 0, 200, 52, gold)
    score.frame(2, 2, 196, 48, (60, 110, 70))
    score.rect(100, 6, 1, 40, (60, 110, 70))
    out["score.png"] = score

    note = Picture(50, 30, MAGENTA)
    note.round_rect(0, 0, 50, 24, 6, cream)
    for i in range(6):
        note.rect(8 + i, 24 + i, 12 - 2 * i, 1, cream)
    out["Note.png"] = note

    nob = Picture(111, 16, MAGENTA)
    nob.round_rect(0, 0, 111, 16, 7, (120, 20, 20))
    for i in range(10):
        nob.put(50 + i, 3 + i, WHITE)
        nob.put(59 - i, 3 + i, WHITE)
    out["NoBiggler.png"] = nob

    out["wait.png"] = hourglass(100, 40, (40, 80, 160), WHITE)
    out["wait2.png"] = hourglass(100, 40, (160, 80, 40), WHITE)
    out["waitming.png"] = hourglass(100, 40, (80, 140, 40), WHITE)

    out["hengzhuang.png"] = bar(201, 24, (70, 120, 70), gold, False)
    out["hengxian.png"] = bar(201, 24, (50, 90, 120), gold, False)
    out["shuzhuang.png"] = bar(24, 201, (70, 120, 70), gold, True)
    out["shuxian.png"] = bar(24, 201, (50, 90, 120), gold, True)

    data = Picture(330, 33, MAGENTA)
    for d in range(10):
        data.round_rect(d * 33 + 1, 1, 31, 31, 14, (30, 30, 120))
        data.digit(d, d * 33 + 10, 9, 3, WHITE)
    out["data.png"] = data

    ready = Picture(81, 34, MAGENTA)
    ready.round_rect(0, 0, 81, 34, 10, (30, 140, 60))
    for i in range(8):  # a check mark
        ready.rect(28 + i, 16 + i, 3, 3, WHITE)
        ready.rect(36 + i * 2, 23 - i * 2, 3, 3, WHITE)
    out["Ready.png"] = ready

    auto = Picture(150, 34, MAGENTA)
    auto.round_rect(0, 0, 150, 34, 10, (40, 60, 140))
    auto.round_rect(62, 7, 26, 20, 4, (200, 200, 220))
    auto.rect(68, 13, 4, 4, (40, 60, 140))
    auto.rect(78, 13, 4, 4, (40, 60, 140))
    out["tuoguanzhong.png"] = auto

    out["digit_jifang.png"] = strip_digits(13, 20, 10, (255, 230, 80), 3)
    out["digit_duifang.png"] = strip_digits(13, 20, 10, (120, 200, 255), 3)

    solo = Picture(295, 28, (0, 100, 30))
    solo.round_rect(0, 0, 295, 28, 12, (250, 240, 200))
    for x0 in (20, 60, 100, 140, 180, 220, 262, 274, 286):
        solo.round_rect(x0 - 4, 10, 8, 8, 3, (0, 110, 40))
    out["waitsolo.png"] = solo

    # Push buttons: four states side by side (normal, hot, pressed, disabled).
    face = (212, 208, 200)
    button = Picture(4 * 24, 22, face)
    for k, (top, bottom, edge) in enumerate([((250, 248, 236), (200, 214, 186), (46, 90, 46)),
                                             ((255, 255, 246), (216, 236, 196), (0, 120, 40)),
                                             ((190, 204, 176), (232, 238, 222), (30, 60, 30)),
                                             ((226, 224, 218), (214, 212, 206), (150, 150, 150))]):
        button.round_rect(k * 24, 0, 24, 22, 3, edge)
        button.gradient_v(k * 24 + 2, 2, 20, 18, top, bottom)
    out["Button.png"] = button

    # Check boxes: unchecked, checked, unchecked disabled, checked disabled.
    check = Picture(4 * 13, 13, face)
    for k in range(4):
        edge = (46, 90, 46) if k < 2 else (150, 150, 150)
        fill = WHITE if k < 2 else (226, 224, 218)
        mark = (0, 110, 40) if k < 2 else (150, 150, 150)
        check.rect(k * 13, 0, 13, 13, edge)
        check.rect(k * 13 + 1, 1, 11, 11, fill)
        if k % 2 == 1:
            for i in range(3):
                check.rect(k * 13 + 3 + i, 5 + i, 1, 3, mark)
            for i in range(4):
                check.rect(k * 13 + 6 + i, 6 - i, 1, 3, mark)
    out["CheckBox.png"] = check

    # The operation bar's buttons (BTNWidth x BTNHeight a state): rules, settings,
    # the button without an action, close.
    bar_w, bar_h = 44, 40
    states = [((60, 120, 60), gold), ((80, 150, 80), (255, 230, 120)),
              ((30, 72, 36), gold), ((90, 100, 90), (150, 150, 150))]
    for command in (1001, 1002, 1003, 1004):
        p = Picture(4 * bar_w, bar_h, (28, 64, 36))
        for k, (fill, ink) in enumerate(states):
            x0 = k * bar_w + (1 if k == 2 else 0)
            y0 = 1 if k == 2 else 0
            p.round_rect(k * bar_w, 0, bar_w, bar_h, 6, ink)
            p.round_rect(k * bar_w + 2, 2, bar_w - 4, bar_h - 4, 5, fill)
            cx, cy = x0 + bar_w // 2, y0 + bar_h // 2
            if command == 1001:  # a book
                p.rect(cx - 12, cy - 9, 11, 18, ink)
                p.rect(cx + 1, cy - 9, 11, 18, ink)
                for i in range(3):
                    p.rect(cx - 10, cy - 5 + 5 * i, 7, 1, fill)
                    p.rect(cx + 3, cy - 5 + 5 * i, 7, 1, fill)
            elif command == 1002:  # a gear
                p.round_rect(cx - 9, cy - 9, 18, 18, 9, ink)
                for dx, dy in ((0, -12), (0, 9), (-12, 0), (9, 0)):
                    p.rect(cx + dx - (1 if dx == 0 else 0), cy + dy - (1 if dy == 0 else 0),
                           3 if dx == 0 else 3, 3 if dy == 0 else 3, ink)
                p.round_rect(cx - 4, cy - 4, 8, 8, 4, fill)
            elif command == 1003:  # three dots
                for i in (-8, 0, 8):
                    p.round_rect(cx + i - 2, cy - 2, 5, 5, 2, ink)
            else:  # a cross
                for i in range(-8, 9):
                    p.rect(cx + i - 1, cy + i - 1, 3, 3, ink)
                    p.rect(cx + i - 1, cy - i - 1, 3, 3, ink)
        out["OperateBtn%d.png" % command] = p

    comm = Picture(311, 68, (196, 214, 180))
    comm.gradient_v(0, 0, 311, 68, (214, 230, 200), (170, 196, 150))
    comm.frame(0, 0, 311, 68, (46, 70, 26))
    out["commdlg.png"] = comm
    return out


SKIN_INI = """[SKIN]
Name=%(name)s

[DLGBAR]
AdvertLeft=3
AdvertTop=3
BTNWidth=44
BTNHeight=40
BTNTopOffset=0
BTNInterval=4

[BitmapResource]
DlgBarBKLeftWidth=0
CommDlgBK=commdlg.png

[JPGResource]

[SPLITTER]
VerWidth=8
HorHeight=6

[FRAMECOLOR]
LeftIn=0 0 0
LeftOut=128 128 128
RightIn=212 208 200
RightOut=255 255 255

[CommColors]
TableColor=%(table)s
WaitBarfg=%(barfg)s
WaitBarbg=%(barbg)s

[SkinLibrary]
FrameColor=%(frame)s
DialogColor=212 208 200
TextColor=0 0 0
LineColor=128 128 128
"""


def sprites():
    out = {}
    for i, name in enumerate(["px_l2.bmp", "px_l3.bmp", "px_3d2.bmp", "px_sz.bmp", "px_z.bmp"]):
        p = Picture(32, 32, (0, 0, 0))
        p.round_rect(4, 4, 24, 24, 10, (60 + 40 * i, 200 - 30 * i, 80 + 30 * i))
        out[name] = p.bmp24()
    return out


SKINS = {
    "skin1": dict(name="经典绿", table="0 64 0", barfg="46 70 26", barbg="115 148 66",
                  frame="28 64 36"),
    "skin2": dict(name="海洋蓝", table="0 0 64", barfg="46 26 70", barbg="115 66 148",
                  frame="28 36 64"),
}


def face_icon():
    # Icon 152, the chat's face button: a smiling face.
    icon = Picture(16, 16, MAGENTA)
    icon.round_rect(0, 0, 16, 16, 7, (120, 80, 0))
    icon.round_rect(1, 1, 14, 14, 6, (255, 214, 40))
    icon.rect(5, 5, 2, 2, (60, 40, 0))
    icon.rect(9, 5, 2, 2, (60, 40, 0))
    icon.rect(5, 10, 6, 1, (60, 40, 0))
    icon.put(4, 9, (60, 40, 0))
    icon.put(11, 9, (60, 40, 0))
    return icon


def write(folder, skin="skin1"):
    os.makedirs(folder, exist_ok=True)
    green = skin == "skin1"
    for name, picture in pictures().items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write((picture if green else picture.recoloured()).png())
    icon = Picture(32, 32, MAGENTA)
    icon.round_rect(2, 2, 28, 28, 8, (0, 110, 40))
    icon.round_rect(9, 6, 14, 20, 3, WHITE)
    icon.rect(14, 12, 4, 8, (200, 30, 30))
    with open(os.path.join(folder, "skin.ico"), "wb") as f:
        f.write((icon if green else icon.recoloured()).ico())
    with open(os.path.join(folder, "skin.ini"), "w", encoding="utf-8", newline="\n") as f:
        f.write(SKIN_INI % SKINS[skin])
    with zipfile.ZipFile(os.path.join(folder, "px.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in sprites().items():
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, data)


def write_icons(folder):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "152.png"), "wb") as f:
        f.write(face_icon().png_alpha())


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    skins = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "res", "skins")
    icons = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "..", "res", "icons")
    for skin in SKINS:
        write(os.path.join(skins, skin), skin)
    write_icons(icons)
