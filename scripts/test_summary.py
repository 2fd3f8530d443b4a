#!/usr/bin/env python3
"""Per test binary: how many GoogleTest cases passed, failed and were skipped, and why each skip.

    test_summary.py CTEST_JUNIT [GTEST_REPORTS]

CTEST_JUNIT is the file `ctest --output-junit` wrote. On Linux every GoogleTest case is a CTest test of
its own, named "<binary>.<case>", and its output in that file says why it was skipped. Under Wine a
whole binary is one CTest test, which reads "passed" however many of its cases skipped; such a binary
writes GoogleTest's XML report to GTEST_REPORTS/<test>.xml, and the cases are counted from there.
"""
import collections
import os
import re
import sys
import xml.etree.ElementTree as ElementTree
from datetime import datetime


class Binary:
    def __init__(self):
        self.passed = 0
        self.failed = []
        self.skipped = []  # (case, reason)
        self.note = ""


def skip_reason_from_output(output):
    # GoogleTest prints "<file>:<line>: Skipped", the reason, then "[  SKIPPED ] <case>".
    match = re.search(r": Skipped\n(.*?)\n?\[  SKIPPED \]", output, re.S)
    return " ".join(match.group(1).split()) if match and match.group(1).strip() else "(no reason given)"


def skip_reason_from_report(element):
    # "<file>:<line>\n<reason>": the location is not the reason.
    text = element.text or element.get("message", "")
    lines = text.split("\n", 1)
    return " ".join(lines[1].split()) if len(lines) > 1 and lines[1].strip() else "(no reason given)"


def from_report(path):
    binary = Binary()
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        name = f"{case.get('classname')}.{case.get('name')}"
        if case.get("status") == "notrun" or case.get("result") == "suppressed":
            continue  # filtered out or disabled: not part of this run
        if case.find("failure") is not None:
            binary.failed.append(name)
        elif case.get("result") == "skipped" or case.find("skipped") is not None:
            skipped = case.find("skipped")
            binary.skipped.append((name, skip_reason_from_report(skipped) if skipped is not None else "(no reason given)"))
        else:
            binary.passed += 1
    return binary


def run_start(junit_root):
    stamp = junit_root.get("timestamp")
    try:
        return datetime.strptime(stamp, "%Y-%m-%dT%H:%M:%S").timestamp() if stamp else None
    except ValueError:
        return None


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    junit = ElementTree.parse(sys.argv[1]).getroot()
    reports = sys.argv[2] if len(sys.argv) == 3 else None
    started = run_start(junit)
    binaries = collections.OrderedDict()

    for test in junit.iter("testcase"):
        name = test.get("name")
        status = test.get("status")
        output = test.findtext("system-out") or ""
        failed = status == "fail" or test.find("failure") is not None
        report = os.path.join(reports, name + ".xml") if reports else None
        if report and os.path.exists(report):
            # A second earlier than the run's start: CTest writes that start in whole seconds.
            if started is not None and os.path.getmtime(report) < started - 1:
                binary = Binary()
                binary.note = "its GoogleTest report is older than this run and was not read"
            else:
                binary = from_report(report)
            if failed and not binary.failed:
                binary.failed.append("(the CTest test failed: " + name + ")")
            binaries[name] = binary
            continue
        if reports:
            binary = binaries.setdefault(name, Binary())
            binary.note = "no GoogleTest report (the program ended before writing one, or has none)"
            if failed:
                binary.failed.append(name)
            elif status == "run":
                binary.passed += 1
            continue
        prefix, _, case = name.partition(".")
        binary = binaries.setdefault(prefix, Binary())
        if failed:
            binary.failed.append(case or name)
        elif status == "run":
            binary.passed += 1
        else:
            skipped = test.find("skipped")
            message = skipped.get("message", "") if skipped is not None else ""
            reason = skip_reason_from_output(output) if "SKIP_REGULAR_EXPRESSION" in message else \
                "not run" + (f" ({message})" if message else "")
            binary.skipped.append((case or name, reason))

    for name, binary in binaries.items():
        counts = [f"{binary.passed} passed"]
        if binary.failed:
            counts.append(f"{len(binary.failed)} failed")
        counts.append(f"{len(binary.skipped)} skipped")
        line = f"{name}: " + ", ".join(counts)
        if binary.skipped:
            reasons = collections.Counter(reason for _, reason in binary.skipped)
            line += " (reasons: " + "; ".join(
                f"{reason}" + (f" ×{count}" if count > 1 else "") for reason, count in reasons.items()) + ")"
        if binary.note:
            line += f" [{binary.note}]"
        print(line)
        for case, reason in binary.skipped:
            print(f"    skipped {case}: {reason}")
        for case in binary.failed:
            print(f"    FAILED {case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
