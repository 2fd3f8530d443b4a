#!/usr/bin/env python3
"""Turns a record of an unmounted NTFS image (a file's, deleted since, whose bytes are still there) into
a record in use that claims to be an extension record of file BASE_RECORD, keeping what it holds (its
name in its folder, its data). The base's attribute list, if it has one, is left as it is: it does not
name the record.

usage: claim_base.py IMAGE RECORD BASE_RECORD"""
import struct
import sys

from ntfs_image import geometry


def main():
    image, record, base = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    with open(image, "r+b") as f:
        _, _, record_bytes, mft, _ = geometry(f.read(512))

        def header(number):
            f.seek(mft + number * record_bytes)
            return bytearray(f.read(0x30))

        base_sequence = struct.unpack_from("<H", header(base), 0x10)[0]
        h = header(record)
        if h[0:4] != b"FILE":
            sys.exit("record %d is not a record" % record)
        flags = struct.unpack_from("<H", h, 0x16)[0]
        struct.pack_into("<H", h, 0x16, (flags | 1) & ~2)
        struct.pack_into("<IHH", h, 0x20, base, 0, base_sequence)
        f.seek(mft + record * record_bytes)
        f.write(h)
        print("record %d now claims base %d (sequence %d)" % (record, base, base_sequence))


if __name__ == "__main__":
    main()
