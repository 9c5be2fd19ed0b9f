#!/usr/bin/env python3
"""Writes the textures every scenario needs into assets/Assets/Textures/.

The texture library loads its textures from image files of their base names
anywhere below the working directory: the 13 height-band textures "grass0"
(the one passable band: flat ground), "rough0".."rough5" and "rock0".."rock5"
(everything raised above it), the blend masks "BLEND00".."BLEND03" and the control skin "DXUTCONTROLS". These
are procedurally made, written as 32-bit PNGs with nothing but the standard
library, and reproducible byte for byte:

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


def lerp(a, b, t):
    return a + (b - a) * t


def mix(c0, c1, t):
    return tuple(lerp(a, b, t) for a, b in zip(c0, c1))


# The height-band textures, lowest band first: grass for the flat ground, then
# six of rough ground (broken stony ground turning grey) and six of rock
# (getting lighter). Each is 128 x 128 and tiles.
BAND_SIZE = 128


def grass():
    """Grass with patches of lusher and drier growth across the tile, clumps and blades, so
    that a wide plain of it does not read as one flat colour."""
    patches = noise(100, BAND_SIZE, BAND_SIZE, 64)
    drift = noise(101, BAND_SIZE, BAND_SIZE, 32)
    clumps = noise(110, BAND_SIZE, BAND_SIZE, 8)
    blades = noise(120, BAND_SIZE, BAND_SIZE, 2)
    lush_dark, lush_light = (30, 88, 24), (78, 156, 48)
    dry_dark, dry_light = (82, 92, 36), (150, 150, 74)

    def pixel(x, y):
        tint = max(0.0, min(1.0, 1.6 * (0.65 * patches(x, y) + 0.35 * drift(x, y)) - 0.3))
        dark = mix(lush_dark, dry_dark, tint)
        light = mix(lush_light, dry_light, tint)
        n = 0.5 * clumps(x, y) + 0.5 * blades(x, y)
        r, g, b = mix(dark, light, n)
        return (clamp8(r), clamp8(g), clamp8(b), 255)

    return pixel


def rough(k):
    t = k / 5.0
    ground = noise(300 + k, BAND_SIZE, BAND_SIZE, 16)
    stones = noise(310 + k, BAND_SIZE, BAND_SIZE, 8)
    grain = noise(320 + k, BAND_SIZE, BAND_SIZE, 2)
    soil = mix((104, 80, 56), (104, 100, 94), t)
    stone = mix((150, 134, 112), (164, 164, 160), t)
    crack = mix((52, 40, 30), (58, 58, 58), t)

    def pixel(x, y):
        s = stones(x, y)
        g = 0.7 + 0.6 * ground(x, y) * grain(x, y)
        if s > 0.62:  # a stone, darker at its rim
            c = mix(crack, stone, min(1.0, (s - 0.62) * 12.0))
        else:
            c = soil
        r, gg, b = (v * g for v in c)
        return (clamp8(r), clamp8(gg), clamp8(b), 255)

    return pixel


def rock(k):
    t = k / 5.0
    coarse = noise(400 + k, BAND_SIZE, BAND_SIZE, 16)
    fine = noise(410 + k, BAND_SIZE, BAND_SIZE, 2)
    strata = noise(420 + k, BAND_SIZE, BAND_SIZE, 32)
    base = lerp(80, 176, t)

    def pixel(x, y):
        n = 0.45 * coarse(x, y) + 0.35 * fine(x, y) + 0.2 * strata(x, y)
        g = base - 40 + 80 * n
        return (clamp8(g + 6), clamp8(g + 2), clamp8(g - 6), 255)

    return pixel


# Names and makers in band order.
BAND_TEXTURES = [("grass0", grass())] + [("rough%d" % k, rough(k)) for k in range(6)] + \
    [("rock%d" % k, rock(k)) for k in range(6)]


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
    for name, pixel in BAND_TEXTURES:
        write_png(os.path.join(out, name + ".png"), BAND_SIZE, BAND_SIZE, pixel)
    for i, corner in enumerate(MASK_CORNERS):
        write_png(os.path.join(out, "blend%02d.png" % i), 64, 64, mask(corner))
    write_png(os.path.join(out, "DXUTControls.png"), 256, 256, controls)


if __name__ == "__main__":
    main()
