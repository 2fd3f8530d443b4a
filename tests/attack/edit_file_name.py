#!/usr/bin/env python3
"""Rewrites the $FILE_NAME attributes of one record of an unmounted NTFS image in place, as a damaged or
crafted volume may hold them: another parent folder (the folder's index is left as it was, so that a
listing of the mount still shows the entry where it was) and, optionally, another name of the same or a
shorter length.

usage: edit_file_name.py IMAGE RECORD PARENT_RECORD [NEW_NAME]

RECORD and PARENT_RECORD are record numbers (ntfs-3g shows them as inode numbers). Only the first run
of $MFT is looked at: enough for the small images the attack scripts make."""
import struct
import sys

from ntfs_image import file_name_values, geometry, redo_fixups, undo_fixups


def main():
    image, record, parent = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    new_name = sys.argv[4] if len(sys.argv) > 4 else None
    with open(image, "r+b") as f:
        sector, _, record_bytes, mft, _ = geometry(f.read(512))

        def read_record(number):
            f.seek(mft + number * record_bytes)
            data = bytearray(f.read(record_bytes))
            undo_fixups(data, sector)
            return data

        def write_record(number, data):
            redo_fixups(data, sector)
            f.seek(mft + number * record_bytes)
            f.write(data)

        parent_sequence = struct.unpack_from("<H", read_record(parent), 0x10)[0]
        data = read_record(record)
        edited = 0
        for value in file_name_values(data):
            if data[value + 0x41] == 2:  # the DOS-only name
                continue
            struct.pack_into("<IHH", data, value, parent, 0, parent_sequence)
            if new_name is not None:
                units = new_name.encode("utf-16-le")
                if len(units) // 2 > data[value + 0x40]:
                    sys.exit("the new name is longer than the old")
                data[value + 0x40] = len(units) // 2
                data[value + 0x42:value + 0x42 + len(units)] = units
            edited += 1
        if edited == 0:
            sys.exit("no name to edit in record %d" % record)
        write_record(record, data)
        print("record %d: %d name(s) now in record %d (sequence %d)%s" %
              (record, edited, parent, parent_sequence, "" if new_name is None else ", named " + new_name))


if __name__ == "__main__":
    main()
