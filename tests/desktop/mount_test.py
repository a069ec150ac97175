#!/usr/bin/env python3
"""`morvu mount` really mounted: archives and folders of our sample files read
back through the mount against what `morvu extract` writes, with the readers
users have (cp, cmp, Python, PIL), in odd pieces and from several processes
at once; archives changing under the mount; members that fail; unmounting by
fusermount3 -u and by signals.

    mount_test.py MORVU MORVU_SAMPLE GROUP     (GROUP: Single, Folder, Changes, Lifetime, or all)

Exits 77 (skipped) where FUSE cannot be used here: no /dev/fuse, no
permission to open it, no fusermount3, or a mount that the system refuses.
"""
import errno
import hashlib
import multiprocessing
import os
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from script_support import end_process, nsc

MORVU = SAMPLE = None


def run(*args, **kw):
    return subprocess.run(list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def wait_for(predicate, seconds=10.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.02)
    return predicate()


class MountCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="morvu-mount-test-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.samples = os.path.join(self.tmp, "samples")
        r = run(SAMPLE, self.samples)
        self.assertEqual(r.returncode, 0, r.stderr)

    def mount(self, source, *options, foreground=False, env=None):
        """Mounts source on a fresh folder; returns (mount point, process or None, stderr file)."""
        point = tempfile.mkdtemp(prefix="mnt-", dir=self.tmp)
        err_path = point + ".stderr"
        err = open(err_path, "wb")
        self.addCleanup(err.close)
        args = [MORVU, "mount", source, point] + list(options)
        if foreground:
            proc = subprocess.Popen(args + ["-f"], stdout=subprocess.DEVNULL, stderr=err, env=env)
            self.addCleanup(end_process, proc)
            self.assertTrue(wait_for(lambda: os.path.ismount(point)), "not mounted")
        else:
            # Standard error goes to a file: the detached process keeps it.
            r = subprocess.run(args, stdout=subprocess.PIPE, stderr=err)
            self.assertEqual(r.returncode, 0, read(err_path))
            proc = None
            # The command returns only once the mount is in place.
            self.assertTrue(os.path.ismount(point))
        self.addCleanup(self.unmount, point, err_path)
        return point, proc, err_path

    def unmount(self, point, err_path):
        daemons = mount_processes(point)
        if os.path.ismount(point):
            run("fusermount3", "-u", point)
            wait_for(lambda: not os.path.ismount(point))
        # A mount whose process died (a sanitizer ending it) is no longer a
        # mount point to os.path, but still in the table: taken away lazily.
        if mounted(point):
            run("fusermount3", "-u", "-z", point)
        # A sanitizer build reports when the process ends, after the unmount.
        wait_for(lambda: all(ended(pid) for pid in daemons))
        self.assertNotIn(b"Sanitizer", read(err_path))

    def extract(self, archive, *options):
        out = tempfile.mkdtemp(prefix="extract-", dir=self.tmp)
        r = run(MORVU, "extract", archive, "-o", out, "-q", *options)
        self.assertEqual(r.returncode, 0, r.stderr)
        return out

    def assertSameMembers(self, folder, extracted):
        """Every member under folder is the file extract wrote, byte for byte."""
        # The same names: both add extensions from a member's first bytes
        # where the module gives none.
        got = sorted(os.listdir(folder))
        self.assertEqual(got, sorted(os.listdir(extracted)))
        for name in got:
            path = os.path.join(folder, name)
            expected = read(os.path.join(extracted, name))
            st = os.stat(path)
            # The size is right before the first read of the member.
            self.assertEqual(st.st_size, len(expected), name)
            self.assertTrue(stat.S_ISREG(st.st_mode), name)
            self.assertEqual(stat.S_IMODE(st.st_mode), 0o444, name)
            self.assertEqual(read(path), expected, name)


class Single(MountCase):
    def test_members_as_extract_writes_them(self):
        for archive in ("cg.nsc", "data.fgf", "title.aig"):
            with self.subTest(archive=archive):
                source = os.path.join(self.samples, archive)
                point, _, _ = self.mount(source)
                self.assertEqual(stat.S_IMODE(os.stat(point).st_mode), 0o555)
                self.assertSameMembers(point, self.extract(source))

    def test_names_take_extensions_from_first_bytes(self):
        point, _, _ = self.mount(os.path.join(self.samples, "data.fgf"))
        names = sorted(os.listdir(point))
        # The sample FGF holds text, AIG data (never converted in an FGF) and a wave.
        self.assertEqual([n.rpartition(".")[2] if "." in n else "" for n in names], ["", "AIG", "WAV"])
        self.assertEqual(read(os.path.join(point, names[1]))[:8], b"GCmpSH0\0")

    def test_png_sizes_exact_before_reading(self):
        # The FGF's stored AIG picture becomes a PNG too, as extract --png makes it.
        for archive in ("cg.nsc", "data.fgf"):
            with self.subTest(archive=archive):
                source = os.path.join(self.samples, archive)
                point, _, _ = self.mount(source, "--png")
                extracted = self.extract(source, "--png")
                self.assertEqual(sorted(os.listdir(point)), sorted(os.listdir(extracted)))
                self.assertSameMembers(point, extracted)

    def test_readers_that_trust_the_size(self):
        source = os.path.join(self.samples, "cg.nsc")
        extracted = self.extract(source, "--png")
        point, _, _ = self.mount(source, "--png", "--cache-mib", "0")
        copy = os.path.join(self.tmp, "copy")
        r = run("cp", "-r", point, copy)
        self.assertEqual(r.returncode, 0, r.stderr)
        for name in os.listdir(extracted):
            r = run("cmp", os.path.join(point, name), os.path.join(extracted, name))
            self.assertEqual(r.returncode, 0, r.stdout)
            self.assertEqual(read(os.path.join(copy, name)), read(os.path.join(extracted, name)))
        from PIL import Image  # python3-pil, installed by scripts/setup.sh

        pictures = [n for n in os.listdir(point) if n.endswith(".PNG")]
        self.assertEqual(len(pictures), 3)
        for name in pictures:
            with Image.open(os.path.join(point, name)) as through, Image.open(os.path.join(extracted, name)) as direct:
                self.assertEqual(through.size, direct.size)
                self.assertEqual(through.tobytes(), direct.tobytes())

    def test_odd_pieces_and_offsets(self):
        source = os.path.join(self.samples, "cg.nsc")
        extracted = self.extract(source)
        point, _, _ = self.mount(source, "--cache-mib", "1")
        for name in os.listdir(point):
            expected = read(os.path.join(extracted, name))
            fd = os.open(os.path.join(point, name), os.O_RDONLY)
            try:
                for piece in (1, 7, 333, 4095, 65537):
                    got = bytearray()
                    while True:
                        chunk = os.read(fd, piece)
                        if not chunk:
                            break
                        got += chunk
                    self.assertEqual(bytes(got), expected, (name, piece))
                    os.lseek(fd, 0, os.SEEK_SET)
                for offset in (0, 1, 13, len(expected) // 3, len(expected) - 1, len(expected), len(expected) + 100):
                    self.assertEqual(os.pread(fd, 1000, offset), expected[offset:offset + 1000], (name, offset))
            finally:
                os.close(fd)

    def test_several_processes_at_once(self):
        source = os.path.join(self.samples, "cg.nsc")
        extracted = self.extract(source)
        # Without a cache the threads of the mount fetch through the module
        # again and again, side by side; with one they share its entries.
        for cache in ("0", "1"):
            with self.subTest(cache=cache):
                self.read_side_by_side(source, extracted, cache)

    def read_side_by_side(self, source, extracted, cache):
        point, _, _ = self.mount(source, "--cache-mib", cache)
        names = sorted(os.listdir(point))
        want = {n: hashlib.sha256(read(os.path.join(extracted, n))).hexdigest() for n in names}
        jobs = [(point, names[k:] + names[:k], 8) for k in range(8)]
        with multiprocessing.Pool(8) as pool:
            results = pool.map(read_all, jobs)
        for result in results:
            for name, digests in result.items():
                self.assertEqual(set(digests), {want[name]}, name)

    def test_page_cache_and_the_users_own_options(self):
        # Counted in FUSE's own log of requests: a second read of a member
        # comes from the kernel's page cache, unless the user asks for
        # direct_io; a plain file beside the archives stays cached only with
        # kernel_cache, as with libfuse's own file systems.
        cases = [
            ("member", "cg.nsc/0000001C.BMP", (), False),
            ("member, -o direct_io", "cg.nsc/0000001C.BMP", ("-o", "direct_io"), True),
            ("plain file", "cg.rid", (), True),
            ("plain file, -o kernel_cache", "cg.rid", ("-o", "kernel_cache"), False),
        ]
        for label, name, options, read_again in cases:
            with self.subTest(label):
                point, _, err = self.mount(self.samples, "-o", "debug", *options, foreground=True)
                path = os.path.join(point, name)
                first = read(path)
                before = read(err).count(b"opcode: READ ")
                self.assertGreater(before, 0)
                self.assertEqual(read(path), first)
                after = read(err).count(b"opcode: READ ")
                self.assertEqual(after > before, read_again, (before, after))

    def test_a_listing_hands_over_the_attributes(self):
        # Counted in FUSE's own log: ls -l of 2,000 members asks for no name
        # and no attributes one by one (they come with the listing, a few
        # dozen per request), and again within the timeouts for nothing but
        # the listing itself. Timeouts of a minute keep the machine's speed
        # out of it.
        archive = os.path.join(self.tmp, "many.nsc")
        with open(archive, "wb") as f:
            f.write(nsc([b"%d" % i for i in range(2000)]))
        point, _, err = self.mount(archive, "-o", "debug,entry_timeout=60,attr_timeout=60", foreground=True)
        counts = lambda: {op: read(err).count(b"opcode: %s " % op) for op in (b"LOOKUP", b"GETATTR", b"READDIRPLUS")}
        start = counts()
        r = run("ls", "-l", point)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(len(r.stdout.splitlines()), 2001)
        first = counts()
        self.assertEqual(first[b"LOOKUP"] - start[b"LOOKUP"], 0)
        self.assertLessEqual(first[b"GETATTR"] - start[b"GETATTR"], 2)
        self.assertLessEqual(first[b"READDIRPLUS"] - start[b"READDIRPLUS"], 2000 // 20)
        run("ls", "-l", point)
        again = counts()
        self.assertEqual(again[b"LOOKUP"] - first[b"LOOKUP"], 0)
        self.assertLessEqual(again[b"GETATTR"] - first[b"GETATTR"], 2)

    def test_read_only(self):
        point, _, _ = self.mount(os.path.join(self.samples, "cg.nsc"))
        name = sorted(os.listdir(point))[0]
        for flags in (os.O_WRONLY, os.O_RDWR, os.O_WRONLY | os.O_TRUNC):
            with self.assertRaises(OSError) as caught:
                os.open(os.path.join(point, name), flags)
            self.assertIn(caught.exception.errno, (errno.EROFS, errno.EACCES))
        with self.assertRaises(OSError):
            open(os.path.join(point, "new"), "wb")
        with self.assertRaises(FileNotFoundError):
            os.stat(os.path.join(point, "NO-SUCH-MEMBER"))

    def test_failing_member_gives_eio_and_a_message(self):
        aig = read(os.path.join(self.samples, "title.aig"))
        archive = os.path.join(self.tmp, "bad.nsc")
        with open(archive, "wb") as f:
            f.write(nsc([aig, aig[: len(aig) // 2]]))
        for options in ((), ("--png",)):
            with self.subTest(options=options):
                point, proc, err = self.mount(archive, *options, foreground=True)
                good, bad = sorted(os.listdir(point))
                self.assertGreater(os.stat(os.path.join(point, bad)).st_size, 0)
                with self.assertRaises(OSError) as caught:
                    read(os.path.join(point, bad))
                self.assertEqual(caught.exception.errno, errno.EIO)
                self.assertNotEqual(run("cp", os.path.join(point, bad), os.path.join(self.tmp, "x")).returncode, 0)
                self.assertTrue(read(os.path.join(point, good)))
                self.assertIsNone(proc.poll(), "the mount ended")
                message = read(err).decode()
                self.assertIn(bad.rpartition(".")[0], message)
                self.assertIn("corrupt", message)


    def test_pictures_over_the_pixel_limit_fail_before_they_are_made(self):
        # A header of 20000 x 20000 and nothing more: made, it would be a BMP
        # of 1.2 GB. The limit refuses it from the header, with its reason.
        huge = b"GCmpSH0\0" + struct.pack("<HHB3x", 20000, 20000, 24)
        archive = os.path.join(self.tmp, "huge.nsc")
        with open(archive, "wb") as f:
            f.write(nsc([huge, b"plain bytes"]))
        cg = os.path.join(self.samples, "cg.nsc")
        cases = [
            ("default limit", archive, (), "268435456"),
            ("a limit of one's own", cg, ("--max-pixels", "100"), "more than the limit of 100"),
            ("the same as PNG", cg, ("--png", "--max-pixels", "100"), "more than the limit of 100"),
            ("an AIG an FGF stores, as PNG", os.path.join(self.samples, "data.fgf"), ("--png", "--max-pixels", "100"),
             "more than the limit of 100"),
        ]
        for label, source, options, words in cases:
            with self.subTest(label):
                point, proc, err = self.mount(source, *options, foreground=True)
                pictures = [n for n in os.listdir(point) if n.endswith((".BMP", ".PNG"))]
                self.assertTrue(pictures)
                for name in pictures:
                    # Shown empty, not as the gigabytes it claims.
                    self.assertEqual(os.stat(os.path.join(point, name)).st_size, 0, name)
                    with self.assertRaises(OSError) as caught:
                        read(os.path.join(point, name))
                    self.assertEqual(caught.exception.errno, errno.EIO, name)
                others = [n for n in os.listdir(point) if n not in pictures]
                self.assertTrue(all(read(os.path.join(point, n)) is not None for n in others))
                self.assertIsNone(proc.poll(), "the mount ended")
                message = read(err).decode()
                self.assertIn(words, message)
                self.assertIn("--max-pixels", message)
        # Within a limit that allows them, the same pictures read.
        point, _, _ = self.mount(cg, "--max-pixels", "1000000")
        self.assertSameMembers(point, self.extract(cg))

    def test_members_past_the_end_show_what_the_file_holds(self):
        # Start offsets that descend: the first member claims nearly 4 GiB.
        members = [b"A" * 100, b"B" * 50]
        archive = os.path.join(self.tmp, "descending.nsc")
        table = struct.pack("<3I", 16 + 100, 16, 16 + 150)
        with open(archive, "wb") as f:
            f.write(b"NSCF" + table + members[0] + members[1])
        size = os.path.getsize(archive)
        point, _, _ = self.mount(archive, foreground=True)
        names = sorted(os.listdir(point))
        self.assertTrue(names)
        failed = 0
        for name in names:
            path = os.path.join(point, name)
            self.assertLessEqual(os.stat(path).st_size, size, name)
            try:
                read(path)
            except OSError as e:
                self.assertEqual(e.errno, errno.EIO, name)
                failed += 1
        self.assertGreaterEqual(failed, 1, "the member past the end read as if whole")
        r = run("du", "-s", "--apparent-size", "-B1", point)
        self.assertLessEqual(int(r.stdout.split()[0]), len(names) * size + 4096)

    def test_palette_of_ones_own(self):
        # Colours of a RID file named on the command line, as extract --palette puts them.
        palette = os.path.join(self.tmp, "other.rid")
        with open(palette, "wb") as f:
            f.write(bytes((255 - i % 256) for i in range(768)))
        source = os.path.join(self.samples, "cg.nsc")
        for options in ((), ("--png",)):
            with self.subTest(options=options):
                point, _, _ = self.mount(source, "--palette", palette, *options)
                with_palette = self.extract(source, "--palette", palette, *options)
                self.assertSameMembers(point, with_palette)
                plain = self.extract(source, *options)
                self.assertNotEqual({n: read(os.path.join(plain, n)) for n in os.listdir(plain)},
                                    {n: read(os.path.join(with_palette, n)) for n in os.listdir(with_palette)})

    def test_numbered_names_keep_the_archive_order(self):
        source = os.path.join(self.samples, "cg.nsc")
        extracted = self.extract(source)
        # list's columns: #N (on newer trees), then the name.
        order = [[w for w in line.split() if not w.startswith("#")][0]
                 for line in run(MORVU, "list", source).stdout.decode().splitlines()]
        point, _, _ = self.mount(source, "--numbered")
        names = sorted(os.listdir(point))
        self.assertEqual([n.partition("-")[0] for n in names], ["%05d" % (i + 1) for i in range(len(order))])
        # After the number, the name extract writes, in the archive's order.
        self.assertEqual([n.partition("-")[2].partition(".")[0] for n in names],
                         [o.partition(".")[0] for o in order])
        for name in names:
            self.assertEqual(read(os.path.join(point, name)), read(os.path.join(extracted, name.partition("-")[2])))
        # GLib's collation (file managers, eog) keeps that order too.
        try:
            from gi.repository import GLib  # python3-gi, installed by scripts/setup.sh
        except ImportError:
            self.skipTest("no python3-gi: GLib's collation not checked")
        plain = sorted(os.listdir(extracted))
        collated = lambda names: sorted(names, key=lambda n: GLib.utf8_collate_key_for_filename(n, -1))
        base = lambda names: [n.partition(".")[0] for n in names]
        self.assertNotEqual(base(collated(plain)), base(order))   # why the numbers are there
        self.assertEqual(collated(names), names)


def read_all(job):
    point, names, rounds = job
    digests = {}
    for _ in range(rounds):
        for name in names:
            digests.setdefault(name, []).append(hashlib.sha256(read(os.path.join(point, name))).hexdigest())
    return digests


class Folder(MountCase):
    def test_archives_as_folders_and_plain_files_as_they_are(self):
        deeper = os.path.join(self.samples, "deeper", "still")
        os.makedirs(deeper)
        shutil.copy(os.path.join(self.samples, "cg.nsc"), os.path.join(deeper, "copy.nsc"))
        with open(os.path.join(self.samples, "notes.txt"), "wb") as f:
            f.write(b"not an archive\n")
        # Accepted by the probe, but of a depth no listing reads: a plain file.
        with open(os.path.join(self.samples, "four.aig"), "wb") as f:
            f.write(b"GCmpSH0\0" + struct.pack("<HHB3x", 2, 2, 4) + b"\0\0")
        point, _, err = self.mount(self.samples)
        # A loose AIG picture is the picture itself, beside the other files.
        self.assertEqual(sorted(os.listdir(point)),
                         sorted(["cg.nsc", "cg.rid", "data.fgf", "title.BMP", "deeper", "notes.txt", "four.aig"]))
        (picture,) = os.listdir(self.extract(os.path.join(self.samples, "title.aig")))
        self.assertEqual(picture, "title.BMP")
        self.assertEqual(read(os.path.join(point, picture)),
                         read(os.path.join(self.extract(os.path.join(self.samples, "title.aig")), picture)))
        for archive in ("cg.nsc", "data.fgf"):
            folder = os.path.join(point, archive)
            self.assertTrue(stat.S_ISDIR(os.stat(folder).st_mode), archive)
            self.assertSameMembers(folder, self.extract(os.path.join(self.samples, archive)))
        self.assertSameMembers(os.path.join(point, "deeper", "still", "copy.nsc"),
                               self.extract(os.path.join(deeper, "copy.nsc")))
        for plain in ("cg.rid", "notes.txt", "four.aig"):
            st = os.stat(os.path.join(point, plain))
            self.assertTrue(stat.S_ISREG(st.st_mode), plain)
            self.assertEqual(read(os.path.join(point, plain)), read(os.path.join(self.samples, plain)), plain)
        self.assertIn("four.aig", read(err).decode())

    def test_a_mount_point_inside_the_folder_is_left_out(self):
        inner = os.path.join(self.samples, "view")
        os.mkdir(inner)
        err_path = os.path.join(self.tmp, "view.stderr")
        with open(err_path, "wb") as err:
            r = subprocess.run([MORVU, "mount", self.samples, inner], stdout=subprocess.DEVNULL, stderr=err,
                               timeout=30)
        self.assertEqual(r.returncode, 0, read(err_path))
        self.addCleanup(self.unmount, inner, err_path)
        self.assertTrue(os.path.ismount(inner))
        names = sorted(os.listdir(inner))
        self.assertNotIn("view", names)
        self.assertIn("cg.nsc", names)
        self.assertFalse(os.path.exists(os.path.join(inner, "view")))
        # A walk of the whole mount ends, without meeting the mount again.
        r = run("find", inner, timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn(b"/view/view", r.stdout)

    def walk_with_watchdog(self, point, seconds=60):
        """The paths `find` lists under point. Should the walk not end, the
        mount's FUSE connection is aborted through fusectl, so that the test
        fails instead of hanging in requests that never return."""
        connection = fuse_connection(point)
        if connection is None:
            self.skipTest("fusectl is not mounted and cannot be: no watchdog for a hang")
        proc = subprocess.Popen(["find", point], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            out, err = proc.communicate(timeout=seconds)
        except subprocess.TimeoutExpired:
            with open(os.path.join(connection, "abort"), "w") as f:
                f.write("1")
            proc.communicate()
            self.fail("the walk of the mount did not end; its connection was aborted")
        self.assertEqual(proc.returncode, 0, err)
        return sorted(os.path.relpath(line, point) for line in out.decode().splitlines())

    def test_links_never_lead_back_into_the_mount(self):
        # Links back up (over the mount point), to the folder itself, and to
        # the mount point by another name; links to an archive and to a
        # folder elsewhere work as the files they lead to.
        elsewhere = os.path.join(self.tmp, "elsewhere")
        os.mkdir(elsewhere)
        with open(os.path.join(elsewhere, "notes.txt"), "wb") as f:
            f.write(b"notes\n")
        members = sorted(os.listdir(self.extract(os.path.join(self.samples, "cg.nsc"))))
        for inside in (False, True):
            with self.subTest(mount_point_inside=inside):
                src = tempfile.mkdtemp(prefix="src-", dir=self.tmp)
                shutil.copy(os.path.join(self.samples, "cg.nsc"), src)
                os.symlink("..", os.path.join(src, "up"))
                os.symlink(".", os.path.join(src, "self"))
                os.symlink("cg.nsc", os.path.join(src, "pic"))
                os.symlink(elsewhere, os.path.join(src, "out"))
                os.mkdir(os.path.join(src, "sub"))
                os.symlink("../..", os.path.join(src, "sub", "top"))
                os.symlink("..", os.path.join(src, "sub", "back"))
                if inside:
                    view = os.path.join(src, "view")
                    os.mkdir(view)
                    os.symlink("view", os.path.join(src, "v2"))
                    err_path = src + ".stderr"
                    with open(err_path, "wb") as err:
                        r = subprocess.run([MORVU, "mount", src, view], stdout=subprocess.DEVNULL, stderr=err,
                                           timeout=30)
                    self.assertEqual(r.returncode, 0, read(err_path))
                    self.addCleanup(self.unmount, view, err_path)
                    point = view
                else:
                    point, _, _ = self.mount(src)
                want = [".", "cg.nsc", "out", "out/notes.txt", "pic", "sub"]
                want += ["cg.nsc/" + m for m in members] + ["pic/" + m for m in members]
                self.assertEqual(self.walk_with_watchdog(point), sorted(want))
                for gone in ("up", "self", "v2", "view", "sub/top", "sub/back"):
                    self.assertFalse(os.path.lexists(os.path.join(point, gone)), gone)

    def test_members_of_several_archives_read_side_by_side(self):
        point, _, _ = self.mount(self.samples, "--cache-mib", "0")
        expected = {}
        for archive in ("cg.nsc", "data.fgf", "title.aig"):
            extracted = self.extract(os.path.join(self.samples, archive))
            for name in os.listdir(os.path.join(point, archive)):
                expected[os.path.join(archive, name)] = hashlib.sha256(read(os.path.join(extracted, name))).hexdigest()
        names = sorted(expected)
        # Each fetch of another archive makes the module load that archive's table.
        jobs = [(point, names[k:] + names[:k], 4) for k in range(6)]
        with multiprocessing.Pool(6) as pool:
            for result in pool.map(read_all, jobs):
                for name, digests in result.items():
                    self.assertEqual(set(digests), {expected[name]}, name)


class Changes(MountCase):
    def assertShowsSoon(self, folder, extracted, seconds=10.0):
        """As assertSameMembers, once the kernel's names and sizes (kept about a second) have gone."""
        def same():
            try:
                self.assertSameMembers(folder, extracted)
                return True
            except (AssertionError, OSError):
                return False
        wait_for(same, seconds)
        self.assertSameMembers(folder, extracted)

    def pack(self, name, *files):
        path = os.path.join(self.tmp, name)
        r = run(MORVU, "pack", "--nsc", path, "--encode", *files)
        self.assertEqual(r.returncode, 0, r.stderr)
        return path

    def test_a_changed_archive_is_listed_afresh(self):
        pictures = self.extract(os.path.join(self.samples, "cg.nsc"))
        wave = os.path.join(pictures, "00001147.WAV")
        # The same first member's name in both (its position is the same), of another size.
        first = self.pack("first.nsc", os.path.join(pictures, "0000001C.BMP"), wave)
        second = self.pack("second.nsc", os.path.join(pictures, "00000A15.BMP"), wave)
        archive = os.path.join(self.tmp, "live.nsc")
        shutil.copy(first, archive)
        point, _, _ = self.mount(archive)
        self.assertSameMembers(point, self.extract(first))

        # Rewritten in place: same file, new bytes.
        with open(archive, "r+b") as f:
            f.truncate(0)
            f.write(read(second))
        self.assertShowsSoon(point, self.extract(second))

        # Replaced by another file under the same name.
        replacement = archive + ".new"
        shutil.copy(os.path.join(self.samples, "data.fgf"), replacement)
        os.rename(replacement, archive)
        self.assertShowsSoon(point, self.extract(archive))

        # Gone: an empty folder; back: its members again.
        os.rename(archive, replacement)
        self.assertEqual(os.listdir(point), [])
        os.rename(replacement, archive)
        self.assertShowsSoon(point, self.extract(archive))

    def test_a_same_size_rewrite_with_its_time_put_back_is_seen(self):
        # cp -p and touch -r put the last-write time back; the last change
        # time cannot be put back, and tells the new bytes from the old.
        pictures = self.extract(os.path.join(self.samples, "cg.nsc"))
        picture = os.path.join(pictures, "0000001C.BMP")
        bmp = bytearray(read(picture))
        bmp[-1] ^= 0xFF   # one pixel's index: the same picture size, other bytes
        changed = os.path.join(self.tmp, "changed.bmp")
        with open(changed, "wb") as f:
            f.write(bmp)
        stored = []
        for name, source in (("old.aig", picture), ("new.aig", changed)):
            out = os.path.join(self.tmp, name)
            r = run(MORVU, "encode", source, "-o", out, "--raw")
            self.assertEqual(r.returncode, 0, r.stderr)
            stored.append(out)
        first = os.path.join(self.tmp, "first.nsc")
        second = os.path.join(self.tmp, "second.nsc")
        for out, aig in ((first, stored[0]), (second, stored[1])):
            r = run(MORVU, "pack", "--nsc", out, aig)
            self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(os.path.getsize(first), os.path.getsize(second))
        archive = os.path.join(self.tmp, "live.nsc")
        shutil.copy(first, archive)
        point, _, _ = self.mount(archive)
        (name,) = os.listdir(point)
        self.assertEqual(read(os.path.join(point, name)), read(os.path.join(self.extract(first), name)))
        before = os.stat(archive)
        time.sleep(0.05)   # a later change time on every file system clock
        with open(archive, "r+b") as f:
            f.write(read(second))
        os.utime(archive, ns=(before.st_atime_ns, before.st_mtime_ns))
        self.assertEqual(os.stat(archive).st_mtime_ns, before.st_mtime_ns)
        expected = read(os.path.join(self.extract(second), name))
        wait_for(lambda: read(os.path.join(point, name)) == expected)
        self.assertEqual(read(os.path.join(point, name)), expected)

    def test_an_open_member_reads_to_its_end_after_the_change(self):
        pictures = self.extract(os.path.join(self.samples, "cg.nsc"))
        first = self.pack("first.nsc", os.path.join(pictures, "00000A15.BMP"))
        archive = os.path.join(self.tmp, "live.nsc")
        shutil.copy(first, archive)
        for options in ((), ("--png",)):
            with self.subTest(options=options):
                point, _, _ = self.mount(archive, *options)
                (name,) = os.listdir(point)
                expected = read(os.path.join(self.extract(archive, *options), name))
                with open(os.path.join(point, name), "rb") as f:
                    head = f.read(100)
                    # Replaced by an archive without that member.
                    replacement = archive + ".new"
                    shutil.copy(os.path.join(self.samples, "data.fgf"), replacement)
                    os.rename(replacement, archive)
                    self.assertNotIn(name, os.listdir(point))
                    self.assertEqual(head + f.read(), expected)
                shutil.copy(first, archive)

    def test_png_size_follows_the_change(self):
        pictures = self.extract(os.path.join(self.samples, "cg.nsc"))
        first = self.pack("first.nsc", os.path.join(pictures, "0000001C.BMP"))
        second = self.pack("second.nsc", os.path.join(pictures, "00000A15.BMP"))
        archive = os.path.join(self.tmp, "live.nsc")
        shutil.copy(first, archive)
        point, _, _ = self.mount(archive, "--png")
        self.assertSameMembers(point, self.extract(first, "--png"))
        with open(archive, "r+b") as f:
            f.truncate(0)
            f.write(read(second))
        self.assertShowsSoon(point, self.extract(second, "--png"))


    def test_every_read_to_the_end_is_one_whole_version(self):
        # Two archives whose one member has the same name and size (a BMP of
        # 921,654 bytes) and other bytes; the archive is replaced by renames
        # and rewritten in place again and again while eight processes read
        # the member to its end. Each read is the old member, the new one,
        # or an error; never pages of both.
        versions = []
        for seed in (1, 2):
            bmp = os.path.join(self.tmp, "v%d.bmp" % seed)
            with open(bmp, "wb") as f:
                f.write(bmp_24(640, 480, seed))
            versions.append(self.pack("v%d.nsc" % seed, bmp))
        digests = set()
        for v in versions:
            (name,) = os.listdir(self.extract(v))
            extracted = self.extract(v)
            self.assertEqual(os.path.getsize(os.path.join(extracted, name)), 921654)
            digests.add(hashlib.sha256(read(os.path.join(extracted, name))).hexdigest())
        self.assertEqual(len(digests), 2)
        archive = os.path.join(self.tmp, "live.nsc")
        shutil.copy(versions[0], archive)
        point, _, _ = self.mount(archive)
        target = os.path.join(point, name)
        stop = os.path.join(self.tmp, "stop")
        with multiprocessing.Pool(8) as pool:
            pending = pool.map_async(read_until, [(target, stop)] * 8)
            order = [hashlib.sha256(read(os.path.join(self.extract(v), name))).hexdigest() for v in versions]
            seen = {}
            for round in range(12):
                source = versions[(round + 1) % 2]
                if round % 2:
                    with open(archive, "r+b") as f:
                        f.truncate(0)
                        f.write(read(source))
                else:
                    shutil.copy(source, archive + ".new")
                    os.rename(archive + ".new", archive)
                # Paced by the mount itself: the next change waits until the
                # new version has been read whole here once (its reads are
                # checked too), so both versions are read however slow the build.
                def read_new():
                    try:
                        d = hashlib.sha256(read(target)).hexdigest()
                    except OSError:
                        return False
                    seen[d] = seen.get(d, 0) + 1
                    return d == order[(round + 1) % 2]
                self.assertTrue(wait_for(read_new, 30), "the new version never showed")
            open(stop, "wb").close()
            results = pending.get(120)
        for digests_read, errors in results:
            for d, n in digests_read.items():
                seen[d] = seen.get(d, 0) + n
        mixed = {d: n for d, n in seen.items() if d not in digests}
        self.assertEqual(mixed, {}, "reads that are neither version")
        # Not vacuous: both versions were read, many times.
        self.assertEqual(set(seen), digests)
        self.assertGreaterEqual(min(seen.values()), 6)

class Lifetime(MountCase):
    def test_signals_unmount_cleanly(self):
        # A signal that ends libfuse's multithreaded loop while it is starting
        # a worker leaves that worker's records behind inside libfuse (seen
        # under LeakSanitizer about one run in four). They are libfuse's, so
        # this one test, and only it, does not count leaks allocated there;
        # every other mount still reports any leak at all.
        env = dict(os.environ)
        env["LSAN_OPTIONS"] = "suppressions=" + os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                             "lsan_libfuse.supp")
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig):
                point, proc, err = self.mount(os.path.join(self.samples, "cg.nsc"), foreground=True, env=env)
                self.assertTrue(os.listdir(point))
                proc.send_signal(sig)
                self.assertEqual(proc.wait(10), 0, read(err))
                self.assertFalse(os.path.ismount(point))

    def test_fusermount_unmounts_a_detached_mount(self):
        point, _, err = self.mount(os.path.join(self.samples, "cg.nsc"))
        self.assertTrue(os.listdir(point))
        daemons = mount_processes(point)
        self.assertEqual(len(daemons), 1, "one detached process serves the mount")
        r = run("fusermount3", "-u", point)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertFalse(os.path.ismount(point))
        self.assertTrue(wait_for(lambda: ended(daemons[0])), "the detached process did not end")
        self.assertEqual(read(err), b"")

    def test_a_mount_point_in_use_is_named_with_what_to_run(self):
        cg = os.path.join(self.samples, "cg.nsc")
        # Another morvu mount there: a second one would hide it.
        point, _, _ = self.mount(cg)
        r = run(MORVU, "mount", cg, point, timeout=30)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn(b"a morvu mount is already there", r.stderr)
        self.assertIn(("fusermount3 -u " + point).encode(), r.stderr)
        self.assertEqual(len([line for line in read("/proc/self/mounts").split(b"\n")
                              if line.split(b" ")[1:2] == [point.encode()]]), 1)
        # A mount whose process was killed: dead, and said to be, with the command that clears it.
        dead, proc, _ = self.mount(cg, foreground=True)
        proc.kill()
        proc.wait()
        r = run(MORVU, "mount", cg, dead, timeout=30)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn(b"still in place", r.stderr)
        self.assertIn(("fusermount3 -u " + dead).encode(), r.stderr)
        self.assertEqual(run("fusermount3", "-u", dead).returncode, 0)
        again, _, _ = self.mount(cg)
        self.assertTrue(os.listdir(again))

    def test_refusals(self):
        point = tempfile.mkdtemp(dir=self.tmp)
        text = os.path.join(self.tmp, "text.txt")
        with open(text, "wb") as f:
            f.write(b"plain text, no archive\n")
        cases = [
            ([], 2),
            ([os.path.join(self.samples, "cg.nsc")], 2),
            ([os.path.join(self.samples, "cg.nsc"), point, "extra"], 2),
            ([os.path.join(self.samples, "cg.nsc"), point, "--cache-mib", "lots"], 2),
            ([os.path.join(self.tmp, "missing.nsc"), point], 1),
            ([text, point], 1),
            ([os.path.join(self.samples, "cg.nsc"), os.path.join(self.tmp, "no-such-folder")], 1),
            # Over what it shows, the daemon would wait for itself on every read.
            ([self.samples, self.samples], 1),
            ([os.path.join(self.samples, "cg.nsc"), self.samples], 1),
            ([os.path.join(self.samples, "cg.nsc"), self.tmp], 1),
            ([self.samples, self.tmp], 1),
            ([os.path.join(self.samples, "cg.nsc"), point, "--max-pixels", "0"], 2),
            ([os.path.join(self.samples, "cg.nsc"), point, "-o", "entry_timeout=soon"], 2),
            ([os.path.join(self.samples, "cg.nsc"), point, "--palette", text], 1),
            ([os.path.join(self.samples, "cg.nsc"), point, "--palette", os.path.join(self.tmp, "none.rid")], 1),
        ]
        for args, code in cases:
            with self.subTest(args=args):
                r = run(MORVU, "mount", *args, timeout=30)
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertTrue(r.stderr)
                self.assertFalse(os.path.ismount(point))
                self.assertFalse(os.path.ismount(self.samples) or os.path.ismount(self.tmp))


def bmp_24(width, height, seed):
    """A 24-bit BMP of pseudo-random pixels (seeded, so two seeds differ everywhere)."""
    row = (width * 3 + 3) & ~3
    pixels = bytearray(row * height)
    x = seed * 2654435761 & 0xFFFFFFFF
    for i in range(0, len(pixels), 4):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        pixels[i:i + 4] = x.to_bytes(4, "little")
    header = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + bytes(pixels)


def read_until(job):
    """Reads path to its end again and again until the file stop exists: the digests read, and the failures."""
    path, stop = job
    digests, errors = {}, 0
    while not os.path.exists(stop):
        try:
            d = hashlib.sha256(read(path)).hexdigest()
        except OSError:
            errors += 1
            continue
        digests[d] = digests.get(d, 0) + 1
    return digests, errors


def fuse_connection(point):
    """The fusectl folder of the FUSE connection serving point, or None.
    Mounts fusectl where it is missing and this process may."""
    connections = "/sys/fs/fuse/connections"
    device = os.stat(point).st_dev
    if os.path.isdir(connections) and not os.listdir(connections) and os.geteuid() == 0:
        run("mount", "-t", "fusectl", "none", connections)
    folder = os.path.join(connections, str(device))
    return folder if os.path.isfile(os.path.join(folder, "abort")) else None


def mounted(point):
    try:
        with open("/proc/self/mounts") as f:
            return any(line.split()[1] == point for line in f)
    except OSError:
        return False


def mount_processes(point):
    """The processes of morvu that serve point (found by their command line)."""
    return [pid for pid in os.listdir("/proc") if pid.isdigit() and point.encode() in proc_cmdline(pid)
            and b"mount" in proc_cmdline(pid)]


def ended(pid):
    return not os.path.exists("/proc/" + pid) or proc_state(pid) == b"Z"


def proc_cmdline(pid):
    try:
        return read("/proc/%s/cmdline" % pid)
    except OSError:
        return b""


def proc_state(pid):
    try:
        return read("/proc/%s/stat" % pid).rsplit(b")", 1)[1].split()[0]
    except (OSError, IndexError):
        return b"Z"


def fuse_usable(tmp):
    """Empty when a mount works here, else why not."""
    if not os.path.exists("/dev/fuse"):
        return "no /dev/fuse"
    try:
        os.close(os.open("/dev/fuse", os.O_RDWR))
    except OSError as e:
        return "cannot open /dev/fuse: %s" % e.strerror
    if not shutil.which("fusermount3"):
        return "no fusermount3"
    samples = os.path.join(tmp, "samples")
    point = os.path.join(tmp, "point")
    os.mkdir(point)
    if run(SAMPLE, samples).returncode != 0:
        return ""   # the tests report that themselves
    try:
        r = run(MORVU, "mount", os.path.join(samples, "title.aig"), point, stdin=subprocess.DEVNULL, timeout=30)
    finally:
        run("fusermount3", "-u", point)
        # Never left behind, even when the first unmount finds it busy.
        if mounted(point):
            wait_for(lambda: run("fusermount3", "-u", point).returncode == 0 or not mounted(point), 5)
        if mounted(point):
            run("fusermount3", "-u", "-z", point)
    if r.returncode != 0:
        if b"built without FUSE" in r.stderr or b"cannot mount here" in r.stderr:
            return r.stderr.decode().strip()
        return ""   # some other failure: the tests show it
    return ""


def main():
    global MORVU, SAMPLE
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    MORVU, SAMPLE, group = sys.argv[1:]
    for program in (MORVU, SAMPLE):
        if not os.access(program, os.X_OK):
            print("not built:", program)
            return 77
    with tempfile.TemporaryDirectory(prefix="morvu-fuse-probe-") as tmp:
        why = fuse_usable(tmp)
    if why:
        print("skipped: FUSE cannot be used here:", why)
        return 77
    groups = ["Single", "Folder", "Changes", "Lifetime"] if group == "all" else [group]
    suite = unittest.TestSuite(unittest.defaultTestLoader.loadTestsFromTestCase(globals()[g]) for g in groups)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
