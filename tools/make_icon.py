#!/usr/bin/env python3
"""Writes console/scopetrig.ico: one 32x32 image in 256 colours (8 bits per
pixel, palette), showing a green trace and an amber trigger line on a dark
screen. Run from the repository root; the output is committed."""
import math
import struct

W = H = 32
palette = [(0, 0, 0)] * 256
palette[1] = (0, 24, 0)       # screen
palette[2] = (0, 90, 0)       # grid
palette[3] = (80, 255, 80)    # trace
palette[4] = (255, 200, 0)    # trigger
palette[5] = (160, 160, 160)  # bezel

pixels = [[1] * W for _ in range(H)]
for y in range(H):
    for x in range(W):
        if x in (0, W - 1) or y in (0, H - 1):
            pixels[y][x] = 5
        elif x % 8 == 0 or y % 8 == 0:
            pixels[y][x] = 2
for x in range(2, W - 2):
    pixels[12][x] = 4 if x % 3 else 1
prev = None
for x in range(1, W - 1):
    y = int(round(16 - 10 * math.sin((x - 1) / 29 * 2 * math.pi)))
    lo, hi = (y, y) if prev is None else (min(prev, y), max(prev, y))
    for yy in range(lo, hi + 1):
        pixels[yy][x] = 3
    prev = y

xor = b"".join(bytes(pixels[H - 1 - r]) for r in range(H))  # bottom-up rows
and_mask = b"\0" * (4 * H)                                   # fully opaque
header = struct.pack("<IiiHHIIiiII", 40, W, 2 * H, 1, 8, 0, len(xor) + len(and_mask), 0, 0, 256, 0)
pal = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
image = header + pal + xor + and_mask
ico = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", W, H, 0, 0, 1, 8, len(image), 22) + image
open("console/scopetrig.ico", "wb").write(ico)
