#!/usr/bin/env python3
"""Fails when a file of the library includes a header of a higher layer.

The library's folders are layers (docs/design.md): a file may include
headers of its own folder and of lower layers only. Peers of one rank
(presets and the lowest geometry folder) do not include each other, and
nothing in the library includes the authoring code, which the shared
library does not link.

Usage: check_includes.py SRC_DIR
"""
import pathlib
import re
import sys

# Lowest first. A folder not listed here is an error, so that a new folder
# is given its place deliberately.
RANKS = {
    "platform": 0,
    "format": 1,
    "presets": 2,
    "geometry/obstruction": 2,
    "geometry/rooms": 3,
    "geometry/hierarchy": 4,
    "geometry/obstacles": 5,
    "scene": 6,
    "authoring": 6,
    "manager": 7,
    "shell": 8,
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path: str) -> str | None:
    for layer in sorted(RANKS, key=len, reverse=True):
        if path == layer or path.startswith(layer + "/"):
            return layer
    return None


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    src = pathlib.Path(sys.argv[1])
    problems = []
    counts = {layer: 0 for layer in RANKS}
    for file in sorted(src.rglob("*")):
        if file.suffix not in (".h", ".cpp"):
            continue
        relative = file.relative_to(src).as_posix()
        own = layer_of(relative)
        if own is None:
            problems.append(f"{relative}: in no layer; give its folder a rank")
            continue
        counts[own] += 1
        for number, line in enumerate(file.read_text().splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = layer_of(match.group(1))
            if target is None or target == own:
                continue
            if target == "authoring":
                problems.append(f"{relative}:{number}: includes {match.group(1)}: "
                                "the library never includes the authoring code")
            elif RANKS[target] >= RANKS[own]:
                problems.append(f"{relative}:{number}: includes {match.group(1)}: "
                                f"{own} (rank {RANKS[own]}) may not include "
                                f"{target} (rank {RANKS[target]})")
    for layer in sorted(RANKS, key=lambda name: (RANKS[name], name)):
        print(f"rank {RANKS[layer]}  {layer:22} {counts[layer]:3} files")
    for problem in problems:
        print(problem)
    print(f"{len(problems)} upward include{'' if len(problems) == 1 else 's'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
