#!/usr/bin/env python3
"""Exchanges two names of one folder with renameat2(RENAME_EXCHANGE) in a loop until SIGTERM; then
leaves them as given ("a") or exchanged ("b") when --end is set. With --ready FILE, creates FILE once the loop runs.

    exchange.py A B [--end a|b] [--ready FILE]
"""
import ctypes, os, signal, sys

libc = ctypes.CDLL(None, use_errno=True)
AT_FDCWD, RENAME_EXCHANGE = -100, 2
a, b = os.fsencode(sys.argv[1]), os.fsencode(sys.argv[2])
options = dict(zip(sys.argv[3::2], sys.argv[4::2]))
end = options.get("--end")
swapped = False
stop = False
def on_term(*_):
    global stop
    stop = True
signal.signal(signal.SIGTERM, on_term)
if "--ready" in options:
    open(options["--ready"], "w").close()
while not stop:
    if libc.renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) != 0:
        sys.exit("renameat2: " + os.strerror(ctypes.get_errno()))
    swapped = not swapped
if end is not None and swapped != (end == "b"):
    libc.renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE)
