#!/usr/bin/env python3
"""check_layering.py ROOT: the floors between factory/, pcsync/ and shared/.

shared/ uses nothing of factory/ or pcsync/, and factory/ nothing of
pcsync/: no source or header there includes a header that lives in the
forbidden trees (angle includes are looked up under every include/
directory of the tree, quoted ones beside the file first), and no
CMakeLists.txt there links a target that the forbidden trees define.
Exit 0 when the floors hold."""
import os
import re
import sys

root = os.path.abspath(sys.argv[1])
SOURCES = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc")
FLOORS = {"shared": ("factory", "pcsync"), "factory": ("pcsync",)}
SKIP = {"build", ".git"}


def walk(top):
    for d, dirs, files in os.walk(top):
        dirs[:] = [x for x in dirs if x not in SKIP]
        for f in files:
            yield os.path.join(d, f)


def tree_of(path):
    return os.path.relpath(path, root).split(os.sep)[0]


# every header reachable as <a/b.h>: path relative to an include/ directory
angle = {}
for p in walk(root):
    parts = os.path.relpath(p, root).split(os.sep)
    for i, part in enumerate(parts[:-1]):
        if part == "include":
            angle.setdefault("/".join(parts[i + 1:]), []).append(p)

targets = {}
for top in ("factory", "pcsync", "shared"):
    for p in walk(os.path.join(root, top)):
        if os.path.basename(p) == "CMakeLists.txt":
            for m in re.finditer(r"add_(?:library|executable)\(\s*([A-Za-z0-9_.+-]+)", open(p).read()):
                targets[m.group(1)] = top

include_re = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
bad = []
for top, forbidden in FLOORS.items():
    for p in walk(os.path.join(root, top)):
        rel = os.path.relpath(p, root)
        if p.endswith(SOURCES):
            for kind, name in include_re.findall(open(p, errors="replace").read()):
                found = []
                if kind == '"':
                    local = os.path.normpath(os.path.join(os.path.dirname(p), name))
                    if os.path.exists(local):
                        found = [local]
                found = found or angle.get(name, [])
                for f in found:
                    if tree_of(f) in forbidden:
                        bad.append("%s includes %s (%s)" % (rel, name, os.path.relpath(f, root)))
        elif os.path.basename(p) == "CMakeLists.txt":
            text = re.sub(r"#.*", "", open(p).read())
            # what is linked: target_link_libraries() and the LIBS of the
            # test helpers
            linked = re.findall(r"target_link_libraries\(([^)]*)\)", text)
            linked += re.findall(r"\bLIBS\b(.*?)(?:\b(?:LABELS|SEEDS|FIXTURES|TIMEOUT)\b|\))", text, re.S)
            for word in set(w for chunk in linked for w in re.findall(r"[A-Za-z0-9_.+-]+", chunk)):
                if targets.get(word) in forbidden:
                    bad.append("%s links %s, a target of %s/" % (rel, word, targets[word]))
for b in bad:
    print(b)
print("%d crossings" % len(bad))
sys.exit(1 if bad else 0)
