#!/usr/bin/env python3
"""Renders Tavella's icons as PNG files beside this script.

The glyphs are plain polygons drawn here, antialiased by supersampling, so the
icons need no drawing program and no outside artwork. Run it again after
changing a shape and commit the PNG files with the change.
"""
import os
import struct
import zlib

GREY = (200, 200, 200)
SS = 4  # supersampling per axis


def png(path, size, pixels):
    w, h = size
    raw = b"".join(b"\x00" + bytes(pixels[y * w * 4:(y + 1) * w * 4]) for y in range(h))

    def chunk(tag, data):
        c = struct.pack(">I", len(data)) + tag + data
        return c + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def inside(poly, x, y):
    hit = False
    n = len(poly)
    for i in range(n):
        x1, y1 = poly[i]
        x2, y2 = poly[(i + 1) % n]
        if (y1 > y) != (y2 > y) and x < (x2 - x1) * (y - y1) / (y2 - y1) + x1:
            hit = not hit
    return hit


def render(name, size, polys, colour=GREY):
    """polys: polygons in a 0..1 unit square."""
    w = h = size
    out = []
    for py in range(h):
        for px in range(w):
            cover = 0
            for sy in range(SS):
                for sx in range(SS):
                    x = (px + (sx + 0.5) / SS) / w
                    y = (py + (sy + 0.5) / SS) / h
                    if any(inside(p, x, y) for p in polys):
                        cover += 1
            out += [*colour, round(255 * cover / (SS * SS))]
    png(os.path.join(os.path.dirname(os.path.abspath(__file__)), name), (w, h), out)


def bar(x0, x1, y0=0.25, y1=0.75):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def tri_right(x0, x1, y0=0.25, y1=0.75):
    return [(x0, y0), (x1, (y0 + y1) / 2), (x0, y1)]


def tri_left(x0, x1, y0=0.25, y1=0.75):
    return [(x1, y0), (x0, (y0 + y1) / 2), (x1, y1)]


render("play.png", 48, [tri_right(0.32, 0.74)])
render("playbwd.png", 48, [tri_left(0.26, 0.68)])
render("pause.png", 48, [bar(0.30, 0.43), bar(0.57, 0.70)])
render("stepfwd.png", 48, [tri_right(0.28, 0.62), bar(0.64, 0.72)])
render("stepbwd.png", 48, [bar(0.28, 0.36), tri_left(0.38, 0.72)])
render("seekend.png", 48, [tri_right(0.20, 0.46), tri_right(0.46, 0.72), bar(0.72, 0.80)])
render("seekstart.png", 48, [bar(0.20, 0.28), tri_left(0.28, 0.54), tri_left(0.54, 0.80)])
speaker = [(0.10, 0.36), (0.30, 0.36), (0.55, 0.12), (0.55, 0.88), (0.30, 0.64), (0.10, 0.64)]
render("volume.png", 14, [speaker, bar(0.66, 0.74, 0.35, 0.65), bar(0.82, 0.90, 0.2, 0.8)])
render("mute.png", 14, [speaker, [(0.62, 0.30), (0.70, 0.30), (0.95, 0.70), (0.87, 0.70)],
                        [(0.87, 0.30), (0.95, 0.30), (0.70, 0.70), (0.62, 0.70)]])
# The application icon is the drawing tavella.svg beside this script.
