#!/usr/bin/env python3
"""Fails when a C++ file includes a folder above its own layer (ARCHITECTURE.md).

Each top-level folder may include itself and the folders listed for it; an include is resolved
beside the including file first, then from the project root, as the compiler does here.
Includes that name no file of the tree (system, generated) are not layers and pass.
"""
import os
import re
import sys

MAY_INCLUDE = {
    "base": set(),
    "sensing": {"base"},
    "capture": {"base"},
    "credentials": {"base"},
    "store": {"base"},
    "bridge": {"base", "sensing", "capture", "credentials", "store"},
    "tools": {"base", "bridge", "sensing", "capture", "credentials", "store"},
    "shell": {"base", "bridge", "sensing", "capture", "credentials", "store"},
    "agent": {"base", "bridge", "sensing", "capture", "credentials", "store", "shell"},
    "bench": {"base", "bridge", "sensing", "capture", "store"},
    "installer": {"base", "bridge", "shell", "agent"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE = (".h", ".hpp", ".c", ".cpp", ".h.in")


def layer_of(root, path):
    rel = os.path.relpath(path, root)
    return None if rel.startswith("..") else rel.split(os.sep)[0]


def violations(root):
    for top in sorted(MAY_INCLUDE):
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(n for n in names if n.endswith(SOURCE)):
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for target in INCLUDE.findall(text):
                    found = [c for c in (os.path.join(folder, target), os.path.join(root, target)) if os.path.isfile(c)]
                    if not found:
                        continue
                    to = layer_of(root, os.path.realpath(found[0]))
                    if to != top and to not in MAY_INCLUDE[top]:
                        yield f"{os.path.relpath(path, root)}: includes {target} ({to}/ is not below {top}/)"


def main():
    root = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else ".")
    bad = list(violations(root))
    for line in bad:
        print("layers:", line, file=sys.stderr)
    if bad:
        print(f"layers: {len(bad)} include(s) reach up a layer; see ARCHITECTURE.md", file=sys.stderr)
        return 1
    print("layers: every include stays within its layer or below")
    return 0


if __name__ == "__main__":
    sys.exit(main())
