#!/usr/bin/env python3
"""Builds the memory benchmark's tree: COUNT entries below ROOT (folders of a thousand empty files)
whose paths, seen as Z:\\... the way the host layer shows them, are all long and about LENGTH UTF-16
units long (default 300), so that a scan of ROOT finds every one of them.

usage: make_long_tree.py ROOT [COUNT] [LENGTH]      (COUNT defaults to 1000000; ROOT must not exist)
Prints one line: entries=<n> long=<m> average_length=<a>, counting ROOT's descendants only.
"""
import os
import sys


def z_length(path):
    return sum(2 if ord(ch) > 0xFFFF else 1 for ch in "Z:" + path)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    root = os.path.abspath(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
    length = int(sys.argv[3]) if len(sys.argv) > 3 else 300
    if os.path.exists(root):
        sys.exit(f"{root} exists already")
    # Folder names take what the root leaves of the length, less a file name of about 20 units.
    folder_length = length - z_length(root) - 1 - 20 - 1
    if folder_length < 8:
        sys.exit(f"{root} is too long for paths of {length} units")
    os.makedirs(root)
    made = 0
    total = 0
    long_count = 0
    folder_number = 0
    while made < count:
        stem = f"folder_{folder_number:05d}_"
        folder = os.path.join(root, stem + "d" * max(1, folder_length - len(stem)))
        os.mkdir(folder)
        made += 1
        lengths = [z_length(folder)]
        for f in range(min(999, count - made)):
            name = f"file_{f:03d}_{'é' if f % 10 == 0 else 'e'}{'f' * 7}.txt"
            path = os.path.join(folder, name)
            with open(path, "w"):
                pass
            lengths.append(z_length(path))
        made += len(lengths) - 1
        total += sum(lengths)
        long_count += sum(1 for n in lengths if n >= 260)
        folder_number += 1
    print(f"entries={made} long={long_count} average_length={total / made:.0f}")


if __name__ == "__main__":
    main()
