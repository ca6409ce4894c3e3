#!/usr/bin/env python3
"""Rewrites a 32-bit-colour .ico image (one image, fully opaque or fully transparent pixels, at
most 16 colours) as a 4-bit palette icon with a transparency mask: the same picture in a fifth of
the bytes.

    python3 scripts/shrink_icon.py src/resources/kivsfx.ico
"""
import struct
import sys


def read_icon(data):
    reserved, kind, count = struct.unpack_from('<HHH', data, 0)
    if reserved != 0 or kind != 1 or count != 1:
        sys.exit('expected an icon file with one image')
    width, height, _, _, _, bits, size, offset = struct.unpack_from('<BBBBHHII', data, 6)
    header = struct.unpack_from('<IiiHHIIiiII', data, offset)
    if header[4] != 32:
        sys.exit('expected a 32-bit-colour image')
    width, height = header[1], header[2] // 2
    pixels = data[offset + header[0]:]
    rows = []
    for y in range(height):  # bottom-up
        row = []
        for x in range(width):
            b, g, r, a = pixels[(y * width + x) * 4:(y * width + x) * 4 + 4]
            if a not in (0, 255):
                sys.exit('partly transparent pixels cannot be kept in a mask')
            row.append(None if a == 0 else (r, g, b))
        rows.append(row)
    return width, height, rows


def write_icon(width, height, rows):
    # Entry 0 is black: transparent pixels must be black so that the mask leaves the background
    # as it is.
    palette = [(0, 0, 0)] + sorted({p for row in rows for p in row if p is not None} - {(0, 0, 0)})
    if len(palette) > 16:
        sys.exit('more than 16 colours')
    palette += [(0, 0, 0)] * (16 - len(palette))
    index = {c: i for i, c in enumerate(palette)}
    colour_rows = b''
    mask_rows = b''
    for row in rows:
        nibbles = [index[p] if p is not None else 0 for p in row]
        line = bytes(nibbles[i] << 4 | nibbles[i + 1] for i in range(0, width, 2))
        colour_rows += line + b'\0' * (-len(line) % 4)
        bits = 0
        mask = b''
        for x, p in enumerate(row):
            bits = bits << 1 | (1 if p is None else 0)
            if x % 8 == 7:
                mask += bytes([bits])
                bits = 0
        mask_rows += mask + b'\0' * (-len(mask) % 4)
    image = struct.pack('<IiiHHIIiiII', 40, width, height * 2, 1, 4, 0, len(colour_rows) + len(mask_rows), 0, 0, 16, 0)
    image += b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in palette)
    image += colour_rows + mask_rows
    return struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', width, height, 16, 0, 1, 4, len(image), 22) + image


def main():
    path = sys.argv[1]
    with open(path, 'rb') as f:
        data = f.read()
    out = write_icon(*read_icon(data))
    with open(path, 'wb') as f:
        f.write(out)
    print(f'{path}: {len(data)} -> {len(out)} bytes')


if __name__ == '__main__':
    main()
