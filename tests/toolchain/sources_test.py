#!/usr/bin/python3
"""The one table of the handheld builds' Debian packages (scripts/sources.txt) and what
scripts/debpkg, the one fetcher, refuses before it downloads anything.

The table's rows are PACKAGE VERSION FILE SIZE SHA256: a row that could never match a
download (a misspelt .deb name, a checksum that is not one, two sums for one file of the
shared download folder, two versions of a package the scripts name alone) is caught here,
not after a long build. debpkg is asked for what the table lacks, or for a package of the
other kind, with its archive on 127.0.0.1 that is never reached: it stops, saying why,
before any apt update. The builds' cache keys follow the table.

  tests/toolchain/sources_test.py
"""
import os
import re
import subprocess
import tempfile
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPTS = os.path.join(SOURCE, "scripts")
TABLE = os.path.join(SCRIPTS, "sources.txt")


def rows():
    """The table's rows as (line number, fields), comments and blank lines left out."""
    with open(TABLE) as f:
        for n, line in enumerate(f, 1):
            if line.strip() and not line.startswith("#"):
                yield n, line.split()


class TableTest(unittest.TestCase):
    def test_every_row_can_match_a_download(self):
        dscs = {}
        files = {}
        versions = {}
        for n, fields in rows():
            with self.subTest(line=n):
                self.assertEqual(len(fields), 5, fields)
                name, version, file, size, sum_ = fields
                if (size, sum_) != ("-", "-"):
                    self.assertRegex(size, r"^[1-9][0-9]*$")
                    self.assertRegex(sum_, r"^[0-9a-f]{64}$")
                # One file of the download folder has one size and checksum.
                self.assertEqual(files.setdefault(file, (size, sum_)), (size, sum_), file)
                # The scripts name a package alone: the table holds one version of it.
                self.assertEqual(versions.setdefault(name, version), version, name)
                if ":" in name:
                    # A binary package: the file apt-get download names it.
                    pkg, arch = name.split(":")
                    self.assertEqual(file, "%s_%s_%s.deb" % (pkg, version.replace(":", "%3a"),
                                                             arch))
                    self.assertNotEqual(size, "-")
                else:
                    upstream = re.sub(r"-[^-]*$", "", version.split(":", 1)[-1])
                    self.assertTrue(file.startswith("%s_%s" % (name, upstream)), file)
                    if file.endswith(".dsc"):
                        self.assertNotEqual(size, "-", "a .dsc is always served")
                        dscs.setdefault((name, version), []).append(file)
        sources = {(f[0], f[1]) for _, f in rows() if ":" not in f[0]}
        for package in sources:
            with self.subTest(package=package):
                self.assertEqual(len(dscs.get(package, [])), 1, "one .dsc per source version")


def run_debpkg(tmp, *args):
    """scripts/debpkg with its cache folder in TMP and an archive on 127.0.0.1 it must
    never reach; DEST in ARGS is TMP/dest."""
    apt = os.path.join(tmp, "archive.sources")
    with open(apt, "w") as f:
        f.write("Types: deb\nURIs: http://127.0.0.1:9/debian\nSuites: bookworm\n")
    args = [os.path.join(tmp, "dest") if a == "DEST" else a for a in args]
    env = dict(os.environ, ORVISTA_CACHE=os.path.join(tmp, "cache"), ORVISTA_APT_SOURCES=apt)
    return subprocess.run(["bash", os.path.join(SCRIPTS, "debpkg"), *args], env=env,
                          capture_output=True, text=True, timeout=60)


class DebpkgRefusalTest(unittest.TestCase):
    def test_refused_before_any_download(self):
        cases = [
            # (what, arguments, exit status, message)
            ("not in the table", ["DEST", "nosuch=1.0"], 1,
             "nosuch 1.0 is not in scripts/sources.txt"),
            ("named alone, not in the table", ["DEST", "zlib", "nosuch"], 1,
             "nosuch is not in scripts/sources.txt"),
            ("another version", ["DEST", "zlib=1:1.2.13.dfsg-9"], 1,
             "zlib 1:1.2.13.dfsg-9 is not in scripts/sources.txt; check it, then add the"
             " rows 'bash scripts/debpkg --record zlib=1:1.2.13.dfsg-9' prints"),
            ("a binary one without --deb", ["DEST", "ca-certificates:all=20230311+deb12u1"], 2,
             "ca-certificates:all=20230311+deb12u1: a deb package, asked for without --deb"),
            ("a source one with --deb", ["--deb", "DEST", "zlib=1:1.2.13.dfsg-1"], 2,
             "zlib=1:1.2.13.dfsg-1: a source package, asked for with --deb"),
            ("an empty version", ["DEST", "zlib="], 2, "zlib=: give PACKAGE or PACKAGE=VERSION"),
            ("rows of what the table lacks", ["--rows", "zlib", "nosuch"], 1,
             "nosuch is not in scripts/sources.txt"),
        ]
        for what, args, status, message in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as tmp:
                result = run_debpkg(tmp, *args)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertNotIn("unbound variable", result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertFalse(os.path.exists(os.path.join(tmp, "dest")))
                # Neither an apt update nor a download was made.
                for part in ("apt/lists", "files"):
                    folder = os.path.join(tmp, "cache", "debpkg", part)
                    left = os.listdir(folder) if os.path.isdir(folder) else []
                    self.assertEqual([f for f in left if f != "partial"], [], part)


class KeyTest(unittest.TestCase):
    """The cache folders of the r1 toolchain and of the lean libraries are named by keys
    made of the table: the same table, wherever it lies and whatever the cache folder,
    gives the same key, and one changed checksum another. Each script is run up to its
    first download, which an empty archive on the file system refuses at once."""

    SCRIPTS = [
        # (script and arguments, what its "building into" line names, a row it reads)
        (["toolchain-r1"], "toolchain-r1-", "gcc-12_12.2.0.orig.tar.gz"),
        (["lean-libs", "r2"], "libs-r2-", "zlib_1.2.13.dfsg.orig.tar.bz2"),
    ]

    def folder(self, tmp, command, table=None):
        """The cache folder SCRIPT names on a fresh cache in TMP, with TABLE if given."""
        archive = os.path.join(tmp, "archive", "debian")
        os.makedirs(archive, exist_ok=True)
        apt = os.path.join(tmp, "archive.sources")
        with open(apt, "w") as f:
            f.write("Types: deb\nURIs: file://%s\nSuites: bookworm\n" % archive)
        cache = tempfile.mkdtemp(dir=tmp)
        env = dict(os.environ, ORVISTA_CACHE=cache, ORVISTA_APT_SOURCES=apt)
        env.pop("ORVISTA_SOURCES", None)
        if table:
            env["ORVISTA_SOURCES"] = table
        result = subprocess.run(["bash", os.path.join(SCRIPTS, command[0]), *command[1:]],
                                env=env, capture_output=True, text=True, timeout=120)
        self.assertNotEqual(result.returncode, 0, "the empty archive gave a download")
        found = re.search(r"building into %s/(\S+)" % re.escape(cache), result.stderr)
        self.assertIsNotNone(found, result.stderr)
        return found.group(1)

    def test_a_key_follows_the_table_alone(self):
        with open(TABLE) as f:
            text = f.read()
        for command, prefix, row in self.SCRIPTS:
            with self.subTest(command[0]), tempfile.TemporaryDirectory() as tmp:
                copy = os.path.join(tmp, "copy.txt")
                with open(copy, "w") as f:
                    f.write(text)
                changed = os.path.join(tmp, "changed.txt")
                line = next(l for l in text.splitlines() if row in l)
                with open(changed, "w") as f:
                    f.write(text.replace(line, line[:-64] + "0" * 64))
                key = self.folder(tmp, command)
                self.assertTrue(key.startswith(prefix), key)
                self.assertEqual(self.folder(tmp, command), key)
                self.assertEqual(self.folder(tmp, command, copy), key)
                self.assertNotEqual(self.folder(tmp, command, changed), key)


if __name__ == "__main__":
    unittest.main()
