#!/usr/bin/env python3
"""Writes default_icon.ico, the installer's own icon (DEFAULT_ICON): a blue
box with a white arrow pointing down into a tray, at 48, 32 and 16 pixels,
each a PNG image of 8-bit RGBA. Run it again after changing the drawing:
    python3 ui/resources/make_default_icon.py ui/resources/default_icon.ico
"""
import struct
import sys
import zlib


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


def pixels(size):
    """The drawing's rows from the top, as RGBA bytes."""
    return [b''.join(bytes(coverage(size, x, y)) for x in range(size)) for y in range(size)]


def png_chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))


def image(size):
    """A PNG image, RGBA at 8 bits per sample: Windows (Vista and later, and
    Wine) reads PNG images in an icon at every size, in a few hundred bytes
    where a 32-bit bitmap and its mask take size * size * 4 and more."""
    header = struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)
    # Each row unfiltered (filter byte 0): the smallest of PNG's filters here.
    data = zlib.compress(b''.join(b'\x00' + row for row in pixels(size)), 9)
    return b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', header) + png_chunk(b'IDAT', data) + png_chunk(b'IEND', b'')


def icon_file(sizes):
    images = [image(s) for s in sizes]
    out = struct.pack('<HHH', 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, data in zip(sizes, images):
        # The size, one plane and 32 bits, as for a bitmap: the icon group
        # the resource compiler makes from these entries says the same.
        out += struct.pack('<BBBBHHII', size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b''.join(images)


if __name__ == '__main__':
    with open(sys.argv[1], 'wb') as f:
        f.write(icon_file([48, 32, 16]))
