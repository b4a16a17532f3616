#!/usr/bin/env python3
"""Writes the pictures of the controls' test face as BMP files.

Every picture is a pure function of the pixel position, so the tests compute
the colour they expect at any point (tests/gui/controls_face.h holds the
same functions). Run it from anywhere; it writes next to itself.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write_bmp(name, width, height, pixel, palette=None):
    """24 bits per pixel, or 8 with `palette` (pixel then answers an index)."""
    bits = 8 if palette else 24
    row_bytes = ((width * bits // 8) + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):  # BMP rows run bottom-up
        row = bytearray()
        for x in range(width):
            if palette:
                row.append(pixel(x, y))
            else:
                r, g, b = pixel(x, y)
                row += bytes((b, g, r))
        row += bytes(row_bytes - len(row))
        rows.append(bytes(row))
    image = b"".join(rows)
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette) if palette else b""
    offset = 14 + 40 + len(table)
    header = struct.pack("<2sIHHI", b"BM", offset + len(image), 0, 0, offset)
    used = len(palette) if palette else 0
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(image), 2835, 2835,
                       used, used)
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(header + info + table + image)


def face(x, y):
    return (x & 0xFF, y & 0xFF, 0x40 if x < 256 else 0xC0)


# The splash picture repeats every 16 pixels in both directions: 256 colours.
SPLASH_PALETTE = [(16 * (i % 16), 0x20, 16 * (i // 16)) for i in range(256)]


def splash(x, y):
    return (x % 16) + 16 * (y % 16)


def strip(x, y):
    i = y // 20
    return (30 + 50 * i, 255 - 40 * i, 90)


write_bmp("face.bmp", 300, 180, face)
write_bmp("handle_h.bmp", 30, 20, lambda x, y: (10, 200, 30))
write_bmp("handle_v.bmp", 20, 30, lambda x, y: (200, 30, 10))
write_bmp("strip.bmp", 40, 100, strip)
write_bmp("splash.bmp", 300, 180, splash, SPLASH_PALETTE)
