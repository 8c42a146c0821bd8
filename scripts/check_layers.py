#!/usr/bin/env python3
"""Checks the layer rule of src/: a folder includes only its own headers and
those of the folders below it, and each library links only downward.

    scripts/check_layers.py [SOURCE_ROOT]

The order, bottom to top (folders on one rung know nothing of each other):
    base < platform < console, tables < errors < run
Exits 1 and lists every offending include or link.
"""
import pathlib
import re
import sys

RANK = {"base": 0, "platform": 1, "console": 2, "tables": 2, "errors": 3, "run": 4}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"', re.M)
LAYER = re.compile(r"^kov_layer\((\w+)\s+SOURCES(.*?)\)", re.S | re.M)


def may_use(user, used):
    return used == user or RANK[used] < RANK[user]


def check(root):
    problems = []
    src = root / "src"
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in RANK:
            problems.append(f"{path.relative_to(root)}: folder '{folder}' is not a known layer")
            continue
        for used in INCLUDE.findall(path.read_text(errors="replace")):
            if used not in RANK:
                problems.append(f"{path.relative_to(root)}: includes from unknown folder '{used}'")
            elif not may_use(folder, used):
                problems.append(f"{path.relative_to(root)}: {folder} includes {used}/ (above or beside it)")
    cmake = (src / "CMakeLists.txt").read_text()
    for name, body in LAYER.findall(cmake):
        links = body.split("LINKS", 1)[1].split() if "LINKS" in body else []
        for lower in links:
            if name not in RANK or lower not in RANK or not (RANK[lower] < RANK[name]):
                problems.append(f"src/CMakeLists.txt: kov_{name} links kov_{lower} (not below it)")
    return problems


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    problems = check(root.resolve())
    for p in problems:
        print(p)
    print("layers: " + ("ok" if not problems else f"{len(problems)} violation(s)"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
