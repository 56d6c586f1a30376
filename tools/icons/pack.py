#!/usr/bin/env python3
"""Packs rendered icon PNGs into the forms the build and the installers take, with the standard library only.

  pack.py rgba  IN.png OUT.rgba        the raw 8-bit RGBA pixels, rows top to bottom (the window icon)
  pack.py ico   OUT.ico  IN.png...     a Windows icon whose images are the given PNGs
  pack.py icns  OUT.icns TYPE=IN.png...  a macOS icon; TYPE is the four-letter image type (ic07, ic08, ...)
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from png_rows import read_png  # noqa: E402


def png_size(path):
    width, height = struct.unpack(">II", open(path, "rb").read()[16:24])
    return width, height


def write_ico(out, pngs):
    images = [open(p, "rb").read() for p in pngs]
    offset = 6 + 16 * len(images)
    head, body = struct.pack("<HHH", 0, 1, len(images)), b""
    for path, image in zip(pngs, images):
        width, height = png_size(path)
        head += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(image), offset + len(body))
        body += image
    open(out, "wb").write(head + body)


def write_icns(out, entries):
    body = b""
    for entry in entries:
        kind, path = entry.split("=", 1)
        image = open(path, "rb").read()
        body += kind.encode("ascii") + struct.pack(">I", 8 + len(image)) + image
    open(out, "wb").write(b"icns" + struct.pack(">I", 8 + len(body)) + body)


if __name__ == "__main__":
    command, args = sys.argv[1], sys.argv[2:]
    if command == "rgba":
        _, _, rows = read_png(args[0], 4)
        open(args[1], "wb").write(b"".join(rows))
    elif command == "ico":
        write_ico(args[0], args[1:])
    elif command == "icns":
        write_icns(args[0], args[1:])
    else:
        raise SystemExit(__doc__)
