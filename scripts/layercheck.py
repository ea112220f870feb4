#!/usr/bin/env python3
"""Fails on any include of a higher floor from a lower one.

The floors, lowest first; each may include its own folder and the floors below it, nothing above
(each is a library that links only the floors below it, so the linker refuses the rest).

Usage: scripts/layercheck.py   (from anywhere; exit 1 when a floor includes one above it)
"""
import os
import re
import sys

FLOORS = ["platform", "protocol", "resources", "foundation", "text", "syntax", "host", "documents",
          "view", "script", "app"]

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/')


def higher_includes(root):
    rank = {floor: i for i, floor in enumerate(FLOORS)}
    found = []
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
                            found.append((os.path.relpath(path, root), number, line.strip()))
    return found


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    found = higher_includes(root)
    for path, number, line in found:
        print(f"{path}:{number}: includes a higher floor: {line}")
    if found:
        print("layers: a floor includes a floor above it")
        return 1
    print("layers: no floor includes one above it (" + ", ".join(FLOORS) + ")")
    return 0


if __name__ == "__main__":
    sys.exit(main())
