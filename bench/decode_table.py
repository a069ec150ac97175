#!/usr/bin/env python3
"""Prints decode_bench's JSON results as one table per class: every
processor path, GetFile and the floor as ratios to libpng.
Usage: decode_table.py decode_bench.json [dll.txt]"""
import json
import sys

data = json.load(open(sys.argv[1]))
paths = ["plain", "ssse3", "avx2", "avx512vbmi"]
rows = {}
for b in data["benchmarks"]:
    name = b["name"].split("/iterations")[0]
    if b.get("error_occurred"):
        continue
    rows[name] = b
print("best path here: %s" % data["context"].get("best decode path", "?"))
print()
print("| picture | run px | " + " | ".join(p for p in paths) + " | GetFile | floor | target |")
print("|---|---|" + "---|" * (len(paths) + 3))
for name, b in rows.items():
    if not name.startswith("Decode"):
        continue
    cells = [("%.3f" % b[p]) if p in b else "-" for p in paths]
    target = b.get("target", 0)
    print("| %s | %.1f | %s | %.3f | %.3f | %s |" % (name.replace("Decode", ""), b["run_px"], " | ".join(cells),
          b["getfile"], b["floor"], ("<= %.2f" % target) if target else ""))
print()
for name, b in rows.items():
    if name.startswith("GetFile"):
        print("%s: GetFile %.0f MB/s, fresh block + memcpy %.0f MB/s, decode alone %.0f MB/s, GetFile/floor %.2f (target <= 1.5)"
              % (name, b["getfile_MBps"], b["floor_MBps"], b["decode_MBps"], b["getfile/floor"]))
