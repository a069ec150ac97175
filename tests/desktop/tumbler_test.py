#!/usr/bin/env python3
"""Thumbnails as Thunar gets them: tumblerd on a private session bus (run this
under dbus-run-session) asked through its D-Bus Queue call for thumbnails of
an NSC and an FGF archive and of 8- and 24-bit AIG pictures, with their RID
file beside them; the PNGs it leaves in $XDG_CACHE_HOME/thumbnails/normal
are checked for size and colours.

Two set-ups, as a user's desktop may have either:
  thumbnailer  only morvu-thumbnailer (tumbler's GdkPixbuf plug-in off)
  loader       this build's GdkPixbuf loader in the loaders cache as well,
               which tumbler then prefers for AIG pictures

    tumbler_test.py MORVU_THUMBNAILER LOADER_CACHE_OR_EMPTY MIME_XML

Exits 77 (skipped) where tumblerd, gdbus, update-mime-database or PIL are
missing, or when no session bus is there.
"""
import glob
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse

from script_support import aig, end_process, fgf, nsc

SKIP = 77

try:
    from PIL import Image
except ImportError:
    print("no PIL here: skipped")
    sys.exit(SKIP)

THUMBNAILER, LOADERS, MIME_XML = sys.argv[1:4]
BUS_NAME = "org.freedesktop.thumbnails.Thumbnailer1"
BUS_PATH = "/org/freedesktop/thumbnails/Thumbnailer1"

RED, BLUE, GREEN, YELLOW = (200, 30, 30), (30, 30, 200), (0, 180, 0), (220, 220, 0)


def aig8_halves(width, height):
    """Left half colour index 1, right half index 2."""
    row = bytes([1] * (width // 2) + [2] * (width - width // 2))
    return aig(width, height, 0xF8, [row] * height)


def aig24_flat(width, height, rgb):
    r, g, b = rgb
    return aig(width, height, 0xE8, [bytes([b, g, r]) * width] * height)


def rid():
    colours = [(i, i, i) for i in range(256)]
    colours[1], colours[2] = RED, BLUE
    return b"".join(bytes(c) for c in colours)


def wave():
    return b"RIFF" + struct.pack("<I", 36) + b"WAVEfmt " + bytes(28)


# name, bytes, MIME type, expected thumbnail size, [(x, y, colour)]
FILES = [
    ("PIC8.AIG", aig8_halves(40, 20), "image/x-aig", (40, 20), [(5, 10, RED), (35, 10, BLUE)]),
    ("PIC24.AIG", aig24_flat(300, 100, GREEN), "image/x-aig", (128, 43), [(64, 21, GREEN)]),
    ("CG.NSC", nsc([wave(), aig8_halves(64, 32)]), "application/x-nsc-archive", (64, 32),
     [(8, 16, RED), (56, 16, BLUE)]),
    ("DATA.FGF", fgf([b"not a picture", aig24_flat(30, 10, YELLOW)]), "application/x-fgf-archive", (30, 10),
     [(15, 5, YELLOW)]),
]


def tumblerd():
    found = sorted(glob.glob("/usr/lib/*/tumbler-1/tumblerd") + glob.glob("/usr/libexec/tumbler-1/tumblerd"))
    return found[0] if found else None


def gdbus(*args):
    return subprocess.run(["gdbus"] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def name_owned():
    r = gdbus("call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
              "--method", "org.freedesktop.DBus.NameHasOwner", BUS_NAME)
    return r.returncode == 0 and "true" in r.stdout


def close_enough(got, want):
    return all(abs(a - b) <= 2 for a, b in zip(got, want))


def run_setup(name, tmp, binary_dir, loaders):
    """One tumblerd, one set-up; returns the list of failures."""
    home = os.path.join(tmp, name)
    share = os.path.join(home, "share")
    files = os.path.join(home, "game")
    for d in (os.path.join(share, "mime", "packages"), os.path.join(share, "thumbnailers"), files,
              os.path.join(home, "config", "tumbler"), os.path.join(home, "cache")):
        os.makedirs(d, exist_ok=True)
    shutil.copy(MIME_XML, os.path.join(share, "mime", "packages"))
    r = subprocess.run(["update-mime-database", os.path.join(share, "mime")], stderr=subprocess.PIPE, text=True)
    if r.returncode != 0:
        return ["update-mime-database: " + r.stderr]
    # The entry as installed, the program named by its full path.
    with open(os.path.join(share, "thumbnailers", "morvu.thumbnailer"), "w") as f:
        f.write("[Thumbnailer Entry]\nTryExec=%s\nExec=%s -s %%s %%i %%o\n"
                "MimeType=image/x-aig;application/x-nsc-archive;application/x-fgf-archive;\n"
                % (THUMBNAILER, THUMBNAILER))
    rc = os.path.join(home, "config", "tumbler", "tumbler.rc")
    with open(rc, "w") as f:
        f.write("[PixbufThumbnailer]\nDisabled=%s\nPriority=2\nLocations=\nExcludes=\nMaxFileSize=0\n"
                "[DesktopThumbnailer]\nDisabled=false\nPriority=0\nLocations=\nExcludes=\nMaxFileSize=0\n"
                % ("false" if loaders else "true"))
    with open(os.path.join(files, "GAME.RID"), "wb") as f:
        f.write(rid())
    uris = []
    for file_name, data, _, _, _ in FILES:
        path = os.path.join(files, file_name)
        with open(path, "wb") as f:
            f.write(data)
        uris.append("file://" + urllib.parse.quote(path))

    env = dict(os.environ, GIO_USE_VFS="local", GIO_USE_VOLUME_MONITOR="unix", HOME=home, XDG_CACHE_HOME=os.path.join(home, "cache"),
               XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_HOME=share,
               XDG_DATA_DIRS=share + ":/usr/share")
    if loaders:
        env["GDK_PIXBUF_MODULE_FILE"] = loaders
    else:
        env.pop("GDK_PIXBUF_MODULE_FILE", None)
    log = open(os.path.join(home, "tumblerd.log"), "w+")
    daemon = subprocess.Popen([tumblerd()], env=env, stdout=log, stderr=log)
    failures = []
    try:
        end = time.monotonic() + 30
        while not name_owned():
            if daemon.poll() is not None or time.monotonic() > end:
                log.seek(0)
                return ["tumblerd did not take its bus name: " + log.read()]
            time.sleep(0.05)
        r = gdbus("call", "--session", "--dest", BUS_NAME, "--object-path", BUS_PATH, "--method",
                  BUS_NAME + ".Queue", str(uris), str([f[2] for f in FILES]), "normal", "default", "0")
        if r.returncode != 0:
            return ["Queue: " + r.stderr]
        thumbs = [os.path.join(home, "cache", "thumbnails", "normal", hashlib.md5(u.encode()).hexdigest() + ".png")
                  for u in uris]
        # tumbler writes each thumbnail under a temporary name and renames it.
        end = time.monotonic() + 60
        while not all(os.path.exists(t) for t in thumbs) and time.monotonic() < end and daemon.poll() is None:
            time.sleep(0.05)
        for (file_name, _, _, size, samples), thumb in zip(FILES, thumbs):
            if not os.path.exists(thumb):
                failures.append("%s: %s: no thumbnail" % (name, file_name))
                continue
            with Image.open(thumb) as im:
                im = im.convert("RGB")
                if im.size != size:
                    failures.append("%s: %s: %s, expected %s" % (name, file_name, im.size, size))
                    continue
                for x, y, want in samples:
                    got = im.getpixel((x, y))
                    if not close_enough(got, want):
                        failures.append("%s: %s: pixel %d,%d is %s, expected %s" % (name, file_name, x, y, got, want))
            print("ok   %s: %s" % (name, file_name) if not any(file_name in f for f in failures) else
                  "FAIL %s: %s" % (name, file_name))
    finally:
        end_process(daemon)
        if failures:
            log.seek(0)
            failures.append("tumblerd said:\n" + log.read())
        log.close()
    return failures


def main():
    for tool in ("gdbus", "update-mime-database"):
        if not shutil.which(tool):
            print("no %s here: skipped" % tool)
            return SKIP
    if not tumblerd():
        print("no tumblerd here: skipped")
        return SKIP
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("no session bus (run under dbus-run-session): skipped")
        return SKIP
    tmp = tempfile.mkdtemp(prefix="morvu-tumbler-")
    try:
        failures = run_setup("thumbnailer", tmp, os.path.dirname(THUMBNAILER), None)
        if LOADERS:
            # The system's loaders and this build's, as an installed loader
            # is registered beside the others.
            system = glob.glob("/usr/lib/*/gdk-pixbuf-2.0/2.10.0/loaders.cache")
            cache = os.path.join(tmp, "loaders.cache")
            with open(cache, "w") as out:
                for part in system[:1] + [LOADERS]:
                    with open(part) as f:
                        out.write(f.read() + "\n")
            failures += run_setup("loader", tmp, os.path.dirname(THUMBNAILER), cache)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
