#!/usr/bin/env python3
"""lnk_fields.py FILE.lnk: the fields of a Windows shortcut that matter to
the setup's check, one "name<TAB>value" line each: target (the local path
the link points to), working_dir, arguments, icon_location, description.
Follows the Shell Link binary format: header, optional item list, optional
link information, then the optional strings in a fixed order."""
import struct
import sys

HAS_ID_LIST, HAS_LINK_INFO, HAS_NAME, HAS_RELATIVE_PATH = 0x1, 0x2, 0x4, 0x8
HAS_WORKING_DIR, HAS_ARGUMENTS, HAS_ICON_LOCATION, IS_UNICODE = 0x10, 0x20, 0x40, 0x80


def fields(data):
    if len(data) < 0x4C or struct.unpack_from("<I", data, 0)[0] != 0x4C:
        raise ValueError("not a shell link")
    flags = struct.unpack_from("<I", data, 0x14)[0]
    pos = 0x4C
    out = {}
    if flags & HAS_ID_LIST:
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    if flags & HAS_LINK_INFO:
        size, header_size, info_flags, _, base_off = struct.unpack_from("<IIIII", data, pos)
        if info_flags & 0x1:  # a local path: ANSI, or Unicode in the longer header
            if header_size >= 0x24:
                off = pos + struct.unpack_from("<I", data, pos + 0x1C)[0]
                end = off
                while data[end:end + 2] != b"\0\0":
                    end += 2
                out["target"] = data[off:end].decode("utf-16-le")
            else:
                off = pos + base_off
                out["target"] = data[off:data.index(b"\0", off)].decode("latin-1")
        pos += size
    for bit, name in ((HAS_NAME, "description"), (HAS_RELATIVE_PATH, "relative_path"),
                      (HAS_WORKING_DIR, "working_dir"), (HAS_ARGUMENTS, "arguments"),
                      (HAS_ICON_LOCATION, "icon_location")):
        if flags & bit:
            n = struct.unpack_from("<H", data, pos)[0]
            pos += 2
            if flags & IS_UNICODE:
                out[name] = data[pos:pos + 2 * n].decode("utf-16-le").rstrip("\0")
                pos += 2 * n
            else:
                out[name] = data[pos:pos + n].decode("latin-1").rstrip("\0")
                pos += n
    return out


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        for k, v in fields(f.read()).items():
            print(f"{k}\t{v}")
