#!/usr/bin/env python3
"""Writes the textures every scenario needs into assets/Assets/Textures/.

The texture library loads "GRASS0", "ROCK0", "BLEND00".."BLEND03" and
"DXUTCONTROLS" from image files of those base names anywhere below the
working directory. These are procedurally made stand-ins, written as 32-bit
PNGs with nothing but the standard library, and reproducible byte for byte:

    python3 tools/make_textures.py            # writes into assets/Assets/Textures
    python3 tools/make_textures.py OUTDIR

Row order: the texture library keeps the decoder's order (the picture's bottom
row first) and the texture cache copies that row to the texture's top row, so a
picture's top row is sampled at v = 1. The blend masks below are drawn with
that in mind: mask i lights the cell corner where the terrain's blend pattern
i + 1 puts the partner texture (u grows with the column, v with the row).
"""
import os
import struct
import sys
import zlib


def write_png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a) with y = 0 the picture's top row."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)  # filter: none
        for x in range(width):
            raw.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def noise(seed, width, height, cell):
    """Smooth value noise in 0..1, tiling over width x height."""
    state = [seed & 0xFFFFFFFF]

    def rand():
        state[0] = (state[0] * 1664525 + 1013904223) & 0xFFFFFFFF
        return state[0] / 4294967296.0

    gw, gh = width // cell, height // cell
    grid = [[rand() for _ in range(gw)] for _ in range(gh)]

    def smooth(t):
        return t * t * (3 - 2 * t)

    def value(x, y):
        gx, gy = x / cell, y / cell
        x0, y0 = int(gx) % gw, int(gy) % gh
        x1, y1 = (x0 + 1) % gw, (y0 + 1) % gh
        fx, fy = smooth(gx - int(gx)), smooth(gy - int(gy))
        top = grid[y0][x0] * (1 - fx) + grid[y0][x1] * fx
        bottom = grid[y1][x0] * (1 - fx) + grid[y1][x1] * fx
        return top * (1 - fy) + bottom * fy

    return value


def clamp8(v):
    return max(0, min(255, int(round(v))))


def grass(x, y, coarse=noise(11, 128, 128, 32), fine=noise(12, 128, 128, 4)):
    n = 0.6 * coarse(x, y) + 0.4 * fine(x, y)
    return (clamp8(40 + 50 * n), clamp8(95 + 90 * n), clamp8(30 + 30 * n), 255)


def rock(x, y, coarse=noise(21, 128, 128, 16), fine=noise(22, 128, 128, 2)):
    n = 0.5 * coarse(x, y) + 0.5 * fine(x, y)
    g = 90 + 100 * n
    return (clamp8(g + 8), clamp8(g), clamp8(g - 10), 255)


# Blend pattern i + 1 puts the partner at this (u, v) corner of the cell.
MASK_CORNERS = [(1, 1), (0, 1), (0, 0), (1, 0)]


def mask(corner, size=64):
    cu, cv = corner

    def pixel(x, y):
        u = (x + 0.5) / size
        v = 1.0 - (y + 0.5) / size  # the picture's top row is sampled at v = 1
        du = u if cu == 1 else 1.0 - u
        dv = v if cv == 1 else 1.0 - v
        w = max(0.0, min(1.0, du + dv - 1.0))
        w = w * w * (3 - 2 * w)
        g = clamp8(255 * w)
        return (g, g, g, 255)

    return pixel


def controls(x, y, size=256, tile=32):
    """A neutral control skin: translucent grey tiles with light edges."""
    tx, ty = x % tile, y % tile
    edge = tx in (0, tile - 1) or ty in (0, tile - 1)
    shade = 150 + (ty * 50) // tile
    if edge:
        return (230, 230, 235, 255)
    return (shade - 20, shade - 15, shade, 200)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "assets", "Assets", "Textures")
    os.makedirs(out, exist_ok=True)
    write_png(os.path.join(out, "grass0.png"), 128, 128, grass)
    write_png(os.path.join(out, "rock0.png"), 128, 128, rock)
    for i, corner in enumerate(MASK_CORNERS):
        write_png(os.path.join(out, "blend%02d.png" % i), 64, 64, mask(corner))
    write_png(os.path.join(out, "DXUTControls.png"), 256, 256, controls)


if __name__ == "__main__":
    main()
