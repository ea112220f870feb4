#!/usr/bin/env python3
"""Lists every include of a higher floor from a lower one.

The floors, lowest first, and what each may include: its own folder and the floors below it.
A floor that is built as a library of its own (SEPARATED) must include nothing above it: any
such include fails the check. The floors still built together in the editing core are listed
with their count, so that a change can see it shrink.

Usage: scripts/layercheck.py [--verbose]   (from the project folder; exit 1 on a failure)
"""
import collections
import os
import re
import sys

FLOORS = ["platform", "protocol", "resources", "foundation", "host", "documents", "view",
          "script", "app"]
SEPARATED = ["platform", "protocol", "resources", "foundation", "host"]

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/')


def higher_includes(root):
    rank = {floor: i for i, floor in enumerate(FLOORS)}
    found = collections.defaultdict(list)
    for floor in FLOORS:
        for folder, _, names in os.walk(os.path.join(root, floor)):
            for name in sorted(names):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if match and rank.get(match.group(1), -1) > rank[floor]:
                            found[floor].append((os.path.relpath(path, root), number,
                                                 line.strip()))
    return found


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    verbose = "--verbose" in sys.argv[1:]
    found = higher_includes(root)
    failed = False
    for floor in FLOORS:
        hits = found.get(floor, [])
        if floor in SEPARATED:
            for path, number, line in hits:
                print(f"{path}:{number}: includes a higher floor: {line}")
                failed = True
        elif hits:
            print(f"layers: {floor}/ still includes a higher floor {len(hits)} times")
            if verbose:
                for path, number, line in hits:
                    print(f"  {path}:{number}: {line}")
    if failed:
        print("layers: a floor built as its own library includes a floor above it")
        return 1
    print("layers: " + ", ".join(SEPARATED) + " include nothing above them")
    return 0


if __name__ == "__main__":
    sys.exit(main())
