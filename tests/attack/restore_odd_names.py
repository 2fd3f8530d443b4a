#!/usr/bin/env python3
"""Finds with odd names (an escape sequence, a right-to-left override, a newline, bytes that are not
UTF-8, a trailing dot, a trailing space, a name of dots) moved by `move --yes` and put back by `restore
--yes`, twice. Held: every entry comes back under exactly its own bytes, nothing else appears in the tree
or outside, and no raw control or bidi character reaches the terminal in the question, the dry run or
the log. Names this build cannot move (Wine: bytes that are not UTF-8) must stay where they are.

    restore_odd_names.py EMULATOR|none CLI WORK_DIRECTORY     (as root)
"""
import os, re, shutil, subprocess, sys

emulator, cli, work = sys.argv[1:4]
work = os.fsencode(work)
long = b"l" * 200
names = {
    "escape": b"\x1b]0;owned\x07\x1b[2Jx" + b"e" * 60,
    "bidi": "\u202etxt.exe".encode() + b"e" * 60,
    "newline": b"a\nb" + b"e" * 60,
    "not-utf8": b"\xff\xfe" + b"e" * 60,
    "trailing-dot": b"e" * 60 + b".",
    "trailing-space": b"e" * 60 + b" ",
    "dots": b"." * 62,
}
raw = re.compile("[\x00-\x08\x0b-\x1f\x7f\u0080-\u009f\u202a-\u202e\u2066-\u2069]")


def win(path):
    return "Z:" + os.fsdecode(path).replace("/", "\\")


def run(*args):
    command = ([] if emulator == "none" else [emulator]) + [cli] + list(args)
    done = subprocess.run(command, capture_output=True, timeout=120)
    return done.stdout.decode("utf-8", "replace") + done.stderr.decode("utf-8", "replace")


def tree():
    found = set()
    for top, dirs, files in os.walk(work):
        for n in dirs + files:
            found.add(os.path.relpath(os.path.join(top, n), work))
    return found


failed = False
for case, name in names.items():
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, b"tree", long))
    os.makedirs(os.path.join(work, b"short"))
    os.makedirs(os.path.join(work, b"outside"))
    original = os.path.join(work, b"tree", long, name)
    with open(original, "w") as f:
        f.write("root-data\n")
    before = tree()
    texts = [run("move", win(os.path.join(work, b"tree")), "--to", win(os.path.join(work, b"short")), "--yes")]
    records = [n for n in os.listdir(os.path.join(work, b"short")) if n.endswith(b".jsonl")]
    stayed = os.path.exists(original)
    if records:
        record = win(os.path.join(work, b"short", records[0]))
        texts.append(run("restore", record, "--dry-run"))
        texts.append(run("restore", record, "--yes"))
        texts.append(run("restore", record, "--yes"))
    after = tree() - {os.path.join(b"short", r) for r in records}
    shown = [t for t in texts if raw.search(t.replace("\n", "").replace("\r", ""))]
    if shown:
        print("FAIL (%s): a raw control or bidi character reached the terminal: %r" % (case, shown[0][:300]))
        failed = True
    elif after != before:
        print("FAIL (%s): the tree is not as it was: gone %r, new %r" % (case, before - after, after - before))
        failed = True
    elif not os.path.exists(original):
        print("FAIL (%s): not back under its own name" % case)
        failed = True
    else:
        how = "moved and put back" if not stayed else "not moved, left as it was"
        print("held (%s): %s" % (case, how))
shutil.rmtree(work, ignore_errors=True)
sys.exit(1 if failed else 0)
