#!/usr/bin/env python3
"""Draws the product icon: an open ledger page with a quill stroke, in three
sizes (16, 32, 48 pixels) and three colour depths (16 colours, 256 colours,
32-bit with alpha), written as one .ico file with nine images."""
import struct
import sys

# The 16 standard colours (the first 16 entries of both palettes).
VGA16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
    (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLUE, WHITE, DARK, RED, GREY = 4, 15, 0, 1, 8


def draw(size):
    """Pixel grid of palette indexes, None for transparent."""
    s = size
    grid = [[None] * s for _ in range(s)]
    m = max(1, s // 16)
    for y in range(m, s - m):
        for x in range(m, s - m):
            grid[y][x] = BLUE
    # the ledger page
    for y in range(3 * m, s - 3 * m):
        for x in range(3 * m, s - 3 * m):
            grid[y][x] = WHITE
    # ruled lines
    for y in range(5 * m, s - 4 * m, 3 * m):
        for x in range(4 * m, s - 4 * m):
            grid[y][x] = GREY
    # the quill stroke, bottom left to top right
    for i in range(s - 6 * m):
        x, y = 3 * m + i, s - 4 * m - i
        for t in range(m):
            if 0 <= y - t < s and 0 <= x < s:
                grid[y - t][x] = RED if i > (s - 6 * m) // 2 else DARK
    return grid


def bitmap(grid, bpp):
    s = len(grid)
    if bpp == 4:
        palette = VGA16
    elif bpp == 8:
        palette = VGA16 + [(i, i, i) for i in range(240)]
    else:
        palette = []
    header = struct.pack("<IiiHHIIiiII", 40, s, 2 * s, 1, bpp, 0, 0, 0, 0,
                         len(palette), 0)
    pal = b"".join(struct.pack("BBBB", b, g, r, 0) for (r, g, b) in palette)
    rows = []
    for y in reversed(range(s)):
        row = grid[y]
        if bpp == 32:
            data = b"".join(
                struct.pack("BBBB", 0, 0, 0, 0) if p is None
                else struct.pack("BBBB", VGA16[p][2], VGA16[p][1], VGA16[p][0], 255)
                for p in row)
        elif bpp == 8:
            data = bytes(0 if p is None else p for p in row)
        else:
            vals = [0 if p is None else p for p in row]
            data = bytes((vals[i] << 4) | (vals[i + 1] if i + 1 < s else 0)
                         for i in range(0, s, 2))
        data += b"\0" * ((-len(data)) % 4)
        rows.append(data)
    xor = b"".join(rows)
    mask_rows = []
    for y in reversed(range(s)):
        bits = 0
        out = bytearray((s + 7) // 8)
        for x, p in enumerate(grid[y]):
            if p is None:
                out[x // 8] |= 0x80 >> (x % 8)
        out += b"\0" * ((-len(out)) % 4)
        mask_rows.append(bytes(out))
    return header + pal + xor + b"".join(mask_rows)


def main(path):
    images = []
    for bpp in (4, 8, 32):
        for size in (16, 32, 48):
            images.append((size, bpp, bitmap(draw(size), bpp)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, bpp, data in images:
        colours = 16 if bpp == 4 else 0
        out += struct.pack("<BBBBHHII", size, size, colours, 0, 1, bpp, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, _, data in images)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1])
