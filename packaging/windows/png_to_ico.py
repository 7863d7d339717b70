#!/usr/bin/env python3
"""Wraps one PNG picture in an icon file: the PNG is stored whole as the
icon's only image, as Windows Vista and later read it."""
import struct
import sys


def main(png_path, ico_path):
    data = open(png_path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        sys.exit(f"{png_path}: not a PNG picture")
    width, height = struct.unpack(">II", data[16:24])
    if width > 256 or height > 256:
        sys.exit(f"{png_path}: {width}x{height} is larger than an icon can be")
    # ICONDIR, then one ICONDIRENTRY; 256 is written as 0.
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), 6 + 16)
    with open(ico_path, "wb") as out:
        out.write(header + entry + data)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: png_to_ico.py PICTURE.png ICON.ico")
    main(sys.argv[1], sys.argv[2])
