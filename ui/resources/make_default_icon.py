#!/usr/bin/env python3
"""Writes default_icon.ico, the installer's own icon (DEFAULT_ICON): a blue
box with a white arrow pointing down into a tray, at 16, 32 and 48 pixels,
32 bits per pixel with alpha. Run it again after changing the drawing:
    python3 ui/resources/make_default_icon.py ui/resources/default_icon.ico
"""
import struct
import sys


def coverage(size, x, y):
    """How much of pixel (x, y) the drawing covers, as (r, g, b, a) 0..255."""
    u, v = (x + 0.5) / size, (y + 0.5) / size  # 0..1, y down
    # The rounded box.
    margin, radius = 0.06, 0.2
    dx = max(abs(u - 0.5) - (0.5 - margin - radius), 0.0)
    dy = max(abs(v - 0.5) - (0.5 - margin - radius), 0.0)
    if (dx * dx + dy * dy) ** 0.5 > radius:
        return (0, 0, 0, 0)
    shade = 1.0 - 0.35 * v  # lighter at the top
    colour = (int(40 * shade), int(110 * shade + 40), int(215 * shade + 30), 255)
    white = (255, 255, 255, 255)
    # The arrow: a shaft and a head pointing down.
    if abs(u - 0.5) < 0.08 and 0.18 < v < 0.5:
        return white
    if 0.45 <= v < 0.68 and abs(u - 0.5) < (0.68 - v) * 1.15:
        return white
    # The tray under it.
    if 0.74 < v < 0.82 and 0.2 < u < 0.8:
        return white
    if 0.6 < v < 0.82 and (0.2 < u < 0.28 or 0.72 < u < 0.8):
        return white
    return colour


def image(size):
    """A bitmap info header, the colour rows from the bottom, and the mask."""
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows, mask = b'', b''
    mask_row = (size + 31) // 32 * 4
    for y in reversed(range(size)):
        bits = 0
        for x in range(size):
            r, g, b, a = coverage(size, x, y)
            rows += bytes((b, g, r, a))
            if a == 0:
                bits |= 1 << (mask_row * 8 - 1 - x)
        mask += bits.to_bytes(mask_row, 'big')
    return header + rows + mask


def icon_file(sizes):
    images = [image(s) for s in sizes]
    out = struct.pack('<HHH', 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, data in zip(sizes, images):
        out += struct.pack('<BBBBHHII', size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b''.join(images)


if __name__ == '__main__':
    with open(sys.argv[1], 'wb') as f:
        f.write(icon_file([48, 32, 16]))
