#!/usr/bin/env python3
"""Packs PNG pictures of one icon, each square and of its own size, into a Windows .ico file.

  make-icon.py OUT.ico SIZE.png...

Each picture is stored as PNG, which Windows reads in an icon since Vista; the directory says each
one's size (0 for 256) as the format asks.
"""
import struct
import sys


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise SystemExit("make-icon.py: not a PNG picture")
    return struct.unpack(">II", data[16:24])


def main(out, pictures):
    images = [open(name, "rb").read() for name in pictures]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = b""
    for data in images:
        width, height = png_size(data)
        if width != height or width > 256:
            raise SystemExit("make-icon.py: an icon picture is square and at most 256 pixels")
        side = 0 if width == 256 else width
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(out, "wb") as ico:
        ico.write(header + entries + b"".join(images))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    main(sys.argv[1], sys.argv[2:])
