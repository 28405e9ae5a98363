#!/usr/bin/env python3
"""Draws the permissions program's icon: a yellow key on a blue shield, 16 and
32 pixels in 16 colours, written as one small .ico file."""
import struct
import sys

VGA16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
    (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLUE, YELLOW, DARK = 4, 11, 0


def draw(s):
    """Rows of palette indexes, None for transparent."""
    m = s // 16
    grid = [[None] * s for _ in range(s)]
    for y in range(m, s - m):
        half = s // 2 - m - max(0, y - s // 2) // 2
        for x in range(s // 2 - half, s // 2 + half):
            grid[y][x] = BLUE
    # the key: a ring at the top, a shaft and two teeth below
    cx, cy, r = s // 2, 5 * m, 3 * m
    for y in range(s):
        for x in range(s):
            d = (x - cx) ** 2 + (y - cy) ** 2
            if (r - m) ** 2 <= d <= r * r:
                grid[y][x] = YELLOW
    for y in range(cy + r, s - 3 * m):
        for x in range(cx - m // 2, cx + max(1, m // 2)):
            grid[y][x] = YELLOW
    for y in (s - 6 * m, s - 4 * m):
        for t in range(m):
            for x in range(cx, cx + 3 * m):
                grid[y + t][x] = YELLOW
    return grid


def bitmap(grid):
    s = len(grid)
    header = struct.pack("<IiiHHIIiiII", 40, s, 2 * s, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(struct.pack("BBBB", b, g, r, 0) for (r, g, b) in VGA16)
    pixels = b""
    mask = b""
    for row in reversed(grid):
        vals = [DARK if p is None else p for p in row]
        line = bytes((vals[i] << 4) | vals[i + 1] for i in range(0, s, 2))
        pixels += line + b"\0" * ((-len(line)) % 4)
        bits = bytearray((s + 7) // 8)
        for x, p in enumerate(row):
            if p is None:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits) + b"\0" * ((-len(bits)) % 4)
    return header + palette + pixels + mask


def main(path):
    images = [(s, bitmap(draw(s))) for s in (16, 32)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in images:
        out += struct.pack("<BBBBHHII", s, s, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1])
