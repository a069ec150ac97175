#!/usr/bin/env python3
"""The tree's layering and the formats' facts in one place, checked over the
sources so they stay true.

- No folder includes a folder above it, and the front ends below host/ and
  beside it never reach the host's interface (tools/ and desktop/ use the
  archive object, never the exports), and tools/ and desktop/ share only
  what lies below them.
- The formats' signatures are spelled in one source file, outside the tests,
  fuzz targets and benchmarks (which build files of their own).

Usage: layers.py SOURCE_ROOT. Prints every breach; exits 1 on any.
"""
import os
import re
import sys

# Low to high. A folder may include its own level and the levels below it.
LEVELS = [
    ["format", "platform"],
    ["catalogue", "convert", "input", "output", "picture", "writer"],
    ["delivery", "cli"],
    ["host", "tools", "desktop"],
]
LEVEL_OF = {folder: level for level, folders in enumerate(LEVELS) for folder in folders}

# Folders of one level that must still not include each other.
FORBIDDEN = [
    ("tools", "host"),
    ("desktop", "host"),
    # The desktop parts hand members out through delivery/, as the tool does.
    ("desktop", "tools"),
    ("tools", "desktop"),
    # The plug-ins' core makes BMP alone; pictures (libpng) sit above it and below the writers.
    ("convert", "picture"),
    ("catalogue", "picture"),
    ("picture", "writer"),
]

# Built from our own code for testing, not part of the product.
OUTSIDE = {"tests", "fuzz", "bench", "build", "scripts", "dist-files", "cmake", ".git"}

SOURCE_SUFFIXES = (".cpp", ".cc", ".c", ".h", ".hpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def Spellings(word):
    """The word as text, and as a list of character literals."""
    chars = r",\s*".join("'%s'" % re.escape(c) for c in word)
    return re.compile(re.escape(word) + "|" + chars)


SIGNATURES = {word: Spellings(word) for word in ("GCmpSH0", "NSCF", "@FGF")}


def Sources(root):
    for top in sorted(os.listdir(root)):
        if top in OUTSIDE or not os.path.isdir(os.path.join(root, top)):
            continue
        for folder, subfolders, files in os.walk(os.path.join(root, top)):
            subfolders.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    path = os.path.join(folder, name)
                    yield top, os.path.relpath(path, root), path


def IncludeBreach(top, included):
    target = included.split("/", 1)[0]
    if "/" not in included or target not in LEVEL_OF or top not in LEVEL_OF:
        return None
    if LEVEL_OF[target] > LEVEL_OF[top]:
        return "includes %s, a folder above %s/" % (included, top)
    if (top, target) in FORBIDDEN:
        return "includes %s: %s/ does not reach %s/" % (included, top, target)
    return None


def main():
    root = sys.argv[1]
    breaches = []
    spelled = {word: [] for word in SIGNATURES}
    for top, shown, path in Sources(root):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for match in INCLUDE.finditer(text):
            breach = IncludeBreach(top, match.group(1))
            if breach:
                line = text.count("\n", 0, match.start()) + 1
                breaches.append("%s:%d: %s" % (shown, line, breach))
        for word, pattern in SIGNATURES.items():
            if pattern.search(text):
                spelled[word].append(shown)
    files = sorted({f for found in spelled.values() for f in found})
    if len(files) > 1:
        breaches.append("the signatures are spelled in %d files: %s" % (len(files), ", ".join(files)))
    for word, found in spelled.items():
        if not found:
            breaches.append("%s is spelled nowhere: the check would pass without its event" % word)
    for b in breaches:
        print(b)
    if not breaches:
        print("layers: %d folders in %d levels, signatures in %s" % (len(LEVEL_OF), len(LEVELS), files[0]))
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main())
