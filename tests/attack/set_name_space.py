#!/usr/bin/env python3
"""Sets the namespace of a record's names ($FILE_NAME attributes) in an unmounted NTFS image: 0 POSIX,
1 Win32, 2 DOS, 3 Win32 and DOS. The folder's index keeps its own copy of each name as it was, which is
what a listing of the mount shows.

usage: set_name_space.py IMAGE RECORD NAMESPACE"""
import sys

from ntfs_image import geometry, redo_fixups, undo_fixups
import struct


def main():
    image, record, space = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    with open(image, "r+b") as f:
        sector, _, record_bytes, mft, _ = geometry(f.read(512))
        f.seek(mft + record * record_bytes)
        data = bytearray(f.read(record_bytes))
        undo_fixups(data, sector)
        at = struct.unpack_from("<H", data, 0x14)[0]
        edited = 0
        while at + 8 <= len(data):
            kind, length = struct.unpack_from("<II", data, at)
            if kind == 0xFFFFFFFF or length == 0:
                break
            if kind == 0x30 and data[at + 8] == 0:
                value = at + struct.unpack_from("<H", data, at + 0x14)[0]
                data[value + 0x41] = space
                edited += 1
            at += length
        if edited == 0:
            sys.exit("no name in record %d" % record)
        redo_fixups(data, sector)
        f.seek(mft + record * record_bytes)
        f.write(data)
        print("record %d: %d name(s) now in namespace %d" % (record, edited, space))


if __name__ == "__main__":
    main()
