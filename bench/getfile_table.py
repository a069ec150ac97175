#!/usr/bin/env python3
"""Summarises getfile_host runs (native and the DLL under Wine, taken
alternately) per content class: the DLL's GetFile time against the native
build's on the same picture and round, and each build's GetFile against its
own floor (a fresh block filled with memcpy). Medians over pictures and
rounds.
Usage: getfile_table.py OUT-FOLDER   (files native-R.txt, dll-PATH-R.txt)"""
import collections
import glob
import os
import statistics
import sys

folder = sys.argv[1]


def read(path):
    rows = {}
    for line in open(path):
        name, cls, depth, fetch, floor, ratio = line.split()
        rows[name] = (cls, int(depth), float(fetch), float(floor), float(ratio))
    return rows


def rounds(prefix):
    found = {}
    for path in glob.glob(os.path.join(folder, prefix + "-*.txt")):
        found[int(path.rsplit("-", 1)[1][:-4])] = read(path)
    return found


native = rounds("native")
known = ["default", "plain", "ssse3", "avx2", "avx512vbmi"]
dlls = sorted({os.path.basename(p)[4:].rsplit("-", 1)[0] for p in glob.glob(os.path.join(folder, "dll-*.txt"))},
              key=lambda d: known.index(d) if d in known else len(known))
order = ["art", "scene", "sprites", "screenshot", "photo", "noise"]
header = "| picture | native GetFile/floor (all paths) | " + " | ".join("DLL %s: /native, /floor" % d for d in dlls) + " |"
print(header)
print("|---|---|" + "---|" * len(dlls))
keys = sorted({(v[1], v[0]) for r in native.values() for v in r.values()}, key=lambda k: (k[0], order.index(k[1])))
for depth, cls in keys:
    nat = [v[4] for r in native.values() for v in r.values() if v[0] == cls and v[1] == depth]
    cells = []
    for d in dlls:
        runs = rounds("dll-" + d)
        against, own = [], []
        for rnd, rows in runs.items():
            for name, v in rows.items():
                if v[0] == cls and v[1] == depth and rnd in native and name in native[rnd]:
                    against.append(v[2] / native[rnd][name][2])
                    own.append(v[4])
        cells.append("%.2f, %.2f" % (statistics.median(against), statistics.median(own)) if against else "-")
    print("| %d/%s | %.2f | %s |" % (depth, cls, statistics.median(nat), " | ".join(cells)))
