#!/usr/bin/python3
"""The Debian package as a user gets it: installed for real with apt-get, then
asked of the desktop the way file managers and viewers ask it, then purged.

  package_test.py DIST_DIR VERSION

Installed, it checks that GdkPixbuf's system loader cache knows image/x-aig
(a fresh process opens an AIG picture), that xdg-mime names our three types
(its generic path and GNOME's), that GNOME's thumbnail factory (bubblewrap's
sandbox, as in Nautilus) and tumbler (Thunar's thumbnailer, on a private
session bus) make thumbnails of an NSC, an FGF and an 8- and a 24-bit AIG
file with the pixels `morvu extract --png` gives, and then that the purge
leaves nothing behind.

The package is on the system for the few seconds of those checks only, and
always purged again. Exits 77 (skipped) when not root, when there is no
package to install, when apt cannot install it here, when morvu is already
known to dpkg or a file of the package is already on the system (someone's own
install, not ours to replace or remove), or when a part of the desktop that a
check needs is missing.
"""
import fnmatch
import glob
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile

SKIP = 77
# What the checks expect of each sample file's thumbnail: the colours of its
# RID palette, or the grey ramp (GNOME's sandbox shows the thumbnailer the
# one file only, so no palette beside it can be found).
COLOUR, GREY = "colour", "grey"


class Interrupted(Exception):
    pass


def on_signal(signum, _frame):
    raise Interrupted(f"signal {signum}")


def run(args, timeout=120, env=None, check=False):
    r = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       text=True, timeout=timeout, env=env)
    if check and r.returncode != 0:
        raise RuntimeError(f"{' '.join(args)} exited {r.returncode}:\n{r.stdout}{r.stderr}")
    return r


class Report:
    def __init__(self):
        self.failed = []
        self.skipped = []

    def check(self, ok, what, detail=""):
        print(("ok   " if ok else "FAIL ") + what + ("" if ok or not detail else f": {detail}"), flush=True)
        if not ok:
            self.failed.append(what)
        return ok

    def skip(self, what, why):
        print(f"SKIP {what}: {why}", flush=True)
        self.skipped.append(what)


def package_files(deb):
    """The paths the package holds, files and folders apart."""
    r = subprocess.run(f"dpkg-deb --fsys-tarfile '{deb}' | tar -t", shell=True, stdout=subprocess.PIPE,
                       text=True, check=True, timeout=60)
    files, folders = [], []
    for line in r.stdout.splitlines():
        path = "/" + line[2:] if line.startswith("./") else "/" + line
        if path.endswith("/"):
            folders.append(path.rstrip("/"))
        else:
            files.append(path)
    return files, [f for f in folders if f]


def dpkg_knows_morvu():
    r = run(["dpkg-query", "-W", "-f=${Status}", "morvu"])
    return r.returncode == 0 and "not-installed" not in r.stdout


# --- helpers run in a process of their own ------------------------------------
# GdkPixbuf reads its loader cache once per process, and tumbler's client must
# run inside the private bus session, so these parts are separate processes.

def helper_pixbuf(path):
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
    types = sorted({t for f in GdkPixbuf.Pixbuf.get_formats() for t in f.get_mime_types()})
    try:
        p = GdkPixbuf.Pixbuf.new_from_file(path)
        size, error = [p.get_width(), p.get_height()], None
    except Exception as e:  # the loader's own message is the point
        size, error = None, str(e)
    print(json.dumps({"types": types, "size": size, "error": error}))


def helper_factory(out_dir, paths):
    import gi
    gi.require_version("GnomeDesktop", "3.0")
    from gi.repository import GnomeDesktop, Gio, GLib
    factory = GnomeDesktop.DesktopThumbnailFactory.new(GnomeDesktop.DesktopThumbnailSize.NORMAL)
    results = {}
    for path in paths:
        f = Gio.File.new_for_path(path)
        info = f.query_info("standard::content-type,time::modified", Gio.FileQueryInfoFlags.NONE, None)
        mime, mtime = info.get_content_type(), info.get_attribute_uint64("time::modified")
        if not factory.can_thumbnail(f.get_uri(), mime, mtime):
            results[path] = {"mime": mime, "error": "the factory has no thumbnailer for it"}
            continue
        try:
            pixbuf = factory.generate_thumbnail(f.get_uri(), mime, None)
        except GLib.Error as e:
            results[path] = {"mime": mime, "error": e.message}
            continue
        if pixbuf is None:
            results[path] = {"mime": mime, "error": "no thumbnail"}
            continue
        out = os.path.join(out_dir, os.path.basename(path) + ".png")
        pixbuf.savev(out, "png", [], [])
        results[path] = {"mime": mime, "thumbnail": out}
    print(json.dumps(results))


def helper_tumbler(paths):
    from gi.repository import Gio, GLib
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    name, obj = "org.freedesktop.thumbnails.Thumbnailer1", "/org/freedesktop/thumbnails/Thumbnailer1"
    files = [Gio.File.new_for_path(p) for p in paths]
    uris = [f.get_uri() for f in files]
    mimes = [f.query_info("standard::content-type", Gio.FileQueryInfoFlags.NONE, None).get_content_type()
             for f in files]
    loop = GLib.MainLoop()
    events = {"ready": [], "errors": {}, "finished": False}

    def signal_received(_conn, _sender, _path, _iface, signal_name, params):
        args = params.unpack()
        if signal_name == "Ready":
            events["ready"] += args[1]
        elif signal_name == "Error":
            for uri in args[1]:
                events["errors"][uri] = args[3]
        elif signal_name == "Finished":
            events["finished"] = True
            loop.quit()

    bus.signal_subscribe(None, name, None, obj, None, Gio.DBusSignalFlags.NONE, signal_received)
    bus.call_sync(name, obj, name, "Queue", GLib.Variant("(asasssu)", (uris, mimes, "normal", "default", 0)),
                  GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 60000, None)
    owner_pid = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)),
                              GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]
    GLib.timeout_add_seconds(90, loop.quit)
    loop.run()
    events["uris"] = dict(zip(paths, uris))
    events["mimes"] = dict(zip(paths, mimes))
    events["tumblerd"] = owner_pid
    print(json.dumps(events))


# --- the checks ----------------------------------------------------------------

def same_pixels(got_png, want_png):
    """None when the two PNGs show the same opaque pixels, else why not."""
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf

    def rgb(path):
        p = GdkPixbuf.Pixbuf.new_from_file(path)
        w, h, n, stride = p.get_width(), p.get_height(), p.get_n_channels(), p.get_rowstride()
        data = p.get_pixels()
        out = bytearray()
        for y in range(h):
            row = data[y * stride: y * stride + w * n]
            for x in range(w):
                px = row[x * n: x * n + n]
                if n == 4 and px[3] != 255:
                    return (w, h), None
                out += px[:3]
        return (w, h), bytes(out)

    got_size, got = rgb(got_png)
    want_size, want = rgb(want_png)
    if got_size != want_size:
        return f"{got_size[0]} x {got_size[1]}, expected {want_size[0]} x {want_size[1]}"
    if got is None:
        return "transparent pixels"
    if got != want:
        differ = sum(1 for i in range(0, len(got), 3) if got[i:i + 3] != want[i:i + 3])
        return f"{differ} of {len(got) // 3} pixels differ"
    return None


class Samples:
    """A game-like folder (capital names, the RID file beside the archives),
    and for every file the PNG of its first picture in colour and in grey."""

    def __init__(self, work):
        self.game = os.path.join(work, "GAME")
        run(["/usr/bin/morvu-sample", self.game], check=True)
        for low, high in [("cg.nsc", "CG.NSC"), ("data.fgf", "DATA.FGF"), ("title.aig", "TITLE.AIG"),
                          ("cg.rid", "CG.RID")]:
            os.rename(os.path.join(self.game, low), os.path.join(self.game, high))
        # An 8-bit AIG file of its own: the NSC's first picture as stored.
        run(["/usr/bin/morvu", "extract", self.path("CG.NSC"), "0000001C.BMP", "--raw", "-o",
             os.path.join(work, "raw")], check=True)
        shutil.move(os.path.join(work, "raw", "0000001C.AIG"), self.path("PICT8.AIG"))
        # Three folders deep, so that the palette search finds no RID file.
        grey = os.path.join(work, "grey", "a", "b")
        os.makedirs(grey)
        self.expected = {}
        for name in ["CG.NSC", "DATA.FGF", "TITLE.AIG", "PICT8.AIG"]:
            shutil.copy(self.path(name), os.path.join(grey, name))
            for kind, folder in [(COLOUR, self.game), (GREY, grey)]:
                self.expected[name, kind] = self.first_picture(os.path.join(folder, name),
                                                               os.path.join(work, "expected", kind, name))

    def path(self, name):
        return os.path.join(self.game, name)

    @staticmethod
    def first_picture(archive, out):
        info = json.loads(run(["/usr/bin/morvu", "info", "--json", archive], check=True).stdout)[0]
        member = info["pictures"][0]["name"]
        run(["/usr/bin/morvu", "extract", archive, member, "--png", "-o", out], check=True)
        (png,) = glob.glob(os.path.join(out, "*"))
        return png


def clean_env(work, **extra):
    """The user's own MIME types, thumbnails and settings left out."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("XDG_", "GDK_PIXBUF", "GIO_", "DBUS_SESSION", "GNOME_", "KDE_"))}
    env.update(HOME=os.path.join(work, "home"), XDG_DATA_HOME=os.path.join(work, "home", "data"),
               XDG_CONFIG_HOME=os.path.join(work, "home", "config"), XDG_CACHE_HOME=os.path.join(work, "cache"))
    env.update(extra)
    os.makedirs(env["HOME"], exist_ok=True)
    return env


def check_installed(report, work, loader_cache):
    me = os.path.abspath(__file__)
    samples = Samples(work)
    files = {"CG.NSC": "application/x-nsc-archive", "DATA.FGF": "application/x-fgf-archive",
             "TITLE.AIG": "image/x-aig", "PICT8.AIG": "image/x-aig"}

    # GdkPixbuf: the trigger rebuilt the system cache with our loader in it.
    with open(loader_cache) as f:
        report.check('"image/x-aig"' in f.read(), f"{loader_cache} names image/x-aig")
    r = run([sys.executable, me, "--pixbuf", samples.path("TITLE.AIG")], env=clean_env(work))
    got = json.loads(r.stdout) if r.returncode == 0 else {"types": [], "size": None, "error": r.stderr}
    report.check("image/x-aig" in got["types"], "a fresh GdkPixbuf process lists image/x-aig")
    report.check(got["size"] == [64, 48], "GdkPixbuf opens TITLE.AIG (64 x 48)", got["error"] or str(got["size"]))

    # xdg-mime, as xdg-open asks it: outside a desktop (its generic path) and
    # in GNOME (through GIO).
    for desktop in ["", "GNOME"]:
        env = clean_env(work, XDG_CURRENT_DESKTOP=desktop) if desktop else clean_env(work)
        for name, mime in files.items():
            got = run(["xdg-mime", "query", "filetype", samples.path(name)], env=env).stdout.strip()
            report.check(got == mime, f"xdg-mime ({desktop or 'no desktop'}) calls {name} {mime}", got)

    def compare(who, name, thumbnail, kind):
        why = same_pixels(thumbnail, samples.expected[name, kind])
        report.check(why is None, f"{who}: {name} shows its first picture in {kind}", why)

    # GNOME's factory runs the thumbnailer in bubblewrap, as Nautilus does.
    if run([sys.executable, "-c", "import gi; gi.require_version('GnomeDesktop', '3.0')"]).returncode != 0:
        report.skip("GNOME's thumbnail factory", "no GnomeDesktop introspection data (gir1.2-gnomedesktop-3.0)")
    elif not shutil.which("bwrap") or run(["bwrap", "--ro-bind", "/", "/", "true"]).returncode != 0:
        report.skip("GNOME's thumbnail factory", "bubblewrap is missing or cannot make a sandbox here")
    else:
        out = os.path.join(work, "factory")
        os.makedirs(out)
        r = run([sys.executable, me, "--factory", out] + [samples.path(n) for n in files],
                env=clean_env(work, XDG_CACHE_HOME=os.path.join(work, "factory-cache")), timeout=180)
        results = json.loads(r.stdout) if r.returncode == 0 else {}
        report.check(r.returncode == 0, "GNOME's thumbnail factory ran", r.stderr[-2000:])
        for name, kind in [("CG.NSC", GREY), ("DATA.FGF", COLOUR), ("TITLE.AIG", COLOUR), ("PICT8.AIG", GREY)]:
            got = results.get(samples.path(name), {"error": "not asked"})
            if report.check("thumbnail" in got, f"GNOME's factory: a thumbnail of {name}", got.get("error")):
                compare("GNOME's factory", name, got["thumbnail"], kind)

    # tumbler, on a bus of its own, writes into its cache as Thunar asks it.
    tumblerd = glob.glob("/usr/lib/*/tumbler-1/tumblerd")
    if not tumblerd or not shutil.which("dbus-run-session"):
        report.skip("tumbler", "tumblerd or dbus-run-session is missing")
        return
    cache = os.path.join(work, "tumbler-cache")
    env = clean_env(work, XDG_CACHE_HOME=cache, GIO_USE_VFS="local", GIO_USE_VOLUME_MONITOR="unix")
    r = run(["dbus-run-session", "--", sys.executable, me, "--tumbler"] + [samples.path(n) for n in files],
            env=env, timeout=180)
    events = json.loads(r.stdout.splitlines()[-1]) if r.returncode == 0 and r.stdout.strip() else None
    if not report.check(events is not None, "tumbler answered its Queue call", r.stderr[-2000:]):
        return
    stop_leftover(events["tumblerd"], tumblerd)
    report.check(events["finished"], "tumbler finished the request")
    for name in files:
        uri = events["uris"][samples.path(name)]
        thumbnail = os.path.join(cache, "thumbnails", "normal", hashlib.md5(uri.encode()).hexdigest() + ".png")
        if report.check(uri in events["ready"] and os.path.exists(thumbnail), f"tumbler: a thumbnail of {name}",
                        events["errors"].get(uri, "no thumbnail")):
            compare("tumbler", name, thumbnail, COLOUR)


def stop_leftover(pid, tumblerd_paths):
    """tumblerd leaves with its bus; should it linger, it is ours to end."""
    import time
    for _ in range(50):
        try:
            exe = os.readlink(f"/proc/{pid}/exe")
        except OSError:
            return
        with open(f"/proc/{pid}/stat") as f:
            if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                return
        time.sleep(0.1)
    if exe in tumblerd_paths:
        os.kill(pid, signal.SIGTERM)


def check_purged(report, files, folders, loader_cache, work):
    report.check(not dpkg_knows_morvu(), "dpkg knows nothing of morvu after the purge")
    left = [f for f in files if os.path.lexists(f)]
    report.check(not left, "no file of the package is left", " ".join(left))
    # Folders of ours alone (those that other packages share stay).
    for folder in ["/usr/share/morvu", "/usr/share/doc/morvu"]:
        report.check(folder in folders and not os.path.lexists(folder), f"{folder} is gone")
    with open(loader_cache) as f:
        cache = f.read()
    report.check("image/x-aig" not in cache and "pixbufloader-aig" not in cache,
                 f"{loader_cache} no longer names the loader")
    for mime in ["image/x-aig", "application/x-nsc-archive", "application/x-fgf-archive"]:
        report.check(not os.path.exists(f"/usr/share/mime/{mime}.xml"), f"the MIME database forgot {mime}")


# Where Debian's desktop and tools look, the multiarch folder aside.
EXPECTED_FILES = [
    "/usr/bin/morvu", "/usr/bin/morvu-thumbnailer", "/usr/bin/morvu-sample",
    "/usr/lib/*/gdk-pixbuf-2.0/2.10.0/loaders/libpixbufloader-aig.so",
    "/usr/share/mime/packages/morvu.xml", "/usr/share/thumbnailers/morvu.thumbnailer",
    "/usr/share/man/man1/morvu.1.gz", "/usr/share/man/man1/morvu-sample.1.gz",
    "/usr/share/man/man1/morvu-thumbnailer.1.gz",
    "/usr/share/bash-completion/completions/morvu",
    "/usr/share/doc/morvu/copyright", "/usr/share/doc/morvu/changelog.gz",
    "/usr/share/morvu/MORVU.SPI", "/usr/share/morvu/MORVU.SPH",
]


def main(dist, version):
    for tool in ["apt-get", "dpkg", "dpkg-deb", "dpkg-query", "xdg-mime"]:
        if not shutil.which(tool):
            print(f"no {tool} here")
            return SKIP
    debs = sorted(glob.glob(os.path.join(dist, f"morvu_{version}_*.deb")))
    if not debs:
        print(f"no morvu_{version}_*.deb in {dist}: scripts/dist.sh builds it")
        return SKIP
    deb = os.path.abspath(debs[0])
    files, folders = package_files(deb)
    missing = [want for want in EXPECTED_FILES if not fnmatch.filter(files, want)]
    if missing:
        print("the package lacks", *missing)
        return 1
    # Qt finds image plug-ins only in its own folder (the multiarch one).
    qt_plugins = [f for f in files if "/qt5/plugins/" in f]
    qmake = "/usr/lib/qt5/bin/qmake"
    if qt_plugins and os.access(qmake, os.X_OK):
        folder = run([qmake, "-query", "QT_INSTALL_PLUGINS"], check=True).stdout.strip() + "/imageformats/"
        astray = [f for f in qt_plugins if not f.startswith(folder)]
        if astray:
            print(f"Qt plug-ins outside {folder}:", *astray)
            return 1
    print("ok   the package holds every part in its place")
    if os.geteuid() != 0:
        print("not root: the package is not installed here")
        return SKIP
    if dpkg_knows_morvu():
        print("morvu is already known to dpkg here: left as it is")
        return SKIP
    # A morvu installed by hand below /usr/local would answer in the package's
    # place, whatever the package does.
    there = [f for f in files + [f.replace("/usr/", "/usr/local/", 1) for f in files
                                 if "/thumbnailers/" in f or "/mime/packages/" in f]
             if os.path.lexists(f)]
    if there:
        print("files of a morvu are on the system already, not ours to replace or remove:", *there)
        return SKIP
    r = run(["apt-get", "install", "--simulate", "--no-install-recommends", deb], timeout=300)
    if r.returncode != 0:
        print("apt-get cannot install the package here:\n" + r.stdout + r.stderr)
        return SKIP
    loaders = [f for f in files if f.endswith("/libpixbufloader-aig.so")]
    if len(loaders) != 1:
        print("the package holds no GdkPixbuf loader")
        return 1
    loader_cache = os.path.join(os.path.dirname(os.path.dirname(loaders[0])), "loaders.cache")

    report = Report()
    work = tempfile.mkdtemp(prefix="morvu-package-")
    apt = ["apt-get", "-o", "DPkg::Lock::Timeout=600", "-y", "-q"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(s, on_signal)
    try:
        r = run(apt + ["install", "--no-install-recommends", deb], timeout=900, env=env)
        if report.check(r.returncode == 0, f"apt-get install {os.path.basename(deb)}", r.stdout + r.stderr):
            check_installed(report, work, loader_cache)
    except Interrupted as e:
        report.check(False, "the checks ran to their end", str(e))
    finally:
        # Whatever happened above, the package does not stay.
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        r = run(apt + ["purge", "morvu"], timeout=900, env=env)
        report.check(r.returncode == 0, "apt-get purge morvu", r.stdout + r.stderr)
        shutil.rmtree(work, ignore_errors=True)
    check_purged(report, files, folders, loader_cache, work)

    if report.failed:
        print(f"{len(report.failed)} checks failed")
        return 1
    return SKIP if report.skipped else 0


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--pixbuf":
        helper_pixbuf(sys.argv[2])
    elif len(sys.argv) > 1 and sys.argv[1] == "--factory":
        helper_factory(sys.argv[2], sys.argv[3:])
    elif len(sys.argv) > 1 and sys.argv[1] == "--tumbler":
        helper_tumbler(sys.argv[2:])
    elif len(sys.argv) == 3:
        sys.exit(main(sys.argv[1], sys.argv[2]))
    else:
        print(__doc__)
        sys.exit(2)
