#!/usr/bin/env python3
"""Draws the Pendrake icon (a "P" with a quill nib) and writes the five icon files.

Run once by hand when the artwork changes; the results are committed under icons/.
Standard library only: the shapes are rendered with supersampling and written as PNG,
PNG-in-ICO and PNG-in-ICNS.
"""
import math
import os
import struct
import sys
import zlib

BACKGROUND = (0x1F, 0x3A, 0x4D)
LETTER = (0xF4, 0xEF, 0xE1)
NIB = (0xE0, 0xA0, 0x3A)
SAMPLES = 4  # per axis


def _segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def _letter(px, py):
    """The "P": a stem and a bowl drawn as one stroke."""
    half = 0.05
    cx, cy, r = 0.52, 0.385, 0.165
    d = min(
        _segment_distance(px, py, 0.33, 0.80, 0.33, 0.22),
        _segment_distance(px, py, 0.33, 0.22, cx, 0.22),
        _segment_distance(px, py, 0.33, 0.55, cx, 0.55),
    )
    if px >= cx:
        d = min(d, abs(math.hypot(px - cx, py - cy) - r))
    return d <= half


def _inside_convex(px, py, points):
    sign = 0
    for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
        cross = (bx - ax) * (py - ay) - (by - ay) * (px - ax)
        if cross != 0:
            if sign == 0:
                sign = 1 if cross > 0 else -1
            elif (cross > 0) != (sign > 0):
                return False
    return True


NIB_SHAPE = [(0.58, 0.88), (0.79, 0.47), (0.87, 0.51), (0.69, 0.89)]
NIB_SLIT = [(0.635, 0.855), (0.815, 0.505), (0.825, 0.51), (0.645, 0.86)]


def _colour(px, py, rounded):
    """The colour at a point of the unit square, or None outside the icon."""
    if rounded:
        r = 0.2
        qx = max(abs(px - 0.5) - (0.5 - r), 0.0)
        qy = max(abs(py - 0.5) - (0.5 - r), 0.0)
        if math.hypot(qx, qy) > r:
            return None
    if _inside_convex(px, py, NIB_SHAPE) and not _inside_convex(px, py, NIB_SLIT):
        return NIB
    if math.hypot(px - 0.83, py - 0.44) <= 0.035:
        return LETTER
    if _letter(px, py):
        return LETTER
    return BACKGROUND


def render(size, rounded):
    """RGBA rows, top to bottom. Without rounding every pixel is fully opaque."""
    rows = []
    n = SAMPLES * SAMPLES
    for y in range(size):
        row = bytearray()
        for x in range(size):
            acc = [0, 0, 0]
            covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = _colour((x + (sx + 0.5) / SAMPLES) / size, (y + (sy + 0.5) / SAMPLES) / size,
                                rounded)
                    if c is not None:
                        covered += 1
                        for i in range(3):
                            acc[i] += c[i]
            if covered == 0:
                row += bytes(4)
            else:
                row += bytes(round(a / covered) for a in acc)
                row.append(round(255 * covered / n))
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico(images):
    """images: list of (size, png bytes); PNG entries as Windows Vista and later read them."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        blobs += data
    return header + entries + blobs


def icns(images):
    """images: list of (OSType, png bytes)."""
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data for kind, data in images)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "icons")
    os.makedirs(out, exist_ok=True)
    # The 32x32 image is also the window icon, which must be opaque in every pixel.
    images = {32: png(32, render(32, rounded=False))}
    for size in (16, 48, 128, 256, 512):
        images[size] = png(size, render(size, rounded=True))
    files = {
        "32x32.png": images[32],
        "128x128.png": images[128],
        "128x128@2x.png": images[256],
        "icon.ico": ico([(s, images[s]) for s in (16, 32, 48, 256)]),
        "icon.icns": icns([(b"icp4", images[16]), (b"icp5", images[32]), (b"ic07", images[128]),
                           (b"ic08", images[256]), (b"ic09", images[512])]),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        print(f"wrote {name} ({len(data)} bytes)")


if __name__ == "__main__":
    main()
