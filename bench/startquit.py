"""Start-up and quit of the real program at two disk cache sizes, as a user meets them:
the index present, the cache files gone (so the first frame downloads), SDL's dummy video.
For each case and run: the time from starting the program to its first tile request at
the local tile server, and, once the first frame is drawn, the time from SIGTERM to its
exit. Prints one line per case: case, median start (s), median quit (s), runs.

Usage: startquit.py PROGRAM RUNDIR LOG OUTDIR [RUNS]
RUNDIR is a run directory (data/ and urls.txt pointing at the server that writes LOG).
"""
import os
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import time

CASES = [  # name, cache_size, index contents
    ("1,600 slots, full ring", 1600, "full"),
    ("3,276,800 slots, clear ring", 3276800, "clear"),
    ("3,276,800 slots, full ring", 3276800, "full"),
]
CONFIG_REST = (1, 0, 1, 0, 0, 1)  # effect, info, keyboard, kml, sky, gps as the defaults
FRAME_TILES = 4     # requests of the first frame
SETTLE = 0.5        # seconds after the first frame's requests before SIGTERM
WAIT = 60.0         # seconds any one step may take


def indexbytes(size, contents):
    head = struct.pack("<i", 0)
    if contents == "clear":
        return head + bytes(12 * size)
    # Distinct keys at zoom 4, as a ring that has wrapped holds them.
    pack = struct.Struct("<iibbxx").pack
    return head + b"".join(pack(i % 4096, i // 4096, 4, i % 3) for i in range(size))


def requests(log, since):
    out = []
    with open(log) as f:
        for line in f:
            t = float(line.split("\t", 1)[0])
            if t >= since:
                out.append(t)
    return out


def waitfor(cond):
    end = time.time() + WAIT
    while time.time() < end:
        got = cond()
        if got:
            return got
        time.sleep(0.002)
    return None


def run(program, rundir, log):
    shutil.rmtree(os.path.join(rundir, "cache"), ignore_errors=True)
    t0 = time.time()
    proc = subprocess.Popen([program], cwd=rundir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    first = waitfor(lambda: requests(log, t0)[:1])
    frame = waitfor(lambda: len(requests(log, t0)) >= FRAME_TILES)
    if not first or not frame:
        proc.kill()
        proc.wait()
        return None
    time.sleep(SETTLE)
    t1 = time.time()
    proc.send_signal(signal.SIGTERM)
    proc.wait(timeout=WAIT)
    return first[0] - t0, time.time() - t1


def main():
    program, base, log, out = sys.argv[1:5]
    runs = int(sys.argv[5]) if len(sys.argv) > 5 else 5
    for name, size, contents in CASES:
        rundir = os.path.join(out, "%d-%s" % (size, contents))
        shutil.rmtree(rundir, ignore_errors=True)
        shutil.copytree(base, rundir)
        with open(os.path.join(rundir, "data", "config.dat"), "wb") as f:
            f.write(struct.pack("<7i", size, *CONFIG_REST))
        index = indexbytes(size, contents)
        starts, quits = [], []
        for _ in range(runs):
            with open(os.path.join(rundir, "data", "disk.dat"), "wb") as f:
                f.write(index)
            got = run(os.path.abspath(program), rundir, log)
            if got:
                starts.append(got[0])
                quits.append(got[1])
        if starts:
            print("%s\t%.4f\t%.4f\t%d" % (name, statistics.median(starts), statistics.median(quits), len(starts)))
        shutil.rmtree(rundir, ignore_errors=True)


main()
