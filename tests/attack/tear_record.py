#!/usr/bin/env python3
"""Marks a record of an unmounted NTFS image in use (a file's, deleted since, whose bytes are still
there: its name and parent among them) and tears it: the end of its last sector no longer holds the
update sequence number, as when the system was stopped while writing it. The folder that held the file
no longer names it; the record still does.

usage: tear_record.py IMAGE RECORD"""
import struct
import sys

from ntfs_image import geometry


def main():
    image, record = sys.argv[1], int(sys.argv[2])
    with open(image, "r+b") as f:
        _, _, record_bytes, mft, _ = geometry(f.read(512))
        f.seek(mft + record * record_bytes)
        data = bytearray(f.read(record_bytes))
        if data[0:4] != b"FILE":
            sys.exit("record %d is not a record" % record)
        flags = struct.unpack_from("<H", data, 0x16)[0]
        struct.pack_into("<H", data, 0x16, flags | 1)
        usa_offset = struct.unpack_from("<H", data, 4)[0]
        usn = struct.unpack_from("<H", data, usa_offset)[0]
        struct.pack_into("<H", data, record_bytes - 2, usn ^ 0x5A5A)
        f.seek(mft + record * record_bytes)
        f.write(data)
        print("record %d in use again, torn in its last sector" % record)


if __name__ == "__main__":
    main()
