#!/usr/bin/env python3
"""Draws the program's icon (packaging/orvdesk.svg) as a PNG of the given size.

    python3 packaging/make_icon.py SIZE OUT.png

The same shapes as the SVG: a white ring on a blue rounded square, anti-aliased by sampling
each pixel 4 x 4 times. Only the standard library is used, so the build needs no image tools.
"""
import struct
import sys
import zlib

BLUE = (0x1E, 0x5A, 0xC8)
WHITE = (0xFF, 0xFF, 0xFF)


def inside_rounded_square(x, y):
    # The SVG's rect: 4..124 with corner radius 22, on a 128 unit canvas.
    cx = min(max(x, 26.0), 102.0)
    cy = min(max(y, 26.0), 102.0)
    if not (4.0 <= x <= 124.0 and 4.0 <= y <= 124.0):
        return False
    return (x - cx) ** 2 + (y - cy) ** 2 <= 22.0 ** 2


def on_ring(x, y):
    # The SVG's circle: radius 36 with a 16 unit stroke, so 28..44 from the centre.
    d2 = (x - 64.0) ** 2 + (y - 64.0) ** 2
    return 28.0 ** 2 <= d2 <= 44.0 ** 2


def pixel(px, py, size):
    n = 4
    cover = ring = 0
    for sy in range(n):
        for sx in range(n):
            x = (px + (sx + 0.5) / n) * 128.0 / size
            y = (py + (sy + 0.5) / n) * 128.0 / size
            if inside_rounded_square(x, y):
                cover += 1
                ring += on_ring(x, y)
    if cover == 0:
        return (0, 0, 0, 0)
    t = ring / cover
    rgb = tuple(round(b + (w - b) * t) for b, w in zip(BLUE, WHITE))
    return rgb + (round(255 * cover / (n * n)),)


def png(size):
    rows = bytearray()
    for y in range(size):
        rows.append(0)  # filter: none
        for x in range(size):
            rows += bytes(pixel(x, y, size))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def main():
    size, out = int(sys.argv[1]), sys.argv[2]
    with open(out, "wb") as f:
        f.write(png(size))


if __name__ == "__main__":
    main()
