#!/usr/bin/python3
"""The handheld package on its own: unzips build-device/r2/orvista-r2.zip (or the zip
given) into an empty temporary directory and starts the program there as its launcher
does under qemu-mipsel (with the CPU given, e.g. 4KEcR1 for the r1 package), on SDL's
dummy drivers. The command and directory are the launcher's own: it runs in the host's
shell with exec replaced by a function that prints them (no machine here starts a MIPS
program by exec). urls.txt points every view at the local tile server speaking HTTPS,
and the test CA is added to the package's certificate bundle.

  trusted   the server's certificate comes from the test CA: the first frame's tiles are
            downloaded and cached, the three state files are written, and the quit
            request ends the program with "quit!" and status 0.
  stranger  the server's certificate comes from another CA: no request reaches the
            server and nothing is cached; the program still quits cleanly.
  static    the program asks for no loader and no shared library (no PT_INTERP, no
            PT_DYNAMIC), so nothing outside the package is ever loaded.
  opk       the OPK beside the zip holds the same files, with the desktop entries and
            icon the firmwares read, and the launcher they name.

  tests/package/package_test.py [ZIP [CPU]]
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import struct
import unittest
import zipfile

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ZIP = os.path.join(SOURCE, "build-device", "r2", "orvista-r2.zip")
CPU = None      # qemu-mipsel's -cpu, None for its default
QEMU = shutil.which("qemu-mipsel") or "qemu-mipsel"
START_S = 180   # longest wait for the program to be past SDL_Init under the emulator
QUIT_S = 120    # longest wait from the quit request to the end of the process
SETTLE_S = 120  # longest wait for the first frame's downloads to end under the emulator
STATE_FILES = {"config.dat": 28, "disk.dat": 4 + 12 * 1600, "favorite.dat": 6336, "lastview.dat": 28}  # bytes
PNG = b"\x89PNG\r\n\x1a\n"
# The OpenDingux and RetroFW platforms whose consoles have a 320x240 panel.
PANEL_320X240 = {"gcw0", "a320", "lepus", "retrofw"}


def unzip(path, dest):
    """Unzips keeping the files' modes (zipfile alone drops them)."""
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            out = z.extract(info, dest)
            mode = info.external_attr >> 16
            if mode & 0o777:
                os.chmod(out, mode & 0o777)


def launcher(unpacked):
    """(directory, command words) the launcher orvista/orvista ends in, started from
    unpacked by its relative path."""
    shim = 'exec() { printf "%s\\0" "$PWD" "$@"; exit 0; }; . "$0"'
    r = subprocess.run(["bash", "-c", shim, os.path.join("orvista", "orvista")], cwd=unpacked,
                       stdout=subprocess.PIPE, check=True, timeout=30)
    words = r.stdout.decode().split("\0")[:-1]
    return words[0], words[1:]


class Server:
    """tests/support/tileserver.py over HTTPS with one certificate."""

    def __init__(self, workdir, cert, key):
        self.dir = tempfile.mkdtemp(dir=workdir)
        self.log = os.path.join(self.dir, "log")
        self.connlog = os.path.join(self.dir, "connections")
        portfile = os.path.join(self.dir, "port")
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(SOURCE, "tests", "support", "tileserver.py"),
             "--port-file", portfile, "--log", self.log, "--connections", self.connlog, "--cert", cert, "--key", key,
             "--lifetime", "900"])
        deadline = time.time() + 30
        while not os.path.exists(portfile):
            if time.time() > deadline or self.proc.poll() is not None:
                raise RuntimeError("tile server did not start")
            time.sleep(0.05)
        with open(portfile) as f:
            self.port = int(f.read())

    def paths(self):
        with open(self.log) as f:
            return [line.split("\t")[1] for line in f if line.count("\t") >= 2]

    def handshakes(self):
        """How each accepted connection's TLS handshake went, in order."""
        try:
            with open(self.connlog) as f:
                return [line.rstrip("\n").split("\t")[1] for line in f if "\t" in line]
        except FileNotFoundError:
            return []

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def holds(pid, path):
    """True when process pid has path open."""
    fds = "/proc/%d/fd" % pid
    try:
        for fd in os.listdir(fds):
            try:
                if os.readlink(os.path.join(fds, fd)) == path:
                    return True
            except OSError:
                pass
    except OSError:
        pass
    return False


def cached(rundir):
    """Bytes of every file under cache/."""
    out = {}
    for top, _, files in os.walk(os.path.join(rundir, "cache")):
        for name in files:
            with open(os.path.join(top, name), "rb") as f:
                out[os.path.join(top, name)] = f.read()
    return out


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="orvista-package-")
        cls.certs = os.path.join(cls.work, "certs")
        subprocess.run(["bash", os.path.join(SOURCE, "tests", "support", "testcerts.sh"),
                        cls.certs], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def run_package(self, cert):
        """Unzips, serves with cert, runs until the quit request; returns
        (stdout, status, run directory, server paths, stderr)."""
        top = tempfile.mkdtemp(dir=self.work)
        empty = os.path.join(top, "empty root")
        os.mkdir(empty)
        unpacked = os.path.join(top, "unzipped here")
        os.mkdir(unpacked)
        unzip(ZIP, unpacked)
        rundir = os.path.join(unpacked, "orvista")
        for f in ("orvista", "bin/orvista", "data/ca-certificates.crt", "share/alsa/alsa.conf"):
            self.assertTrue(os.path.exists(os.path.join(rundir, f)), f)
        for f in STATE_FILES:
            self.assertFalse(os.path.exists(os.path.join(rundir, "data", f)), f)

        server = Server(self.work, os.path.join(self.certs, cert),
                        os.path.join(self.certs, "server.key"))
        self.addCleanup(server.stop)
        with open(os.path.join(self.certs, "ca.pem")) as f:
            ca = f.read()
        with open(os.path.join(rundir, "data", "ca-certificates.crt"), "a") as f:
            f.write("\n" + ca)
        # Every template's scheme and host become a path under the local server; the
        # start view (4), which the sample file gives the offline overview, becomes a
        # web view too, taking its quadkey.
        urls = os.path.join(rundir, "urls.txt")
        with open(urls) as f:
            lines = f.read().splitlines()
        lines = [re.sub(r"^[a-z]+://", "https://127.0.0.1:%d/" % server.port, line) for line in lines]
        lines[4] = "https://127.0.0.1:%d/overview/%%s.png" % server.port
        with open(urls, "w") as f:
            f.write("\n".join(lines) + "\n")

        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        env.pop("QEMU_LD_PREFIX", None)
        cwd, words = launcher(unpacked)
        self.assertEqual(os.path.realpath(cwd), os.path.realpath(rundir))
        self.assertEqual(words[0], os.path.join(cwd, "bin", "orvista"))
        cpu = ["-cpu", CPU] if CPU else []
        proc = subprocess.Popen(
            [QEMU, "-L", empty] + cpu + words,
            cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        # SDL turns SIGINT into a quit request once SDL_Init ran; the program opens its
        # font just after that and keeps it open. The first frame is composed before the
        # main loop reads the request.
        font = os.path.realpath(os.path.join(rundir, "data", "font.ttf"))
        deadline = time.time() + START_S
        while not holds(proc.pid, font):
            if proc.poll() is not None or time.time() > deadline:
                proc.kill()
                out, err = proc.communicate()
                self.fail("the program did not start: status %s\n%s" % (proc.returncode, err.decode(errors="replace")))
            time.sleep(0.05)
        # Frames do not wait for their downloads: the quit request waits until the first
        # frame's downloads have ended: each tile asked for in the cache with nothing new
        # for a second, or connections made and no tile asked for in three.
        deadline, seen, quiet = time.time() + SETTLE_S, None, time.time()
        while time.time() < deadline and proc.poll() is None:
            now = (server.handshakes(), server.paths())
            if now != seen:
                seen, quiet = now, time.time()
            elif now[1] and len(cached(rundir)) >= len(set(now[1])) and time.time() - quiet > 1.0:
                break
            elif now[0] and not now[1] and time.time() - quiet > 3.0:
                break
            time.sleep(0.1)
        proc.send_signal(signal.SIGINT)
        try:
            out, err = proc.communicate(timeout=QUIT_S)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, err = proc.communicate()
            self.fail("the program did not quit:\n" + err.decode(errors="replace"))
        return out.decode(errors="replace"), proc.returncode, rundir, server.paths(), err

    def check_quit(self, out, status, rundir, err):
        self.assertEqual(status, 0, err.decode(errors="replace"))
        self.assertIn("quit!", out)
        for f, size in STATE_FILES.items():
            path = os.path.join(rundir, "data", f)
            self.assertTrue(os.path.exists(path), f)
            self.assertEqual(os.path.getsize(path), size, f)

    def test_trusted_server_gives_tiles(self):
        out, status, rundir, paths, err = self.run_package("server.pem")
        self.check_quit(out, status, rundir, err)
        self.assertGreater(len(paths), 0, "no tile was requested")
        files = cached(rundir)
        self.assertEqual(len(files), len(set(paths)), (sorted(files), paths))
        for name, data in files.items():
            self.assertTrue(data.startswith(PNG), name)

    def test_server_of_another_ca_gives_nothing(self):
        out, status, rundir, paths, err = self.run_package("stranger.pem")
        self.check_quit(out, status, rundir, err)
        self.assertEqual(paths, [])
        self.assertEqual(cached(rundir), {})


    def test_program_is_static(self):
        with zipfile.ZipFile(ZIP) as z:
            elf = z.read("orvista/bin/orvista")
        self.assertEqual(elf[:4], b"\x7fELF")
        self.assertEqual(elf[4:6], b"\x01\x01", "not 32-bit little-endian")
        self.assertEqual(struct.unpack_from("<H", elf, 18)[0], 8, "not MIPS")
        phoff, = struct.unpack_from("<I", elf, 28)
        phentsize, phnum = struct.unpack_from("<HH", elf, 42)
        kinds = [struct.unpack_from("<I", elf, phoff + i * phentsize)[0] for i in range(phnum)]
        self.assertIn(1, kinds, "no loadable segment")
        self.assertNotIn(3, kinds, "the program names a loader (PT_INTERP)")
        self.assertNotIn(2, kinds, "the program has dynamic linking data (PT_DYNAMIC)")

    def test_opk_holds_the_package(self):
        opk = ZIP[:-len(".zip")] + ".opk"
        out = os.path.join(tempfile.mkdtemp(dir=self.work), "opk")
        subprocess.run(["unsquashfs", "-n", "-d", out, opk], check=True, stdout=subprocess.DEVNULL)
        with zipfile.ZipFile(ZIP) as z:
            zipped = {i.filename[len("orvista/"):].rstrip("/"): i for i in z.infolist()}
            for name, info in zipped.items():
                if not name or info.is_dir():
                    continue
                path = os.path.join(out, name)
                self.assertTrue(os.path.isfile(path), name)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), z.read(info), name)
                self.assertEqual(os.stat(path).st_mode & 0o777, (info.external_attr >> 16) & 0o777, name)
        entries = sorted(f for f in os.listdir(out) if re.fullmatch(r"default\.[a-z0-9]+\.desktop", f))
        self.assertTrue(entries, "no desktop entry")
        # An entry promises the console a picture it can show: only 320x240 panels have one.
        for e in entries:
            self.assertIn(e.split(".")[1], PANEL_320X240, e)
        extra = set(os.listdir(out)) - {n.split("/")[0] for n in zipped} - set(entries)
        self.assertEqual(extra, {"orvista.png"})
        for e in entries:
            with open(os.path.join(out, e)) as f:
                fields = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
            self.assertEqual(fields["Name"], "Orvista", e)
            self.assertEqual(fields["Type"], "Application", e)
            self.assertEqual(fields["Terminal"], "false", e)
            self.assertTrue(os.access(os.path.join(out, fields["Exec"].split()[0]), os.X_OK), e)
            with open(os.path.join(out, fields["Icon"] + ".png"), "rb") as f:
                self.assertEqual(f.read(8), PNG, e)


if __name__ == "__main__":
    if len(sys.argv) > 1:
        ZIP = os.path.abspath(sys.argv.pop(1))
    if len(sys.argv) > 1:
        CPU = sys.argv.pop(1)
    unittest.main(verbosity=2)
