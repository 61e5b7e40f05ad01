"""End-to-end harness: runs the real build/orvista in an Xvfb window, presses keys with
xdotool, reads the window back as pixels and closes it through the window manager's
close request. Owned by the end-to-end tests in this directory; nothing else uses it.

Pieces, each cleaned up even when a test fails:
  XServer     Xvfb on a display number it picks itself (-displayfd)
  TileServer  tests/support/tileserver.py on 127.0.0.1 (port file, request log)
  RunDir      a temporary run directory: data/ images and font, urls.txt, kml/, state
  Orvista     the program in a run directory: keys, screenshots, waits, close
  Shots       where screenshots go (ORVISTA_SCREENSHOTS, else a temp dir kept on failure)

How input and closing reach SDL 1.2 (found by trying, with no window manager running):
  keys   `xdotool windowfocus --sync W key NAME`: the window gets the X input focus and
         the key goes through XTEST, so SDL sees an ordinary KeyPress/KeyRelease pair.
         (`xdotool key --window W` uses XSendEvent; SDL takes those too, but xdotool then
         complains about the focus, so the harness does not rely on it.)
  close  a WM_DELETE_WINDOW ClientMessage sent to the window with XSendEvent, exactly
         what a window manager sends for its close button; SDL turns it into SDL_QUIT.
         `xdotool windowclose` destroys the window instead (the program would die on the
         X error), so it is not used. If the program has not exited after the close
         request, SIGINT (also SDL_QUIT) and finally SIGKILL end it, and the result
         records how it ended so that the test can fail on it.
  pixels XGetImage on the window through libX11 (ctypes): a grab takes a few
         milliseconds, fast enough to catch frames of the animations.
"""
import atexit
import ctypes
import ctypes.util
import io
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image, ImageChops

SOURCE_DIR = os.environ.get("ORVISTA_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", ".."))
BINARY = os.environ.get("ORVISTA_BINARY") or os.path.join(SOURCE_DIR, "build", "orvista")
TILESERVER = os.path.join(SOURCE_DIR, "tests", "support", "tileserver.py")
PYTHON = "/usr/bin/python3"

CAPTION = "Orvista 2.2"
SCREEN_W, SCREEN_H = 320, 240
TILE = 256                      # pixels per tile
CONFIG_FIELDS = ("cache_size", "effect", "info", "keyboard", "kml", "sky", "gps")
CONFIG_DEFAULTS = dict(cache_size=1600, effect=1, info=0, keyboard=1, kml=0, sky=0, gps=1)
FAVORITE_BYTES = 99 * 64
DISK_ENTRY = 12                 # bytes per disk index entry

START_TIMEOUT = 20.0            # seconds until the window must be there
FRAME_TIMEOUT = 20.0            # seconds until an expected picture must be on screen
EXIT_TIMEOUT = 15.0             # seconds the program gets to exit after the close request
COLOUR_TOLERANCE = 8            # per channel: the screen is 16-bit, blends round

# Every process and directory the harness made, so that an interrupted run still
# leaves nothing behind (atexit, and SIGTERM from ctest's timeout, run the cleanup).
_live_processes = []
_live_dirs = []
_shot_dirs = []   # screenshot directories of this run, named when it is interrupted


def _cleanup_everything():
    for p in list(_live_processes):
        _kill(p)
    for d in list(_live_dirs):
        shutil.rmtree(d, ignore_errors=True)


def _on_sigterm(signum, frame):
    # Stopped from outside (ctest's timeout): clean up and leave at once, before any
    # further X call could meet the X server that is gone now.
    _cleanup_everything()
    print("e2e: stopped by signal %d, cleaned up; screenshots in %s" % (
        signum, " ".join(_shot_dirs)), file=sys.stderr, flush=True)
    os._exit(128 + signum)


atexit.register(_cleanup_everything)
signal.signal(signal.SIGTERM, _on_sigterm)


def _kill(proc):
    """Ends a process started by the harness (its own session) and reaps it."""
    if proc.poll() is None:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            pass
    if proc in _live_processes:
        _live_processes.remove(proc)


def _spawn(args, **kw):
    proc = subprocess.Popen(args, start_new_session=True, **kw)
    _live_processes.append(proc)
    return proc


def _tempdir(prefix):
    d = tempfile.mkdtemp(prefix=prefix)
    _live_dirs.append(d)
    return d


def _forget_dir(d):
    if d in _live_dirs:
        _live_dirs.remove(d)


# ---- tiles as the server draws them -------------------------------------------------

def tilecolour(path):
    """(r, g, b) of the tile the server answers for this path: FNV-1a of the path, cut
    to values a 16-bit screen shows exactly."""
    h = 0x811C9DC5
    for b in path.encode():
        h ^= b
        h = (h * 0x01000193) & 0xFFFFFFFF
    return ((h >> 16) & 0xF8, (h >> 8) & 0xFC, h & 0xF8)


def cornercolour(path):
    """(r, g, b) of the 8x8 square in the tile's top-left corner."""
    r, g, b = tilecolour(path)
    return ((255 - r) & 0xF8, (255 - g) & 0xFC, (255 - b) & 0xF8)


def _qrst(x, y, z):
    out = "t"
    for level in range(16 - z, -1, -1):
        bx, by = (x >> level) & 1, (y >> level) & 1
        out += ("s" if by else "r") if bx else ("t" if by else "q")
    return out


def _quadkey(x, y, z):
    return "".join(chr(ord("0") + ((x >> level) & 1) + 2 * ((y >> level) & 1))
                   for level in range(16 - z, -1, -1))


# urls.txt templates, one per view (None: view 13 has none). Each asks for every
# argument its view passes; views 2 and 10 are served as transparent tiles.
TEMPLATES = [
    "/v0/%d/%d/%d/%d.png", "/v1/%d/%s.png", "/alpha/v2/%d/%d/%d/%d.png",
    "/v3/%d/%d/%d/%d.png", "/v4/%s.png", "/v5/%s.png",
    "/v6/%s.png", "/v7/%s.png", "/v8/%d/%d/%d.png",
    "/v9/%d/%d/%d.png", "/alpha/v10/%d/%d/%d.png", "/v11/%d/%d/%d.png",
    "/v12/%d/%d/%d.png", None, "/v14/%d/%d/%d.png",
    "/v15/%d/%d/%d.png", "/v16/%s.png", "/v17/%s.png",
    "/v18/%s.png", "/v19/%d/%d/%d.png", "/v20/%d/%d/%d.png",
    "/v21/%d/%d/%d.png", "/v22/%d/%d/%d.png",
]

VIEW_NAMES = [
    "Google Maps / Map", "Google Maps / Satellite", "Google Maps / Hybrid",
    "Google Maps / Terrain", "Virtual Earth / Road", "Virtual Earth / Aerial",
    "Virtual Earth / Hybrid", "Virtual Earth / Hill", "Yahoo! Maps / Map",
    "Yahoo! Maps / Satellite", "Yahoo! Maps / Hybrid", "OpenStreetMap / Mapnik",
    "OpenStreetMap / Osmarender", "", "Google Moon / Apollo", "Google Moon / Elevation",
    "Google Mars / Visible", "Google Mars / Elevation", "Google Mars / Infrared",
    "Google Sky / Visible", "Google Sky / Infrared", "Google Sky / Microwave",
    "Google Sky / Historical",
]


def testurls(base):
    """urls.txt text: BASE + template for views 0-12 and 14-22, one per line."""
    return "".join(base + t + "\n" for t in TEMPLATES if t)


def tilepath(x, y, z, v, digit=0):
    """The path the server sees for tile (x, y, z) of view v with testurls()."""
    up, down = 1 << (16 - z), 1 << (17 - z)
    if v in (0, 2, 3):
        return "%s/v%d/%d/%d/%d/%d.png" % ("/alpha" if v == 2 else "", v, digit, x, y, z)
    if v == 1:
        return "/v1/%d/%s.png" % (digit, _qrst(x, y, z))
    if v in (4, 5, 6, 7):
        return "/v%d/%s.png" % (v, _quadkey(x, y, z))
    if v in (8, 9, 10):
        return "%s/v%d/%d/%d/%d.png" % ("/alpha" if v == 10 else "", v, x, up - 1 - y, z + 1)
    if v in (11, 12, 20, 21, 22):
        return "/v%d/%d/%d/%d.png" % (v, 17 - z, x, y)
    if v in (14, 15):
        return "/v%d/%d/%d/%d.png" % (v, 17 - z, x, down - 1 - y)
    if v in (16, 17, 18):
        return "/v%d/%s.png" % (v, _qrst(x, y, z))
    if v == 19:
        return "/v19/%d/%d/%d.png" % (x, y, 17 - z)
    raise ValueError("view %d has no tiles" % v)


def _tileimage(c, r, z, v):
    """The 256x256 picture the map shows for tile (c, r, z) of view v (views 0-3 are
    not supported: their paths depend on the program's server digit)."""
    if v in (0, 1, 2, 3):
        raise ValueError("views 0-3 depend on the server digit")
    if v == 10:
        img = _tileimage(c, r, z, 9)
        img.paste(tilecolour(tilepath(c, r, z, 10)), (96, 96, 160, 160))
        return img
    path = tilepath(c, r, z, v)
    img = Image.new("RGB", (TILE, TILE), tilecolour(path))
    img.paste(cornercolour(path), (0, 0, 8, 8))
    return img


def f32(v):
    """v rounded to single precision, as the program's float globals hold it."""
    return struct.unpack("<f", struct.pack("<f", v))[0]


def mapframe(x, y, z, s, left=0, top=0, width=SCREEN_W, height=SCREEN_H):
    """The map as the program composes it with the view centre (x, y) at screen pixel
    (160, 120): the screen's pixels from (left, top), width x height, which may reach
    past the screen (for the slides). Positions here are whole pixels, as they are for
    every position the tests visit."""
    wx = round(x * TILE) - SCREEN_W // 2 + left   # world pixel at the region's left edge
    wy = round(y * TILE) - SCREEN_H // 2 + top
    img = Image.new("RGB", (width, height), (0, 0, 0))
    tiles = 1 << (17 - z)
    for r in range(max(0, wy // TILE), min(tiles, (wy + height - 1) // TILE + 1)):
        for c in range(max(0, wx // TILE), min(tiles, (wx + width - 1) // TILE + 1)):
            img.paste(_tileimage(c, r, z, s), (c * TILE - wx, r * TILE - wy))
    return img


def latlon2screen(lat, lon, x, y, z):
    """Screen pixel of a latitude/longitude with the view centre (x, y) at zoom z
    (Mercator, the world 2^(17-z) tiles across), truncated toward zero."""
    import math
    n = float(1 << (17 - z))
    px = (lon + 180.0) / 360.0 * n
    py = (1.0 - math.log(math.tan(math.radians(lat)) + 1.0 / math.cos(math.radians(lat)))
          / math.pi) / 2.0 * n
    return int((px - x) * TILE + 160.0), int((py - y) * TILE + 120.0)


# ---- comparing pictures -------------------------------------------------------------

def close(a, b, tol=COLOUR_TOLERANCE):
    return all(abs(int(p) - int(q)) <= tol for p, q in zip(a, b))


def mismatches(img, expected, tol=COLOUR_TOLERANCE, box=None):
    """Number of pixels (within box, default the whole picture) where some channel
    differs by more than tol."""
    if box:
        img, expected = img.crop(box), expected.crop(box)
    diff = ImageChops.difference(img.convert("RGB"), expected.convert("RGB"))
    mask = diff.point(lambda v: 255 if v > tol else 0).convert("L").point(
        lambda v: 255 if v else 0)
    return mask.histogram()[255]


def first_mismatch(img, expected, tol=COLOUR_TOLERANCE, box=None):
    """(x, y, got, wanted) of the first differing pixel, or None."""
    x0, y0, x1, y1 = box or (0, 0, img.width, img.height)
    a, b = img.load(), expected.load()
    for yy in range(y0, y1):
        for xx in range(x0, x1):
            if not close(a[xx, yy], b[xx, yy], tol):
                return (xx, yy, a[xx, yy], b[xx, yy])
    return None


def same_picture(img, expected, tol=COLOUR_TOLERANCE, box=None):
    """None when the pictures agree within tol everywhere in box, else a message."""
    n = mismatches(img, expected, tol, box)
    if n == 0:
        return None
    xx, yy, got, wanted = first_mismatch(img, expected, tol, box)
    return "%d pixels differ, first at (%d, %d): %s, expected %s" % (n, xx, yy, got, wanted)


def darkened(rgb, alpha):
    """rgb under a black layer of the given opacity (0..255)."""
    return tuple(int(v * (255 - alpha) / 255) for v in rgb)


def blended(under, over, alpha):
    """over at the given opacity (0..255) on top of under."""
    return tuple(int(u + (o - u) * alpha / 255) for u, o in zip(under, over))


def picture(raw):
    """A PIL picture from the 320x240 BGRX bytes of a grab."""
    return Image.frombytes("RGB", (SCREEN_W, SCREEN_H), raw, "raw", "BGRX")


# ---- X: pixels and the close request through libX11 --------------------------------

class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int),
                ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong),
                ("blue_mask", ctypes.c_ulong)]


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


def _ignore_x_error(display, event):
    return 0  # a window that went away between lookup and grab is not fatal here


_x_error_handler = _ERROR_HANDLER(_ignore_x_error)


def _libx11():
    lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    lib.XGetImage.restype = ctypes.POINTER(_XImage)
    lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                              ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    lib.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
    lib.XInternAtom.restype = ctypes.c_ulong
    lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lib.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
    lib.XSetErrorHandler(_x_error_handler)
    return lib


class XServer:
    """Xvfb on a free display number, 640x480x24, no TCP."""

    def __init__(self):
        self.proc = None
        self.display = None
        self.x11 = None
        self.conn = None
        self.log = tempfile.TemporaryFile()

    def start(self):
        rfd, wfd = os.pipe()
        try:
            self.proc = _spawn(["Xvfb", "-displayfd", str(wfd), "-screen", "0", "640x480x24",
                                "-nolisten", "tcp"], pass_fds=(wfd,),
                               stdout=self.log, stderr=self.log, stdin=subprocess.DEVNULL)
            os.close(wfd)
            wfd = -1
            number = b""
            deadline = time.monotonic() + START_TIMEOUT
            while not number.endswith(b"\n") and time.monotonic() < deadline:
                chunk = os.read(rfd, 16)  # Xvfb writes the number once it listens
                if not chunk:
                    break
                number += chunk
        finally:
            if wfd >= 0:
                os.close(wfd)
            os.close(rfd)
        if not number.strip().isdigit():
            self.stop()
            raise RuntimeError("Xvfb did not start: %s" % self._log())
        self.display = ":" + number.decode().strip()
        self.x11 = _libx11()
        self.conn = self.x11.XOpenDisplay(self.display.encode())
        if not self.conn:
            self.stop()
            raise RuntimeError("cannot open display " + self.display)
        return self

    def _log(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")[-2000:]

    def stop(self):
        if self.conn:
            self.x11.XCloseDisplay(self.conn)
            self.conn = None
        if self.proc:
            _kill(self.proc)
            self.proc = None
        self.log.close()

    def env(self):
        return dict(os.environ, DISPLAY=self.display)

    def xdotool(self, *args, check=True):
        r = subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env(),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
        if check and r.returncode != 0:
            raise RuntimeError("xdotool %s failed: %s" % (" ".join(map(str, args)),
                                                          r.stderr.decode(errors="replace")))
        return r

    def grab(self, window):
        """The window's pixels as an RGB picture, or None when it cannot be read."""
        raw = self.grab_raw(window)
        return None if raw is None else picture(raw)

    def grab_raw(self, window):
        """The window's pixels as 320x240 BGRX bytes, or None when they cannot be read."""
        ximg = self.x11.XGetImage(self.conn, window, 0, 0, SCREEN_W, SCREEN_H,
                                  0xFFFFFFFFFFFFFFFF, 2)  # AllPlanes, ZPixmap
        if not ximg:
            return None
        try:
            im = ximg.contents
            if (im.bits_per_pixel != 32 or im.red_mask != 0xFF0000 or
                    im.green_mask != 0xFF00 or im.blue_mask != 0xFF or im.byte_order != 0):
                raise RuntimeError("unexpected X image format: %d bpp, masks %x %x %x" % (
                    im.bits_per_pixel, im.red_mask, im.green_mask, im.blue_mask))
            if im.bytes_per_line != 4 * SCREEN_W or im.height != SCREEN_H:
                raise RuntimeError("unexpected X image layout: %d bytes a line, %d lines" % (
                    im.bytes_per_line, im.height))
            return ctypes.string_at(im.data, im.bytes_per_line * im.height)
        finally:
            self.x11.XDestroyImage(ximg)

    def grab_xwd(self, window):
        """The same picture through xwd and ImageMagick, to cross-check grab()."""
        xwd = subprocess.run(["xwd", "-id", str(window), "-silent"], env=self.env(),
                             stdout=subprocess.PIPE, check=True, timeout=20).stdout
        png = subprocess.run(["convert", "xwd:-", "png24:-"], input=xwd,
                             stdout=subprocess.PIPE, check=True, timeout=20).stdout
        return Image.open(io.BytesIO(png)).convert("RGB")

    def send_close(self, window):
        """WM_DELETE_WINDOW, as a window manager's close button sends it."""
        protocols = self.x11.XInternAtom(self.conn, b"WM_PROTOCOLS", 0)
        delete = self.x11.XInternAtom(self.conn, b"WM_DELETE_WINDOW", 0)
        ev = _XEvent()
        ev.xclient.type = 33  # ClientMessage
        ev.xclient.window = window
        ev.xclient.message_type = protocols
        ev.xclient.format = 32
        ev.xclient.data[0] = delete
        ev.xclient.data[1] = 0  # CurrentTime
        self.x11.XSendEvent(self.conn, window, 0, 0, ctypes.byref(ev))
        self.x11.XSync(self.conn, 0)


# ---- the tile server ----------------------------------------------------------------

class TileServer:
    """tests/support/tileserver.py on 127.0.0.1; stop() and start() again give a new port."""

    def __init__(self):
        self.dir = _tempdir("orvista-e2e-server-")
        self.proc = None
        self.port = 0

    def start(self):
        portfile = os.path.join(self.dir, "port")
        if os.path.exists(portfile):
            os.unlink(portfile)
        self.proc = _spawn([PYTHON, TILESERVER, "--port-file", portfile, "--log", self.log,
                            "--lifetime", "900"], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline:
            if os.path.exists(portfile):
                with open(portfile) as f:
                    self.port = int(f.read())
                return self
            if self.proc.poll() is not None:
                break
            time.sleep(0.02)
        self.stop()
        raise RuntimeError("tile server did not start")

    @property
    def log(self):
        return os.path.join(self.dir, "log")

    @property
    def base(self):
        return "http://127.0.0.1:%d" % self.port

    def _log(self):
        """(path, User-Agent) of every request so far, in order."""
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [tuple(line.rstrip("\n").split("\t")[1:3]) for line in f
                    if line.count("\t") >= 2]

    def requests(self):
        """Paths requested so far, in order."""
        return [path for path, agent in self._log()]

    def agents(self):
        return [agent for path, agent in self._log()]

    def clearlog(self):
        open(self.log, "w").close()

    def stop(self):
        if self.proc:
            _kill(self.proc)
            self.proc = None

    def remove(self):
        self.stop()
        shutil.rmtree(self.dir, ignore_errors=True)
        _forget_dir(self.dir)


# ---- run directories ----------------------------------------------------------------

def config_bytes(**fields):
    """The 28 bytes of data/config.dat: the defaults with the given fields changed."""
    values = dict(CONFIG_DEFAULTS, **fields)
    return struct.pack("<7i", *(values[k] for k in CONFIG_FIELDS))


class RunDir:
    """A fresh directory laid out like the program's own: data/ with the project's
    images and font (no state files), urls.txt, and optionally kml/ files."""

    def __init__(self):
        self.path = _tempdir("orvista-e2e-run-")
        data = os.path.join(SOURCE_DIR, "data")
        os.makedirs(self.file("data"))
        for name in sorted(os.listdir(data)) if os.path.isdir(data) else []:
            if name.endswith(".png") or name == "font.ttf":
                shutil.copy(os.path.join(data, name), self.file("data", name))

    def file(self, *parts):
        return os.path.join(self.path, *parts)

    def write(self, rel, content):
        path = self.file(rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content.encode() if isinstance(content, str) else content)

    def read(self, rel):
        """The file's bytes, or None when it is missing."""
        try:
            with open(self.file(rel), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def write_urls(self, base, prefix=""):
        """urls.txt for the tile server at base; prefix (such as "/delay/300") is put in
        front of every path."""
        self.write("urls.txt", testurls(base + prefix))

    def write_config(self, **fields):
        self.write("data/config.dat", config_bytes(**fields))

    def config(self):
        raw = self.read("data/config.dat")
        if raw is None or len(raw) != 28:
            return raw
        return dict(zip(CONFIG_FIELDS, struct.unpack("<7i", raw)))

    def disk_index(self):
        """(disk_next, [(x, y, z, s), ...]) from data/disk.dat, or None when missing."""
        raw = self.read("data/disk.dat")
        if raw is None or len(raw) < 4:
            return None
        entries = [struct.unpack_from("<iibb", raw, 4 + DISK_ENTRY * n)
                   for n in range((len(raw) - 4) // DISK_ENTRY)]
        return struct.unpack_from("<i", raw)[0], entries

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)
        _forget_dir(self.path)


# ---- screenshots --------------------------------------------------------------------

class Shots:
    """Numbered PNGs of every step, for a person to look at. ORVISTA_SCREENSHOTS names
    the directory (kept); otherwise a temporary one, kept and printed when a test fails."""

    def __init__(self, suite):
        root = os.environ.get("ORVISTA_SCREENSHOTS")
        if root:
            self.dir = os.path.join(os.path.abspath(root), suite)
            shutil.rmtree(self.dir, ignore_errors=True)
            os.makedirs(self.dir)
            self.keep = True
        else:
            self.dir = tempfile.mkdtemp(prefix="orvista-e2e-shots-%s-" % suite)
            self.keep = False
        self.count = 0
        self.failed = False
        _shot_dirs.append(self.dir)

    def save(self, img, label):
        self.count += 1
        name = "%03d-%s.png" % (self.count, "".join(
            ch if ch.isalnum() or ch in "-_" else "_" for ch in label))
        img.save(os.path.join(self.dir, name))
        return name

    def finish(self):
        if self.keep or self.failed:
            print("screenshots in %s" % self.dir, file=sys.stderr)
        else:
            shutil.rmtree(self.dir, ignore_errors=True)


# ---- the program --------------------------------------------------------------------

class Result:
    def __init__(self, status, out, err, how):
        self.status = status  # exit status, or -signal
        self.out = out
        self.err = err
        self.how = how        # "close-request", "sigint" or "killed"


class Orvista:
    """build/orvista running in a run directory on the X server."""

    def __init__(self, xserver, rundir, shots, name="orvista"):
        self.x = xserver
        self.rundir = rundir
        self.shots = shots
        self.name = name
        self.window = None
        self.result = None
        self.stdout = tempfile.TemporaryFile()
        self.stderr = tempfile.TemporaryFile()
        env = dict(os.environ, DISPLAY=xserver.display, SDL_VIDEODRIVER="x11",
                   SDL_AUDIODRIVER="dummy")
        self.proc = _spawn([BINARY], cwd=rundir.path, env=env, stdin=subprocess.DEVNULL,
                           stdout=self.stdout, stderr=self.stderr)
        self._findwindow()

    def _output(self, f):
        f.seek(0)
        return f.read().decode(errors="replace")

    def diagnostics(self):
        return "stdout %r, stderr %r" % (self._output(self.stdout)[-1000:],
                                         self._output(self.stderr)[-2000:])

    def alive(self):
        return self.proc.poll() is None

    def _check_alive(self):
        if not self.alive():
            raise AssertionError("orvista ended early with status %s; %s" % (
                self.proc.returncode, self.diagnostics()))

    def _findwindow(self):
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline:
            self._check_alive()
            r = self.x.xdotool("search", "--name", "^%s$" % CAPTION, check=False)
            ids = r.stdout.split()
            if ids:
                self.window = int(ids[0])
                geom = self.x.xdotool("getwindowgeometry", self.window).stdout.decode()
                if "Geometry: %dx%d" % (SCREEN_W, SCREEN_H) not in geom:
                    raise AssertionError("window is not 320x240: %s" % geom)
                return
            time.sleep(0.05)
        raise AssertionError("no window named %r within %.0f s; %s" % (
            CAPTION, START_TIMEOUT, self.diagnostics()))

    def key(self, name):
        """One press and release of the key, with the window holding the input focus."""
        self._check_alive()
        self.x.xdotool("windowfocus", "--sync", self.window, "key", name)

    def grab_raw(self):
        raw = self.x.grab_raw(self.window)
        if raw is None:
            self._check_alive()
            raise AssertionError("cannot read the window's pixels")
        return raw

    def grab(self):
        return picture(self.grab_raw())

    def shot(self, label):
        img = self.grab()
        self.save(img, label)
        return img

    def save(self, img, label):
        return self.shots.save(img, "%s-%s" % (self.name, label))

    def wait_for(self, check, label, timeout=FRAME_TIMEOUT):
        """Polls the window until the picture is stable (two grabs in a row equal) and
        check(picture) returns None; returns that picture. check returns a message
        saying what is wrong otherwise; the last one goes into the failure."""
        deadline = time.monotonic() + timeout
        last, problems = None, []
        while True:
            self._check_alive()
            raw = self.grab_raw()
            if raw == last:
                img = picture(raw)
                problem = check(img)
                if problem is None:
                    self.save(img, label)
                    return img
                if problem not in problems:
                    problems.append(problem)
                    self.save(img, "%s-REJECTED-%d" % (label, len(problems)))
            last = raw
            if time.monotonic() > deadline:
                self.shots.failed = True
                raise AssertionError("%s: not on screen within %.0f s; stable pictures seen "
                                     "were wrong: %s" % (label, timeout,
                                                         " / ".join(problems[-4:]) or "none"))
            time.sleep(0.03)

    def wait_map(self, x, y, z, s, label, timeout=FRAME_TIMEOUT):
        """Waits for the map of view s at (x, y, z) and returns the picture."""
        expected = mapframe(x, y, z, s)
        return self.wait_for(lambda img: same_picture(img, expected), label, timeout)

    def frames_after(self, key, final, timeout=FRAME_TIMEOUT, limit=1000):
        """Presses key and grabs the window as fast as it can until the picture is the
        expected final one for two grabs in a row; returns every distinct picture seen,
        in order (as pictures), the final one last."""
        frames = []
        self.key(key)
        deadline = time.monotonic() + timeout
        settled = 0
        while time.monotonic() < deadline:
            raw = self.grab_raw()
            if frames and raw == frames[-1]:
                if settled or same_picture(picture(raw), final) is None:
                    settled += 1
                    if settled >= 2:
                        return [picture(f) for f in frames]
                continue
            settled = 0
            if len(frames) >= limit:
                frames.pop(len(frames) // 2)
            frames.append(raw)
        self._check_alive()
        if frames:
            self.save(picture(frames[-1]), "after-%s-TIMEOUT" % key)
        self.shots.failed = True
        raise AssertionError("after %s the expected picture did not settle within %.0f s" % (
            key, timeout))

    def close(self):
        """Closes the window as a window manager would and collects the result."""
        if self.result:
            return self.result
        how = "close-request"
        if self.alive() and self.window:
            self.x.send_close(self.window)
        try:
            self.proc.wait(timeout=EXIT_TIMEOUT)
        except subprocess.TimeoutExpired:
            how = "sigint"
            os.kill(self.proc.pid, signal.SIGINT)
            try:
                self.proc.wait(timeout=EXIT_TIMEOUT)
            except subprocess.TimeoutExpired:
                how = "killed"
                _kill(self.proc)
        if self.proc in _live_processes:
            _live_processes.remove(self.proc)
        self.result = Result(self.proc.returncode, self._output(self.stdout),
                             self._output(self.stderr), how)
        return self.result

    def kill(self):
        _kill(self.proc)
        self.stdout.close()
        self.stderr.close()


# ---- the base of every test case ----------------------------------------------------

class E2ETest(unittest.TestCase):
    """One Xvfb and one tile server per test class; each test starts the program in
    fresh run directories with self.start()."""

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(BINARY):
            raise RuntimeError("no program at %s (set ORVISTA_BINARY)" % BINARY)
        cls.shots = Shots(cls.__name__)
        cls.xserver = XServer()
        try:
            cls.xserver.start()
            cls.server = TileServer().start()
        except Exception:
            cls.xserver.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.server.remove()
        cls.xserver.stop()
        cls.shots.finish()

    def setUp(self):
        self.server.clearlog()

    def run(self, result=None):
        # Keep the screenshots of a failed run, whatever failed.
        result = result if result is not None else self.defaultTestResult()
        before = len(result.failures) + len(result.errors)
        out = super().run(result)
        if len(result.failures) + len(result.errors) > before:
            self.shots.failed = True
        return out

    def rundir(self):
        d = RunDir()
        self.addCleanup(d.remove)
        return d

    def start(self, rundir, name=None):
        prog = Orvista(self.xserver, rundir, self.shots, name or self._testMethodName)
        self.addCleanup(prog.kill)
        return prog

    def assertClosedCleanly(self, prog):
        """Closes the window and checks the way out: status 0, "quit!" and nothing else."""
        r = prog.close()
        self.assertEqual(r.how, "close-request",
                         "the window's close request did not end the program; %s" %
                         prog.diagnostics())
        self.assertEqual(r.status, 0, "exit status; stderr %r" % r.err)
        self.assertEqual(r.out, "quit!\n")
        return r


def main():
    unittest.main(verbosity=2)


# ---- checks of things drawn over the map --------------------------------------------

BAR_ROWS = 16            # the information bar covers rows 0..15
BAR_ALPHA = 200          # its black layer's opacity
RULE_ROW = 16            # the white rule under it
ZOOM_AT = (40, 52)       # top-left corner of data/zoom.png with the bar shown
PANEL_FRAME = (59, 84, 261, 156)   # the loading panel's white outline, corners inclusive
PANEL_ALPHA = 200
BLEND_TOLERANCE = 10     # per channel, for pixels blended by the program


def whiteness(rgb, under, tol=BLEND_TOLERANCE):
    """t (0..1) when rgb is white laid at opacity t over the colour under, as the edges
    of anti-aliased white text are; None when it is no such blend."""
    spans = [255 - u for u in under]
    ch = max(range(3), key=lambda i: spans[i])
    if spans[ch] < 32:
        return None  # under is nearly white already: nothing to tell
    t = (rgb[ch] - under[ch]) / spans[ch]
    t = max(0.0, min(1.0, t))
    want = tuple(u + (255 - u) * t for u in under)
    return t if close(rgb, [int(round(w)) for w in want], tol) else None


def with_image(base, image_path, at):
    """base with the RGBA image from image_path laid over it at the corner at."""
    out = base.convert("RGBA")
    layer = Image.open(image_path).convert("RGBA")
    out.alpha_composite(layer, at)
    return out.convert("RGB")


def infobar_problem(img, under):
    """None when img shows the information bar over the picture under (which already
    holds the zoom image): a darkened band with white text on rows 0..15, a white rule
    on row 16 and under unchanged below; else what is wrong."""
    px, ref = img.load(), under.load()
    for xx in range(SCREEN_W):
        if px[xx, RULE_ROW] != (255, 255, 255):
            return "rule row %d at x %d is %s, not white" % (RULE_ROW, xx, px[xx, RULE_ROW])
    dark = text = 0
    for yy in range(BAR_ROWS):
        for xx in range(SCREEN_W):
            want = darkened(ref[xx, yy], BAR_ALPHA)
            t = whiteness(px[xx, yy], want)
            if close(px[xx, yy], want, BLEND_TOLERANCE):
                dark += 1
            elif t is not None:
                text += t > 0.5
            else:
                return "bar pixel (%d, %d) is %s: neither the darkened map %s nor text" % (
                    xx, yy, px[xx, yy], want)
    if dark < BAR_ROWS * SCREEN_W * 0.6:
        return "only %d bar pixels are the darkened map" % dark
    if text < 100:
        return "only %d text pixels in the bar" % text
    if text > BAR_ROWS * SCREEN_W * 0.3:
        return "%d text pixels in the bar: too many for one line" % text
    return same_picture(img, under, box=(0, RULE_ROW + 1, SCREEN_W, SCREEN_H))


def _text_extent(img, under, rows, alpha):
    """(left, right, top, bottom) of the text pixels in the given rows, or None."""
    px, ref = img.load(), under.load()
    hits = [(xx, yy) for yy in rows for xx in range(PANEL_FRAME[0] + 1, PANEL_FRAME[2])
            if (whiteness(px[xx, yy], darkened(ref[xx, yy], alpha)) or 0) > 0.5]
    if len(hits) < 20:
        return None
    xs, ys = [p[0] for p in hits], [p[1] for p in hits]
    return min(xs), max(xs), min(ys), max(ys)


def loadingpanel_problem(img, under):
    """None when img shows the loading panel over the picture under: a white outline
    (59, 84)-(261, 156), inside it under darkened by alpha 200 with "LOADING..." centred
    on row 110 and the (longer) view name centred on row 130, both centred on column
    160, and under unchanged outside; else what is wrong."""
    x0, y0, x1, y1 = PANEL_FRAME
    px, ref = img.load(), under.load()
    for xx in range(x0, x1 + 1):
        for yy in (y0, y1):
            if px[xx, yy] != (255, 255, 255):
                return "panel outline (%d, %d) is %s" % (xx, yy, px[xx, yy])
    for yy in range(y0, y1 + 1):
        for xx in (x0, x1):
            if px[xx, yy] != (255, 255, 255):
                return "panel outline (%d, %d) is %s" % (xx, yy, px[xx, yy])
    dark = 0
    for yy in range(y0 + 1, y1):
        for xx in range(x0 + 1, x1):
            want = darkened(ref[xx, yy], PANEL_ALPHA)
            if close(px[xx, yy], want, BLEND_TOLERANCE):
                dark += 1
            elif whiteness(px[xx, yy], want) is None:
                return "panel pixel (%d, %d) is %s: neither the darkened picture %s nor text" % (
                    xx, yy, px[xx, yy], want)
    if dark < (x1 - x0 - 1) * (y1 - y0 - 1) * 0.8:
        return "only %d panel pixels are the darkened picture" % dark
    loading = _text_extent(img, under, range(y0 + 1, 120), PANEL_ALPHA)
    name = _text_extent(img, under, range(120, y1), PANEL_ALPHA)
    if not loading or not name:
        return "no text in the panel (LOADING %s, name %s)" % (loading, name)
    for what, (l, r, t, b) in (("LOADING...", loading), ("view name", name)):
        if abs((l + r) / 2 - 160) > 4:
            return "%s spans columns %d..%d, not centred on 160" % (what, l, r)
    # Both lines start with a capital of the same font: their tops lie 20 rows apart,
    # as the rows 110 and 130 they are centred on (give or take an anti-aliased row).
    if abs(name[2] - loading[2] - 20) > 1:
        return "the text lines start on rows %d and %d, not 20 apart" % (loading[2], name[2])
    if name[1] - name[0] <= loading[1] - loading[0]:
        return "view name %s is not wider than LOADING... %s" % (name, loading)
    outside = under.copy()
    outside.paste(img.crop((x0, y0, x1 + 1, y1 + 1)), (x0, y0))
    return same_picture(img, outside)
