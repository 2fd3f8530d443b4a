#!/usr/bin/env python3
"""Rewrites every move line of a move record with the given fields, as someone able to write to the
destination could. Values that are digits are written as numbers.

    edit_record.py RECORD key=value...
"""
import json, sys

path, edits = sys.argv[1], sys.argv[2:]
out = []
for raw in open(path, encoding="utf-8", errors="surrogateescape").read().splitlines():
    line = json.loads(raw)
    if line.get("step") in ("planned", "moved"):
        for edit in edits:
            key, value = edit.split("=", 1)
            line[key] = int(value) if value.isdigit() else value
    out.append(json.dumps(line))
open(path, "w", encoding="utf-8").write("\n".join(out) + "\n")
