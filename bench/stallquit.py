"""The time to quit with a tile server that misbehaves, as a user meets it: the real
program on SDL's dummy video, its urls.txt at a server that never answers, trickles a
byte a second or resets every connection. For each server and run: once the first
frame's tiles are asked for, the time from SIGTERM to the process's end. Prints one line
per server: name, median quit (s), worst quit (s), runs.

Usage: stallquit.py PROGRAM RUNDIR BASE LOG OUTDIR [RUNS]
RUNDIR is a run directory (data/ and urls.txt) whose urls.txt templates start with BASE,
the tile server that writes LOG.
"""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import time

SERVERS = [  # name, path prefix of the tile server (tests/support/tileserver.py)
    ("never answers", "/stall"),
    ("a byte a second", "/trickle"),
    ("resets", "/reset"),
]
ASKED = 2       # requests of the first frame that reach the server (two at a time to a host)
SETTLE = 0.5    # seconds after them before SIGTERM
WAIT = 60.0     # seconds any one step may take


def asked(log, since, prefix):
    n = 0
    with open(log) as f:
        for line in f:
            t, path = line.split("\t", 2)[:2]
            n += float(t) >= since and path.startswith(prefix + "/")
    return n


def run(program, rundir, log, prefix):
    t0 = time.time()
    proc = subprocess.Popen([program], cwd=rundir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    end = t0 + WAIT
    while asked(log, t0, prefix) < ASKED:
        if time.time() > end:
            proc.kill()
            proc.wait()
            return None
        time.sleep(0.01)
    time.sleep(SETTLE)
    t1 = time.time()
    proc.send_signal(signal.SIGTERM)
    proc.wait(timeout=WAIT)
    return time.time() - t1


def main():
    program, base, server, log, out = sys.argv[1:6]
    runs = int(sys.argv[6]) if len(sys.argv) > 6 else 5
    for name, prefix in SERVERS:
        rundir = os.path.join(out, "stall" + prefix.replace("/", "-"))
        shutil.rmtree(rundir, ignore_errors=True)
        shutil.copytree(base, rundir)
        with open(os.path.join(base, "urls.txt")) as f:
            urls = f.read().replace(server + "/", server + prefix + "/")
        with open(os.path.join(rundir, "urls.txt"), "w") as f:
            f.write(urls)
        quits = []
        for _ in range(runs):
            shutil.rmtree(os.path.join(rundir, "cache"), ignore_errors=True)
            for rel in ("data/disk.dat", "data/fresh.dat"):
                if os.path.exists(os.path.join(rundir, rel)):
                    os.unlink(os.path.join(rundir, rel))
            got = run(os.path.abspath(program), rundir, log, prefix)
            if got is not None:
                quits.append(got)
        if quits:
            print("%s\t%.4f\t%.4f\t%d" % (name, statistics.median(quits), max(quits), len(quits)))
        shutil.rmtree(rundir, ignore_errors=True)


main()
