#!/usr/bin/python3
"""The package's launcher (scripts/lean/launcher.sh) on a card that gives the program no
run bits (FAT mounted with showexec or fmask=0111): it runs a copy from a folder that can,
made once and again when the program changed, with the package's folder as the working
directory, and says so; with run bits it runs the program where it lies, silently; with
no folder for a copy it says why and fails."""
import os
import shutil
import stat
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
LAUNCHER = os.path.join(ROOT, "scripts", "lean", "launcher.sh")

# Stands in for the static program: says where it runs from, its folder and arguments.
PROGRAM = '#!/bin/sh\necho "ran $0 in $PWD with $*"\n'


class Launcher(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp()
        self.pkg = os.path.join(self.top, "orvista")
        self.tmp = os.path.join(self.top, "tmp")
        os.makedirs(os.path.join(self.pkg, "bin"))
        os.makedirs(self.tmp)
        shutil.copy(LAUNCHER, os.path.join(self.pkg, "orvista"))
        self.program = os.path.join(self.pkg, "bin", "orvista")
        self.write(PROGRAM, 0o644)

    def tearDown(self):
        shutil.rmtree(self.top)

    def write(self, text, mode):
        with open(self.program, "w") as f:
            f.write(text)
        os.chmod(self.program, mode)

    def start(self, tmpdir=None, home=None):
        env = {"PATH": os.environ["PATH"], "SDL_VIDEODRIVER": "dummy",
               "TMPDIR": tmpdir or self.tmp}
        if home:
            env["HOME"] = home
        # As a firmware does: sh with the launcher's path, from another folder.
        return subprocess.run(["sh", os.path.join(self.pkg, "orvista"), "-x"], cwd=self.top,
                              env=env, capture_output=True, text=True, timeout=30)

    def test_no_run_bits_runs_a_copy_once_and_says_so(self):
        copy = os.path.join(self.tmp, "orvista-run-%d" % os.getuid())
        said = ("orvista: %s cannot be run from this card (no run bits); running a copy in %s\n"
                % (self.program, self.tmp))
        r = self.start()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, "ran %s in %s with -x\n" % (copy, self.pkg))
        self.assertEqual(r.stderr, said)
        made = os.stat(copy)
        self.assertTrue(made.st_mode & stat.S_IXUSR)

        # The next start finds the copy made; a changed program is copied again.
        self.assertEqual(self.start().stdout, r.stdout)
        self.assertEqual(os.stat(copy).st_ino, made.st_ino)
        self.write(PROGRAM.replace("ran", "new"), 0o644)
        r = self.start()
        self.assertEqual(r.stdout, "new %s in %s with -x\n" % (copy, self.pkg))
        self.assertEqual(os.listdir(self.tmp), [os.path.basename(copy)])

    def test_run_bits_run_the_program_where_it_lies(self):
        os.chmod(self.program, 0o755)
        r = self.start()
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertEqual(r.stdout, "ran %s in %s with -x\n" % (self.program, self.pkg))
        self.assertEqual(os.listdir(self.tmp), [])

    def test_no_folder_for_a_copy_says_why(self):
        r = self.start(tmpdir=os.path.join(self.top, "missing"))
        self.assertEqual(r.returncode, 126)
        self.assertEqual(r.stdout, "")
        self.assertEqual(r.stderr, "orvista: %s cannot be run from this card (no run bits) and no "
                         "folder could run a copy\n" % self.program)
        # HOME serves when the temporary folder does not.
        home = os.path.join(self.top, "home")
        os.makedirs(home)
        r = self.start(tmpdir=os.path.join(self.top, "missing"), home=home)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("running a copy in %s\n" % home, r.stderr)


if __name__ == "__main__":
    unittest.main()
