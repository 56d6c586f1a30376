#!/usr/bin/env python3
"""Works out, the plain way, the sharpness and perceptual hash that the image analysis must give for a PNG
photo whose long edge is at most 640 pixels (so the analysis uses it unscaled). The engine's tests carry the
numbers this prints; run it again only to check them:

    tools/analysis_reference.py ../shared/fixtures/faces/astronaut.png

Standard library only. Nothing here is shared with the engine's code: the PNG is decoded with zlib (png_rows.py), the
Lanczos3 resize keeps full double precision between its passes, the DCT is the textbook sum. Single-precision
steps are emulated by rounding every intermediate result to the nearest float32.
"""
import math
import struct
import sys

from png_rows import read_png


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def luma(width, height, rows):
    kr, kg, kb = f32(0.2126), f32(0.7152), f32(0.0722)
    out = []
    for row in rows:
        line = []
        for x in range(width):
            r, g, b = row[3 * x], row[3 * x + 1], row[3 * x + 2]
            s = f32(f32(f32(kr * f32(r / 255.0)) + f32(kg * f32(g / 255.0))) + f32(kb * f32(b / 255.0)))
            y = f32(255.0 * s)
            v = math.floor(y + 0.5)  # y >= 0: half away from zero
            line.append(min(255, max(0, v)))
        out.append(line)
    return out


def laplacian_variance(img):
    h, w = len(img), len(img[0])
    values = []
    for y in range(h):
        up = y - 1 if y > 0 else (1 if h > 1 else 0)
        down = y + 1 if y + 1 < h else (h - 2 if h > 1 else 0)
        for x in range(w):
            left = x - 1 if x > 0 else (1 if w > 1 else 0)
            right = x + 1 if x + 1 < w else (w - 2 if w > 1 else 0)
            values.append(float(img[y][left] + img[y][right] + img[up][x] + img[down][x] - 4 * img[y][x]))
    total = 0.0
    for v in values:
        total += v
    mean = total / (w * h)
    squares = 0.0
    for v in values:
        squares += (v - mean) * (v - mean)
    return squares / (w * h)


def lanczos3(x):
    if x == 0.0:
        return 1.0
    if abs(x) >= 3.0:
        return 0.0
    a = math.pi * x
    return (math.sin(a) / a) * (math.sin(a / 3.0) / (a / 3.0))


def weights(src, dst):
    scale = src / dst
    widen = max(scale, 1.0)
    support = 3.0 * widen
    table = []
    for i in range(dst):
        centre = (i + 0.5) * scale
        lo = max(0, math.floor(centre - support))
        hi = min(src, math.ceil(centre + support))
        w = [lanczos3((j + 0.5 - centre) / widen) for j in range(lo, hi)]
        total = sum(w)
        table.append((lo, [v / total for v in w]))
    return table


def resize_lanczos3(img, dw, dh):
    h, w = len(img), len(img[0])
    vt, ht = weights(h, dh), weights(w, dw)
    between = [[sum(wt * img[lo + k][x] for k, wt in enumerate(ws)) for x in range(w)] for lo, ws in vt]
    out = []
    for row in between:
        line = []
        for lo, ws in ht:
            v = sum(wt * row[lo + k] for k, wt in enumerate(ws))
            line.append(min(255, max(0, math.floor(v + 0.5))))
        out.append(line)
    return out


def dct_hash(block):
    n = 16
    cos = [[f32(math.cos(math.pi * k * (2 * i + 1) / 32.0)) for i in range(n)] for k in range(n)]

    def dct(vec):
        out = []
        for k in range(n):
            s = 0.0
            for i in range(n):
                s = f32(s + f32(vec[i] * cos[k][i]))
            out.append(s)
        return out

    rows = [dct([float(v) for v in row]) for row in block]
    cols = [dct([rows[y][u] for y in range(n)]) for u in range(n)]
    coeff = [[cols[u][v] for u in range(n)] for v in range(n)]  # coeff[v][u]
    c = [coeff[v][u] for v in range(8) for u in range(8)]
    if all(v == block[0][0] for row in block for v in row):
        # A flat grid: its AC terms are zero but for rounding, so the hash is fixed.
        return ([0xFF] * 8 if block[0][0] == 0 else [0x01] + [0x00] * 7), None, None
    s = 0.0
    for v in c[1:]:  # the mean of the 63 AC terms: the DC term has a bit but no part in it
        s = f32(s + v)
    mean = f32(s / 63.0)
    bits = [1 if v >= mean else 0 for v in c]
    hash_bytes = [sum(bits[8 * b + i] << i for i in range(8)) for b in range(8)]
    margin = min(abs(v - mean) for v in c)
    return hash_bytes, mean, margin


def main():
    width, height, rows = read_png(sys.argv[1], 3)
    assert max(width, height) <= 640, "the analysis would scale this photo first"
    y = luma(width, height, rows)
    print("size", width, height)
    print("sharpness %.17g" % laplacian_variance(y))
    small = resize_lanczos3(y, 16, 16)
    hash_bytes, mean, margin = dct_hash(small)
    print("hash", " ".join("0x%02X" % b for b in hash_bytes))
    if mean is None:
        print("hash of a flat picture")
    else:
        print("hash mean %.6g, smallest distance of a coefficient from it %.6g" % (mean, margin))
    dark = sum(1 for row in y for v in row if v < 6)
    bright = sum(1 for row in y for v in row if v >= 250)
    print("dark", dark, "bright", bright, "of", width * height)


if __name__ == "__main__":
    main()
