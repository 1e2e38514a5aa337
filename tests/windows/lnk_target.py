#!/usr/bin/env python3
"""Reads a shell link (.lnk, MS-SHLLINK): lnk_target.py FILE prints one line each for the
target's path (LinkInfo's local base path), the working folder and the icon's location,
as `target: ...`, `workdir: ...`, `icon: ...` (absent parts are left out)."""
import struct
import sys

HAS_ID_LIST, HAS_LINK_INFO, HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR, HAS_ARGUMENTS, \
    HAS_ICON_LOCATION, IS_UNICODE = (1 << n for n in range(8))

data = open(sys.argv[1], "rb").read()
if len(data) < 0x4C or struct.unpack_from("<I", data, 0)[0] != 0x4C or \
        data[4:20] != bytes.fromhex("0114020000000000c000000000000046"):
    sys.exit(f"{sys.argv[1]}: not a shell link")
flags = struct.unpack_from("<I", data, 0x14)[0]
pos = 0x4C
if flags & HAS_ID_LIST:
    pos += 2 + struct.unpack_from("<H", data, pos)[0]
out = {}
if flags & HAS_LINK_INFO:
    size, header, info_flags, _, base, _, _ = struct.unpack_from("<7I", data, pos)
    if info_flags & 1:  # VolumeIDAndLocalBasePath
        if header >= 0x24:  # the Unicode form of the path follows the header's offsets
            unicode_base = struct.unpack_from("<I", data, pos + 0x1C)[0]
            raw = data[pos + unicode_base:pos + size]
            out["target"] = raw.decode("utf-16-le").split("\0", 1)[0]
        else:
            out["target"] = data[pos + base:pos + size].split(b"\0", 1)[0].decode("cp1252")
    pos += size


def string():
    global pos
    count = struct.unpack_from("<H", data, pos)[0]
    pos += 2
    width = 2 if flags & IS_UNICODE else 1
    raw = data[pos:pos + count * width]
    pos += count * width
    # Wine counts the closing NUL in; Windows does not.
    return raw.decode("utf-16-le" if width == 2 else "cp1252").rstrip("\0")


for flag, name in ((HAS_NAME, "name"), (HAS_RELATIVE_PATH, "relative"),
                   (HAS_WORKING_DIR, "workdir"), (HAS_ARGUMENTS, "arguments"),
                   (HAS_ICON_LOCATION, "icon")):
    if flags & flag:
        out[name] = string()
for key in ("target", "relative", "workdir", "arguments", "icon"):
    if key in out:
        print(f"{key}: {out[key]}")
