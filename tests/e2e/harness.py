"""End-to-end harness: runs the real build/orvista in an Xvfb window, presses keys with
xdotool, reads the window back as pixels and closes it through the window manager's
close request. Owned by the end-to-end tests in this directory; the emulated board's
vector case (tests/device/vector.py) also writes its data/lastview.dat with it.

Pieces, each cleaned up even when a test fails:
  XServer     Xvfb on a display number it picks itself (-displayfd)
  TileServer  tests/support/tileserver.py on 127.0.0.1 (port file, request log)
  RunDir      a temporary run directory: data/ images and font, urls.txt, services.txt,
              kml/, state files (settings, favorites, disk index)
  Orvista     the program in a run directory: keys (single, held, combined), screenshots,
              waits, close, and the end of a program that quits by itself
  Shots       where screenshots go (ORVISTA_SCREENSHOTS, else a temp dir kept on failure)
Pictures a screen must show, to compare grabs with: the map (mapframe, composedframe) and
an attribution in its corner (attribution_box),
text as the program renders it (SDL_ttf with data/font.ttf), the panel, the menu, the
text entry and the on-screen keyboard, a KML line; and plans of key strokes that type a
text with the letter cycler or the on-screen keyboard.

How input and closing reach SDL 1.2 (found by trying, with no window manager running):
  keys   `xdotool windowfocus --sync W key NAME`: the window gets the X input focus and
         the key goes through XTEST, so SDL sees an ordinary KeyPress/KeyRelease pair.
         (`xdotool key --window W` uses XSendEvent; SDL takes those too, but xdotool then
         complains about the focus, so the harness does not rely on it.)
         Held keys are keydown, sleep and keyup in one xdotool chain: the on-screen
         keyboard reads SDL's key state once a frame, not events, and misses a press
         and release that fall between two frames.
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
import collections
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
# A program slowed down by a checker (valgrind) draws its frames further apart; its
# held keys must stay down as many frames: ORVISTA_E2E_SLOW is that factor (default 1).
SLOW = float(os.environ.get("ORVISTA_E2E_SLOW") or 1.0)
HOLD = 0.15 * SLOW              # seconds a held key stays down: the on-screen keyboard and
                                # the letter cycler look at the keys once per 50 ms frame
SETTLE = 0.1 * SLOW             # seconds between keys of a combination going down or up

Favorite = collections.namedtuple("Favorite", "x y z s used name")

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


ATTRIBUTION_ALPHA = 160     # the attribution panel's opacity (src/display/attribution.cpp)
ATTRIBUTION_HIGHEST = 36    # three lines of its small font and the panel's room, pixels


def attribution_box(img, expected):
    """(left, top) of the pixels where img differs from the bare map expected, when they
    form an attribution: a box in the bottom-right corner at most three small lines high,
    a darkened panel with white text. Else a message saying what is wrong."""
    diff = ImageChops.difference(img.convert("RGB"), expected.convert("RGB"))
    box = diff.point(lambda v: 255 if v > COLOUR_TOLERANCE else 0).getbbox()
    if not box:
        return "no attribution drawn"
    left, top, right, bottom = box
    if (right, bottom) != (SCREEN_W, SCREEN_H) or bottom - top > ATTRIBUTION_HIGHEST:
        return "pixels differ from the map outside the attribution's corner: %s" % (box,)
    px, want = img.load(), expected.load()
    corner = (SCREEN_W - 1, SCREEN_H - 1)  # the panel's room, never text
    if not close(px[corner], darkened(want[corner], ATTRIBUTION_ALPHA)):
        return "corner %s is %s, not the darkened map %s" % (corner, px[corner], want[corner])
    white = sum(1 for yy in range(top, bottom) for xx in range(left, right) if min(px[xx, yy]) > 200)
    if white < 20:
        return "no text on the attribution panel"
    return (left, top)


def with_attribution(img, expected):
    """None when img is the map expected with an attribution over it, else a message."""
    found = attribution_box(img, expected)
    return found if isinstance(found, str) else None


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

    def xdotool(self, *args, check=True, timeout=20):
        r = subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env(),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        if check and r.returncode != 0:
            raise RuntimeError("xdotool %s failed: %s" % (" ".join(map(str, args)),
                                                          r.stderr.decode(errors="replace")))
        return r

    def xdotool_started(self, *args):
        """xdotool running with the arguments, not waited for: the caller waits."""
        return subprocess.Popen(["xdotool"] + [str(a) for a in args], env=self.env(),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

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

    def queries(self, path):
        """The query values, still escaped, of every request for path (the part before
        "?"), in order: a list of dicts."""
        out = []
        for requested in self.requests():
            head, _, query = requested.partition("?")
            if head == path:
                out.append(dict(item.partition("=")[::2] for item in query.split("&") if item))
        return out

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

def lastview_bytes(x, y, z, s):
    """The 28 bytes of data/lastview.dat putting the map at (x, y), in tile units, at key
    zoom z in view s."""
    body = b"OVLV" + struct.pack("<Iffii", 1, x, y, z, s)
    check = 0x811C9DC5  # FNV-1a of the 24 bytes
    for b in body:
        check = ((check ^ b) * 0x01000193) & 0xFFFFFFFF
    return body + struct.pack("<I", check)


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

    def write_services(self, **settings):
        """services.txt: one "name value" line per setting (geocode_url, directions_url,
        geocode_key)."""
        self.write("services.txt", "".join("%s %s\n" % kv for kv in settings.items()))

    def favorites(self):
        """The 99 entries of data/favorite.dat as Favorite tuples, or None when the file
        is missing or not 6336 bytes long."""
        raw = self.read("data/favorite.dat")
        if raw is None or len(raw) != FAVORITE_BYTES:
            return None
        out = []
        for n in range(FAVORITE_BYTES // 64):
            fx, fy, fz, fs, used, name = struct.unpack_from("<ffbbB53s", raw, 64 * n)
            out.append(Favorite(fx, fy, fz, fs, used, name.split(b"\0")[0].decode("latin-1")))
        return out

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
        self.how = how        # "close-request", "sigint", "killed" or "exited"


class Orvista:
    """build/orvista running in a run directory on the X server."""

    def __init__(self, xserver, rundir, shots, name="orvista", wrapper=None, binary=None):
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
        # wrapper: a command put in front of the program, such as a memory checker;
        # binary: another copy of the program (an installed one), else the build's.
        self.proc = _spawn(list(wrapper or []) + [binary or BINARY], cwd=rundir.path, env=env,
                           stdin=subprocess.DEVNULL,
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

    def strokes(self, steps):
        """Plays held key combinations in one go, with the window holding the input focus.
        Each step is (held, pressed): the keys of held go down, then the key pressed (if
        any) goes down, stays down for HOLD seconds and comes up, then held comes up
        (without pressed, held stays down for HOLD seconds).
        Every key stays down across several 50 ms frames, so a program that reads the
        keyboard state once a frame sees each of them (a quick press and release can
        fall between two frames)."""
        self._check_alive()
        args, wait = [], 0.0
        for held, pressed in steps:
            held = list(held)
            if held:
                pause = SETTLE if pressed else HOLD
                args += ["keydown"] + held + ["sleep", pause]
                wait += pause
            if pressed:
                args += ["keydown", pressed, "sleep", HOLD, "keyup", pressed, "sleep", SETTLE]
                wait += HOLD + SETTLE
            if held:
                args += ["keyup"] + held[::-1] + ["sleep", SETTLE]
                wait += SETTLE
        self.x.xdotool("windowfocus", "--sync", self.window, *args, timeout=20 + 2 * wait)

    def hold(self, *names):
        """The keys go down together, stay down for HOLD seconds and come up."""
        self.strokes([(names, None)])

    def chord(self, held, pressed):
        """The keys of held go down, pressed goes down and up while they are held."""
        self.strokes([(held, pressed)])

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
        in order (as pictures), the final one last. The grabs start while the key is
        still on its way: the program answers it at once, and its animation is short."""
        frames = []
        self._check_alive()
        pressing = self.x.xdotool_started("windowfocus", "--sync", self.window, "key", key)
        try:
            return self._frames_until(key, final, timeout, limit, frames)
        finally:
            pressing.wait(timeout=20)

    def _frames_until(self, key, final, timeout, limit, frames):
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
        return self._finish(how)

    def _finish(self, how):
        """Collects the ended program's status and output as the result."""
        if self.proc in _live_processes:
            _live_processes.remove(self.proc)
        self.result = Result(self.proc.returncode, self._output(self.stdout),
                             self._output(self.stderr), how)
        return self.result

    def wait_exit(self, timeout=None):
        """Waits for the program to end by itself and collects the result (how "exited",
        or "killed" when it was still running after timeout, default EXIT_TIMEOUT)."""
        if self.result:
            return self.result
        how = "exited"
        try:
            self.proc.wait(timeout=EXIT_TIMEOUT if timeout is None else timeout)
        except subprocess.TimeoutExpired:
            how = "killed"
            _kill(self.proc)
        return self._finish(how)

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
MARK_BOX = (44, 72, 52, 156)     # where the level's mark on it can be
CENTRE_BOX = (151, 111, 170, 130)  # the centre mark
SCALE_BOX = (4, 213, 200, 232)   # the scale bar and its label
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
    # With the bar: the level's mark on the zoom image, the centre mark and the scale
    # bar at the bottom left, each checked to be drawn; the map everywhere else.
    under = under.copy()
    for what, box in (("level mark", MARK_BOX), ("centre mark", CENTRE_BOX), ("scale bar", SCALE_BOX)):
        if same_picture(img, under, box=box) is None:
            return "no %s in %s" % (what, box)
        under.paste(img.crop(box), box[:2])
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


# ---- text as the program draws it ---------------------------------------------------
# The program writes every line with SDL_ttf (data/font.ttf at 11 points, blended white).
# The same library renders the same text here, so a screen can be checked for the exact
# line it must show: a wrong, cut or misplaced text fails, a right one passes.

FONT_POINTS = 11


class _SDLColor(ctypes.Structure):
    _fields_ = [("r", ctypes.c_uint8), ("g", ctypes.c_uint8), ("b", ctypes.c_uint8),
                ("unused", ctypes.c_uint8)]


class _SDLPixelFormat(ctypes.Structure):
    _fields_ = [("palette", ctypes.c_void_p), ("BitsPerPixel", ctypes.c_uint8),
                ("BytesPerPixel", ctypes.c_uint8), ("loss", ctypes.c_uint8 * 4),
                ("shift", ctypes.c_uint8 * 4), ("Rmask", ctypes.c_uint32),
                ("Gmask", ctypes.c_uint32), ("Bmask", ctypes.c_uint32),
                ("Amask", ctypes.c_uint32)]


class _SDLSurface(ctypes.Structure):
    _fields_ = [("flags", ctypes.c_uint32), ("format", ctypes.POINTER(_SDLPixelFormat)),
                ("w", ctypes.c_int), ("h", ctypes.c_int), ("pitch", ctypes.c_uint16),
                ("pixels", ctypes.c_void_p)]


_ttf = {}          # "lib", "font" once loaded
_text_cache = {}   # text -> alpha picture


def _font():
    if "font" not in _ttf:
        lib = ctypes.CDLL("libSDL_ttf-2.0.so.0")
        sdl = ctypes.CDLL("libSDL-1.2.so.0")
        lib.TTF_OpenFont.restype = ctypes.c_void_p
        lib.TTF_OpenFont.argtypes = [ctypes.c_char_p, ctypes.c_int]
        lib.TTF_RenderText_Blended.restype = ctypes.POINTER(_SDLSurface)
        lib.TTF_RenderText_Blended.argtypes = [ctypes.c_void_p, ctypes.c_char_p, _SDLColor]
        lib.TTF_SizeText.argtypes = [ctypes.c_void_p, ctypes.c_char_p,
                                     ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
        sdl.SDL_FreeSurface.argtypes = [ctypes.POINTER(_SDLSurface)]
        if lib.TTF_Init() != 0:
            raise RuntimeError("TTF_Init failed")
        font = lib.TTF_OpenFont(os.path.join(SOURCE_DIR, "data", "font.ttf").encode(),
                                FONT_POINTS)
        if not font:
            raise RuntimeError("cannot open data/font.ttf")
        _ttf.update(lib=lib, sdl=sdl, font=font)
    return _ttf["lib"], _ttf["font"]


def textsize(text):
    """(width, height) of the text as TTF_SizeText measures it."""
    lib, font = _font()
    w, hh = ctypes.c_int(), ctypes.c_int()
    if lib.TTF_SizeText(font, text.encode("latin-1"), ctypes.byref(w), ctypes.byref(hh)):
        raise RuntimeError("TTF_SizeText failed for %r" % text)
    return w.value, hh.value


def textalpha(text):
    """The opacity of each pixel of the text rendered in white, as an "L" picture, or
    None when nothing is rendered (empty text)."""
    if text in _text_cache:
        return _text_cache[text]
    lib, font = _font()
    img = None
    surf = lib.TTF_RenderText_Blended(font, text.encode("latin-1"), _SDLColor(255, 255, 255, 0))
    if surf:
        try:
            sp = surf.contents
            fmt = sp.format.contents
            if fmt.BitsPerPixel != 32:
                raise RuntimeError("rendered text is %d bpp" % fmt.BitsPerPixel)
            shift = {0xFF: 0, 0xFF00: 1, 0xFF0000: 2, 0xFF000000: 3}[fmt.Amask]
            raw = ctypes.string_at(sp.pixels, sp.pitch * sp.h)
            img = Image.frombytes("L", (sp.w, sp.h), bytes(
                raw[yy * sp.pitch + xx * 4 + shift] for yy in range(sp.h) for xx in range(sp.w)))
        finally:
            _ttf["sdl"].SDL_FreeSurface(surf)
    _text_cache[text] = img
    return img


def with_text(base, x, y, text):
    """base with the text drawn at (x, y) in white as the program blends it."""
    out = base.copy()
    alpha = textalpha(text)
    if alpha is None:
        return out
    po, pa = out.load(), alpha.load()
    for yy in range(alpha.height):
        for xx in range(alpha.width):
            a = pa[xx, yy]
            if a and 0 <= x + xx < out.width and 0 <= y + yy < out.height:
                po[x + xx, y + yy] = tuple((((255 - d) * a) >> 8) + d for d in po[x + xx, y + yy])
    return out


def with_box(base, cx, cy, w, hgt, alpha):
    """base with the framed translucent panel centred at (cx, cy): a white one-pixel frame
    just outside a black panel of the given opacity."""
    out = base.copy()
    px = out.load()
    x0, y0, x1, y1 = cx - w // 2, cy - hgt // 2, cx + w // 2, cy + hgt // 2
    for yy in range(max(0, y0 - 1), min(out.height, y1 + 2)):
        for xx in range(max(0, x0 - 1), min(out.width, x1 + 2)):
            if x0 <= xx <= x1 and y0 <= yy <= y1:
                px[xx, yy] = darkened(px[xx, yy], alpha)
            else:
                px[xx, yy] = (255, 255, 255)
    return out


FOUND_RINGS = ((13, (0, 0, 0)), (11, (255, 0, 0)), (3, (255, 255, 255)))  # the found mark


def with_found(base, px, py, x, y):
    """base with the mark of the place a search found, the place at (px, py) in tile units
    with the view centre at (x, y): squares of FOUND_RINGS' sizes, outside in, centred on
    the place's pixel (single precision, cut towards zero)."""
    out = base.copy()
    cx = int(f32(f32(f32(px) - f32(x)) * TILE + 160.0))
    cy = int(f32(f32(f32(py) - f32(y)) * TILE + 120.0))
    for size, colour in FOUND_RINGS:
        out.paste(colour, (cx - size // 2, cy - size // 2, cx - size // 2 + size,
                           cy - size // 2 + size))
    return out


def found_frame(x, y, z, s):
    """The map at (x, y, z) in view s just after a search went there: the place at the
    centre, marked."""
    return with_found(composedframe(x, y, z, s), x, y, x, y)


BANNER_Y, BANNER_H = 30, 20          # the view-name banner's centre row and height
BANNER_ROWS = (BANNER_Y - BANNER_H // 2 - 1, BANNER_Y + BANNER_H // 2 + 2)  # rows it covers


def with_banner(base, name):
    """base with the view-name banner that shows name at the top of the map."""
    w, hgt = textsize(name)
    img = with_box(base, 160, BANNER_Y, w + 16, BANNER_H, 200)
    return with_text(img, 160 - w // 2, BANNER_Y - hgt // 2, name)


def text_problem(img, expected, box, what):
    """None when img shows expected inside box, else a message naming what differs."""
    problem = same_picture(img, expected, tol=BLEND_TOLERANCE, box=box)
    return None if problem is None else "%s: %s" % (what, problem)


# ---- the menu -----------------------------------------------------------------------

MENU_LINES = 17
MENU_TEXT_X, MENU_CURSOR_X = 24, 4
LINE = dict(view=0, address=1, directions=2, load=3, save=4, default=5, info=6, kml=7,
            gps=8, effect=9, keyboard=10, levels=11, size=12, sky=13, help=14, exit=15, quit=16)


def menu_y(line):
    return 55 + line * 173 // 16


def _yes(v):
    return "Yes" if v else "No"


def menu_texts(s=4, favorite=(0, ""), levels=3, size=None, **settings):
    """The seventeen menu lines for view s, the favorite (index, name) shown on lines 3
    and 4, the preload depth and the working cache size, with the settings record
    (CONFIG_DEFAULTS changed by settings)."""
    c = dict(CONFIG_DEFAULTS, **settings)
    size = c["cache_size"] if size is None else size
    index, name = favorite
    return [
        "Current view: %s" % VIEW_NAMES[s],
        "Enter address...",
        "Get directions...",
        "Load favorite: (%d) %s" % (index + 1, name),
        "Save favorite: (%d) %s" % (index + 1, name),
        "Default view",
        "Show informations: %s" % _yes(c["info"]),
        "Show KML data: %s" % _yes(c["kml"]),
        "Center map on GPS: %s" % _yes(c["gps"]),
        "Transition effects: %s" % _yes(c["effect"]),
        "Keyboard type: %s" % ("Danzeff" if c["keyboard"] else "Arcade"),
        "Cache zoom levels: %d" % levels,
        "Cache size: %d (~ %d MB)" % (size, size // 50),
        "Switch to sky/moon/mars: %s" % _yes(c["sky"]),
        "Help: keys and map sources",
        "Exit menu",
        "Quit Orvista",
    ]


def menupicture(item, texts):
    """The menu as the program draws it: the logo, the version lines, the cursor ">" on
    line item and the seventeen texts."""
    img = Image.new("RGB", (SCREEN_W, SCREEN_H), (0, 0, 0))
    with Image.open(os.path.join(SOURCE_DIR, "data", "logo.png")) as logo:
        img.paste(logo.convert("RGB"), (0, 0))
    img = with_text(img, 232, 8, "Version 2.2")
    img = with_text(img, 231, 20, "for TAMBRO")
    img = with_text(img, MENU_CURSOR_X, menu_y(item), ">")
    for n, text in enumerate(texts):
        img = with_text(img, MENU_TEXT_X, menu_y(n), text)
    return img


def menu_problem(img, item, texts):
    """None when img is the menu with the cursor on line item and these texts; else what
    differs, named by the lines (or the cursor column) where the differing pixels lie."""
    want = menupicture(item, texts)
    problem = same_picture(img, want, tol=BLEND_TOLERANCE)
    if problem is None:
        return None
    got, ref = img.load(), want.load()
    places = []
    for n, text in enumerate(texts):
        top = menu_y(n)
        for what, x0, x1 in (("cursor", 0, MENU_TEXT_X), ("%r" % text, MENU_TEXT_X, SCREEN_W)):
            # The middle rows of a line belong to it alone (its neighbours' glyphs reach
            # a few rows into it).
            for yy in range(top + 3, min(SCREEN_H, top + 11)):
                if any(not close(got[xx, yy], ref[xx, yy], BLEND_TOLERANCE)
                       for xx in range(x0, x1)):
                    places.append("line %d %s" % (n, what))
                    break
    if len(places) > 6:
        places = places[:4] + ["%d more" % (len(places) - 4)]
    return "menu differs at %s: %s" % (", ".join(places) or "the logo", problem)


# ---- text entry screens -------------------------------------------------------------

PROMPT = (160, 28, 314, 54, 200)   # the prompt panel: centre, size, opacity
PROMPT_LINES = ((8, 8), (8, 20))   # where the prompt's lines are written
ENTRY_X, ENTRY_Y = 8, 40           # the entry's text line
KEYBOARD_AT = (162, 82)            # the on-screen keyboard's top-left corner
KEYBOARD_SIZE = 150                # its nine cells span 150 x 150 pixels
KEY_STEP, KEY_SQUARE = 43, 64      # cells' distance and highlight square size


def promptpicture(under, lines):
    """under with the prompt panel and its lines of text."""
    img = with_box(under, *PROMPT)
    for (px, py), text in zip(PROMPT_LINES, lines):
        img = with_text(img, px, py, text)
    return img


# The lines that name the entry's keys, on their panel (centre, size, opacity): under
# the letter cycler's line, or left of the on-screen keyboard.
ARCADE_KEYS = ((160, 202, 314, 34, 200), 190,
               ["Up/Down: letter   Right: add   Left: delete",
                "Start (Return): done   Select (Esc): cancel"])
DANZEFF_KEYS = ((80, 134, 156, 104, 200), 86,
                ["D-pad: point at a cell", "X Y B A: its top, left,", "bottom, right character",
                 "L (Tab): letters or digits", "R held: capitals", "X at the centre: delete",
                 "Start (Return): done", "Select (Esc): cancel"])
KEYS_X, KEYS_STEP = 6, 12


def with_entrykeys(img, danzeff):
    """img with the entry's keys named as the entry of that method names them."""
    box, top, lines = DANZEFF_KEYS if danzeff else ARCADE_KEYS
    img = with_box(img, *box)
    for n, text in enumerate(lines):
        img = with_text(img, KEYS_X, top + n * KEYS_STEP, text)
    return img


def entrypictures(prompt, text, cursor_chars, danzeff=False):
    """The entry line drawn over the picture prompt with the entry's keys named:
    (cursor hidden, cursor shown), the cursor "_" after the first cursor_chars
    characters."""
    img = with_entrykeys(prompt, danzeff)
    hgt = textsize(text)[1]
    img.paste((0, 0, 0), (ENTRY_X, ENTRY_Y, ENTRY_X + 2 * (160 - ENTRY_X), ENTRY_Y + hgt))
    img = with_text(img, ENTRY_X, ENTRY_Y, text)
    cursor = with_text(img, ENTRY_X + textsize(text[:cursor_chars])[0], ENTRY_Y, "_")
    return img, cursor


def keyboard_images(mode=0, shift=0, cell=(1, 1)):
    """(whole keyboard, highlight square) pictures for the layout, shift state and
    selected cell (column, row), as RGBA."""
    names = (("keys.png", "keys_t.png", "keys_s.png"),
             ("keys_c.png", "keys_c_t.png", "keys_s_c.png"),
             ("nums.png", "nums_t.png", "nums_s.png"),
             ("nums_c.png", "nums_c_t.png", "nums_s_c.png"))[mode * 2 + shift]
    data = os.path.join(SOURCE_DIR, "data")
    whole = Image.open(os.path.join(data, names[0 if cell == (1, 1) else 1])).convert("RGBA")
    sheet = Image.open(os.path.join(data, names[2])).convert("RGBA")
    c, r = cell
    return whole, sheet.crop((KEY_SQUARE * c, KEY_SQUARE * r,
                              KEY_SQUARE * (c + 1), KEY_SQUARE * (r + 1)))


def keyboard_problem(img, mode=0, shift=0, cell=(1, 1)):
    """None when img shows the on-screen keyboard at (162, 82) in this layout with the
    cell (column, row) highlighted; else what is wrong. The keyboard is blended onto the
    same frame again and again while the entry runs, so only its opaque pixels have a
    known colour; those are checked, with the highlight square over the whole image."""
    whole, square = keyboard_images(mode, shift, cell)
    kx, ky = KEYBOARD_AT
    sx, sy = kx + KEY_STEP * cell[0], ky + KEY_STEP * cell[1]
    px, pw, ps = img.load(), whole.load(), square.load()
    checked = 0
    for yy in range(ky, min(SCREEN_H, ky + whole.height)):
        for xx in range(kx, min(SCREEN_W, kx + whole.width)):
            want = None
            if sx <= xx < sx + KEY_SQUARE and sy <= yy < sy + KEY_SQUARE:
                q = ps[xx - sx, yy - sy]
                if q[3] == 255:
                    want = q[:3]
                elif q[3]:
                    continue
            if want is None:
                w = pw[xx - kx, yy - ky]
                if w[3] != 255:
                    continue
                want = w[:3]
            checked += 1
            if not close(px[xx, yy], want, BLEND_TOLERANCE):
                return "keyboard pixel (%d, %d) is %s, expected %s (layout %d, shift %d, " \
                       "cell %s)" % (xx, yy, px[xx, yy], want, mode, shift, cell)
    if checked < 1000:
        raise AssertionError("the keyboard images have only %d opaque pixels" % checked)
    return None


def entry_problem(img, prompt, text, cursor_chars, keyboard=None):
    """None when img is the entry screen: prompt (the picture with the prompt panel)
    with the entry line showing text, the cursor after cursor_chars characters either
    shown or hidden, and, when keyboard is (mode, shift, cell), the on-screen keyboard
    in that state; else what is wrong."""
    hidden, shown = entrypictures(prompt, text, cursor_chars, keyboard is not None)
    if keyboard is not None:
        problem = keyboard_problem(img, *keyboard)
        if problem:
            return problem
        # Outside the keyboard the screen is known exactly.
        kx, ky = KEYBOARD_AT
        for pic in (hidden, shown):
            pic.paste(img.crop((kx, ky, kx + KEYBOARD_SIZE, ky + KEYBOARD_SIZE)), (kx, ky))
    line = (0, 0, SCREEN_W, ENTRY_Y + textsize(text)[1])
    for pic in (hidden, shown):
        if same_picture(img, pic, tol=BLEND_TOLERANCE) is None:
            return None
    # Say which part is wrong: the prompt and the text line, or what lies under them.
    problem = text_problem(img, hidden, line, "entry %r" % text)
    if problem and text_problem(img, shown, line, "entry %r" % text) is None:
        problem = None
    return problem or "below the entry: " + same_picture(img, hidden, tol=BLEND_TOLERANCE)


# ---- typing plans -------------------------------------------------------------------

ARCADE = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 "   # the letter cycler's cycle


def arcade_strokes(text):
    """Key strokes that type text with the letter cycler, which starts on " ": Up and
    Down step the character under the cursor (the shorter way round), Right adds one."""
    steps = []
    for n, ch in enumerate(text):
        if n:
            steps.append(((), "Right"))
        up = (ARCADE.index(ch) + 1) % len(ARCADE)   # steps forward from " "
        down = len(ARCADE) - up
        steps += [((), "Up")] * up if up <= down else [((), "Down")] * down
    return steps


# The letters layout of the on-screen keyboard, cells by row and column, slots 0..3
# ("\b" is the delete code); the second table is the one shown while shift is held.
DANZEFF_LETTERS = (",abc", ".def", "!ghi", "-jkl", "\bm n", "?opq", "(rst", ":uvw", ")xyz")
DANZEFF_CAPITALS = ("^ABC", "@DEF", "*GHI", "_JKL", "\bM N", '"OPQ', "=RST", ";UVW", "/XYZ")
DANZEFF_SLOTS = ("space", "Shift_L", "Alt_L", "Control_L")   # the keys that pick slots 0..3
DANZEFF_SHIFT = "BackSpace"                                  # shift while held
DANZEFF_DELETE = ((), "space")                               # slot 0 of the centre cell


def danzeff_cell_keys(cell):
    """The arrow keys that point at cell (column, row)."""
    c, r = cell
    return tuple(k for k, on in (("Up", r == 0), ("Down", r == 2), ("Left", c == 0),
                                 ("Right", c == 2)) if on)


def danzeff_strokes(text):
    """Key strokes that type text on the letters layout of the on-screen keyboard: the
    arrows held point at the cell, Backspace held shifts, the slot key is pressed."""
    steps = []
    for ch in text:
        for shifted, table in ((0, DANZEFF_LETTERS), (1, DANZEFF_CAPITALS)):
            cells = [n for n, cell in enumerate(table) if ch in cell and ch != "\b"]
            if cells:
                n = cells[0]
                held = danzeff_cell_keys((n % 3, n // 3)) + ((DANZEFF_SHIFT,) if shifted else ())
                steps.append((held, DANZEFF_SLOTS[table[n].index(ch)]))
                break
        else:
            raise ValueError("%r is not on the letters layout" % ch)
    return steps


# ---- places found by the search -----------------------------------------------------

def latlon2xy(lat, lon, z):
    """The view centre (x, y) in tile units at zoom z for a latitude and longitude, in
    the program's own steps and precisions (single where it keeps floats)."""
    import math
    lat, lon = f32(lat), f32(lon)
    sn = f32(math.sin(lat * math.pi / 180.0))
    if sn > 0.9999:
        ratio = 19995.681640625
    elif sn < -0.9999:
        ratio = 5.0010796257993206e-05
    else:
        ratio = f32(f32(f32(1.0 + sn) / f32(1.0 - sn)))
    x = f32(math.pow(2.0, 17 - z) * f32(lon + 180.0) / 360.0)
    y = f32(math.pow(2.0, 16 - z) * ((0.5 * math.log(ratio)) / -math.pi + 1.0))
    return x, y


def composedframe(x, y, z, s):
    """The map as the program composes it for any view centre, whole pixels or not: the
    tiles of columns and rows from (int)(v - 1) while v + 1 is not reached, each at the
    single-precision screen position cut towards zero (views 4..9 and 11..22)."""
    x, y = f32(x), f32(y)
    img = Image.new("RGB", (SCREEN_W, SCREEN_H), (0, 0, 0))
    tiles = 1 << (17 - z)
    r = int(f32(y - 1.0))
    while f32(r) < f32(y + 1.0):
        c = int(f32(x - 1.0))
        while f32(c) < f32(x + 1.0):
            if 0 <= c < tiles and 0 <= r < tiles:
                img.paste(_tileimage(c, r, z, s), (int(f32(f32(f32(c) - x) * TILE + 160.0)),
                                                   int(f32(f32(f32(r) - y) * TILE + 120.0))))
            c += 1
        r += 1
    return img


def line_problem(img, under, start, end, near=2.5):
    """None when img is under with a translucent blue line (alpha 170) from start to end
    (screen pixels, may lie off screen): pixels along the line's visible middle are the
    blue blend, pixels farther than near from it are under unchanged; else what is
    wrong."""
    import math
    (x0, y0), (x1, y1) = start, end
    length = math.hypot(x1 - x0, y1 - y0)
    px, ref = img.load(), under.load()
    on = 0
    steps = int(length)
    for n in range(steps + 1):
        t = n / max(1, steps)
        lx, ly = x0 + (x1 - x0) * t, y0 + (y1 - y0) * t
        if not (2 <= lx < SCREEN_W - 2 and 2 <= ly < SCREEN_H - 2) or not 0.1 < t < 0.9:
            continue
        on += 1
        cands = [(int(round(lx)) + dx, int(round(ly)) + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)]
        if not any(close(px[cx, cy], blended(ref[cx, cy], (0, 0, 255), 170), BLEND_TOLERANCE)
                   for cx, cy in cands):
            return "no blue line pixel near (%.0f, %.0f): %s" % (lx, ly, px[int(lx), int(ly)])
    if on < 20:
        raise AssertionError("the line from %s to %s hardly crosses the screen" % (start, end))
    for yy in range(SCREEN_H):
        for xx in range(SCREEN_W):
            # Distance from the segment.
            if length:
                t = max(0.0, min(1.0, ((xx - x0) * (x1 - x0) + (yy - y0) * (y1 - y0)) / length ** 2))
                d = math.hypot(xx - (x0 + (x1 - x0) * t), yy - (y0 + (y1 - y0) * t))
            else:
                d = math.hypot(xx - x0, yy - y0)
            if d > near and not close(px[xx, yy], ref[xx, yy]):
                return "(%d, %d) away from the line is %s, the map has %s" % (
                    xx, yy, px[xx, yy], ref[xx, yy])
    return None


# ---- how much a screen can hold ------------------------------------------------------

def ink(text):
    """(left, top, right, bottom) of the clearly drawn pixels (opacity above half) of the
    rendered text, relative to its top-left corner, or None for no ink."""
    alpha = textalpha(text)
    if alpha is None:
        return None
    return alpha.point(lambda v: 255 if v > 127 else 0).getbbox()


def legibility_problem(lines, area=(0, 0, SCREEN_W, SCREEN_H)):
    """None when every (x, y, text) of lines has its ink inside area and no clearly drawn
    pixel of one line touches (is on or next to) one of another line; else the first
    such problem."""
    owner = {}   # pixel -> index of the line whose ink is there
    for n, (x, y, text) in enumerate(lines):
        b = ink(text)
        if b is None:
            continue
        if x + b[0] < area[0] or y + b[1] < area[1] or x + b[2] > area[2] or y + b[3] > area[3]:
            return "%r at (%d, %d) reaches %s, outside %s" % (
                text, x, y, (x + b[0], y + b[1], x + b[2], y + b[3]), area)
        pa = textalpha(text).load()
        mine = [(x + xx, y + yy) for yy in range(b[1], b[3]) for xx in range(b[0], b[2])
                if pa[xx, yy] > 127]
        for px, py in mine:
            for dx in (-1, 0, 1):
                for dy in (-1, 0, 1):
                    other = owner.get((px + dx, py + dy))
                    if other is not None and other != n:
                        return "%r and %r touch at (%d, %d)" % (text, lines[other][2], px, py)
        for pixel in mine:
            owner[pixel] = n
    return None
