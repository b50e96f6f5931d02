#!/usr/bin/env python3
"""check_floors.py SRC BUILD | --selftest

The floors of the tree: platform/ includes nothing of the trees above it
(media/, streaming/, pcsync/, factory/ and the rest), and factory/ nothing
of pcsync/. Every #include of a source or header under a floor is resolved
the way the compiler would: a quoted name beside the file first, then the
include directories of the file's own compile command (for a header: those
its floor compiles with, its own tree first), then the compiler's system
directories, and last every include directory of the build. The name is a
crossing when the first hit lies in a forbidden tree. Also crossings:
a floor's compile command naming a forbidden include directory, a header
of a forbidden tree among the headers the last build really read (ninja's
deps log), and a floor's CMakeLists.txt linking a forbidden tree's target.
Exit 0 when the floors hold."""
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

SOURCES = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc")
SKIP = {"build", ".git"}
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def walk(top):
    for d, dirs, files in os.walk(top):
        dirs[:] = sorted(x for x in dirs if x not in SKIP)
        for f in sorted(files):
            yield os.path.join(d, f)


class Tree:
    def __init__(self, src, build):
        self.src = os.path.realpath(src)
        self.build = os.path.realpath(build)
        tops = [d for d in sorted(os.listdir(self.src))
                if os.path.isdir(os.path.join(self.src, d)) and d not in SKIP and not d.startswith(".")]
        # platform: the ground floor, below every other tree of ours
        self.floors = {"platform": set(t for t in tops if t != "platform"), "factory": {"pcsync"}}

    def tree_of(self, path):
        path = os.path.realpath(path)
        for base in (self.build, self.src):
            rel = os.path.relpath(path, base)
            if not rel.startswith(".."):
                top = rel.split(os.sep)[0]
                return top if top not in SKIP else None
        return None

    def rel(self, path):
        return os.path.relpath(os.path.realpath(path), self.src)


def parse_command(entry):
    args = entry.get("arguments") or shlex.split(entry["command"])
    cwd = entry.get("directory", ".")
    dirs = []
    i = 0
    while i < len(args):
        a = args[i]
        for flag in ("-I", "-isystem", "-iquote", "-idirafter"):
            if a == flag and i + 1 < len(args):
                dirs.append(args[i + 1])
                i += 1
                break
            if a.startswith(flag) and len(a) > len(flag) and flag == "-I":
                dirs.append(a[2:])
                break
        i += 1
    src = os.path.normpath(os.path.join(cwd, entry["file"]))
    out = entry.get("output")
    if out is None and "-o" in args[:-1]:
        out = args[args.index("-o") + 1]
    out = os.path.realpath(os.path.join(cwd, out)) if out else None
    return os.path.realpath(src), out, [os.path.realpath(os.path.join(cwd, d)) for d in dirs], args[0]


def system_dirs(compiler):
    try:
        out = subprocess.run([compiler, "-E", "-x", "c++", "-", "-v"], input="", capture_output=True,
                             text=True, timeout=60).stderr
    except (OSError, subprocess.SubprocessError):
        return []
    dirs, on = [], False
    for line in out.splitlines():
        if line.startswith("#include <...> search starts here"):
            on = True
        elif line.startswith("End of search list"):
            break
        elif on:
            dirs.append(os.path.realpath(line.strip()))
    return dirs


STATS = {"files": 0, "includes": 0, "objects": 0}


def check(src, build):
    t = Tree(src, build)
    bad = []
    db = json.load(open(os.path.join(t.build, "compile_commands.json")))
    tu_dirs, floor_dirs, all_dirs, compilers = {}, {}, [], set()
    for entry in db:
        f, out, dirs, cc = parse_command(entry)
        compilers.add(cc)
        # the tree whose CMakeLists builds the object (a floor's source
        # may also be built into a test of a tree above it)
        top = t.tree_of(out) if out else t.tree_of(f)
        if top == t.tree_of(f) or f not in tu_dirs:
            tu_dirs[f] = dirs
        for d in dirs:
            if d not in all_dirs:
                all_dirs.append(d)
            if top in t.floors:
                floor_dirs.setdefault(top, [])
                if d not in floor_dirs[top]:
                    floor_dirs[top].append(d)
        if top in t.floors:
            for d in dirs:
                if t.tree_of(d) in t.floors[top]:
                    bad.append("%s compiles with include directory %s" % (t.rel(f), t.rel(d)))
    sysdirs = []
    for cc in sorted(compilers):
        sysdirs += [d for d in system_dirs(cc) if d not in sysdirs]

    for top, forbidden in sorted(t.floors.items()):
        own = sorted(floor_dirs.get(top, []), key=lambda d: t.tree_of(d) != top)
        for p in walk(os.path.join(t.src, top)):
            if not p.endswith(SOURCES):
                continue
            p = os.path.realpath(p)
            dirs = tu_dirs.get(p, own)
            STATS["files"] += 1
            for kind, name in INCLUDE_RE.findall(open(p, errors="replace").read()):
                STATS["includes"] += 1
                order = ([os.path.dirname(p)] if kind == '"' else []) + dirs + sysdirs + all_dirs
                hit = next((os.path.join(d, name) for d in order if os.path.isfile(os.path.join(d, name))), None)
                if hit and t.tree_of(hit) in forbidden:
                    bad.append("%s includes %s (%s)" % (t.rel(p), name, t.rel(hit)))

    # the headers the compiler really read, where ninja kept them
    ninja = shutil.which("ninja")
    if ninja and os.path.exists(os.path.join(t.build, ".ninja_deps")):
        out = subprocess.run([ninja, "-C", t.build, "-t", "deps"], capture_output=True, text=True).stdout
        source, top = None, None
        for line in out.splitlines():
            if line and not line[0].isspace():
                # "<object>: #deps N, ...": the object's tree is its builder's
                obj = os.path.join(t.build, line.split(": #deps", 1)[0])
                source, top = None, t.tree_of(obj)
                STATS["objects"] += top in t.floors
            elif line.strip():
                dep = os.path.realpath(os.path.join(t.build, line.strip()))
                if source is None:
                    source = dep
                elif top in t.floors and t.tree_of(dep) in t.floors[top]:
                    bad.append("%s reads %s" % (t.rel(source), t.rel(dep)))

    targets = {}
    for p in walk(t.src):
        if os.path.basename(p) == "CMakeLists.txt":
            text = re.sub(r"#.*", "", open(p).read())
            for m in re.finditer(r"add_library\(\s*([A-Za-z0-9_.+-]+)", text):
                targets.setdefault(m.group(1), t.tree_of(p))
    for top, forbidden in sorted(t.floors.items()):
        for p in walk(os.path.join(t.src, top)):
            if os.path.basename(p) != "CMakeLists.txt":
                continue
            text = re.sub(r"#.*", "", open(p).read())
            linked = re.findall(r"target_link_libraries\(([^)]*)\)", text)
            linked += re.findall(r"\bLIBS\b(.*?)(?:\b(?:LABELS|SEEDS|FIXTURES|TIMEOUT)\b|\))", text, re.S)
            for word in sorted(set(w for chunk in linked for w in re.findall(r"[A-Za-z0-9_.+-]+", chunk))):
                if targets.get(word) in forbidden:
                    bad.append("%s links %s, a target of %s/" % (t.rel(p), word, targets[word]))
    return sorted(set(bad))


def selftest():
    """A small tree with one crossing of each kind and the look-alikes
    that are not crossings."""
    with tempfile.TemporaryDirectory() as d:
        src, build = os.path.join(d, "src"), os.path.join(d, "src", "build")
        files = {
            "platform/media/include/media/stagefright/MediaDefs.h": "",
            "media/video/include/media/stagefright/MediaDefs.h": "",
            "media/video/include/vidcodec/s264d.h": "",
            "media/video/CMakeLists.txt": "add_library(vidcodec SHARED a.cpp)\n",
            "platform/ui/local.h": "",
            "platform/ui/a.cpp": "#include <media/stagefright/MediaDefs.h>\n#include \"local.h\"\n"
                                 "#include <stdio.h>\n",
            "platform/ui/b.h": "#include <vidcodec/s264d.h>\n",
            "platform/ui/CMakeLists.txt": "add_library(ui SHARED a.cpp)\n# vidcodec\n"
                                          "target_link_libraries(ui PRIVATE vidcodec)\n",
            "factory/x/c.cpp": "#include <media/stagefright/MediaDefs.h>\n",
            "pcsync/include/pcsync/p.h": "",
            "factory/x/d.cpp": "#include \"../../pcsync/include/pcsync/p.h\"\n",
        }
        for name, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(src, name)), exist_ok=True)
            open(os.path.join(src, name), "w").write(text)
        os.makedirs(build)
        inc = lambda p: "-I" + os.path.join(src, p)
        db = [
            {"directory": build, "file": os.path.join(src, "platform/ui/a.cpp"),
             "command": "c++ %s -c a.cpp" % inc("platform/media/include")},
            {"directory": build, "file": os.path.join(src, "factory/x/c.cpp"),
             "command": "c++ %s %s -c c.cpp" % (inc("platform/media/include"), inc("media/video/include"))},
            {"directory": build, "file": os.path.join(src, "media/video/a.cpp"),
             "command": "c++ %s -c a.cpp" % inc("media/video/include")},
        ]
        json.dump(db, open(os.path.join(build, "compile_commands.json"), "w"))
        got = check(src, build)
        want = [
            "factory/x/d.cpp includes ../../pcsync/include/pcsync/p.h (pcsync/include/pcsync/p.h)",
            "platform/ui/CMakeLists.txt links vidcodec, a target of media/",
            "platform/ui/b.h includes vidcodec/s264d.h (media/video/include/vidcodec/s264d.h)",
        ]
        if got != want:
            print("selftest: got\n  %s\nwanted\n  %s" % ("\n  ".join(got), "\n  ".join(want)))
            return 1
        print("selftest: %d crossings found as planted" % len(want))
        return 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--selftest"]:
        sys.exit(selftest())
    bad = check(sys.argv[1], sys.argv[2])
    for b in bad:
        print(b)
    print("%d files, %d includes, %d objects' headers checked; %d crossings"
          % (STATS["files"], STATS["includes"], STATS["objects"], len(bad)))
    sys.exit(1 if bad else 0)
