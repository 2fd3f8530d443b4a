"""What the image-editing attack scripts need of an NTFS image: its geometry from the boot sector, and a
record's update-sequence fixups undone for editing and done again for writing."""
import struct


def geometry(boot):
    """(bytes per sector, bytes per cluster, bytes per record, $MFT's offset, $MFTMirr's offset)."""
    sector = struct.unpack_from("<H", boot, 0x0B)[0]
    cluster = sector * boot[0x0D]
    field = struct.unpack_from("<b", boot, 0x40)[0]
    record_bytes = field * cluster if field > 0 else 1 << -field
    mft = struct.unpack_from("<Q", boot, 0x30)[0] * cluster
    mirror = struct.unpack_from("<Q", boot, 0x38)[0] * cluster
    return sector, cluster, record_bytes, mft, mirror


def undo_fixups(record, sector):
    """Puts the bytes the update-sequence array saved back at the end of every sector, in place."""
    usa_offset, usa_count = struct.unpack_from("<HH", record, 4)
    for i in range(1, usa_count):
        end = i * sector - 2
        record[end:end + 2] = record[usa_offset + 2 * i:usa_offset + 2 * i + 2]


def redo_fixups(record, sector):
    """Saves the end of every sector in the update-sequence array and writes the sequence number there."""
    usa_offset, usa_count = struct.unpack_from("<HH", record, 4)
    usn = record[usa_offset:usa_offset + 2]
    for i in range(1, usa_count):
        end = i * sector - 2
        record[usa_offset + 2 * i:usa_offset + 2 * i + 2] = record[end:end + 2]
        record[end:end + 2] = usn


def file_name_values(record):
    """The offsets in a record (fixups undone) of the values of its resident $FILE_NAME attributes."""
    at = struct.unpack_from("<H", record, 0x14)[0]
    while at + 8 <= len(record):
        kind, length = struct.unpack_from("<II", record, at)
        if kind == 0xFFFFFFFF or length == 0:
            break
        if kind == 0x30 and record[at + 8] == 0:
            yield at + struct.unpack_from("<H", record, at + 0x14)[0]
        at += length
