#!/usr/bin/env python3
"""Draws Morvak's application icon for the hicolor theme: a scalable SVG and square PNGs.

    make-icons.py OUT_DIR ICON_NAME

writes OUT_DIR/scalable/apps/ICON_NAME.svg and OUT_DIR/NxN/apps/ICON_NAME.png for each size in
SIZES. The icon is the logo of the About window (tools/make-logo.py, 115 x 148) centred on a
square; the SVG states the same geometry as shapes.
"""
import importlib.util
import os
import sys

SIZES = (16, 32, 48, 64, 128, 256)

_spec = importlib.util.spec_from_file_location("logo", os.path.join(os.path.dirname(os.path.abspath(__file__)), "make-logo.py"))
logo = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(logo)

SIDE = logo.H  # the square the logo is centred on, in logo units
OFFSET_X = (SIDE - logo.W) / 2


def svg():
    holes = "".join(
        f'<rect x="{x}" y="{y}" width="7" height="9" rx="2" fill="#000"/>' for y in range(20, 132, 16) for x in (11, 97))
    cx, cy = 57.5, 52
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="{SIDE}" height="{SIDE}" viewBox="0 0 {SIDE} {SIDE}">
  <defs>
    <mask id="sprockets"><rect width="{SIDE}" height="{SIDE}" fill="#fff"/>{holes}</mask>
    <clipPath id="picture"><rect x="24" y="18" width="67" height="112" rx="6"/></clipPath>
  </defs>
  <g transform="translate({OFFSET_X} 0)">
    <rect x="6" y="10" width="103" height="128" rx="14" fill="#181c24" mask="url(#sprockets)"/>
    <g clip-path="url(#picture)">
      <rect x="24" y="18" width="67" height="112" fill="#2e3440"/>
      <rect x="24" y="104" width="67" height="26" fill="#00ff00"/>
      <circle cx="{cx}" cy="{cy}" r="17" fill="#de2626"/>
      <path d="M {cx + 25 * 0.9848:.3f} {cy - 25 * 0.1736:.3f} A 25 25 0 1 1 {cx + 25 * 0.5:.3f} {cy - 25 * 0.8660:.3f}"
            fill="none" stroke="#f5f5f5" stroke-width="4"/>
      <polygon points="{cx + 20},{cy - 22.33} {cx + 20},{cy - 15.67} {cx + 23.4},{cy - 10} {cx + 32},{cy - 10} {cx + 32},{cy - 28} {cx + 23.4},{cy - 28}"
               fill="#f5f5f5"/>
    </g>
  </g>
</svg>
"""


if __name__ == "__main__":
    out, name = sys.argv[1], sys.argv[2]
    os.makedirs(os.path.join(out, "scalable", "apps"), exist_ok=True)
    with open(os.path.join(out, "scalable", "apps", name + ".svg"), "w") as f:
        f.write(svg())
    for size in SIZES:
        folder = os.path.join(out, f"{size}x{size}", "apps")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name + ".png"), "wb") as f:
            pixels = logo.render(size, size, 4 if size <= 64 else 2, SIDE / size, OFFSET_X)
            f.write(logo.png(pixels, size, size))
