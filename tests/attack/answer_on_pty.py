#!/usr/bin/env python3
"""Runs a command on a pseudo-terminal (so that tessvane-cli asks its question), waits for the
question, runs a shell command while the question waits (the attacker's change), then answers "y".
Prints what the program wrote and exits with its exit code.

    answer_on_pty.py 'SHELL COMMAND RUN AT THE QUESTION' PROGRAM ARGS...
"""
import os, pty, select, subprocess, sys, time

change, argv = sys.argv[1], sys.argv[2:]
pid, fd = pty.fork()
if pid == 0:
    os.execvp(argv[0], argv)
seen = b""
answered = False
deadline = time.time() + 120
while time.time() < deadline:
    ready, _, _ = select.select([fd], [], [], 1.0)
    if fd in ready:
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
        if not answered and b"[y/N]" in seen:
            subprocess.run(["bash", "-c", change], check=True)
            os.write(fd, b"y\r")
            answered = True
_, status = os.waitpid(pid, 0)
sys.stdout.write(seen.decode("utf-8", "replace"))
sys.exit(os.waitstatus_to_exitcode(status) if answered else 99)
