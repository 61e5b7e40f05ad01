#!/usr/bin/env python3
# The figures of one scripts/bench run: reads what the run wrote into its work directory
# and prints the table of figures, references and limits.
#   report.py WORK FRAMES BUILD_DIR INDEX_FILTER
import json, os, re, sys
work, frames, bdir, index_filter = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
names = ["4 tiles", "9 tiles", "view 2 + base", "view 10 + base"]
rows = []  # figure, value, reference, ratio, limit, command

def ratio(a, b):
    return a / b if b else float("nan")

g = json.load(open(work + "/gbench.json"))
g["benchmarks"] += json.load(open(work + "/gbench-index.json"))["benchmarks"]
med = {b["run_name"]: b for b in g["benchmarks"] if b.get("aggregate_name") == "median"}
for c, n in enumerate(names):
    d, r = med.get("BM_Frame/%d/0" % c), med.get("BM_Frame/%d/1" % c)
    if d and r:
        rows.append(("warm frame %s, CPU time (us)" % n, d["cpu_time"] / 1000, r["cpu_time"] / 1000,
                     ratio(d["cpu_time"], r["cpu_time"]), "", "orvista_bench --benchmark_filter=BM_Frame"))
        rows.append(("warm frame %s, allocations per frame" % n, d["allocs_per_frame"],
                     r["allocs_per_frame"], None, "0", "orvista_bench --benchmark_filter=BM_Frame"))

# Local tile sources: one tile from a file of 1,000,000 tiles beside one of 1,000; a warm
# frame over a local view beside the same frame over a web view.
for fig, big, small, lim in (
        ("one MBTiles tile read, 1,000,000 vs 1,000 tiles, CPU time (us)",
         "BM_MbtilesRead/1000000", "BM_MbtilesRead/1000", "<= 1.5"),
        ("one MBTiles tile read and decoded (gettile), 1,000,000 vs 1,000 tiles, CPU time (us)",
         "BM_MbtilesTile/1000000", "BM_MbtilesTile/1000", "<= 1.5"),
        ("warm frame 9 tiles, local view vs web view, CPU time (us)",
         "BM_FrameLocal/1", "BM_FrameLocal/0", "~ 1")):
    if big in med and small in med:
        rows.append((fig, med[big]["cpu_time"] / 1000, med[small]["cpu_time"] / 1000,
                     ratio(med[big]["cpu_time"], med[small]["cpu_time"]), lim,
                     "orvista_bench --benchmark_filter='%s'" % big.split("/")[0]))
# PMTiles archives beside MBTiles files of the same tiles: tiles read per second, and the
# most bytes the directory cache held against its budget.
for case, label, lim in (("0", "1,000 tiles (root directory only), shuffled", ">= 1"),
                         ("1", "100,000 tiles (leaf directories), panned over a region", ">= 1"),
                         ("2", "100,000 tiles (leaf directories), 1,000 spread and shuffled", "-")):
    pm, mb = med.get("BM_ArchiveRead/%s/1" % case), med.get("BM_ArchiveRead/%s/0" % case)
    if pm and mb:
        rows.append(("tiles read per second, PMTiles / MBTiles, %s" % label, pm["tiles_per_s"],
                     mb["tiles_per_s"], ratio(pm["tiles_per_s"], mb["tiles_per_s"]), lim,
                     "orvista_bench --benchmark_filter=BM_ArchiveRead"))
        if case != "0":
            rows.append(("PMTiles directory cache, most bytes held, %s / its budget" % label,
                         pm["directory_cache_most_bytes"], 524288,
                         ratio(pm["directory_cache_most_bytes"], 524288), "<= 1",
                         "orvista_bench --benchmark_filter=BM_ArchiveRead"))
# The disk index: start-up's load beside one read of a file of its size, quit and a store
# at the menu's largest size beside the default one. Wall-clock medians, in ms.
def bench(m, name):
    for run, b in m.items():
        if run == name or run.startswith(name + "/iterations:"):
            return b
    return None

def wall(m, name):
    b = bench(m, name)
    if not b:
        return None
    return b["real_time"] * {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]

def counter(m, name, field):
    b = bench(m, name)
    return b.get(field) if b else None

def indexrows(m, where, cmd):
    for case, label in (("0/0", "clear ring, file in the page cache"), ("1/0", "full ring, file in the page cache"),
                        ("1/1", "full ring, file dropped from the page cache")):
        ref = "BM_ReadFile/3276800/" + case[-1]
        v, r = wall(m, "BM_IndexLoad/3276800/" + case), wall(m, ref)
        if v is not None and r is not None:
            rows.append(("%sstart-up: index load, 3,276,800 slots, %s (ms) / one read of the 39 MB file"
                         % (where, label), v, r, ratio(v, r), "<= 1.5", cmd))
    got = counter(m, "BM_IndexLoad/3276800/0/0", "read_bytes_per_load")
    if got is not None:
        rows.append(("%sstart-up: bytes read per index load / bytes of data/disk.dat" % where, got,
                     4 + 12 * 3276800, ratio(got, 4 + 12 * 3276800), "1", cmd))

gcmd = ("orvista_bench --benchmark_filter='BM_IndexLoad|BM_ReadFile|BM_Store|BM_Quit' "
        "--benchmark_enable_random_interleaving=true --benchmark_repetitions=5")
indexrows(med, "", gcmd)
for name, fig, field in (("BM_Quit", "quit: the three state files written after a store", "written_bytes_per_quit"),
                         ("BM_Store", "store of a 12 kB tile", "written_bytes_per_store")):
    v, r = wall(med, name + "/3276800"), wall(med, name + "/1600")
    if v is not None and r is not None:
        rows.append((fig + " (ms), 3,276,800 slots / 1,600 slots", v, r, ratio(v, r), "<= 1.5", gcmd))
    v, r = counter(med, name + "/3276800", field), counter(med, name + "/1600", field)
    if v is not None and r is not None:
        rows.append((fig + ", bytes written, 3,276,800 slots / 1,600 slots", v, r, ratio(v, r), "1", gcmd))
# The program as the user starts and quits it (index present, cache files gone).
sq = {}
for line in open(work + "/startquit.out"):
    f = line.rstrip("\n").split("\t")
    sq[f[0]] = (float(f[1]) * 1000, float(f[2]) * 1000)
sqcmd = "startquit.py %s/orvista DIR LOG OUT" % bdir
small = sq.get("1,600 slots, full ring")
for name in ("3,276,800 slots, clear ring", "3,276,800 slots, full ring"):
    if small and name in sq:
        v = sq[name]
        rows.append(("program: start to the first tile request (ms), %s / 1,600 slots" % name, v[0], small[0],
                     ratio(v[0], small[0]), "-", sqcmd))
        rows.append(("program: quit, SIGTERM to exit (ms), %s / 1,600 slots" % name, v[1], small[1],
                     ratio(v[1], small[1]), "<= 1.5", sqcmd))

# A map that never freezes: keys answered and the way out open with a bad tile server.
for line in open(work + "/latency.out"):
    f = line.rstrip("\n").split("\t")
    if f[0] == "latency":
        cmd = "orvista_bench --latency BASE"
        rows.append(("key to the flip that shows its move, server never answers, median of %s keys (ms)" % f[3],
                     float(f[1]), None, None, "<= 50", cmd))
        rows.append(("key to the flip that shows its move, server never answers, worst of %s keys (ms)" % f[3],
                     float(f[2]), None, None, "<= 50", cmd))
for line in open(work + "/stallquit.out"):
    f = line.rstrip("\n").split("\t")
    rows.append(("program: quit, SIGTERM to exit, server %s (ms; median, worst of %s)" % (f[0], f[3]),
                 float(f[1]) * 1000, float(f[2]) * 1000, None, "<= 1000",
                 "stallquit.py %s/orvista DIR BASE LOG OUT" % bdir))

for line in open(work + "/device.tsv"):
    fig, v, lim, cmd = line.rstrip("\n").split("\t")
    v = float(v) / 1e6 if "(MB)" in fig else float(v)
    rows.append((fig, v, None, None, lim, cmd))

# The vector tile figures (bench/vtile/figures.py): name, value, reference, ratio, target,
# command; "-" where a row has none.
if os.path.exists(work + "/vector.tsv"):
    for line in open(work + "/vector.tsv"):
        fig, v, ref, rat, lim, cmd = line.rstrip("\n").split("\t")
        num = lambda t: None if t == "-" else float(t) if t.replace(".", "", 1).isdigit() else t
        rows.append((fig, num(v), num(ref), None if rat == "-" else float(rat), None if lim == "-" else lim, cmd))

def ir(path):
    for line in open(path):
        if line.startswith("summary:") or line.startswith("totals:"):
            return int(line.split()[1])
    return 0

def allocs(path):
    m = re.search(r"allocs (\d+)", open(path).read())
    return int(m.group(1)) if m else -1

for c, n in enumerate(names):
    w, r = ir("%s/cg.warm.%d" % (work, c)), ir("%s/cg.reference.%d" % (work, c))
    rows.append(("warm frame %s, instructions per frame" % n, w / frames, r / frames, ratio(w, r),
                 "<= 1.25", "valgrind --tool=callgrind --toggle-collect=bench_{warm,reference}_frames "
                 "orvista_bench --frames {warm,reference} %d %d" % (c, frames)))
    rows.append(("warm frame %s, allocations in %d frames (callgrind run)" % (n, frames),
                 allocs("%s/cg.warm.%d.out" % (work, c)), allocs("%s/cg.reference.%d.out" % (work, c)),
                 None, "0", "orvista_bench --frames warm %d %d" % (c, frames)))

w, r = ir(work + "/cg.gpx.1"), ir(work + "/cg.gpx.0")
rows.append(("warm frame with a 100,000-point GPX track mostly off screen, instructions per frame",
             w / frames, r / frames, ratio(w, r), "<= 2",
             "valgrind --tool=callgrind --toggle-collect=bench_gpx_frames orvista_bench --gpx-frames {1,0} %d"
             % frames))
d, r = med.get("BM_GpxFrame/1"), med.get("BM_GpxFrame/0")
if d and r:
    rows.append(("warm frame with that GPX track, CPU time (us)", d["cpu_time"] / 1000, r["cpu_time"] / 1000,
                 ratio(d["cpu_time"], r["cpu_time"]), "<= 2", "orvista_bench --benchmark_filter=BM_GpxFrame"))
d = med.get("BM_GpxLoad")
if d:
    rows.append(("reading a 100,000-point GPX track, CPU time (ms)", d["cpu_time"] / 1e6, None, None, "",
                 "orvista_bench --benchmark_filter=BM_GpxLoad"))
    rows.append(("memory the read GPX track holds, bytes per point", d["bytes_per_point"], None, None, "<= 16",
                 "orvista_bench --benchmark_filter=BM_GpxLoad"))

# The trail: a recording's appended fix beside a warm frame (at one fix a second and
# about 20 frames a second, 1 % of a frame is 0.05 % of the time), the heap of a recording
# after one hour and after ten at one point a second, the nearest point of a long line.
track = dict(l.split() for l in open(work + "/cg.track.out") if len(l.split()) == 2)
if track.get("points"):
    frame = ir(work + "/cg.warm.0") / frames
    per = ir(work + "/cg.track") / int(track["points"])
    rows.append(("one appended fix of a recording, instructions", per, frame, ratio(per, frame), "<= 0.01",
                 "valgrind --tool=callgrind --toggle-collect=bench_track_appends orvista_bench --track-appends 1000"))
    rows.append(("heap a recording holds after 10 hours at 1 Hz, bytes", int(track["held_10h"]),
                 int(track["held_1h"]), ratio(int(track["held_10h"]), int(track["held_1h"])), "= 1 (flat)",
                 "orvista_bench --track-appends 1000"))
d = med.get("BM_FollowNearest")
if d:
    rows.append(("nearest point of a 100,000-point followed line, CPU time (us)", d["cpu_time"] / 1000, None, None,
                 "<= 100", "orvista_bench --benchmark_filter=BM_FollowNearest"))
    rows.append(("the followed line's index, bytes per point", d["index_bytes_per_point"], None, None, "",
                 "orvista_bench --benchmark_filter=BM_FollowNearest"))
d = med.get("BM_TrackAppend")
if d:
    rows.append(("one appended fix of a recording, CPU time (us)", d["cpu_time"] / 1000, None, None, "",
                 "orvista_bench --benchmark_filter=BM_TrackAppend"))

cold, arrivals = {}, []
for line in open(work + "/cold.out"):
    f = line.rstrip("\n").split("\t")
    if f[0] == "cold":
        cold[(f[1], f[2])] = float(f[3])
    elif f[0] == "arrivals":
        arrivals.append("%s, %s: %s ms" % (f[1], f[2], f[3].strip()))
for name, limit in (("first frame, 4 tiles", "<= 2.5"), ("frame of 9 missing tiles", "<= 5.5")):
    on, off = cold.get((name, "concurrent")), cold.get((name, "serial"))
    if on is not None and off is not None:
        rows.append(("cold %s, time in 100 ms round trips" % name, on, off, ratio(on, off),
                     limit + " (value)", "orvista_bench --cold BASE LOG"))

rss = {}
for line in open(work + "/rss.out"):
    f = line.split()
    if f[0] == "rss":
        rss[f[1]] = int(f[2])
ring = 32 * 256 * 256 * 2 / 1024
if "session" in rss and "baseline" in rss:
    rows.append(("peak RSS of a session above a minimal SDL program (KiB)", rss["session"] - rss["baseline"],
                 ring, ratio(rss["session"] - rss["baseline"], ring), "<= 3",
                 "orvista_bench --rss session DIR; --rss baseline"))
    rows.append(("  peak RSS session / baseline (KiB)", rss["session"], rss["baseline"], None, "",
                 "orvista_bench --rss"))

anon = {}
for line in open(work + "/rss.out"):
    f = line.split()
    if f[0] == "anon":
        anon[f[1]] = int(f[2])
if "session" in anon:
    rows.append(("private memory after a session that fills the ring (anonymous KiB, smaps_rollup)",
                 anon["session"], 2 * ring, ratio(anon["session"], 2 * ring), "<= 1 (8 MiB)",
                 "orvista_bench --rss session DIR"))
    rows.append(("  private memory of the minimal SDL program (anonymous KiB)", anon.get("baseline"), None,
                 None, "", "orvista_bench --rss baseline"))
if "half" in anon:
    rows.append(("private memory after the same session, overlays opaque over half of each tile (anonymous KiB)",
                 anon["half"], 2 * ring, ratio(anon["half"], 2 * ring), "<= 1 (8 MiB)",
                 "orvista_bench --rss session DIR half"))

pre = {}
for line in open(work + "/preload.out"):
    f = line.rstrip("\n").split("\t")
    pre[f[1]] = (float(f[2]), int(f[3]))
if "concurrent" in pre and "serial" in pre:
    rows.append(("preload of 80 tiles, tiles per 100 ms round trip (HTTP/1.1 keep-alive)",
                 pre["concurrent"][0], pre["serial"][0], ratio(pre["concurrent"][0], pre["serial"][0]),
                 ">= 1.8 (value)", "orvista_bench --preload http://KEEPALIVE_BASE"))

def placerows(path, what):
    try:
        runs = json.load(open(path))["benchmarks"]
    except (OSError, ValueError):
        return
    med = {b["run_name"]: b for b in runs if b.get("aggregate_name") == "median"}
    finds = [b for n, b in sorted(med.items()) if n.startswith("BM_PlaceFind/")]
    if finds:
        worst = max(finds, key=lambda b: b["cpu_time"])
        rows.append(("offline search, slowest lookup at %s (ms; of %d kinds of text)" % (what, len(finds)),
                     worst["cpu_time"] / 1e6, None, None, "<= 5",
                     "ORVISTA_PLACES=FILE orvista_bench --benchmark_filter=BM_PlaceFind"))
    if "BM_PlaceOpen" in med:
        rows.append(("offline search, first search opens and checks the gazetteer at %s (ms)" % what,
                     med["BM_PlaceOpen"]["cpu_time"] / 1e3, None, None, "",
                     "ORVISTA_PLACES=FILE orvista_bench --benchmark_filter=BM_PlaceOpen"))

placerows(work + "/gbench.json", "138,398 made-up places")
placerows(work + "/gbench-places.json", "the whole source, 135,233 places")

def lines(path):
    try:
        return [l.rstrip("\n").split("\t") for l in open(path)]
    except OSError:
        return []

def connects(path):
    for f in lines(path):
        if f[:2] == ["session", "connects"]:
            return int(f[2])
    return None

conns = [f[1] for f in lines(work + "/keep/conns")]
rows.append(("connections per session, HTTP/1.1 keep-alive (30 frames, preload, search, route; server count)",
             len(conns), connects(work + "/session.keep.out"), None, "<= 2",
             "orvista_bench --session http://KEEPALIVE_BASE -"))
for name, what, target in (("tls", "TLS keep-alive", "<= 2"),
                           ("tlsclose", "TLS 1.3, server closes every connection", "")):
    c = [f[1] for f in lines(work + "/" + name + "/conns")]
    rows.append(("TLS handshakes per session, %s: full (resumed, connections)" % what,
                 c.count("full"), "%d, %d" % (c.count("resumed"), len(c)), None, target,
                 "orvista_bench --session https://TLS_BASE CERT"))
ids, paths, before = set(), 0, None
for line in open(work + "/h2.log"):
    if line.startswith("[id="):
        ids.add(line.split("]")[0])
        if ":path: " in line:
            paths += 1
        elif "send HEADERS" in line and before is None:
            before = paths
first = None
for f in lines(work + "/session.h2.out"):
    if f[:2] == ["session", "firstframe"]:
        first = int(f[2])
rows.append(("connections per session, HTTP/2 (nghttpd)", len(ids), None, None, "= 1",
             "orvista_bench --session https://127.0.0.1:PORT CERT; nghttpd -v log"))
rows.append(("HTTP/2 first frame: requests at the server before its first answer (of the frame's tiles)",
             before, first, None, "= all", "nghttpd -v log of the same session"))

# Against nginx: requests per shown tile in a first and a second session ("expires 7d"),
# conditional requests and full answers per shown tile once the tiles have expired, and
# requests into a rate-limited host while it is paused.
http = {f[1]: f[2:] for f in lines(work + "/http.out") if f and f[0] == "http"}
for name, what, target in (("first", "first session", "= 1.0"), ("second", "second session (restarted)", "= 0")):
    if name in http:
        asked, shown = int(http[name][0]), int(http[name][1])
        rows.append(("requests per shown tile, %s, nginx expires 7d (requests; tiles shown)" % what,
                     ratio(asked, shown), "%d; %d" % (asked, shown), None, target,
                     "orvista_bench --fresh NGINX_BASE ACCESS_LOG"))
if "stale" in http:
    conditional, full, notmodified, shown, during = (int(v) for v in http["stale"])
    cmd = "orvista_bench --stale NGINX_BASE ACCESS_LOG 2"
    rows.append(("conditional requests per shown tile after expiry, behind the frames (requests; 304 answers; tiles)",
                 ratio(conditional, shown), "%d; %d; %d" % (conditional, notmodified, shown), None, "= 1", cmd))
    rows.append(("full downloads (200) per shown tile after expiry, tiles unchanged (answers; tiles)",
                 ratio(full, shown), "%d; %d" % (full, shown), None, "= 0", cmd))
    rows.append(("requests while the expired tiles' frames were drawn (shown at once from disk)",
                 during, None, None, "= 0", cmd))
if "paused" in http:
    during, seconds, frames, after = int(http["paused"][0]), float(http["paused"][1]), int(http["paused"][2]), int(http["paused"][3])
    rows.append(("requests per second into a host paused by 429 (Retry-After 5; frames drawn meanwhile; requests in the frame after)",
                 during / seconds if seconds > 0 else float("nan"), "%d; %d" % (frames, after), None, "= 0",
                 "orvista_bench --paused NGINX_BASE ACCESS_LOG"))

for b in g["benchmarks"]:
    if b.get("aggregate_name") == "median" and not b["run_name"].startswith(("BM_Frame", "BM_Gpx", "BM_Mbtiles", "BM_Place")):
        us = b["cpu_time"] * {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b["time_unit"]]
        rows.append((b["run_name"] + ", CPU time (us)", us, None, None, "",
                     "orvista_bench"))

def fmt(v):
    if v is None:
        return "-"
    if isinstance(v, str):
        return v
    if isinstance(v, float) and v != int(v):
        return "%.2f" % v if abs(v) < 1000 else "%.0f" % v
    return "%d" % v

print("| figure | value | reference | ratio | target | command |")
print("|---|---|---|---|---|---|")
for fig, v, ref, rat, lim, cmd in rows:
    print("| %s | %s | %s | %s | %s | `%s` |" % (fig, fmt(v), fmt(ref), "-" if rat is None else "%.3f" % rat,
                                            lim or "-", cmd))
print()
print("Cold frames: the time until the frame's last tile is on screen (the frame itself is drawn")
print("at once, its tiles land after it); the serial reference waits for each tile in turn.")
print("Reference of the warm frames: next onto prev, the same tiles onto next at the same places,")
print("next onto screen, the flip. Reference of the cold frames: the same frame one tile at a time.")
print("Reference of the memory figure: the ring's own pixels, 32 x 256 x 256 x 2 bytes.")
print("Disk index: a clear ring has never stored a tile, a full one holds 3,276,800 distinct keys;")
print("the reference read takes the same file into fresh memory in 1 MiB reads. The")
print("program rows (bench/startquit.py) are medians of 5 starts of build/orvista on the dummy video")
print("driver with data/disk.dat present and no cache files, against the local tile server.")
print("Request arrivals at the server, from the start of display():")
for a in arrivals:
    print("  " + a)
print("(binaries in %s/; BASE, LOG and DIR are the tile server, its log and a run directory" % bdir)
print(" that scripts/bench makes; KEEPALIVE_BASE and TLS_BASE the tile server started with")
print(" --keepalive and with --cert/--key, CERT its certificate; NGINX_BASE and ACCESS_LOG an")
print(" nginx of tests/support/nginx.py in the set-up named and its access log)")
