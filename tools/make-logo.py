#!/usr/bin/env python3
"""Draws Morvak's 115 x 148 logo (a film frame with a record dot and a looping arrow) as PNG.

Run once to regenerate app/resources/logo.png; the picture is geometry only, drawn here.
"""
import math
import struct
import sys
import zlib

W, H, S = 115, 148, 4  # size and supersampling


def inside_round_rect(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and x0 <= x <= x1 and y0 <= y <= y1


def color_at(x, y):
    """The color (r, g, b, a) of a point of the logo, or None for transparent."""
    # Film frame body.
    if not inside_round_rect(x, y, 6, 10, 109, 138, 14):
        return None
    # Sprocket holes down both edges.
    for hole_y in range(20, 132, 16):
        for hole_x in (11, 97):
            if inside_round_rect(x, y, hole_x, hole_y, hole_x + 7, hole_y + 9, 2):
                return None
    # Picture area.
    if inside_round_rect(x, y, 24, 18, 91, 130, 6):
        # Lime see-through band at the bottom, as in the capture window.
        if y > 104:
            return (0, 255, 0, 255)
        # Red record dot.
        if (x - 57.5) ** 2 + (y - 52) ** 2 <= 17 ** 2:
            return (222, 38, 38, 255)
        # Looping arc around the dot, with an arrow head.
        d = math.hypot(x - 57.5, y - 52)
        angle = math.degrees(math.atan2(y - 52, x - 57.5)) % 360
        if 23 <= d <= 27 and not (300 <= angle <= 350):
            return (245, 245, 245, 255)
        if 20 <= x - 57.5 <= 32 and -28 <= y - 52 <= -10 and (x - 57.5 - 20) >= abs(y - 52 + 19) * 0.6 - 2:
            return (245, 245, 245, 255)
        return (46, 52, 64, 255)
    return (24, 28, 36, 255)


def render(width=None, height=None, samples=None, scale=1.0, offset_x=0.0):
    """RGBA rows (with PNG filter bytes) of the logo, width x height pixels, each pixel scale logo
    units wide, the logo shifted offset_x units right; samples x samples per pixel."""
    width, height, samples = width or W, height or H, samples or S
    rows = []
    for py in range(height):
        row = bytearray([0])  # filter type: none
        for px in range(width):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    c = color_at((px + (sx + 0.5) / samples) * scale - offset_x, (py + (sy + 0.5) / samples) * scale)
                    if c is not None:
                        for i in range(3):
                            acc[i] += c[i] * c[3]
                        acc[3] += c[3]
            a = acc[3] / (samples * samples)
            if a == 0:
                row += bytes(4)
            else:
                row += bytes([round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(a)])
        rows.append(bytes(row))
    return b"".join(rows)


def png(pixels, width=None, height=None):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width or W, height or H, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b"")


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "app/resources/logo.png"
    with open(out, "wb") as f:
        f.write(png(render()))
