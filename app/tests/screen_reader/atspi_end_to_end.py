#!/usr/bin/python3
"""Tessvane read and driven through AT-SPI only, as a screen reader's user would: walk the tree, press
"Choose Folder", type a path into the picker, press "Scan Folder", hear the summary and the status,
read row 9,999 of 10,000 by index, toggle a row, answer the confirmation (or, without administrator
rights, a message). Every wait is bounded. Exit status 0 only when every check held.

usage: atspi_end_to_end.py TESSVANE_BINARY WORK_FOLDER   (inside a session with an accessibility bus)
"""
import os
import statistics
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

APP, WORK = sys.argv[1], sys.argv[2]
ROWS = 10_000
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def pump(seconds):
    """Lets events arrive for a while."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if not context.iteration(False):
            time.sleep(0.005)


def wait_for(what, predicate, timeout=20.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            value = predicate()
        except Exception:  # an object that went away between two calls: ask again
            value = None
        if value:
            return value
        pump(0.05)
    check(False, f"in {timeout:.0f} s: {what}")
    return None


def find(root, role, name=None, depth=0):
    """The first element of that role (and name) below root; a list's rows are not searched."""
    for i in range(root.childCount):
        child = root[i]
        if child is None:
            continue
        if child.getRole() == role and (name is None or child.name == name):
            return child
        if child.getRole() != pyatspi.ROLE_LIST and depth < 12:
            found = find(child, role, name, depth + 1)
            if found is not None:
                return found
    return None


def walk(obj, depth=0):
    states = sorted(pyatspi.stateToString(s) for s in obj.getState().getStates())
    extra = f" rows={obj.childCount}" if obj.getRole() == pyatspi.ROLE_LIST else ""
    print("  " * depth + f"{obj.getRoleName()} {obj.name!r} [{','.join(states)}]{extra}")
    if obj.getRole() == pyatspi.ROLE_LIST:
        return
    for i in range(obj.childCount):
        walk(obj[i], depth + 1)


def text_of(obj):
    text = obj.queryText()
    return text.getText(0, text.characterCount)


def press(button):
    return button.queryAction().doAction(0)


# --- the folder: 10,000 finds, each path well past 260 characters --------------------------------------
folder = os.path.join(WORK, "scan", "d" * 200)
os.makedirs(folder)
names = [f"item{i:05d}_{'x' * 40}.txt" for i in range(ROWS)]
for name in names:
    with open(os.path.join(folder, name), "w") as f:
        f.write("x")
# As the window writes paths: the host's root is drive Z:, separators are backslashes.
expected = ["Z:" + os.path.join(folder, n).replace("/", "\\") for n in sorted(names)]
scan_root = os.path.join(WORK, "scan")

events = []
pyatspi.Registry.registerEventListener(
    lambda e: events.append((e.type, e.source, e.detail1, e.any_data)),
    "object:property-change:accessible-name", "object:text-changed:insert", "object:state-changed:checked",
    "object:state-changed:focused", "object:children-changed")

env = dict(os.environ, HOME=os.path.join(WORK, "app-home"), LC_ALL="C.UTF-8")
os.makedirs(env["HOME"])
app_process = subprocess.Popen([APP], env=env)
try:
    def application():
        desktop = pyatspi.Registry.getDesktop(0)
        return next((a for a in desktop if a is not None and a.name == "Tessvane"), None)

    # Until the session says assistive technology is on, the window stays off the accessibility bus.
    def status(prop):
        out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                              "org.freedesktop.DBus.Properties.Get", "string:org.a11y.Status", f"string:{prop}"],
                             capture_output=True, text=True, timeout=10).stdout
        return "true" in out

    check(not status("IsEnabled") and not status("ScreenReaderEnabled"), "assistive technology starts off")
    window_up = wait_for("the window is on the display", lambda: subprocess.run(
        ["xdotool", "search", "--name", "^Tessvane"], capture_output=True, timeout=10).returncode == 0, 30)
    check(window_up is not None, "the window opened")
    pump(2.0)
    check(application() is None, "with it off, Tessvane is not on the accessibility desktop")
    subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                    "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:ScreenReaderEnabled",
                    "variant:boolean:true"], check=True, capture_output=True, timeout=10)
    check(status("ScreenReaderEnabled"), "a screen reader is switched on")
    app = wait_for("Tessvane is on the accessibility desktop", application, 30)
    if app is None:
        sys.exit(1)
    frame = app[0]
    walk(app)

    # --- the tree ---------------------------------------------------------------------------------------
    choose = find(frame, pyatspi.ROLE_PUSH_BUTTON, "Choose Folder")
    scan = find(frame, pyatspi.ROLE_PUSH_BUTTON, "Scan Folder")
    stop = find(frame, pyatspi.ROLE_PUSH_BUTTON, "Stop")
    results = find(frame, pyatspi.ROLE_LIST, "Long paths")
    status = find(frame, pyatspi.ROLE_STATUS_BAR)
    panel = find(frame, pyatspi.ROLE_TEXT, "Scan results")
    card = find(frame, pyatspi.ROLE_PANEL, "Scan for Long Paths")
    for what, obj in [("Choose Folder", choose), ("Scan Folder", scan), ("Stop", stop), ("the list", results),
                      ("the status line", status), ("the results panel", panel), ("the scan card", card)]:
        check(obj is not None, f"{what} is in the tree")
    if None in (choose, scan, stop, results, status, panel):
        sys.exit(1)
    cases = [
        ("frame role", frame.getRole(), pyatspi.ROLE_FRAME),
        ("Choose Folder enabled", choose.getState().contains(pyatspi.STATE_ENABLED), True),
        ("Stop disabled while idle", stop.getState().contains(pyatspi.STATE_ENABLED), False),
        ("button action", choose.queryAction().getName(0), "click"),
        ("status line", status.name, "Ready"),
        ("status line is polite live text", "live:polite" in status.getAttributes(), True),
        ("panel is polite live text", "live:polite" in panel.getAttributes(), True),
        ("list before a scan", results.childCount, 0),
        ("list manages its rows", results.getState().contains(pyatspi.STATE_MANAGES_DESCENDANTS), True),
        ("the scan card holds its buttons", find(card, pyatspi.ROLE_PUSH_BUTTON, "Scan Folder") is not None, True),
    ]
    for what, actual, wanted in cases:
        check(actual == wanted, f"{what}: {actual!r} (expected {wanted!r})")

    # --- Choose Folder, a path typed into the picker, Open ----------------------------------------------
    check(press(choose), "Choose Folder pressed")
    picker = wait_for("the folder picker opens", lambda: find(frame, pyatspi.ROLE_DIALOG))
    if picker is None:
        sys.exit(1)
    check(picker.getState().contains(pyatspi.STATE_MODAL), f"the picker {picker.name!r} is modal")
    path_field = find(picker, pyatspi.ROLE_ENTRY, "Path")
    check(path_field is not None, "the picker's path field is in the tree")
    check(path_field.queryEditableText().setTextContents(scan_root), "a path typed into the path field")
    wait_for("the picker lists the folder typed", lambda: picker.description.rstrip("/\\").endswith("scan"))
    entries = find(picker, pyatspi.ROLE_LIST)
    check(entries is not None and entries.childCount == 1 and entries[0].name == "d" * 200,
          "the picker's list reads the one folder in it")
    check(press(find(picker, pyatspi.ROLE_PUSH_BUTTON, "Open")), "Open pressed")
    wait_for("the picker closes", lambda: find(frame, pyatspi.ROLE_DIALOG) is None)
    shown = wait_for("the chosen folder is shown", lambda: find(frame, pyatspi.ROLE_LABEL, "Z:" + scan_root))
    check(shown is not None, "the folder label reads the chosen folder")

    # --- Scan Folder: the summary and the status are heard ----------------------------------------------
    events.clear()
    check(press(scan), "Scan Folder pressed")
    summary = wait_for("the summary is in the results panel", lambda: "10000" in text_of(panel) or "10,000" in text_of(panel), 90)
    wait_for("the status line is back at Ready", lambda: status.name == "Ready", 30)
    pump(2.0)  # the last spaced announcement
    print("panel:", text_of(panel)[:300].replace("\n", " | "))
    said = [e for e in events if e[0].startswith("object:text-changed:insert") and e[1] == panel]
    check(summary and any("10000" in str(e[3]) or "10,000" in str(e[3]) for e in said),
          f"the summary was announced from the results panel ({len(said)} announcement(s))")
    status_said = [str(e[3]) for e in events if e[0] == "object:property-change:accessible-name" and e[1] == status]
    print("status announcements:", status_said)
    check(0 < len(status_said) <= 20, f"the status line was announced now and then ({len(status_said)} times), "
                                      "not once per entry")

    # --- rows ----------------------------------------------------------------------------------------------
    check(wait_for("the list has every find", lambda: results.childCount == ROWS, 30) is not None,
          f"the list counts {ROWS} rows")
    row = results[ROWS - 2]
    attributes = dict(a.split(":", 1) for a in row.getAttributes())
    cases = [
        ("row 9,999's name", row.name, expected[ROWS - 2]),
        ("row 9,999's role", row.getRole(), pyatspi.ROLE_LIST_ITEM),
        ("row 9,999 is 9999 of 10000", (attributes.get("posinset"), attributes.get("setsize")), ("9999", "10000")),
        ("row 9,999's index in its list", row.getIndexInParent(), ROWS - 2),
        ("row 9,999 is off screen", row.getState().contains(pyatspi.STATE_SHOWING), False),
        ("row 9,999 can be checked", row.getState().contains(pyatspi.STATE_CHECKABLE), True),
        ("row 9,999 is not checked", row.getState().contains(pyatspi.STATE_CHECKED), False),
        ("the first row is on screen", results[0].getState().contains(pyatspi.STATE_SHOWING), True),
    ]
    for what, actual, wanted in cases:
        check(actual == wanted, f"{what}: {actual!r} (expected {wanted!r})")
    check(row.description.startswith("Length: 282 characters\nType: File"),
          f"row 9,999's description is what its tooltip says of it: {row.description!r}")
    # What a row costs a reader, for the record: the figures to hold are in the benchmark.
    times = []
    for i in range(2000, 2200):
        t0 = time.perf_counter()
        name = results[i].name
        times.append(time.perf_counter() - t0)
        if name != expected[i]:
            check(False, f"row {i} read by index: {name!r}")
            break
    print(f"reading a row's name by index (GetChildAtIndex + Name): median {statistics.median(times) * 1000:.2f} ms")

    # --- a row toggled ---------------------------------------------------------------------------------------
    events.clear()
    target = results[7]
    check(target.queryAction().getName(0) == "toggle", "a row's first action is toggle")
    check(target.queryAction().doAction(0), "row 8 toggled")
    wait_for("row 8 reads checked", lambda: results[7].getState().contains(pyatspi.STATE_CHECKED))
    pump(0.5)
    check(any(e[0].startswith("object:state-changed:checked") and e[2] == 1 for e in events),
          "the checked state change was told")
    check(wait_for("the count says one is selected",
                   lambda: find(frame, pyatspi.ROLE_LABEL, f"1 of {ROWS} selected")) is not None,
          "the count label reads the selection")

    # --- the keyboard focus, moved through AT-SPI -----------------------------------------------------------
    events.clear()
    check(scan.queryComponent().grabFocus(), "focus moved to Scan Folder")
    wait_for("Scan Folder has the focus", lambda: scan.getState().contains(pyatspi.STATE_FOCUSED))
    pump(0.3)
    check(any(e[0].startswith("object:state-changed:focused") and e[1] == scan and e[2] == 1 for e in events),
          "the focus change was told")

    # Tab, pressed on the keyboard, moves the focus a reader follows.
    events.clear()
    subprocess.run(["xdotool", "search", "--name", "^Tessvane", "windowfocus", "--sync", "key", "Tab"],
                   capture_output=True, timeout=20)
    moved = wait_for("Tab moves the focus on from Scan Folder",
                     lambda: not scan.getState().contains(pyatspi.STATE_FOCUSED) and any(
                         e[0].startswith("object:state-changed:focused") and e[2] == 1 and e[1] != scan for e in events))
    if moved:
        focused = [e[1] for e in events if e[0].startswith("object:state-changed:focused") and e[2] == 1][-1]
        check(focused.getState().contains(pyatspi.STATE_FOCUSED), f"Tab took the focus to {focused.name!r}, and it says so")

    # --- a dialog answered -------------------------------------------------------------------------------------
    delete = find(frame, pyatspi.ROLE_PUSH_BUTTON, "Delete Selected")
    if delete.getState().contains(pyatspi.STATE_ENABLED):
        check(press(delete), "Delete Selected pressed")
        confirm = wait_for("the confirmation opens", lambda: find(frame, pyatspi.ROLE_DIALOG))
        check(confirm is not None and confirm.name == "Confirm Delete", f"the confirmation reads {confirm and confirm.name!r}")
        check("Delete 1 selected item" in (confirm.description if confirm else ""),
              f"its message: {confirm and confirm.description!r}")
        check(press(find(confirm, pyatspi.ROLE_PUSH_BUTTON, "Yes")), "Yes pressed")
        wait_for("the checked find is deleted", lambda: not os.path.exists(expected[7]), 30)
        wait_for("the list has one row less", lambda: results.childCount == ROWS - 1, 30)
        done = wait_for("the run's closing message", lambda: find(frame, pyatspi.ROLE_DIALOG), 30)
        if done is not None:
            print("closing message:", done.name, "|", done.description.replace("\n", " | "))
            check(press(find(done, pyatspi.ROLE_PUSH_BUTTON, "OK")), "the closing message answered")
            wait_for("the message closes", lambda: find(frame, pyatspi.ROLE_DIALOG) is None)
        check(results[7].name == expected[8], f"row 8 is now the next find: {results[7].name!r}")
    else:
        print("view-only mode (not running as root): no deletion, so the confirmation is not reachable; "
              "a message is answered instead")
        check(press(find(frame, pyatspi.ROLE_PUSH_BUTTON, "Copy Selected Path")), "Copy Selected Path pressed")
        message = wait_for("the message opens", lambda: find(frame, pyatspi.ROLE_DIALOG))
        check(message is not None and message.name == "No Selection", f"the message reads {message and message.name!r}")
        check(press(find(message, pyatspi.ROLE_PUSH_BUTTON, "OK")), "OK pressed")
        wait_for("the message closes", lambda: find(frame, pyatspi.ROLE_DIALOG) is None)
finally:
    app_process.terminate()
    try:
        app_process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        app_process.kill()
        app_process.wait()

print("FAILURES:", len(failures))
sys.exit(1 if failures else 0)
