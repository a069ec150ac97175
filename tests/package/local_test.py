#!/usr/bin/python3
"""The README's install into ~/.local, run as the README writes it, in a home
folder of its own that has no ~/.cache yet.

  local_test.py README BUILD_DIR

The commands are taken from the README's section on ~/.local (the build line
left out: BUILD_DIR is built already) and run by bash, with `eog` standing in
as a program that opens each file through GdkPixbuf. Then what the section
says works from there: the loader through the program's own cache (and no
loader refused on the way), the MIME types through GIO and xdg-mime, and
tumbler starting the thumbnailer from ~/.local/bin. Exits 77 when the build
has no GdkPixbuf loader or a tool is missing.
"""
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
HEADING = "### Without the package: `~/.local`"


def readme_commands(readme):
    text = open(readme, encoding="utf-8").read()
    start = text.index(HEADING)
    end = re.search(r"^##", text[start + len(HEADING):], re.M)
    section = text[start:start + len(HEADING) + (end.start() if end else len(text))]
    blocks = re.findall(r"^```sh\n(.*?)^```", section, re.M | re.S)
    return [line for block in blocks for line in block.replace("\\\n", " ").splitlines()
            if line.strip() and not line.startswith("cmake -S")]


# Stands in for a GTK viewer: opens every file named through GdkPixbuf, with
# whatever GDK_PIXBUF_MODULE_FILE it was given.
VIEWER = r'''eog() {
  /usr/bin/python3 -c '
import sys, gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf
for path in sys.argv[1:]:
    p = GdkPixbuf.Pixbuf.new_from_file(path)
    print("opened", path, p.get_width(), p.get_height())
' "$@"
}
'''


def main(readme, build):
    for tool in ["bash", "update-mime-database", "gio", "xdg-mime"]:
        if not shutil.which(tool):
            print(f"no {tool} here")
            return SKIP
    if not any("pixbufloader-aig" in f for _, _, fs in os.walk(build) for f in fs):
        print("this build has no GdkPixbuf loader")
        return SKIP
    try:
        commands = readme_commands(readme)
    except ValueError:
        print(f"the README has no section '{HEADING}' any more: this test runs its commands")
        return 1
    print("the README's commands:", *commands, sep="\n  ")

    work = tempfile.mkdtemp(prefix="morvu-local-")
    failed = []

    def check(ok, what, detail=""):
        print(("ok   " if ok else "FAIL ") + what + ("" if ok or not detail else f": {detail}"), flush=True)
        if not ok:
            failed.append(what)

    try:
        home = os.path.join(work, "home")
        os.makedirs(home)
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "GDK_PIXBUF", "DBUS_SESSION"))}
        env.update(HOME=home, PATH=f"{home}/.local/bin:/usr/bin:/bin")
        os.chdir(work)
        subprocess.run([os.path.join(build, "tools", "morvu-sample"), "samples"], check=True,
                       stdout=subprocess.DEVNULL)
        script = "set -e\n" + VIEWER + "\n".join(c.replace("build/native", build) for c in commands) + "\n"
        r = subprocess.run(["bash", "-c", script], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                           text=True, timeout=300)
        check(r.returncode == 0, "the README's commands run as written", r.stdout + r.stderr)
        check("opened samples/title.aig 64 48" in r.stdout, "the viewer opens the AIG picture", r.stdout)
        # gdk-pixbuf-query-loaders says so for each module it cannot load.
        check("g_module_open" not in r.stderr and "ELF" not in r.stderr,
              "every loader listed in the cache is one the program can load", r.stderr)

        for name, mime in [("cg.nsc", "application/x-nsc-archive"), ("title.aig", "image/x-aig")]:
            path = os.path.join("samples", name)
            got = subprocess.run(["gio", "info", "-a", "standard::content-type", path], env=env,
                                 capture_output=True, text=True).stdout
            check(f"standard::content-type: {mime}" in got, f"GIO calls {name} {mime}", got.strip())
            got = subprocess.run(["xdg-mime", "query", "filetype", path], env=env, capture_output=True,
                                 text=True).stdout.strip()
            check(got == mime, f"xdg-mime calls {name} {mime}", got)

        tumbler = [p for p in ["/usr/lib/x86_64-linux-gnu/tumbler-1/tumblerd"] if os.path.exists(p)]
        if not tumbler or not shutil.which("dbus-run-session"):
            print("SKIP tumbler: tumblerd or dbus-run-session is missing")
            return 1 if failed else SKIP
        cache = os.path.join(work, "tumbler-cache")
        tenv = dict(env, XDG_CACHE_HOME=cache, GIO_USE_VFS="local", GIO_USE_VOLUME_MONITOR="unix")
        archive = os.path.abspath("samples/cg.nsc")
        helper = os.path.join(os.path.dirname(os.path.abspath(__file__)), "package_test.py")
        r = subprocess.run(["dbus-run-session", "--", "/usr/bin/python3", helper, "--tumbler", archive],
                           env=tenv, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=180)
        events = json.loads(r.stdout.splitlines()[-1]) if r.returncode == 0 and r.stdout.strip() else None
        if events is None:
            check(False, "tumbler answered its Queue call", r.stderr[-2000:])
        else:
            uri = events["uris"][archive]
            thumbnail = os.path.join(cache, "thumbnails", "normal", hashlib.md5(uri.encode()).hexdigest() + ".png")
            check(uri in events["ready"] and os.path.exists(thumbnail),
                  "tumbler makes the NSC's thumbnail with the thumbnailer in ~/.local/bin",
                  events["errors"].get(uri, "no thumbnail"))
    finally:
        os.chdir("/")
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1], os.path.abspath(sys.argv[2])))
