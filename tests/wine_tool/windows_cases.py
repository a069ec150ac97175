#!/usr/bin/env python3
"""What only the Windows tool has to get right, run under Wine: every way of
writing a path, a Japanese-named game folder under a Japanese and an English
code page, names Windows reserves, an output that is an input under another
name, an output another program holds open, binary standard output, and the
mount's answer. The Linux tool's own run of the same archive is the
reference.

Usage: windows_cases.py WINE TREE LINUX_TOOL SAMPLE_WRITER
Exits 77 when the Windows tree or Wine is missing."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

failures = 0


def check(ok, what, detail=""):
    global failures
    print(("ok   " if ok else "FAIL ") + what + ("" if ok or not detail else "\n     " + detail.replace("\n", "\n     ")))
    if not ok:
        failures += 1


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def tree_files(top):
    """Every file under top, by its path from top, with its bytes."""
    found = {}
    for folder, _, names in os.walk(top):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, top)] = f.read()
    return found


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    wine, tree, linux_tool, sample = sys.argv[1:]
    tree, linux_tool, sample = (os.path.abspath(p) for p in (tree, linux_tool, sample))
    exe = os.path.join(tree, "morvu.exe")
    holder = os.path.join(tree, "hold_open.exe")
    if not os.path.isfile(exe) or not os.path.isfile(holder):
        print("not built: %s (scripts/build.d/16-win64-tool.sh builds it)" % exe)
        return 77
    if not shutil.which(wine):
        print("not installed: " + wine)
        return 77
    base_env = dict(os.environ, WINEPREFIX=os.path.join(tree, "wineprefix"), WINEDEBUG="-all",
                    WINEDLLOVERRIDES="mscoree=;mshtml=")

    def morvu(args, cwd, env=None, stdin=None):
        return subprocess.run([wine, exe] + args, cwd=cwd, env=env or base_env, capture_output=True,
                              stdin=stdin if stdin is not None else subprocess.DEVNULL, timeout=300)

    work = tempfile.mkdtemp(prefix="morvu-wine-cases-")
    try:
        subprocess.run([sample, os.path.join(work, "s")], check=True, capture_output=True)
        reference = os.path.join(work, "reference")
        subprocess.run([linux_tool, "extract", "-q", "--png", os.path.join(work, "s/cg.nsc"), "-o", reference],
                       check=True)
        want_files = tree_files(reference)
        want_list = subprocess.run([linux_tool, "list", os.path.join(work, "s/cg.nsc")], check=True,
                                   capture_output=True).stdout
        os.mkdir(os.path.join(work, "sub"))

        # Every way of writing the same archive and output folder.
        w = windows_path(work)
        paths = [
            ("backslashes, relative", work, "s\\cg.nsc", "out\\a"),
            ("slashes, relative", work, "s/cg.nsc", "out/b"),
            ("drive letter", work, w + "\\s\\cg.nsc", w + "\\out\\c"),
            ("drive letter with slashes", work, w.replace("\\", "/") + "/s/cg.nsc", w.replace("\\", "/") + "/out/d"),
            ("up a folder", os.path.join(work, "sub"), "..\\s\\cg.nsc", "..\\out\\e"),
            ("mixed separators", os.path.join(work, "sub"), "..\\s/cg.nsc", "../out\\f"),
            ("long-path prefix", work, "\\\\?\\" + w + "\\s\\cg.nsc", "\\\\?\\" + w + "\\out\\g"),
            ("device namespace", work, "\\\\.\\" + w + "\\s\\cg.nsc", "\\\\.\\" + w + "\\out\\h"),
        ]
        for label, cwd, archive, out in paths:
            r = morvu(["list", archive], cwd)
            check(r.returncode == 0 and r.stdout == want_list, "list, " + label, r.stderr.decode(errors="replace"))
            r = morvu(["extract", "-q", "--png", archive, "-o", out], cwd)
            folder = os.path.join(work, "out", out[-1])
            check(r.returncode == 0 and os.path.isdir(folder) and tree_files(folder) == want_files,
                  "extract --png, " + label, r.stderr.decode(errors="replace"))

        # A Japanese-named game folder, the palette one folder up in capitals,
        # and a Japanese-named output folder, under either code page.
        game = os.path.join(work, "ゲーム")
        os.makedirs(os.path.join(game, "データ"))
        shutil.copy(os.path.join(work, "s/cg.nsc"), os.path.join(game, "データ", "cg.nsc"))
        shutil.copy(os.path.join(work, "s/cg.rid"), os.path.join(game, "CG.RID"))
        locale_dir = os.path.join(tree, "locale")
        for label, lang, code_page in [("Japanese", "ja_JP.UTF-8", "932"), ("English", "C.UTF-8", "1252")]:
            env = dict(base_env, LC_ALL=lang)
            if lang.startswith("ja"):
                if not os.path.isdir(os.path.join(locale_dir, lang)):
                    check(False, label + " code page: no locale in " + locale_dir)
                    continue
                env["LOCPATH"] = locale_dir
            acp = subprocess.run([wine, holder, "--code-page"], env=env, capture_output=True, timeout=120)
            check(acp.stdout.strip() == code_page.encode(), label + " ANSI code page is " + code_page,
                  acp.stdout.decode(errors="replace"))
            out = "出力\\" + label
            r = morvu(["extract", "-q", "--png", "ゲーム\\データ\\cg.nsc", "-o", out], work, env)
            folder = os.path.join(work, "出力", label)
            check(r.returncode == 0 and os.path.isdir(folder) and tree_files(folder) == want_files,
                  label + " code page: extract from and into Japanese-named folders, the palette found above",
                  r.stderr.decode(errors="replace"))
            r = morvu(["info", "--json", "ゲーム\\データ\\cg.nsc"], work, env)
            try:
                info = json.loads(r.stdout.decode("utf-8"))
                ok = info[0]["archive"] == "ゲーム\\データ\\cg.nsc" and "CG.RID" in (info[0]["palette"] or "")
            except (ValueError, KeyError, IndexError, TypeError):
                ok = False
            check(ok, label + " code page: info --json is UTF-8 and names the Japanese folders",
                  r.stdout.decode(errors="replace"))

        # Names Windows reserves are refused as outputs, and nothing is made.
        picture = os.path.join(reference, "0000001C.PNG")
        names = os.path.join(work, "names")
        os.mkdir(names)
        for name in ["CON", "nul.aig", "Com1.aig", "LPT9", "a?b.aig", "a:b.aig", "a<b.aig", "out.aig.", "out.aig "]:
            r = morvu(["encode", picture, "-o", "names\\" + name], work)
            check(r.returncode == 1 and b"Windows reserves" in r.stderr and not os.listdir(names),
                  "encode -o %r is refused" % name, r.stderr.decode(errors="replace") + str(os.listdir(names)))
        r = morvu(["encode", picture, "-o", "names\\console.aig"], work)
        check(r.returncode == 0 and os.listdir(names) == ["console.aig"], "encode -o console.aig is not a device",
              r.stderr.decode(errors="replace"))

        # An output that is an input under another name: a hard link, and the
        # archive's name in other letters.
        os.link(os.path.join(work, "s/cg.nsc"), os.path.join(work, "s/linked.nsc"))
        with open(os.path.join(work, "s/cg.nsc"), "rb") as f:
            archive_bytes = f.read()
        for label, out in [("a hard link", "s\\linked.nsc"), ("other letters", "S\\CG.NSC")]:
            r = morvu(["replace", "s\\cg.nsc", "00001943", "s\\cg.rid", "-o", out, "--force"], work)
            with open(os.path.join(work, "s/cg.nsc"), "rb") as f:
                same = f.read() == archive_bytes
            check(r.returncode == 1 and b"is one of this command's inputs" in r.stderr and same,
                  "replace -o onto its archive through " + label, r.stderr.decode(errors="replace"))

        # An output another program holds open: reported, the file whole.
        morvu(["extract", "-q", "s\\cg.nsc", "-o", "held"], work)
        held = os.path.join(work, "held", "0000001C.BMP")
        with open(held, "rb") as f:
            held_bytes = f.read()
        hold = subprocess.Popen([wine, holder, windows_path(held)], env=base_env, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE)
        try:
            check(hold.stdout.readline().strip() == b"held", "another program holds the file open")
            r = morvu(["extract", "-q", "--force", "s\\cg.nsc", "-o", "held"], work)
            with open(held, "rb") as f:
                unchanged = f.read() == held_bytes
            leftovers = [n for n in os.listdir(os.path.join(work, "held")) if n.startswith(".morvu")]
            check(r.returncode == 1 and b"open in another program" in r.stderr and unchanged and not leftovers,
                  "extract --force onto a file open elsewhere says so and leaves it whole",
                  r.stderr.decode(errors="replace") + str(leftovers))
        finally:
            hold.stdin.close()
            hold.wait(timeout=120)

        # Standard output is binary: the wave's bytes, CR and LF included, as stored.
        r = morvu(["extract", "s\\cg.nsc", "00001147.WAV", "--stdout"], work)
        with open(os.path.join(reference, "00001147.WAV"), "rb") as f:
            check(r.returncode == 0 and r.stdout == f.read(), "extract --stdout writes the member's bytes unchanged",
                  r.stderr.decode(errors="replace"))

        # Ctrl-C (Wine turns SIGINT into the console's Ctrl-C event) in the
        # middle of 10,000 members: what is there is whole, and no temporary
        # file is left.
        subprocess.run([sample, "--bench", os.path.join(work, "b")], check=True, capture_output=True)
        out = os.path.join(work, "interrupted")
        run = subprocess.Popen([wine, exe, "extract", "-q", "b\\many.nsc", "-o", "interrupted"], cwd=work,
                               env=base_env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
        while run.poll() is None and (not os.path.isdir(out) or len(os.listdir(out)) < 100):
            time.sleep(0.05)   # a look now and then, not a time the test relies on
        # The Windows process itself, by the output folder only it names.
        found = subprocess.run(["pgrep", "-f", "^Z:.*morvu.exe extract -q b.many.nsc -o interrupted$"],
                               capture_output=True, text=True).stdout.split()
        for pid in found[:1]:
            os.kill(int(pid), 2)
        run.communicate(timeout=300)
        names = os.listdir(out)
        leftovers = [n for n in names if n.startswith(".morvu")]
        reference_many = os.path.join(work, "many-reference")
        subprocess.run([linux_tool, "extract", "-q", os.path.join(work, "b/many.nsc"), "-o", reference_many],
                       check=True)
        whole = all(open(os.path.join(out, n), "rb").read() == open(os.path.join(reference_many, n), "rb").read()
                    for n in names if not n.startswith(".morvu"))
        check(bool(found) and 0 < len(names) < 10000 and not leftovers and whole,
              "Ctrl-C leaves whole files and no temporary one (%d of 10000 written)" % len(names), str(leftovers))

        r = morvu(["mount", "s\\cg.nsc", "m"], work)
        check(r.returncode == 1 and b"Linux only" in r.stderr, "mount answers that it exists on Linux only",
              r.stderr.decode(errors="replace"))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d failed" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
