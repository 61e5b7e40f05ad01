#!/usr/bin/python3
"""scripts/debpkg on a source package made here with dpkg-source (an upstream tarball and
a Debian tarball carrying one patch), already in the download folder, so nothing is
fetched: its files are checked against a table (ORVISTA_SOURCES) and the package is
unpacked with its patch applied, or from the upstream tarball alone when the table says
the archive does not serve the Debian one; a file that differs from the table or from its
.dsc, or one the table does not list, stops it with the file's name; a missing file is
asked of the archive (here one on 127.0.0.1 that holds nothing). A cache folder whose
path holds white space stops it, and the other scripts of the handheld builds, saying why.

  tests/toolchain/debpkg_test.py
"""
import hashlib
import http.server
import os
import subprocess
import tarfile
import tempfile
import threading
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEBPKG = os.path.join(SOURCE, "scripts", "debpkg")

CHANGELOG = """tiny (1.0-1) unstable; urgency=medium

  * A package for the test.

 -- Test <test@example.org>  Mon, 02 Jan 2023 00:00:00 +0000
"""
CONTROL = """Source: tiny
Maintainer: Test <test@example.org>

Package: tiny
Architecture: all
Description: a package for the test
"""
PATCH = """--- a/greeting.txt
+++ b/greeting.txt
@@ -1 +1 @@
-upstream
+patched by Debian
"""


class EmptyArchive:
    """An HTTP server on 127.0.0.1 that answers every request with 404; gives its URI."""

    def __enter__(self):
        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_error(404)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        return "http://127.0.0.1:%d/debian" % self.server.server_address[1]

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


class DebpkgTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        work = os.path.join(cls.tmp.name, "make")
        tree = os.path.join(work, "tiny-1.0")
        write(os.path.join(tree, "greeting.txt"), "upstream\n")
        with tarfile.open(os.path.join(work, "tiny_1.0.orig.tar.gz"), "w:gz") as t:
            t.add(tree, arcname="tiny-1.0")
        write(os.path.join(tree, "debian", "changelog"), CHANGELOG)
        write(os.path.join(tree, "debian", "control"), CONTROL)
        write(os.path.join(tree, "debian", "source", "format"), "3.0 (quilt)\n")
        write(os.path.join(tree, "debian", "patches", "series"), "greeting.patch\n")
        write(os.path.join(tree, "debian", "patches", "greeting.patch"), PATCH)
        subprocess.run(["dpkg-source", "-b", "tiny-1.0"], cwd=work, check=True,
                       capture_output=True)
        cls.files = {}
        for name in ("tiny_1.0-1.dsc", "tiny_1.0.orig.tar.gz", "tiny_1.0-1.debian.tar.xz"):
            with open(os.path.join(work, name), "rb") as f:
                data = f.read()
            cls.files[name] = (data, len(data), hashlib.sha256(data).hexdigest())

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def setUp(self):
        """A fresh cache folder holding the package's downloads, and no unpacked tree."""
        self.dir = tempfile.mkdtemp(dir=self.tmp.name)
        self.downloads = os.path.join(self.dir, "cache", "debpkg", "files")
        os.makedirs(self.downloads)
        for name, (data, _, _) in self.files.items():
            with open(os.path.join(self.downloads, name), "wb") as f:
                f.write(data)
        self.dest = os.path.join(self.dir, "src")

    def table(self, **changes):
        """The table of the package's files, a file's row replaced by (size, sum) or
        dropped by None."""
        lines = ["# test table"]
        for name, (_, size, sum_) in self.files.items():
            row = changes.get(name.replace(".", "_").replace("-", "_"), (size, sum_))
            if row is not None:
                lines.append(f"tiny 1.0-1 {name} {row[0]} {row[1]}")
        path = os.path.join(self.dir, "sources.txt")
        write(path, "\n".join(lines) + "\n")
        return path

    def run_debpkg(self, table, *args, **env):
        """debpkg with ARGS after DESTDIR, or ARGS alone when they start with an option."""
        env = dict(os.environ, ORVISTA_CACHE=os.path.join(self.dir, "cache"),
                   ORVISTA_SOURCES=table, **env)
        args = list(args) if args[0].startswith("--") else [self.dest, *args]
        return subprocess.run(["bash", DEBPKG, *args], env=env,
                              capture_output=True, text=True, timeout=120)

    def greeting(self):
        with open(os.path.join(self.dest, "tiny-1.0-1", "greeting.txt")) as f:
            return f.read()

    def test_unpacks_with_patches_once(self):
        # The folder is printed alone on standard output, whether the package is named at
        # the table's version or by its name alone; a second run leaves the tree alone.
        table = self.table()
        folder = os.path.join(self.dest, "tiny-1.0-1")
        result = self.run_debpkg(table, "tiny=1.0-1")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, folder + "\n")
        self.assertEqual(self.greeting(), "patched by Debian\n")
        write(os.path.join(folder, "mark"), "kept\n")
        result = self.run_debpkg(table, "tiny")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, folder + "\n")
        self.assertTrue(os.path.exists(os.path.join(folder, "mark")))

    def test_rows_give_the_pinned_version_of_each_package(self):
        # What the cache keys are made of: the package's rows and nothing else, from the
        # table alone (the cache folder is not even made). A package held at two versions
        # cannot be named alone.
        table = self.table()
        with open(table, "a") as f:
            f.write("tinier 2.0-1 tinier_2.0-1.dsc 10 %s\n" % ("1" * 64))
        result = self.run_debpkg(table, "--rows", "tiny")
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(table) as f:
            self.assertEqual(result.stdout, "".join(l for l in f if l.startswith("tiny ")))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "cache", "debpkg", "apt")))
        with open(table, "a") as f:
            f.write("tiny 1.0-2 tiny_1.0-2.dsc 10 %s\n" % ("2" * 64))
        result = self.run_debpkg(table, "--rows", "tiny")
        self.assertEqual(result.returncode, 1)
        self.assertIn("holds tiny at more than one version", result.stderr)

    def test_upstream_alone_when_the_debian_tarball_is_not_served(self):
        os.remove(os.path.join(self.downloads, "tiny_1.0-1.debian.tar.xz"))
        result = self.run_debpkg(self.table(tiny_1_0_1_debian_tar_xz=("-", "-")),
                                 "tiny=1.0-1")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("does not serve tiny_1.0-1.debian.tar.xz", result.stderr)
        self.assertEqual(self.greeting(), "upstream\n")
        self.assertFalse(os.path.exists(os.path.join(self.dest, "tiny-1.0-1", "debian")))

    def test_a_missing_file_is_fetched_and_judged_by_the_table(self):
        # The download goes through the private apt state, here on an archive served on
        # 127.0.0.1 that holds nothing: apt fails, debpkg names the file it still lacks
        # and shows apt's words, and its standard output stays clean (callers read the
        # folders there). It keeps all it has in its own part of the cache folder.
        os.remove(os.path.join(self.downloads, "tiny_1.0.orig.tar.gz"))
        with EmptyArchive() as uri:
            apt = os.path.join(self.dir, "archive.sources")
            write(apt, f"Types: deb\nURIs: {uri}\nSuites: bookworm\nComponents: main\n")
            result = self.run_debpkg(self.table(), "tiny=1.0-1", ORVISTA_APT_SOURCES=apt)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("tiny_1.0.orig.tar.gz was not downloaded", result.stderr)
        self.assertIn(uri, result.stderr)
        self.assertEqual(result.stdout, "")
        self.assertFalse(os.path.exists(os.path.join(self.dest, "tiny-1.0-1")))
        cache = os.path.join(self.dir, "cache")
        self.assertTrue(os.path.isdir(os.path.join(cache, "debpkg", "apt", "lists")))
        self.assertEqual(os.listdir(cache), ["debpkg"])

    def test_refusals(self):
        _, size, sum_ = self.files["tiny_1.0.orig.tar.gz"]
        # A .dsc that gives the Debian tarball another checksum, itself as the table says.
        dsc = self.files["tiny_1.0-1.dsc"][0].decode()
        debian_sum = self.files["tiny_1.0-1.debian.tar.xz"][2]
        other = dsc.replace(debian_sum, "0" * 64).encode()
        cases = [
            # (what, table changes, packages, message, file removed)
            ("checksum", {"tiny_1_0_orig_tar_gz": (size, "0" * 64)}, ["tiny=1.0-1"],
             "tiny_1.0.orig.tar.gz does not match the table", "tiny_1.0.orig.tar.gz"),
            ("size", {"tiny_1_0_orig_tar_gz": (size + 1, sum_)}, ["tiny=1.0-1"],
             "tiny_1.0.orig.tar.gz does not match the table", "tiny_1.0.orig.tar.gz"),
            ("unlisted", {"tiny_1_0_1_debian_tar_xz": None}, ["tiny=1.0-1"],
             "names tiny_1.0-1.debian.tar.xz, which the table does not list", None),
            ("the .dsc differs", {"tiny_1_0_1_dsc": (len(other), hashlib.sha256(other).hexdigest())},
             ["tiny=1.0-1"], "tiny_1.0-1.dsc gives tiny_1.0-1.debian.tar.xz as", None),
            ("other version", {}, ["tiny=1.0-2"], "tiny 1.0-2 is not in", None),
            ("other package", {}, ["tinier"], "tinier is not in", None),
            ("no version", {}, ["tiny="], "give PACKAGE or PACKAGE=VERSION", None),
        ]
        for what, changes, packages, message, removed in cases:
            with self.subTest(what):
                self.setUp()
                if what == "the .dsc differs":
                    with open(os.path.join(self.downloads, "tiny_1.0-1.dsc"), "wb") as f:
                        f.write(other)
                result = self.run_debpkg(self.table(**changes), *packages)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.dest, "tiny-1.0-1")))
                if removed:
                    self.assertFalse(os.path.exists(os.path.join(self.downloads, removed)))

    def test_a_cache_folder_with_white_space_is_refused_with_the_reason(self):
        # make and the libraries' configure scripts cannot build there: every script of
        # the handheld builds stops at once, before it fetches or builds anything.
        cache = os.path.join(self.dir, "my cache")
        env = dict(os.environ, ORVISTA_CACHE=cache, ORVISTA_SOURCES=self.table())
        scripts = os.path.dirname(DEBPKG)
        for command in (["debpkg", self.dest, "tiny=1.0-1"],
                        ["debpkg", "--deb", self.dest, "ca-certificates:all"],
                        ["lean-libs", "r2"], ["toolchain-r1"]):
            with self.subTest(command[0]):
                result = subprocess.run(["bash", os.path.join(scripts, command[0])] + command[1:],
                                        env=env, capture_output=True, text=True, timeout=60)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn('the cache folder "%s" has white space in its path' % cache,
                              result.stderr)
                self.assertIn("set ORVISTA_CACHE to a folder without it", result.stderr)
                self.assertFalse(os.path.exists(cache))
                self.assertFalse(os.path.exists(self.dest))


if __name__ == "__main__":
    unittest.main()
