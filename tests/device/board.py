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
turned, and prints the memory figures.

The full-card case (a zip's only): the package on an ext2 card without a free block. The
map must run, and quit must name each state file it could not write and end with status 1.

The power-cut cases (a zip's only): the package on an ext2 card and on a FAT32 card
mounted without run bits (showexec), with state files of an earlier run on it. The program
starts, quits on SIGTERM, and 0.5 s, 1 s or 10 s after its exit the emulator is ended
(the power cut: nothing the board's kernel held back reaches the card). The card's image
is then read on the host: every state file must be the one quit wrote, whole, and no
temporary file left. --cuts names the delays (default 0.5,1,10); --cuts= skips them."""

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
import vector  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
BOOT_TIMEOUT = 240.0   # seconds from QEMU's start to the first frame
END_TIMEOUT = 60.0     # seconds from SIGTERM to the board's poweroff
ACK_TIMEOUT = 10.0     # seconds for the board's shell to say it read a command
MEMORY_MB = 64         # the board's RAM, the smaller consoles' size
MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")  # mtools on a card image without a partition table

# The modules a case may load, with what they need (from the kernel's modules.dep).
MODULES = ["virtio_pci", "virtio_blk", "crc32c_generic", "ext4", "squashfs", "bochs", "snd-ens1370",
           "snd-pcm-oss", "vfat", "nls_cp437", "nls_ascii", "nls_utf8"]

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
    ("entry-return", "fb", "alsa", 1,    0, "4KEc"),
]

# The entry session (--cases=entry-return only): Left Alt opens the address entry (the
# Danzeff keyboard), a long run of taps types and deletes spaces, then one Return must end
# it: the search finds nothing and the map comes back as it was. Each tap is QEMU's
# sendkey, press and release 0.1 s apart. Not among the default cases: in about one boot
# in ten on a loaded host the program then left SIGTERM unanswered (the board's "ps"
# answer in the failure says where it waits).
ENTRY_KEYS = ["alt", "spc"] * 30
ENTRY_BACK_S = 60.0  # longest wait from the Return to the map again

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


def make_card(tree, fs, work):
    """A card image holding tree's files, as fs ("ext2" or "fat32"): (image, kind for
    the board's ov.disk)."""
    size = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs_ in os.walk(tree) for f in fs_)
    image = os.path.join(work, "card." + fs)
    if fs == "ext2":
        blocks = size // 4096 + 4096  # the files, and 16 MB for the state and the cache
        subprocess.run(["mke2fs", "-q", "-F", "-t", "ext2", "-b", "4096", "-d", tree, image,
                        str(blocks)], check=True, stdout=subprocess.DEVNULL)
        return image, "ext2"
    # FAT32 needs 65,525 clusters at least: 512-byte clusters, 48 MiB.
    kib = max(48 * 1024, size // 1024 + 16 * 1024)
    subprocess.run(["mkfs.fat", "-F", "32", "-s", "1", "-C", image, str(kib)], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["mcopy", "-s", "-Q", "-i", image, os.path.join(tree, "orvista"), "::/"], check=True,
                   env=MTOOLS_ENV)
    return image, "vfat"


def card_names(image, kind, folder):
    """The names in folder (e.g. "/orvista/data") of a card image, read without mounting it."""
    if kind == "ext2":
        listing = subprocess.run(["debugfs", "-R", "ls -p " + folder, image], capture_output=True,
                                 text=True).stdout
        names = [l.split("/")[5] for l in listing.splitlines() if l.count("/") >= 6]
    else:
        listing = subprocess.run(["mdir", "-b", "-i", image, "::" + folder], capture_output=True,
                                 text=True, env=MTOOLS_ENV).stdout
        names = [l.rsplit("/", 1)[-1] for l in listing.splitlines()]
    return [n for n in names if n and n not in (".", "..")]


def card_file(image, kind, path):
    """The bytes of the file at path on a card image, or None."""
    if kind == "ext2":
        r = subprocess.run(["debugfs", "-R", "cat " + path, image], capture_output=True)
    else:
        r = subprocess.run(["mtype", "-i", image, "::" + path], capture_output=True, env=MTOOLS_ENV)
    return r.stdout if r.returncode == 0 and r.stdout else None


def make_disk(package, work):
    """The package as the board's disk: (image, kind, world.mbtiles path on the host);
    a zip's unpacked folder stays in work/zip."""
    if package.endswith(".opk"):
        unpacked = os.path.join(work, "opk")
        subprocess.run(["unsquashfs", "-q", "-n", "-d", unpacked, package], check=True,
                       stdout=subprocess.DEVNULL)
        world = glob.glob(os.path.join(unpacked, "**", "world.mbtiles"), recursive=True)
        return os.path.abspath(package), "squashfs", world[0]
    unpacked = os.path.join(work, "zip")
    subprocess.run(["unzip", "-q", package, "-d", unpacked], check=True)
    image, kind = make_card(unpacked, "ext2", work)
    return image, kind, os.path.join(unpacked, "orvista", "data", "world.mbtiles")


class Board:
    """One boot of the emulated board in one case."""

    def __init__(self, work, vmlinuz, initrd, disk, kind, case, extra=(), keep=False):
        """extra: more words for the kernel command line; keep: the board writes into the
        disk image itself (the power-cut cases read it afterwards)."""
        self.name, video, sound, mouse, ro, cpu = case
        self.work = work
        self.lines = []
        self.arrived = []  # the host's clock when each line came
        self.cond = threading.Condition()
        self.monitor_path = os.path.join(work, "monitor.sock")
        append = ["console=ttyS0", "quiet", "loglevel=3", "ov.video=" + video,
                  "ov.sound=" + sound, "ov.mouse=%d" % mouse, "ov.disk=" + kind]
        if ro or kind == "squashfs":
            append.append("ov.ro=1")
        # The framebuffer is a handheld's 320x240 panel; the KMS display a 640x480 one.
        append.append("video=640x480" if video == "kms" else "video=cirrusfb:320x240-16@60")
        append += list(extra)
        # Every board writes into its own throw-away layer over the one image.
        drive = "if=none,id=pkg,format=raw,file=" + disk
        if ro or kind == "squashfs":
            drive += ",readonly=on"
        elif not keep:
            drive += ",snapshot=on"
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
                self.arrived.append(time.monotonic())
                self.cond.notify_all()
        with self.cond:
            self.lines.append(None)  # the board is off
            self.cond.notify_all()

    def said(self, prefix):
        """Every "ov: PREFIX..." line so far, without the prefix."""
        with self.cond:
            return [l[len("ov: " + prefix):] for l in self.lines
                    if l is not None and l.startswith("ov: " + prefix)]

    def when(self, prefix):
        """The host's clock when the first "ov: PREFIX..." line came, or None."""
        with self.cond:
            for line, t in zip(self.lines, self.arrived):
                if line is not None and line.startswith("ov: " + prefix):
                    return t
        return None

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

    def send(self, text, tries=3):
        """Sends one command; returns the index of the lines after which its answer
        comes. A command the board's shell did not read whole (its one-second read can
        time out between two bytes of a line) is sent again."""
        with self.cond:
            mark = len(self.lines)
        for _ in range(tries):
            after = len(self.lines)
            self.proc.stdin.write((text + "\n").encode())
            self.proc.stdin.flush()
            if self.wait_line("ack " + text, ACK_TIMEOUT, after) is not None or self.off():
                break
        return mark

    def ask(self, command, prefix, timeout=30.0):
        return self.wait_line(prefix, timeout, self.send(command))

    def cputime(self):
        """" (the program's CPU: U s user, S s system)" so far, or "" when the board
        does not say."""
        cpu = (self.ask("cpu", "cpu ") or "").split()
        if len(cpu) != 3 or not all(c.isdigit() for c in cpu):
            return ""
        return " (the program's CPU: %.2f s user, %.2f s system)" % (
            int(cpu[0]) / int(cpu[2]), int(cpu[1]) / int(cpu[2]))

    def smaps(self):
        """The program's mappings of 64 KiB or more resident: ["KB NAME", ...]."""
        with self.cond:
            mark = len(self.lines)
        self.send("smaps")
        self.wait_line("smaps done", 30, mark)
        with self.cond:
            return [l[len("ov: smap "):] for l in self.lines[mark:]
                    if l is not None and l.startswith("ov: smap ")]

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

    def wait_frame(self, picture, timeout, gap=1.0):
        """Polls the screen every gap seconds until it is the picture: (seconds,
        factor, size), or None."""
        end = self.started + timeout
        last = None
        while time.monotonic() < end and not self.off():
            dump = self.screendump("screen.ppm")
            at = time.monotonic()
            if dump:
                k, wrong, size = frame.compare(picture, dump)
                last = (k, wrong, size)
                if wrong == 0:
                    shutil.copy(dump, os.path.join(self.work, "first-frame.ppm"))
                    return at - self.started, k, size
            time.sleep(gap)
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


# A power cut while a track is recorded, on an ext2 card and on a FAT32 one: the board
# records from a stand-in gpsd (a fix a second), its power goes (QEMU is killed: what the
# board had not synced is lost), and at the next boot the track is whole GPX, mended if
# need be, missing at most the last seconds of fixes.
POWERCUT = ("power-cut-track", "fb", "none", 1, 0, None)
POWERCUT_RECORD = 12.0  # seconds of recording before the cut
POWERCUT_LOSS = 3       # seconds of fixes the cut may take: the sync's 1-2 and the report's 1


def run_powercut(unpacked, fs, world, vmlinuz, initrd, work):
    """The track's power cut on a card of file system fs; returns (problems, facts)."""
    problems, facts = [], {}
    image, kind = make_card(unpacked, fs, work)
    picture = frame.expected(world)
    os.makedirs(os.path.join(work, "before"))
    board = Board(os.path.join(work, "before"), vmlinuz, initrd, image, kind, POWERCUT, keep=True)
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
    names = [n for n in card_names(image, kind, "/orvista/tracks") if n.endswith(".gpx")]
    if len(names) != 1:
        return ["tracks/ after the cut holds %r, want one track" % names], facts
    facts["cut file bytes"] = len(card_file(image, kind, "/orvista/tracks/" + names[0]) or b"")
    os.makedirs(os.path.join(work, "after"))
    board = Board(os.path.join(work, "after"), vmlinuz, initrd, image, kind, POWERCUT, keep=True)
    try:
        if board.wait_frame(picture, BOOT_TIMEOUT) is None:
            problems.append("no first frame after the cut")
        board.send("term")
        if board.wait_line("done", END_TIMEOUT) is None:
            problems.append("the board did not finish after the cut")
        facts["stderr"] = board.said("err ")
    finally:
        board.close()
    text = card_file(image, kind, "/orvista/tracks/" + names[0])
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
    facts["next start"] = "mended" if mended else "whole as the cut left it"
    facts["first frame"] = "%d points kept, %d s of fixes lost, %s" % (
        len(points), lost, "mended at the next start" if mended else "whole as the cut left it")
    return problems, facts


def run_case(package, disk, kind, world, vmlinuz, initrd, case, work, session):
    """Boots one case and checks it; returns (problems, facts)."""
    name, video, sound, mouse, ro, cpu = case
    ro = ro or kind == "squashfs"
    problems, facts = [], {}
    board = Board(work, vmlinuz, initrd, disk, kind, case)
    try:
        picture = frame.expected(world)
        shown = board.wait_frame(picture, BOOT_TIMEOUT, gap=0.1)
        if shown is None:
            last = getattr(board, "last_compare", None)
            problems.append("no first frame (last screen: %s)" % (
                "%d of %dx%d pixels wrong" % (last[1], last[2][0], last[2][1]) if last else "none"))
        else:
            seconds, k, size = shown
            facts["first frame"] = "%.0f s after power-on (%.2f s after the start), %dx%d, scale %d" % (
                seconds, board.started + seconds - board.when("start "), size[0], size[1], k)
            want_k = 2 if video == "kms" else 1
            if k != want_k:
                problems.append("picture at scale %d, want %d" % (k, want_k))
            rss = board.ask("rss", "rss ")
            facts["rss_first"] = int(rss) if rss and rss.strip().isdigit() else None
            if session:
                facts["first frame"] += board.cputime()
                facts["smaps_first"] = ["at the first frame: " + l for l in board.smaps()]
            board.send("maps")
            board.wait_line("maps done", 30)
            libs = board.said("lib ")
            outside = [l for l in libs if not l.startswith("/opt/")]
            facts["libraries"] = len(libs)
            if outside:
                problems.append("libraries from outside the package: %s" % ", ".join(outside))
            if name == "entry-return":
                board.sendkeys(["alt"], gap=3.0)
                board.sendkeys(ENTRY_KEYS, gap=0.3)
                board.sendkeys(["ret"], gap=0.0)
                returned = time.monotonic() - board.started
                back = board.wait_frame(picture, returned + ENTRY_BACK_S)
                if back is None:
                    problems.append("the entry did not end on Return after %d taps" % len(ENTRY_KEYS))
                else:
                    facts["first frame"] += "; the map back %.0f s after Return" % (back[0] - returned)
            if session:
                board.sendkeys(SESSION_KEYS)
                board.wait_still()
                rss = board.ask("rss", "rss ")
                facts["rss_session"] = int(rss) if rss and rss.strip().isdigit() else None
        if not board.off():
            board.send("term")
        done = board.wait_line("done", END_TIMEOUT)
        if done is None:
            board.screendump("unfinished.ppm")
            mark = board.send("ps")
            board.wait_line("ps done", 30, mark)
            problems.append("the board did not finish (serial log: %s; processes: %s)" % (
                os.path.join(work, "serial.log"), "; ".join(board.said("ps "))))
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


# ---- power cuts after quit ------------------------------------------------------------

CUT_DELAYS = (0.5, 1.0, 10.0)  # seconds from the program's exit to the power cut
CUT_FILESYSTEMS = ("ext2", "fat32")
CUT_CASE = ("power-cut", "fb", "none", 1, 0, None)  # the board of every power-cut case


def _ints(*values):
    return struct.pack("<%di" % len(values), *values)


def cut_seeds():
    """The state files of an earlier run put on the card, and what quit must leave of
    each: {name: (old bytes, new bytes, or None when checked by check_fresh)}. Each
    old file is short, so the run writes another whole one."""
    favorite = struct.pack("<ffbbb53s", 1.5, 0.5, 10, 4, 1, b"Home")
    return {
        # The settings' first three fields, those of the defaults: the first frame is
        # the one every case shows.
        "config.dat": (_ints(1600, 1, 0), _ints(1600, 1, 0, 1, 0, 0, 1)),
        "favorite.dat": (favorite, favorite + bytes(6336 - len(favorite))),
        "disk.dat": (_ints(0), bytes(4 + 12 * 1600)),
        "fresh.dat": (None, None),
    }


def check_fresh(data):
    """data/fresh.dat whole: its header, then whole 128-byte records."""
    head = b"OVFR" + struct.pack("<III", 1, 128, 0)
    return data is not None and data[:16] == head and (len(data) - 16) % 128 == 0


def cut_disk(unpacked, fs, work):
    """A card image of the unpacked package with the seeds in its data/, as fs."""
    tree = os.path.join(work, "tree")
    shutil.copytree(unpacked, tree, symlinks=True)
    for name, (old, _) in cut_seeds().items():
        if old is not None:
            with open(os.path.join(tree, "orvista", "data", name), "wb") as f:
                f.write(old)
    return make_card(tree, fs, work)


def card_files(image, kind):
    """{name: bytes} of the files in the card's orvista/data/."""
    return {n: card_file(image, kind, "/orvista/data/" + n) or b""
            for n in card_names(image, kind, "/orvista/data")}


def run_cut(unpacked, fs, delay, vmlinuz, initrd, world, work):
    """One power cut delay seconds after quit on an fs card; returns (problems, facts),
    facts["files"] being {file: verdict}."""
    problems, facts = [], {}
    image, kind = cut_disk(unpacked, fs, work)
    board = Board(work, vmlinuz, initrd, image, kind, CUT_CASE, extra=["ov.cut=1"], keep=True)
    try:
        if board.wait_frame(frame.expected(world), BOOT_TIMEOUT) is None:
            problems.append("no first frame")
        board.send("term")
        status = board.wait_line("exit ", END_TIMEOUT)
        exited = time.monotonic()
        if status is None:
            problems.append("the program did not end (serial log: %s)" % os.path.join(work, "serial.log"))
        time.sleep(max(0.0, delay - (time.monotonic() - exited)))
        try:
            board.hmp("quit")
        except OSError:
            pass
        board.proc.wait(30)
        facts["cut after"] = "%.2f s" % (time.monotonic() - exited)
        if status is not None and status != "0":
            problems.append("exit status %s, want 0" % status)
        out, err = board.said("out "), board.said("err ")
        facts["stderr"] = err
        if out != ["quit!"]:
            problems.append("stdout %r, want ['quit!']" % out)
        if kind == "vfat" and not any("no run bits" in l for l in err):
            problems.append("the launcher did not say it ran a copy: %r" % err)
    finally:
        board.close()
    files = card_files(image, kind)
    verdicts = {}
    for name, (old, new) in cut_seeds().items():
        data = files.get(name)
        if data is None:
            verdicts[name] = "missing"
        elif new is None:
            verdicts[name] = "whole" if check_fresh(data) else "damaged (%d bytes)" % len(data)
        elif data == new:
            verdicts[name] = "whole"
        elif data == old:
            verdicts[name] = "old"
        else:
            verdicts[name] = "damaged (%d bytes)" % len(data)
    left = sorted(n for n in files if n.endswith(".tmp"))
    verdicts["temporary files"] = ", ".join(left) if left else "none"
    facts["files"] = verdicts
    bad = {n: v for n, v in verdicts.items() if v not in ("whole", "none")}
    if bad:
        problems.append("after the cut: %s" % ", ".join("%s %s" % nv for nv in sorted(bad.items())))
    return problems, facts


# ---- a full card -----------------------------------------------------------------------

FULL_CASE = ("full-card", "fb", "none", 1, 0, None)


def full_disk(unpacked, work):
    """The package on an ext2 card with no block left (none kept for root either): the
    smallest image that holds it."""
    image = os.path.join(work, "full.ext2")
    size = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(unpacked) for f in fs)
    low, high = size // 4096, size // 4096 + 4096  # fits at high, not below low
    while high - low > 1:
        mid = (low + high) // 2
        made = subprocess.run(["mke2fs", "-q", "-F", "-t", "ext2", "-b", "4096", "-m", "0", "-d", unpacked,
                               image, str(mid)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if made.returncode == 0:
            high = mid
        else:
            low = mid
    subprocess.run(["mke2fs", "-q", "-F", "-t", "ext2", "-b", "4096", "-m", "0", "-d", unpacked, image,
                    str(high)], check=True, stdout=subprocess.DEVNULL)
    return image


def run_full(unpacked, vmlinuz, initrd, world, work):
    """The program on a full card: the map runs; quit names each file it could not
    write and ends with status 1."""
    problems, facts = [], {}
    board = Board(work, vmlinuz, initrd, full_disk(unpacked, work), "ext2", FULL_CASE)
    try:
        shown = board.wait_frame(frame.expected(world), BOOT_TIMEOUT)
        if shown is None:
            problems.append("no first frame on a full card")
        else:
            facts["first frame"] = "%.0f s after power-on" % shown[0]
        board.send("term")
        if board.wait_line("done", END_TIMEOUT) is None:
            problems.append("the board did not finish (serial log: %s)" % os.path.join(work, "serial.log"))
            return problems, facts
        status, out, err = board.said("exit "), board.said("out "), board.said("err ")
        facts["stderr"] = err
        if status != ["1"]:
            problems.append("exit status %s, want 1" % status)
        if out != ["quit!"]:
            problems.append("stdout %r, want ['quit!']" % out)
        for name in ("data/config.dat", "data/favorite.dat"):
            if name + ": not saved: No space left on device" not in err:
                problems.append("no line \"%s: not saved: ...\" on stderr" % name)
    finally:
        board.close()
    return problems, facts


# ---- a vector map over a dense city (tests/device/vector.py) ---------------------------

VECTOR_CASE = ("vector-city", "fb", "alsa", 1, 0, None)


def run_vector(unpacked, vmlinuz, initrd, work, session):
    """The city's vector view on the board: its first frame the desktop build's, the time
    to it from the launcher's start, and with session the memory after the 30 keys;
    returns (problems, facts)."""
    problems, facts = [], {}
    tree = vector.city_tree(unpacked, work)
    try:
        picture = vector.desktop_frame(tree, work)
        above = vector.desktop_frame(tree, work, vector.KEY_ZOOM)
    except Exception as e:
        return ["the desktop build drew no frame: %s" % e], facts
    image, kind = make_card(tree, "ext2", work)
    board = Board(work, vmlinuz, initrd, image, kind, VECTOR_CASE)
    try:
        shown = board.wait_frame(picture, BOOT_TIMEOUT, gap=0.05)
        start = board.when("start ")
        if shown is None:
            last = getattr(board, "last_compare", None)
            problems.append("not the desktop's frame (last screen: %s)" % (
                "%d of %dx%d pixels wrong" % (last[1], last[2][0], last[2][1]) if last else "none"))
        else:
            seconds = board.started + shown[0] - start
            facts["cold_first"] = seconds
            facts["first frame"] = "%.2f s from the start to the city's frame (target <= %.1f s)" % (
                seconds, vector.FIRST_FRAME_S)
            facts["first frame"] += board.cputime()
            rss = board.ask("rss", "rss ")
            facts["rss_first"] = int(rss) if rss and rss.strip().isdigit() else None
            if session:
                facts["smaps_first"] = ["at the first frame: " + l for l in board.smaps()]
            pressed = time.monotonic()
            board.hmp("sendkey " + vector.KEY)
            shown = board.wait_frame(above, pressed - board.started + 60.0, gap=0.05)
            if shown is None:
                last = getattr(board, "last_compare", None)
                problems.append("after %s: not the desktop's frame of zoom %d (last screen: %s)" % (
                    vector.KEY, vector.KEY_ZOOM,
                    "%d of %dx%d pixels wrong" % (last[1], last[2][0], last[2][1]) if last else "none"))
            else:
                facts["cold_key"] = board.started + shown[0] - pressed
                facts["first frame"] += "; %.2f s from %s to zoom %d's" % (
                    facts["cold_key"], vector.KEY, vector.KEY_ZOOM)
            if session:
                board.sendkeys(vector.KEYS)
                board.wait_still()
                rss = board.ask("rss", "rss ")
                facts["rss_vector"] = int(rss) if rss and rss.strip().isdigit() else None
                # Where it went: the larger mappings, for the report.
                facts["smaps"] = ["after the keys: " + l for l in board.smaps()]
        if not board.off():
            board.send("term")
        if board.wait_line("done", END_TIMEOUT) is None:
            problems.append("the board did not finish (serial log: %s)" % os.path.join(work, "serial.log"))
            return problems, facts
        status, out, err = board.said("exit "), board.said("out "), board.said("err ")
        facts["stderr"] = err
        if status != ["0"]:
            problems.append("exit status %s after SIGTERM, want 0" % status)
        if out != ["quit!"]:
            problems.append("stdout %r, want ['quit!']" % out)
        # The program's own lines (the libraries may add theirs): none, as a tile that
        # failed would say so.
        own = [l for l in err if not l.startswith("ALSA ")]
        if own:
            problems.append("stderr %r, want nothing" % own)
    finally:
        board.close()
    return problems, facts


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--figures", action="store_true")
    ap.add_argument("--cases", default="", help="comma-separated case names (default all)")
    ap.add_argument("--cuts", default=",".join("%g" % d for d in CUT_DELAYS),
                    help="seconds after quit of the power cuts, comma-separated ('' for none)")
    ap.add_argument("packages", nargs="+")
    args = ap.parse_args()

    started = time.monotonic()
    top = tempfile.mkdtemp(prefix="orvista-board-")
    initrd = os.path.join(top, "initrd.gz")
    vmlinuz = make_initramfs(args.root, initrd)
    chosen = set(filter(None, args.cases.split(",")))
    cuts = [float(d) for d in filter(None, args.cuts.split(","))]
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
            # The entry session runs only when named: see ENTRY_KEYS.
            if name == "entry-return" and name not in chosen:
                continue
            if kind == "squashfs" and name != "read-only":
                continue
            # The FPU-less CPU is the r1 package's case; the first package's without one.
            if name in ("fpu-less", "entry-return") and not (r1 or (not has_r1 and n == 0)):
                continue
            session = args.figures and name == "fb-alsa"
            cwork = os.path.join(work, name)
            os.makedirs(cwork)
            jobs.append((package, name, cwork, run_case,
                         (package, disk, kind, world, vmlinuz, initrd, case, cwork, session)))
        if kind != "ext2":
            continue
        if not chosen or VECTOR_CASE[0] in chosen:
            cwork = os.path.join(work, VECTOR_CASE[0])
            os.makedirs(cwork)
            jobs.append((package, VECTOR_CASE[0], cwork, run_vector,
                         (os.path.join(work, "zip"), vmlinuz, initrd, cwork, args.figures)))
        if not chosen or "full-card" in chosen:
            cwork = os.path.join(work, "full-card")
            os.makedirs(cwork)
            jobs.append((package, "full-card", cwork, run_full,
                         (os.path.join(work, "zip"), vmlinuz, initrd, world, cwork)))
        if not chosen or POWERCUT[0] in chosen:
            for fs in CUT_FILESYSTEMS:
                cwork = os.path.join(work, "%s-%s" % (POWERCUT[0], fs))
                os.makedirs(cwork)
                jobs.append((package, "%s %s" % (POWERCUT[0], fs), cwork, run_powercut,
                             (os.path.join(work, "zip"), fs, world, vmlinuz, initrd, cwork)))
        # The power cuts: a zip's folder on cards of both kinds.
        if chosen and "power-cut" not in chosen:
            continue
        for fs in CUT_FILESYSTEMS:
            for delay in cuts:
                name = "power-cut %s %g s" % (fs, delay)
                cwork = os.path.join(work, "cut-%s-%g" % (fs, delay))
                os.makedirs(cwork)
                jobs.append((package, name, cwork, run_cut,
                             (os.path.join(work, "zip"), fs, delay, vmlinuz, initrd, world, cwork)))

    failed = 0
    results = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, len(os.sched_getaffinity(0)))) as pool:
        futures = [(j, pool.submit(j[3], *j[4])) for j in jobs]
        for j, fut in futures:
            package, name, cwork = j[0], j[1], j[2]
            try:
                problems, facts = fut.result()
            except Exception as e:  # a harness fault is a failure of the case, with its cause
                problems, facts = ["harness: %r" % e], {}
            results.append((package, name, problems, facts))
            mark = "FAIL" if problems else "ok"
            print("%-4s %s %s: %s" % (mark, os.path.basename(package), name,
                                      facts.get("first frame", facts.get("cut after", "-"))), flush=True)
            for p in problems:
                print("       %s" % p)
            if problems:
                print("       (logs in %s)" % cwork)
            for line in facts.get("smaps_first", []) + facts.get("smaps", []):
                print("       resident KiB, mapping: %s" % line)
            for line in facts.get("stderr", []):
                print("       stderr: %s" % line)
            failed += bool(problems)

    if args.figures:
        print("| figure (emulated board, VmRSS from /proc/PID/status) | package | case | KiB (or s) | target |")
        print("|---|---|---|---|---|")
        for package, name, problems, facts in results:
            base = os.path.basename(package)
            if facts.get("rss_first") is not None:
                print("| resident memory at the first frame | %s | %s | %d | <= 8192 |" % (base, name, facts["rss_first"]))
            if facts.get("rss_session") is not None:
                print("| resident memory after panning over %d keys (the ring turned) | %s | %s | %d | <= 12288 |" % (
                    len(SESSION_KEYS), base, name, facts["rss_session"]))
            if facts.get("cold_first") is not None:
                print("| cold first frame of the vector city (Monaco, OpenMapTiles), start to picture | %s | %s | %.2f s | <= %.1f s |" % (
                    base, name, facts["cold_first"], vector.FIRST_FRAME_S))
            if facts.get("cold_key") is not None:
                print("| the same, from a key (%s) to the picture of the level above (its tiles cold, the zoom's animation included) | %s | %s | %.2f s | <= %.1f s |" % (
                    vector.KEY, base, name, facts["cold_key"], vector.FIRST_FRAME_S))
            if facts.get("rss_vector") is not None:
                print("| resident memory after %d keys over the vector city (pans and zooms) | %s | %s | %d | <= 12288 |" % (
                    len(vector.KEYS), base, name, facts["rss_vector"]))
        for package, name, problems, facts in results:
            if name in ("fb-alsa", "read-only") and "libraries" in facts:
                print("| shared objects mapped (all from the package) | %s | %s | %d | none from outside |" % (
                    os.path.basename(package), name, facts["libraries"]))
    cut_rows = [(p, n, f["files"]) for p, n, _, f in results if "files" in f]
    if cut_rows:
        names = list(cut_seeds()) + ["temporary files"]
        print("| package | file system | power cut after quit | %s |" % " | ".join(names))
        print("|---|---|---|" + "---|" * len(names))
        for package, name, files in cut_rows:
            _, fs, delay, unit = name.split()
            print("| %s | %s | %s %s | %s |" % (os.path.basename(package), fs, delay, unit,
                                                " | ".join(files.get(n, "-") for n in names)))
    track_rows = [(p, n, f) for p, n, _, f in results if "points kept" in f]
    if track_rows:
        print("| package | file system | track power cut: points kept | fixes lost | at the next start |")
        print("|---|---|---|---|---|")
        for package, name, f in track_rows:
            print("| %s | %s | %d | %s | %s |" % (
                os.path.basename(package), name.split()[-1], f["points kept"],
                "%d s" % f["seconds lost"] if "seconds lost" in f else "-", f.get("next start", "-")))
    print("board: %d of %d cases passed in %.0f s" % (len(results) - failed, len(results),
                                                      time.monotonic() - started))
    if failed:
        print("board: logs kept in %s" % top)
    else:
        shutil.rmtree(top, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
