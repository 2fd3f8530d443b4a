#!/usr/bin/env python3
"""Makes an NTFS image's file table claim RECORDS records: the image grows (sparsely) to hold them,
the boot sector's volume size follows, and $MFT's unnamed $DATA gets a second run of zero clusters past
its first (in record 0 and in $MFTMirr's copy of it). Every real record stays where it was, so that
ntfs-3g still mounts the image; the records past them read as zeros, which no reader takes for a record.

usage: huge_table.py IMAGE RECORDS"""
import os
import struct
import sys

from ntfs_image import geometry, redo_fixups, undo_fixups


def signed_bytes(value):
    for n in range(1, 9):
        if -(1 << (8 * n - 1)) <= value < (1 << (8 * n - 1)):
            return value.to_bytes(n, "little", signed=True)
    raise ValueError(value)


def unsigned_bytes(value):
    n = max(1, (value.bit_length() + 8) // 8)  # a spare top bit, as run lengths are read signed
    return value.to_bytes(n, "little")


def main():
    image, records = sys.argv[1], int(sys.argv[2])
    with open(image, "r+b") as f:
        boot = bytearray(f.read(512))
        sector, cluster, record_bytes, mft, mirror = geometry(boot)
        old_size = os.fstat(f.fileno()).st_size
        old_clusters = old_size // cluster

        def fix(offset):
            f.seek(offset)
            data = bytearray(f.read(record_bytes))
            undo_fixups(data, sector)
            at = struct.unpack_from("<H", data, 0x14)[0]
            while True:
                kind, length = struct.unpack_from("<II", data, at)
                if kind == 0x80 and data[at + 8] == 1 and data[at + 9] == 0:
                    break
                at += length
            mapping = at + struct.unpack_from("<H", data, at + 0x20)[0]
            # The existing runs, decoded to find where the last one ends.
            pos, lcn, clusters = mapping, 0, 0
            while data[pos] != 0:
                header = data[pos]
                nl, no = header & 0xF, header >> 4
                length = int.from_bytes(data[pos + 1:pos + 1 + nl], "little")
                lcn += int.from_bytes(data[pos + 1 + nl:pos + 1 + nl + no], "little", signed=True)
                clusters += length
                pos += 1 + nl + no
            table_clusters = (records * record_bytes + cluster - 1) // cluster
            extra = table_clusters - clusters
            start = old_clusters + 16  # past everything the image held
            run = unsigned_bytes(extra)
            delta = signed_bytes(start - lcn)
            added = bytes([len(run) | (len(delta) << 4)]) + run + delta
            grow = (len(added) + 7) // 8 * 8
            in_use = struct.unpack_from("<I", data, 0x18)[0]
            end_of_attribute = at + length_of(data, at)
            moved = bytes(data[end_of_attribute:in_use])
            data[end_of_attribute + grow:in_use + grow] = moved
            data[pos:pos + len(added) + 1] = added + b"\0"
            for i in range(pos + len(added) + 1, end_of_attribute + grow):
                data[i] = 0
            struct.pack_into("<I", data, at + 4, length_of(data, at) + grow)
            struct.pack_into("<I", data, 0x18, in_use + grow)
            assert in_use + grow <= struct.unpack_from("<I", data, 0x1C)[0]
            struct.pack_into("<Q", data, at + 0x18, table_clusters - 1)
            struct.pack_into("<Q", data, at + 0x28, table_clusters * cluster)
            struct.pack_into("<Q", data, at + 0x30, records * record_bytes)
            struct.pack_into("<Q", data, at + 0x38, records * record_bytes)
            redo_fixups(data, sector)
            f.seek(offset)
            f.write(data)
            return start + extra

        end = fix(mft)
        fix(mirror)
        new_size = (end + 16) * cluster
        struct.pack_into("<Q", boot, 0x28, new_size // sector - 1)
        f.seek(0)
        f.write(boot)
        f.truncate(new_size)
        f.seek(new_size - 512)
        f.write(boot)
        print("the table claims %d records; the image is %d bytes (sparse)" % (records, new_size))


def length_of(data, at):
    return struct.unpack_from("<I", data, at + 4)[0]


if __name__ == "__main__":
    main()
