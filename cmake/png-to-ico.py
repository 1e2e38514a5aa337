#!/usr/bin/env python3
"""Writes a Windows icon file holding one PNG picture (the form Windows Vista and later read):
png-to-ico.py PICTURE.png OUT.ico. The launcher's icon is drawn once, as the Linux icons are."""
import struct
import sys

png = open(sys.argv[1], "rb").read()
if png[:8] != b"\x89PNG\r\n\x1a\n":
    sys.exit(f"{sys.argv[1]} is not a PNG picture")
width, height = struct.unpack(">II", png[16:24])
if width > 256 or height > 256:
    sys.exit(f"{sys.argv[1]} is {width}x{height}; an icon holds at most 256x256")
header = struct.pack("<HHH", 0, 1, 1)
# Width and height 256 are written as 0; planes 1, 32 bits per pixel, the picture after the entry.
entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(png), 6 + 16)
with open(sys.argv[2], "wb") as out:
    out.write(header + entry + png)
