#!/usr/bin/env python3
"""Makes the five Steam library images of the VR game (and SteamVR's library
image, the same as the wide one) in the formats and pixel sizes Steam uses:

  wide.png   460 x 215   PNG, RGB, 8 bits per channel (also SteamVR's image)
  tall.png   600 x 900   PNG, RGB, 8 bits per channel
  hero.jpg  1920 x 620   JPEG, baseline, JFIF
  logo.png  1200 x 191   PNG, RGBA, 8 bits per channel
  icon.png   512 x 512   PNG, RGBA, 8 bits per channel

Run once from this folder; the images are committed. Only the standard
library is used: PNG through zlib, and a baseline JPEG whose 8 x 8 blocks are
each one colour, so every block needs only its DC coefficient.
"""
import struct
import sys
import zlib

# A 5 x 7 pixel font for the game's name.
GLYPHS = {
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
}
WORD = "TOLMEK"
DEEP = (18, 16, 40)
GLOW = (86, 60, 180)
INK = (236, 232, 255)


def text_mask(width, height, scale, x0, y0):
    """The set of pixels the word covers, letters `scale` pixels per dot."""
    on = set()
    for n, letter in enumerate(WORD):
        for row, line in enumerate(GLYPHS[letter]):
            for col, dot in enumerate(line):
                if dot != "#":
                    continue
                for dy in range(scale):
                    for dx in range(scale):
                        x = x0 + (n * 6 + col) * scale + dx
                        y = y0 + row * scale + dy
                        if 0 <= x < width and 0 <= y < height:
                            on.add((x, y))
    return on


def word_size(scale):
    return (len(WORD) * 6 - 1) * scale, 7 * scale


def backdrop(x, y, width, height):
    """A diagonal glow over a deep background."""
    t = (x / max(1, width - 1) * 0.6 + (1 - y / max(1, height - 1)) * 0.4)
    return tuple(int(d + (g - d) * t) for d, g in zip(DEEP, GLOW))


def picture(width, height, scale, alpha):
    ww, wh = word_size(scale)
    mask = text_mask(width, height, scale, (width - ww) // 2, (height - wh) // 2)
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            if (x, y) in mask:
                px = INK + ((255,) if alpha else ())
            elif alpha:
                px = (0, 0, 0, 0)
            else:
                px = backdrop(x, y, width, height)
            row.append(px)
        rows.append(row)
    return rows


def png(rows, alpha):
    height, width = len(rows), len(rows[0])
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for px in row:
            raw.extend(px)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")


# The standard luminance and chrominance DC tables of baseline JPEG.
DC_LUMA = ([0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0], list(range(12)))
DC_CHROMA = ([0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0], list(range(12)))
# AC tables holding only the end-of-block code (run 0, size 0).
AC_EOB = ([1] + [0] * 15, [0x00])


def huffman_codes(table):
    counts, symbols = table
    codes, code, k = {}, 0, 0
    for length in range(1, 17):
        for _ in range(counts[length - 1]):
            codes[symbols[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return codes


class BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, length):
        for i in range(length - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0)
                self.acc, self.n = 0, 0

    def flush(self):
        while self.n:
            self.put(1, 1)


def jpeg(width, height, scale):
    """Baseline JFIF, 4:4:4 YCbCr, each 8 x 8 block one colour (quantiser 1)."""
    ww, wh = word_size(scale)
    mask = text_mask(width, height, scale, (width - ww) // 2, (height - wh) // 2)
    dc = [huffman_codes(DC_LUMA), huffman_codes(DC_CHROMA), huffman_codes(DC_CHROMA)]
    eob = huffman_codes(AC_EOB)[0x00]
    bits = BitWriter()
    previous = [0, 0, 0]
    for by in range(0, height, 8):
        for bx in range(0, width, 8):
            cx, cy = min(bx + 4, width - 1), min(by + 4, height - 1)
            r, g, b = INK if (cx, cy) in mask else backdrop(cx, cy, width, height)
            y = 0.299 * r + 0.587 * g + 0.114 * b
            cb = 128 - 0.168736 * r - 0.331264 * g + 0.5 * b
            cr = 128 + 0.5 * r - 0.418688 * g - 0.081312 * b
            for comp, value in enumerate((y, cb, cr)):
                coefficient = int(round((value - 128) * 8))  # DC of a flat block, quantiser 1
                diff = coefficient - previous[comp]
                previous[comp] = coefficient
                size = abs(diff).bit_length()
                code, length = dc[comp][size]
                bits.put(code, length)
                if size:
                    bits.put(diff if diff > 0 else diff + (1 << size) - 1, size)
                bits.put(*eob)
    bits.flush()

    def segment(marker, data):
        return struct.pack(">BBH", 0xFF, marker, len(data) + 2) + data

    out = b"\xff\xd8"
    out += segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
    out += segment(0xDB, b"\x00" + b"\x01" * 64)
    out += segment(0xC0, struct.pack(">BHHB", 8, height, width, 3) + b"\x01\x11\x00\x02\x11\x00\x03\x11\x00")
    for table_class_id, table in ((0x00, DC_LUMA), (0x01, DC_CHROMA), (0x10, AC_EOB), (0x11, AC_EOB)):
        out += segment(0xC4, bytes([table_class_id]) + bytes(table[0]) + bytes(table[1]))
    out += segment(0xDA, b"\x03\x01\x00\x02\x11\x03\x11\x00\x3f\x00")
    return out + bytes(bits.out) + b"\xff\xd9"


def main():
    images = {
        "wide.png": png(picture(460, 215, 8, False), False),
        "tall.png": png(picture(600, 900, 14, False), False),
        "hero.jpg": jpeg(1920, 620, 24),
        "logo.png": png(picture(1200, 191, 22, True), True),
        "icon.png": png(picture_icon(), True),
    }
    for name, data in images.items():
        with open(name, "wb") as f:
            f.write(data)
        print(name, len(data), file=sys.stderr)


def picture_icon():
    """The icon: the word's first letter on a round glow."""
    size, scale = 512, 48
    x0, y0 = (size - 5 * scale) // 2, (size - 7 * scale) // 2
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            dx, dy = x - size / 2, y - size / 2
            inside = dx * dx + dy * dy <= (size / 2 - 8) ** 2
            gx, gy = (x - x0) // scale, (y - y0) // scale
            letter = 0 <= gx < 5 and 0 <= gy < 7 and GLYPHS["T"][gy][gx] == "#"
            if letter:
                row.append(INK + (255,))
            elif inside:
                row.append(backdrop(x, y, size, size) + (255,))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


if __name__ == "__main__":
    main()
