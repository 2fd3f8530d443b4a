#!/usr/bin/env python3
"""Builds a tree shaped like a real volume below ROOT: COUNT entries (folders and files) in folders of
about 40 entries, nested a few levels deep, with about 1 % of the entries long (at least 260 UTF-16
units as Z:\\... once a folder with a long name is on their way). The same arguments give the same tree,
so that the NTFS image and the host copy of the benchmark hold the same entries.

usage: make_volume_tree.py ROOT [COUNT]          (COUNT defaults to 1000000; ROOT must exist, empty)
       make_volume_tree.py --plan ROOT [COUNT]   the same tree as lines for bench/ntfs_fill.c instead,
                                                 measured as if below ROOT
Prints one line (on standard error with --plan): entries=<n> long=<m>.
"""
import os
import random
import sys


def main():
    args = sys.argv[1:]
    plan = bool(args) and args[0] == "--plan"
    if plan:
        args = args[1:]
    if not args:
        sys.exit(__doc__)
    root = os.path.abspath(args[0])
    count = int(args[1]) if len(args) > 1 else 1000000
    out = sys.stdout
    folders = 0
    rng = random.Random(24)
    z_root = len("Z:" + root)
    made = 0
    long_entries = 0
    # Breadth-first: a queue of (path, units of its Z: path).
    queue = [(root, z_root, 0)]
    head = 0
    while made < count and head < len(queue):
        folder, units, number = queue[head]
        head += 1
        entries = rng.randint(20, 60)
        for i in range(entries):
            if made >= count:
                break
            is_folder = rng.random() < 0.12
            # A few folders get a long name, and what lies below them is long; a few files have one.
            if is_folder and rng.random() < 0.002:
                name = "deep-project-%06d-" % made + "x" * 200
            elif not is_folder and rng.random() < 0.007:
                name = "f%06d-" % made + "y" * 240 + ".dat"
            else:
                name = ("d%05d" if is_folder else "f%06d.dat") % made
            path = os.path.join(folder, name)
            length = units + 1 + len(name)
            if plan:
                out.write("%s %d %s\n" % ("D" if is_folder else "F", number, name))
            elif is_folder:
                os.mkdir(path)
            else:
                open(path, "wb").close()
            if is_folder:
                folders += 1
                queue.append((path, length, folders))
            made += 1
            if length >= 260:
                long_entries += 1
    print("entries=%d long=%d" % (made, long_entries), file=sys.stderr if plan else sys.stdout)


if __name__ == "__main__":
    main()
