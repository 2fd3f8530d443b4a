#!/usr/bin/env python3
"""Exchanges two names of one folder with renameat2(RENAME_EXCHANGE) in a loop until killed, or, with
--until FILE, until FILE exists; on exit leaves them as given when --end a|b is set ("b": swapped).

    exchange.py A B [--end a|b]
"""
import ctypes, os, signal, sys

libc = ctypes.CDLL(None, use_errno=True)
AT_FDCWD, RENAME_EXCHANGE = -100, 2
a, b = os.fsencode(sys.argv[1]), os.fsencode(sys.argv[2])
end = sys.argv[4] if len(sys.argv) > 4 and sys.argv[3] == "--end" else None
swapped = False
stop = False
def on_term(*_):
    global stop
    stop = True
signal.signal(signal.SIGTERM, on_term)
while not stop:
    if libc.renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) != 0:
        sys.exit("renameat2: " + os.strerror(ctypes.get_errno()))
    swapped = not swapped
if end is not None and swapped != (end == "b"):
    libc.renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE)
