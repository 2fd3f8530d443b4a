#!/usr/bin/env python3
"""Sets the namespace of a record's names ($FILE_NAME attributes) in an unmounted NTFS image: 0 POSIX,
1 Win32, 2 DOS, 3 Win32 and DOS. The folder's index keeps its own copy of each name as it was, which is
what a listing of the mount shows.

usage: set_name_space.py IMAGE RECORD NAMESPACE"""
import sys

from ntfs_image import file_name_values, geometry, redo_fixups, undo_fixups


def main():
    image, record, space = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    with open(image, "r+b") as f:
        sector, _, record_bytes, mft, _ = geometry(f.read(512))
        f.seek(mft + record * record_bytes)
        data = bytearray(f.read(record_bytes))
        undo_fixups(data, sector)
        edited = 0
        for value in file_name_values(data):
            data[value + 0x41] = space
            edited += 1
        if edited == 0:
            sys.exit("no name in record %d" % record)
        redo_fixups(data, sector)
        f.seek(mft + record * record_bytes)
        f.write(data)
        print("record %d: %d name(s) now in namespace %d" % (record, edited, space))


if __name__ == "__main__":
    main()
