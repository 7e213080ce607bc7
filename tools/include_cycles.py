#!/usr/bin/env python3
"""Fails when the quoted includes of a source folder form a circle.

A header and the source of the same name (stack.hpp, stack.cpp) are one
unit: a unit includes another when any of its files includes one of the
other's. The units of each folder named on the command line (default: the
libraries' and the command's sources) must form a DAG; a circle is printed
as the chain of units that closes it.

    tools/include_cycles.py [FOLDER ...]
"""

from __future__ import annotations

import re
import sys
from pathlib import Path

FOLDERS = ["src", "batch/src", "season/src", "tools/src"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SUFFIXES = {".c", ".cc", ".cpp", ".h", ".hpp", ".inc"}


def units(folder: Path) -> dict[str, set[str]]:
    """Each unit of the folder (tree) with the units it includes."""
    files = [f for f in folder.rglob("*") if f.suffix in SUFFIXES]
    name = {f: str(f.relative_to(folder).with_suffix("")) for f in files}
    by_path = {f.resolve(): name[f] for f in files}
    graph: dict[str, set[str]] = {u: set() for u in name.values()}
    for f in files:
        for target in INCLUDE.findall(f.read_text(errors="replace")):
            found = by_path.get((f.parent / target).resolve())
            if found is not None and found != name[f]:
                graph[name[f]].add(found)
    return graph


def circle(graph: dict[str, set[str]]) -> list[str] | None:
    """One circle of the graph, or None."""
    state: dict[str, int] = {}
    path: list[str] = []

    def visit(u: str) -> list[str] | None:
        state[u] = 1
        path.append(u)
        for v in sorted(graph[u]):
            if state.get(v) == 1:
                return path[path.index(v):] + [v]
            if v not in state:
                found = visit(v)
                if found:
                    return found
        state[u] = 2
        path.pop()
        return None

    for u in sorted(graph):
        if u not in state:
            found = visit(u)
            if found:
                return found
    return None


def main(argv: list[str]) -> int:
    failed = False
    for folder in argv or FOLDERS:
        found = circle(units(Path(folder)))
        if found:
            print(f"{folder}: includes in a circle: {' -> '.join(found)}", file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
