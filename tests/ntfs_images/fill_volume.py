#!/usr/bin/env python3
"""Fills a freshly made NTFS volume, mounted through ntfs-3g at ARGV[1], with what real volumes hold and
what the file-table reader must get right: long paths in several scripts, a deep tree, hard links across
folders, symbolic links and junctions (reparse points written through ntfs-3g's reparse attribute),
files with so many names or streams that their attributes spill into extension records, sparse,
compressed, resident and non-resident data, records freed by deletion, and a table fragmented by
growing it between other allocations. Everything below "long" (a name of 240 characters) has a path of
260 units or more, so that every entry there is a find and the reports compare every entry."""
import os
import struct
import sys

root = sys.argv[1]
long_top = os.path.join(root, "long" + "L" * 236)
os.makedirs(long_top)


def write(path, size, byte=b"x"):
    with open(path, "wb") as f:
        f.write(byte * size)


# Long paths in several scripts, each name well within NTFS's 255 units.
scripts = {
    "latin": "Ŝtraße_café_naïve_",
    "cyrillic": "Длинный_путь_к_файлу_",
    "greek": "μακρύ_όνομα_αρχείου_",
    "cjk": "長いファイル名の例です漢字",
    "arabic": "مسار_طويل_جدا_",
    "hebrew": "נתיב_ארוך_מאוד_",
    "devanagari": "बहुत_लंबा_पथ_",
    "astral": "😀🎉𝄞𠜎_",
}
for key, word in scripts.items():
    folder = os.path.join(long_top, key)
    os.makedirs(folder)
    for i in range(3):
        write(os.path.join(folder, (word * 4)[:80] + str(i)), i * 10)
    deeper = os.path.join(folder, (word * 8)[:120])
    os.makedirs(deeper)
    write(os.path.join(deeper, "end.txt"), 3)

# A deep tree.
deep = os.path.join(long_top, "deep")
for level in range(60):
    deep = os.path.join(deep, "level%02d" % level)
os.makedirs(deep)
write(os.path.join(deep, "bottom.txt"), 1)

# Hard links across folders, and one file with so many names that they cannot fit its record.
links = os.path.join(long_top, "links")
for sub in ("a", "b", "c"):
    os.makedirs(os.path.join(links, sub))
write(os.path.join(links, "a", "original.txt"), 100)
os.link(os.path.join(links, "a", "original.txt"), os.path.join(links, "b", "second name.txt"))
os.link(os.path.join(links, "a", "original.txt"), os.path.join(links, "c", "third name.txt"))
many = os.path.join(long_top, "many names")
os.makedirs(many)
write(os.path.join(many, "name000"), 4000)
for i in range(1, 40):
    os.link(os.path.join(many, "name000"), os.path.join(many, "name%03d-%s" % (i, "n" * 40)))

# Named streams (ntfs-3g maps user.* attributes to them): many of them spill into extension records.
streams = os.path.join(long_top, "streams.bin")
write(streams, 777)
for i in range(60):
    os.setxattr(streams, "user.stream%02d" % i, b"s" * 200)

# Symbolic links (ntfs-3g writes them as reparse points when the reparse data is given), a junction.
symlinks = os.path.join(long_top, "symlinks")
os.makedirs(os.path.join(symlinks, "target dir"))
write(os.path.join(symlinks, "target dir", "inside.txt"), 5)


def reparse_data(tag, substitute, printed, relative_flag=None):
    sub = substitute.encode("utf-16-le")
    pr = printed.encode("utf-16-le")
    buffer = struct.pack("<HHHH", 0, len(sub), len(sub) + 2, len(pr))
    if relative_flag is not None:
        buffer += struct.pack("<I", relative_flag)
    buffer += sub + b"\0\0" + pr + b"\0\0"
    return struct.pack("<IHH", tag, len(buffer), 0) + buffer


junction = os.path.join(symlinks, "junction")
os.makedirs(junction)
os.setxattr(junction, "system.ntfs_reparse_data",
            reparse_data(0xA0000003, "\\??\\C:\\Windows", "C:\\Windows"))
file_link = os.path.join(symlinks, "file symlink")
write(file_link, 0)
os.setxattr(file_link, "system.ntfs_reparse_data",
            reparse_data(0xA000000C, "target dir\\inside.txt", "target dir\\inside.txt", 1))
dir_link = os.path.join(symlinks, "dir symlink")
os.makedirs(dir_link)
os.setxattr(dir_link, "system.ntfs_reparse_data", reparse_data(0xA000000C, "target dir", "target dir", 1))
os.symlink("target dir", os.path.join(symlinks, "posix symlink"))  # ntfs-3g's own kind of link

# Sparse, compressed, resident and non-resident data.
data = os.path.join(long_top, "data")
os.makedirs(data)
write(os.path.join(data, "resident.txt"), 200)
write(os.path.join(data, "nonresident.bin"), 300000)
with open(os.path.join(data, "sparse.bin"), "wb") as f:
    f.seek(50_000_000)
    f.write(b"end")
compressed = os.path.join(data, "compressed")
os.makedirs(compressed)
os.setxattr(compressed, "system.ntfs_attrib_be", struct.pack(">I", 0x10 | 0x800))
write(os.path.join(compressed, "squeezed.txt"), 200000, b"abcdefgh")
empty = os.path.join(data, "empty.txt")
write(empty, 0)
readonly = os.path.join(data, "readonly.txt")
write(readonly, 9)
os.chmod(readonly, 0o444)

# Freed records, and a table grown between other allocations, so that its runs are scattered: the
# volume is filled with files, every other one is deleted, and the table then grows into the holes.
churn = os.path.join(long_top, "churn")
os.makedirs(churn)
fillers = []
try:
    while True:
        name = os.path.join(churn, "filler%04d.bin" % len(fillers))
        fillers.append(name)
        write(name, 256 * 1024)
except OSError:
    pass
for name in fillers[::2]:
    if os.path.exists(name):
        os.remove(name)
for round_ in range(4):
    for i in range(1500):
        write(os.path.join(churn, "r%d-%04d" % (round_, i)), 0)
    for i in range(0, 1500, 3):
        os.remove(os.path.join(churn, "r%d-%04d" % (round_, i)))

# Beside the long folder, entries that are short.
os.makedirs(os.path.join(root, "short", "dir"))
write(os.path.join(root, "short", "file.txt"), 12)
