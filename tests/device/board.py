"""The handheld package on an emulated MIPS board: QEMU's Malta with Debian's malta kernel
boots a small busybox initramfs (tests/device/init), which starts the package's launcher
from a disk with an empty environment, as a firmware does. The host reads the board's
screen through QEMU's monitor (screendump) until the first frame is the world overview's
start view, asks the board for the program's memory and mapped libraries on the serial
console, ends the program with SIGTERM and checks its exit, its messages and the files it
left. Each case is one boot; the cases run in parallel, as many as there are cores.

    board.py --root DIR [--figures] [--cases NAME,...] PACKAGE...

DIR holds the unpacked kernel and busybox packages (scripts/board-test). A zip runs every
case; an OPK (a squashfs image) runs the read-only case from its own image. --figures
adds, for each package, a session that pans over the overview until the memory ring has
turned, and prints the memory figures."""

import argparse
import concurrent.futures
import glob
import gzip
import os
import shutil
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import frame  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
BOOT_TIMEOUT = 240.0   # seconds from QEMU's start to the first frame
END_TIMEOUT = 60.0     # seconds from SIGTERM to the board's poweroff
MEMORY_MB = 64         # the board's RAM, the smaller consoles' size

# The modules a case may load, with what they need (from the kernel's modules.dep).
MODULES = ["virtio_pci", "virtio_blk", "crc32c_generic", "ext4", "squashfs", "bochs", "snd-ens1370",
           "snd-pcm-oss"]

# What each case gives the program. video: "fb" a framebuffer (Cirrus, cirrusfb), "kms"
# a DRM driver with its framebuffer emulation (bochs at 640x480); sound: "alsa" an
# ES1370 card, "oss" the same card through /dev/dsp alone, "none" no card; mouse: 0
# removes every mouse device; ro: the program's directory read-only, HOME set; cpu:
# QEMU's CPU (None: the board's own 24Kf, with an FPU).
CASES = [
    # name          video  sound   mouse ro cpu
    ("fb-alsa",     "fb",  "alsa", 1,    0, None),
    ("fb-oss",      "fb",  "oss",  1,    0, None),
    ("no-sound",    "fb",  "none", 1,    0, None),
    ("no-mouse",    "fb",  "alsa", 0,    0, None),
    ("kms-640x480", "kms", "alsa", 1,    0, None),
    ("read-only",   "fb",  "alsa", 1,    1, None),
    ("fpu-less",    "fb",  "alsa", 1,    0, "4KEc"),
]

# The memory session: zoom in three times, then pan over new tiles, so well over the
# ring's 32 tiles are decoded.
SESSION_KEYS = ["backspace"] * 3 + ["right"] * 12 + ["down"] * 6 + ["left"] * 12


def kernel_files(root):
    vmlinuz = sorted(glob.glob(os.path.join(root, "boot", "vmlinuz-*")))[-1]
    version = os.path.basename(vmlinuz)[len("vmlinuz-"):]
    return vmlinuz, os.path.join(root, "lib", "modules", version), version


def modinfo_depends(path):
    """The modules a .ko file needs, from its .modinfo section (ELF32, little-endian)."""
    with open(path, "rb") as f:
        elf = f.read()
    shoff, = struct.unpack_from("<I", elf, 0x20)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", elf, 0x2E)

    def section(i):
        name, _, _, _, offset, size = struct.unpack_from("<IIIIII", elf, shoff + i * shentsize)
        return name, offset, size

    _, stroff, _ = section(shstrndx)
    for i in range(shnum):
        name, offset, size = section(i)
        if elf[stroff + name:elf.index(b"\0", stroff + name)] == b".modinfo":
            for field in elf[offset:offset + size].split(b"\0"):
                if field.startswith(b"depends="):
                    return [d for d in field[8:].decode().split(",") if d]
    return []


def module_order(moddir, names):
    """The module files (relative to moddir) that loading each of names needs, in the
    order insmod must take them: {name: [file, ...]}."""
    files = {}
    for d, _, fs in os.walk(moddir):
        for f in fs:
            if f.endswith(".ko"):
                files[f[:-3].replace("-", "_")] = os.path.relpath(os.path.join(d, f), moddir)
    order = {}
    for name in names:
        seq = []

        def visit(m):
            rel = files[m.replace("-", "_")]
            if rel in seq:
                return
            for dep in modinfo_depends(os.path.join(moddir, rel)):
                visit(dep)
            seq.append(rel)

        visit(name)
        order[name] = seq
    return order


class Cpio:
    """A newc cpio archive, as the kernel unpacks an initramfs."""

    def __init__(self):
        self.data = bytearray()
        self.ino = 1

    def _entry(self, name, mode, body=b"", nlink=1):
        head = "070701%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X" % (
            self.ino, mode, 0, 0, nlink, 0, len(body), 0, 0, 0, 0, len(name) + 1, 0)
        self.ino += 1
        self.data += head.encode() + name.encode() + b"\0"
        self.data += b"\0" * (-len(self.data) % 4)
        self.data += body
        self.data += b"\0" * (-len(self.data) % 4)

    def directory(self, name):
        self._entry(name, stat.S_IFDIR | 0o755, nlink=2)

    def file(self, name, body, mode=0o644):
        self._entry(name, stat.S_IFREG | mode, body)

    def symlink(self, name, target):
        self._entry(name, stat.S_IFLNK | 0o777, target.encode())

    def finish(self):
        self._entry("TRAILER!!!", 0)
        return bytes(self.data)


def make_initramfs(root, out):
    vmlinuz, moddir, version = kernel_files(root)
    c = Cpio()
    for d in ["bin", "dev", "proc", "sys", "tmp", "lib", "lib/modules"]:
        c.directory(d)
    with open(os.path.join(root, "bin", "busybox"), "rb") as f:
        c.file("bin/busybox", f.read(), 0o755)
    c.symlink("bin/sh", "busybox")
    with open(os.path.join(HERE, "init"), "rb") as f:
        c.file("init", f.read(), 0o755)
    base = "lib/modules/" + version
    made = {"lib", "lib/modules"}
    # One list per module for the board's init: the files to insmod, in order.
    order = module_order(moddir, MODULES)
    c.directory("lib/load")
    for name, seq in order.items():
        c.file("lib/load/" + name, "".join("/%s/%s\n" % (base, rel) for rel in seq).encode())
    for rel in sorted({rel for seq in order.values() for rel in seq}):
        parts = (base + "/" + rel).split("/")
        for i in range(3, len(parts)):
            d = "/".join(parts[:i])
            if d not in made:
                c.directory(d)
                made.add(d)
        with open(os.path.join(moddir, rel), "rb") as f:
            c.file(base + "/" + rel, f.read())
    with open(out, "wb") as f:
        f.write(gzip.compress(c.finish(), 6, mtime=0))
    return vmlinuz


def make_disk(package, work):
    """The package as the board's disk: (image, kind, world.mbtiles path on the host)."""
    if package.endswith(".opk"):
        unpacked = os.path.join(work, "opk")
        subprocess.run(["unsquashfs", "-q", "-n", "-d", unpacked, package], check=True,
                       stdout=subprocess.DEVNULL)
        world = glob.glob(os.path.join(unpacked, "**", "world.mbtiles"), recursive=True)
        return os.path.abspath(package), "squashfs", world[0]
    unpacked = os.path.join(work, "zip")
    subprocess.run(["unzip", "-q", package, "-d", unpacked], check=True)
    size = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(unpacked) for f in fs)
    image = os.path.join(work, "disk.ext2")
    blocks = size // 4096 + 4096  # the files, and 16 MB for the state and the cache
    subprocess.run(["mke2fs", "-q", "-F", "-t", "ext2", "-b", "4096", "-d", unpacked, image,
                    str(blocks)], check=True, stdout=subprocess.DEVNULL)
    return image, "ext2", os.path.join(unpacked, "orvista", "data", "world.mbtiles")


class Board:
    """One boot of the emulated board in one case."""

    def __init__(self, work, vmlinuz, initrd, disk, kind, case, persist=False):
        self.name, video, sound, mouse, ro, cpu = case
        self.work = work
        self.lines = []
        self.cond = threading.Condition()
        self.monitor_path = os.path.join(work, "monitor.sock")
        append = ["console=ttyS0", "quiet", "loglevel=3", "ov.video=" + video,
                  "ov.sound=" + sound, "ov.mouse=%d" % mouse, "ov.disk=" + kind]
        if ro or kind == "squashfs":
            append.append("ov.ro=1")
        # The framebuffer is a handheld's 320x240 panel; the KMS display a 640x480 one.
        append.append("video=640x480" if video == "kms" else "video=cirrusfb:320x240-16@60")
        # Every board writes into its own throw-away layer over the one image.
        drive = "if=none,id=pkg,format=raw,file=" + disk
        drive += ",readonly=on" if ro or kind == "squashfs" else "" if persist else ",snapshot=on"
        cmd = ["qemu-system-mipsel", "-M", "malta", "-m", str(MEMORY_MB), "-smp", "1",
               "-kernel", vmlinuz, "-initrd", initrd, "-append", " ".join(append),
               "-display", "none", "-serial", "stdio", "-no-reboot",
               "-monitor", "unix:%s,server=on,wait=off" % self.monitor_path,
               "-drive", drive, "-device", "virtio-blk-pci,drive=pkg",
               # The VGA BIOS is for PCs: the board's kernel drives the card itself.
               "-vga", "none", "-device", ("VGA" if video == "kms" else "cirrus-vga") + ",romfile=",
               "-net", "none"]
        if cpu:
            cmd += ["-cpu", cpu]
        # The card's sound goes nowhere on the host.
        cmd += ["-audiodev", "none,id=snd"]
        if sound != "none":
            cmd += ["-device", "ES1370,audiodev=snd"]
        self.cmd = cmd
        self.started = time.monotonic()
        self.proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, cwd=work)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.monitor = None

    def _read(self):
        log = open(os.path.join(self.work, "serial.log"), "wb")
        for raw in self.proc.stdout:
            log.write(raw)
            log.flush()
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            with self.cond:
                self.lines.append(line)
                self.cond.notify_all()
        with self.cond:
            self.lines.append(None)  # the board is off
            self.cond.notify_all()

    def said(self, prefix):
        """Every "ov: PREFIX..." line so far, without the prefix."""
        with self.cond:
            return [l[len("ov: " + prefix):] for l in self.lines
                    if l is not None and l.startswith("ov: " + prefix)]

    def off(self):
        with self.cond:
            return bool(self.lines) and self.lines[-1] is None

    def wait_line(self, prefix, timeout, after=0):
        """Waits for the first "ov: PREFIX..." line at index after or later."""
        end = time.monotonic() + timeout
        with self.cond:
            while True:
                for i in range(after, len(self.lines)):
                    l = self.lines[i]
                    if l is not None and l.startswith("ov: " + prefix):
                        return l[len("ov: " + prefix):]
                left = end - time.monotonic()
                if left <= 0 or (self.lines and self.lines[-1] is None):
                    return None
                self.cond.wait(left)

    def send(self, text):
        with self.cond:
            mark = len(self.lines)
        self.proc.stdin.write((text + "\n").encode())
        self.proc.stdin.flush()
        return mark

    def ask(self, command, prefix, timeout=30.0):
        return self.wait_line(prefix, timeout, self.send(command))

    def hmp(self, command):
        """One command on QEMU's human monitor; returns its answer."""
        if self.monitor is None:
            for _ in range(100):
                try:
                    s = socket.socket(socket.AF_UNIX)
                    s.connect(self.monitor_path)
                    break
                except OSError:
                    time.sleep(0.1)
            s.settimeout(30)
            self.monitor = s
            self._until_prompt()
        self.monitor.sendall((command + "\n").encode())
        return self._until_prompt()

    def _until_prompt(self):
        buf = b""
        while not buf.endswith(b"(qemu) "):
            chunk = self.monitor.recv(4096)
            if not chunk:
                break
            buf += chunk
        return buf.decode("utf-8", "replace")

    def screendump(self, name):
        path = os.path.join(self.work, name)
        if os.path.exists(path):
            os.unlink(path)
        self.hmp("screendump " + path)
        return path if os.path.exists(path) else None

    def wait_frame(self, picture, timeout):
        """Polls the screen until it is the picture: (seconds, factor, size), or None."""
        end = self.started + timeout
        last = None
        while time.monotonic() < end and not self.off():
            dump = self.screendump("screen.ppm")
            if dump:
                k, wrong, size = frame.compare(picture, dump)
                last = (k, wrong, size)
                if wrong == 0:
                    shutil.copy(dump, os.path.join(self.work, "first-frame.ppm"))
                    return time.monotonic() - self.started, k, size
            time.sleep(1.0)
        self.last_compare = last
        return None

    def sendkeys(self, keys, gap=0.6):
        for key in keys:
            self.hmp("sendkey " + key)
            time.sleep(gap)

    def wait_still(self, timeout=120.0):
        """Waits until two screen dumps a few seconds apart are the same."""
        end = time.monotonic() + timeout
        before = None
        while time.monotonic() < end:
            dump = self.screendump("still.ppm")
            data = open(dump, "rb").read() if dump else None
            if data is not None and data == before:
                return True
            before = data
            time.sleep(3.0)
        return False

    def close(self):
        if self.proc.poll() is None:
            try:
                self.hmp("quit")
            except OSError:
                pass
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.monitor:
            self.monitor.close()


# A power cut while a track is recorded: the board records from a stand-in gpsd (a fix a
# second), its power goes (QEMU is killed: what the board had not synced is lost), and at
# the next boot the track is whole GPX, mended if need be, missing at most the last
# seconds of fixes.
POWERCUT = ("power-cut-track", "fb", "none", 1, 0, None)
POWERCUT_RECORD = 12.0  # seconds of recording before the cut
POWERCUT_LOSS = 3       # seconds of fixes the cut may take: the sync's 1-2 and the report's 1


def disk_file(image, path):
    """The bytes of a file on an ext2 image, or None."""
    r = subprocess.run(["debugfs", "-R", "cat " + path, image], capture_output=True)
    return r.stdout if r.returncode == 0 and r.stdout else None


def disk_names(image, folder):
    r = subprocess.run(["debugfs", "-R", "ls -p " + folder, image], capture_output=True, text=True)
    return [f.split("/")[5] for f in r.stdout.splitlines() if f.count("/") >= 6 and f.split("/")[5] not in (".", "..")]


def run_powercut(disk, kind, world, vmlinuz, initrd, work):
    problems, facts = [], {}
    image = os.path.join(work, "disk.ext2")
    shutil.copy(disk, image)
    picture = frame.expected(world)
    os.makedirs(os.path.join(work, "before"))
    board = Board(os.path.join(work, "before"), vmlinuz, initrd, image, kind, POWERCUT, persist=True)
    try:
        if board.wait_frame(picture, BOOT_TIMEOUT) is None:
            return ["no first frame before the cut"], facts
        if board.ask("gpsd", "gpsd on") is None:
            return ["the stand-in gpsd did not start"], facts
        board.sendkeys(["esc", "alt", "ret"])  # the trail screen, Record track, the map
        time.sleep(POWERCUT_RECORD)
        now = board.ask("now", "now ")
        board.proc.kill()  # the power cut
        board.proc.wait()
    finally:
        board.close()
    names = [n for n in disk_names(image, "/orvista/tracks") if n.endswith(".gpx")]
    if len(names) != 1:
        return ["tracks/ after the cut holds %r, want one track" % names], facts
    facts["cut file bytes"] = len(disk_file(image, "/orvista/tracks/" + names[0]) or b"")
    os.makedirs(os.path.join(work, "after"))
    board = Board(os.path.join(work, "after"), vmlinuz, initrd, image, kind, POWERCUT, persist=True)
    try:
        if board.wait_frame(picture, BOOT_TIMEOUT) is None:
            problems.append("no first frame after the cut")
        board.send("term")
        if board.wait_line("done", END_TIMEOUT) is None:
            problems.append("the board did not finish after the cut")
        facts["stderr"] = board.said("err ")
    finally:
        board.close()
    text = disk_file(image, "/orvista/tracks/" + names[0])
    try:
        import calendar
        import xml.etree.ElementTree as ET
        ns = "{http://www.topografix.com/GPX/1/1}"
        points = list(ET.fromstring(text).iter(ns + "trkpt"))
        times = [calendar.timegm(time.strptime(p.find(ns + "time").text, "%Y-%m-%dT%H:%M:%SZ")) for p in points]
    except Exception as e:
        return problems + ["the track after the cut is no whole GPX: %r" % e], facts
    facts["points kept"] = len(points)
    if not points or not now or not now.strip().isdigit():
        return problems + ["no point kept (%d), or no clock (%r)" % (len(points), now)], facts
    lost = int(now) - times[-1]
    facts["seconds lost"] = lost
    if lost > POWERCUT_LOSS:
        problems.append("the cut lost %d s of fixes, want at most %d" % (lost, POWERCUT_LOSS))
    if times != sorted(set(times)):
        problems.append("the kept points' times do not go forward: %r" % times)
    mended = any("unfinished track mended" in l for l in facts["stderr"])
    facts["first frame"] = "%d points kept, %d s of fixes lost, %s" % (
        len(points), lost, "mended at the next start" if mended else "whole as the cut left it")
    return problems, facts


def run_case(package, disk, kind, world, vmlinuz, initrd, case, work, session):
    """Boots one case and checks it; returns (problems, facts)."""
    if case == POWERCUT:
        return run_powercut(disk, kind, world, vmlinuz, initrd, work)
    name, video, sound, mouse, ro, cpu = case
    ro = ro or kind == "squashfs"
    problems, facts = [], {}
    board = Board(work, vmlinuz, initrd, disk, kind, case)
    try:
        picture = frame.expected(world)
        shown = board.wait_frame(picture, BOOT_TIMEOUT)
        if shown is None:
            last = getattr(board, "last_compare", None)
            problems.append("no first frame (last screen: %s)" % (
                "%d of %dx%d pixels wrong" % (last[1], last[2][0], last[2][1]) if last else "none"))
        else:
            seconds, k, size = shown
            facts["first frame"] = "%.0f s after power-on, %dx%d, scale %d" % (seconds, size[0], size[1], k)
            want_k = 2 if video == "kms" else 1
            if k != want_k:
                problems.append("picture at scale %d, want %d" % (k, want_k))
            rss = board.ask("rss", "rss ")
            facts["rss_first"] = int(rss) if rss and rss.strip().isdigit() else None
            board.send("maps")
            board.wait_line("maps done", 30)
            libs = board.said("lib ")
            outside = [l for l in libs if not l.startswith("/opt/")]
            facts["libraries"] = len(libs)
            if outside:
                problems.append("libraries from outside the package: %s" % ", ".join(outside))
            if session:
                board.sendkeys(SESSION_KEYS)
                board.wait_still()
                rss = board.ask("rss", "rss ")
                facts["rss_session"] = int(rss) if rss and rss.strip().isdigit() else None
        if not board.off():
            board.send("term")
        done = board.wait_line("done", END_TIMEOUT)
        if done is None:
            problems.append("the board did not finish (serial log: %s)" % os.path.join(work, "serial.log"))
            return problems, facts
        status = board.said("exit ")
        out = board.said("out ")
        err = board.said("err ")
        facts["stderr"] = err
        if shown is not None and status != ["0"]:
            problems.append("exit status %s after SIGTERM, want 0" % status)
        if shown is None:
            problems.append("exit status %s, stderr %r" % (status, err))
        if out != ["quit!"]:
            problems.append("stdout %r, want ['quit!']" % out)
        # The program's own lines; the libraries may add theirs, which are only shown.
        sound_lines = [l for l in err if l.startswith("no sound: ")]
        if sound == "none" and len(sound_lines) != 1:
            problems.append("stderr %r, want one line \"no sound: ...\"" % err)
        if sound != "none" and sound_lines:
            problems.append("the %s card did not open: %s" % (sound.upper(), sound_lines[0]))
        prog = set(board.said("file prog "))
        home = set(board.said("file home "))
        state = {"./data/config.dat", "./data/disk.dat", "./data/favorite.dat", "./cache", "./kml"}
        if ro:
            missing = {"./.orvista" + p[1:] for p in state} - home
            if missing:
                problems.append("not under $HOME: %s" % ", ".join(sorted(missing)))
        else:
            missing = state - prog
            if missing:
                problems.append("not in the program's directory: %s" % ", ".join(sorted(missing)))
    finally:
        board.close()
    return problems, facts


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--figures", action="store_true")
    ap.add_argument("--cases", default="", help="comma-separated case names (default all)")
    ap.add_argument("packages", nargs="+")
    args = ap.parse_args()

    started = time.monotonic()
    top = tempfile.mkdtemp(prefix="orvista-board-")
    initrd = os.path.join(top, "initrd.gz")
    vmlinuz = make_initramfs(args.root, initrd)
    chosen = set(filter(None, args.cases.split(",")))
    jobs = []
    has_r1 = any("r1" in os.path.basename(p) for p in args.packages)
    for n, package in enumerate(args.packages):
        work = os.path.join(top, "pkg%d" % n)
        os.makedirs(work)
        disk, kind, world = make_disk(package, work)
        r1 = "r1" in os.path.basename(package)
        for case in CASES:
            name = case[0]
            if chosen and name not in chosen:
                continue
            if kind == "squashfs" and name != "read-only":
                continue
            # The FPU-less CPU is the r1 package's case; the first package's without one.
            if name == "fpu-less" and not (r1 or (not has_r1 and n == 0)):
                continue
            session = args.figures and name == "fb-alsa"
            cwork = os.path.join(work, name)
            os.makedirs(cwork)
            jobs.append((package, disk, kind, world, vmlinuz, initrd, case, cwork, session))
        if kind == "ext2" and (not chosen or POWERCUT[0] in chosen):
            cwork = os.path.join(work, POWERCUT[0])
            os.makedirs(cwork)
            jobs.append((package, disk, kind, world, vmlinuz, initrd, POWERCUT, cwork, False))

    failed = 0
    results = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, len(os.sched_getaffinity(0)))) as pool:
        futures = [(j, pool.submit(run_case, *j)) for j in jobs]
        for j, fut in futures:
            package, case, cwork = j[0], j[6], j[7]
            try:
                problems, facts = fut.result()
            except Exception as e:  # a harness fault is a failure of the case, with its cause
                problems, facts = ["harness: %r" % e], {}
            results.append((package, case[0], problems, facts))
            mark = "FAIL" if problems else "ok"
            print("%-4s %s %s: %s" % (mark, os.path.basename(package), case[0],
                                      facts.get("first frame", "-")), flush=True)
            for p in problems:
                print("       %s" % p)
            if problems:
                print("       (logs in %s)" % cwork)
            for line in facts.get("stderr", []):
                print("       stderr: %s" % line)
            failed += bool(problems)

    if args.figures:
        print("| figure (emulated board, VmRSS from /proc/PID/status) | package | case | KiB | target |")
        print("|---|---|---|---|---|")
        for package, name, problems, facts in results:
            base = os.path.basename(package)
            if facts.get("rss_first") is not None:
                print("| resident memory at the first frame | %s | %s | %d | <= 8192 |" % (base, name, facts["rss_first"]))
            if facts.get("rss_session") is not None:
                print("| resident memory after panning over %d keys (the ring turned) | %s | %s | %d | <= 12288 |" % (
                    len(SESSION_KEYS), base, name, facts["rss_session"]))
        for package, name, problems, facts in results:
            if name in ("fb-alsa", "read-only") and "libraries" in facts:
                print("| shared objects mapped (all from the package) | %s | %s | %d | none from outside |" % (
                    os.path.basename(package), name, facts["libraries"]))
    print("board: %d of %d cases passed in %.0f s" % (len(results) - failed, len(results),
                                                      time.monotonic() - started))
    if failed:
        print("board: logs kept in %s" % top)
    else:
        shutil.rmtree(top, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
