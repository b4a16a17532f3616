#!/usr/bin/env python3
"""Writes the pictures of the toolkit's test face (24-bit bottom-up BMPs).

Every picture's colours follow a formula of the pixel position, so a test can
tell from one read-back pixel which source pixel landed there. The formulas
are repeated in test_face.h; run this again after changing either.
"""
import os
import struct


def write_bmp(path, width, height, pixel):
    row_size = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += bytes(row_size - len(row))
        data += row
    header = struct.pack('<2sIHHI', b'BM', 14 + 40 + len(data), 0, 0, 14 + 40)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, 'wb') as f:
        f.write(header + info + data)


def face(x, y):  # 240 x 160
    return (x, (y * 3) % 256, 60)


def pattern(x, y):  # 40 x 20
    if x % 5 == 0 and y % 4 == 0:
        return (255, 255, 255)  # the key colour: left out when drawn transparently
    if x % 5 == 2 and y % 4 == 1:
        return (254, 255, 255)  # one step away from the key: always copied
    if x % 5 == 3 and y % 4 == 2:
        return (255, 254, 255)
    if x % 5 == 4 and y % 4 == 3:
        return (255, 255, 254)
    return (x * 6, y * 12, 200)


def handle(x, y):  # 30 x 20, a slider handle with a white corner
    if x < 3 and y < 3:
        return (255, 255, 255)
    if x in (0, 29) or y in (0, 19):
        return (20, 20, 20)
    return (200, 40 + x, 40 + y)


STRIP_COLOURS = [(250, 0, 0), (0, 250, 0), (0, 0, 250), (250, 250, 0), (0, 250, 250)]


def strip(x, y):  # 20 x 50: five frames of 20 x 10
    r, g, b = STRIP_COLOURS[y // 10]
    return (r, g, b)


def splash(x, y):  # 240 x 160, an information page
    return (30, 60 + (x % 100), 90 + (y % 100))


def main():
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'bitmaps')
    os.makedirs(here, exist_ok=True)
    write_bmp(os.path.join(here, 'face.bmp'), 240, 160, face)
    write_bmp(os.path.join(here, 'pattern.bmp'), 40, 20, pattern)
    write_bmp(os.path.join(here, 'handle.bmp'), 30, 20, handle)
    write_bmp(os.path.join(here, 'strip.bmp'), 20, 50, strip)
    write_bmp(os.path.join(here, 'splash.bmp'), 240, 160, splash)


if __name__ == '__main__':
    main()
