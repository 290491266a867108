#!/usr/bin/env python3
"""Draws the start panel's picture (665 x 220) as a PPM on standard output.

Encode it with libjpeg's cjpeg (Debian: libjpeg-turbo-progs):
    python3 tools/make_start_picture.py | cjpeg -quality 88 > src/app/resources/start_picture.jpg
"""
import sys

W, H = 665, 220
GLYPHS = {  # 5 x 7 letters
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "r": ["00000", "00000", "10110", "11001", "10000", "10000", "10000"],
    "v": ["00000", "00000", "10001", "10001", "10001", "01010", "00100"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "e": ["00000", "00000", "01110", "10001", "11111", "10000", "01110"],
    "s": ["00000", "00000", "01111", "10000", "01110", "00001", "11110"],
    "k": ["10000", "10000", "10010", "10100", "11000", "10100", "10010"],
}


def main():
    pixels = bytearray()
    for y in range(H):
        for x in range(W):
            # A soft diagonal blue over white.
            t = (x / W) * 0.6 + (y / H) * 0.4
            r = int(255 - 150 * t)
            g = int(255 - 90 * t)
            b = 255
            pixels += bytes((r, g, b))
    text, scale = "OrvDesk", 9
    width = len(text) * 6 * scale - scale
    x0, y0 = (W - width) // 2, (H - 7 * scale) // 2 - 10
    for i, ch in enumerate(text):
        for row, bits in enumerate(GLYPHS[ch]):
            for col, bit in enumerate(bits):
                if bit != "1":
                    continue
                for dy in range(scale):
                    for dx in range(scale):
                        x = x0 + (i * 6 + col) * scale + dx
                        y = y0 + row * scale + dy
                        o = (y * W + x) * 3
                        pixels[o:o + 3] = bytes((20, 60, 120))
    sys.stdout.buffer.write(b"P6\n%d %d\n255\n" % (W, H) + bytes(pixels))


if __name__ == "__main__":
    main()
