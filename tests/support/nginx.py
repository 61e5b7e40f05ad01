#!/usr/bin/python3
"""Debian's nginx as a tile server for the tests, in one of the set-ups real servers
answer with: a prefix folder of its own (config, pid, logs, temporary files, a copy of
the tiles), free ports on 127.0.0.1, and never the machine's own nginx set-up.

Set-ups (the config templates in tests/support/nginx/, base.conf around each):
  gzip       gzip on for image/png; /always/ sends a gzipped copy to every client
  redirect   plain HTTP answers 301 to HTTPS (certificates of testcerts.sh); /moved/,
             /hopN/ (N hops), /tofile/ and /toftp/ redirects
  ratelimit  limit_req: past the rate / answers 429 and /busy/ 503, with Retry-After
  expires    expires 7d (or --expires T, nginx's time syntax: 2s), with ETag and
             Last-Modified: conditional requests get 304
  nostore    Cache-Control: no-store on every answer
  errors     a missing tile is a 404 with a picture; /forbidden/ a 403 with it

The tiles are copied from a folder (paths such as 0/0/0.png), or made here: the z/x/y
tiles of zooms 0 to 2, each a PNG of one colour (tilecolour()). The access log holds one
line per request: time, status, path, If-None-Match, If-Modified-Since, User-Agent.

When the tests run as root, nginx runs as nobody (setpriv), so that no test server
holds root's rights.

Use from Python:
    with Nginx("expires") as srv:
        srv.base          # "http://127.0.0.1:PORT"
        srv.requests()    # the access log, as Request tuples
From another language, as a process that lives until SIGTERM:
    nginx.py SETUP DIR [--tiles FOLDER] [--rate R] [--burst N] [--retry S] [--expires T]
  writes DIR/prefix (nginx's own folder, whose access.log is the log), DIR/tlsport for
  redirect, and last DIR/port, once nginx answers.
"""
import argparse
import collections
import gzip
import io
import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
TEMPLATES = os.path.join(HERE, "nginx")
TESTCERTS = os.path.join(HERE, "testcerts.sh")
NGINX = "/usr/sbin/nginx"
SETUPS = ("gzip", "redirect", "ratelimit", "expires", "nostore", "errors")
DEFAULTS = {"rate": "2r/s", "burst": "2", "retry": "7", "expires": "7d"}
START_SECONDS = 10      # longest wait for nginx to answer
TRIES = 5               # starts on other ports when one was taken meanwhile

Request = collections.namedtuple(
    "Request", "time status path if_none_match if_modified_since agent")


def tilecolour(z, x, y):
    """The colour of the made tile z/x/y: distinct for every tile of zooms 0-2."""
    h = (z * 97 + x * 31 + y * 7) * 2654435761 & 0xFFFFFF
    return (h >> 16 & 0xF8, h >> 8 & 0xFC, h & 0xF8)


def png(colour, size=256):
    out = io.BytesIO()
    Image.new("RGB", (size, size), colour).save(out, "PNG")
    return out.getvalue()


def freeport():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def answers(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.2):
            return True
    except OSError:
        return False


class Nginx:
    """One nginx in one set-up; start() brings it up, stop() ends it and its folder."""

    def __init__(self, setup, tiles=None, **params):
        if setup not in SETUPS:
            raise ValueError("no such set-up: %s" % setup)
        self.setup = setup
        self.params = dict(DEFAULTS, **{k: str(v) for k, v in params.items()})
        # A folder of its own, which nginx can reach also when it runs as nobody.
        self.dir = tempfile.mkdtemp(prefix="orvista-nginx-")
        self.tiles = os.path.join(self.dir, "tiles")
        self.source = tiles
        self.proc = None
        self.port = self.tlsport = 0
        self.cafile = os.path.join(self.dir, "certs", "ca.pem")

    # ---- the prefix ------------------------------------------------------------------

    def _lay_out(self):
        os.makedirs(self.dir, exist_ok=True)
        for sub in ("tmp", "error"):
            os.makedirs(os.path.join(self.dir, sub), exist_ok=True)
        if os.path.isdir(self.tiles):
            shutil.rmtree(self.tiles)
        if self.source:
            shutil.copytree(self.source, self.tiles)
        else:
            for z in range(3):
                for x in range(1 << z):
                    os.makedirs(os.path.join(self.tiles, str(z), str(x)), exist_ok=True)
                    for y in range(1 << z):
                        with open(os.path.join(self.tiles, str(z), str(x), "%d.png" % y), "wb") as f:
                            f.write(png(tilecolour(z, x, y)))
        if self.setup == "gzip":
            # gzip_static's copies beside the tiles.
            for root, _, files in os.walk(self.tiles):
                for name in files:
                    if name.endswith(".png"):
                        path = os.path.join(root, name)
                        with open(path, "rb") as f, gzip.open(path + ".gz", "wb") as g:
                            g.write(f.read())
        for name in ("error.png", "429.png", "503.png"):
            with open(os.path.join(self.dir, "error", name), "wb") as f:
                f.write(png((255, 0, 0), 64))
        if self.setup == "redirect" and not os.path.exists(os.path.join(self.dir, "certs", "server.pem")):
            subprocess.run(["bash", TESTCERTS, os.path.join(self.dir, "certs")], check=True)

    def _fill(self, text):
        fields = {"PREFIX": self.dir, "TILES": self.tiles, "PORT": str(self.port),
                  "TLSPORT": str(self.tlsport), "CERTS": os.path.join(self.dir, "certs"),
                  "RATE": self.params["rate"], "BURST": self.params["burst"],
                  "RETRY": self.params["retry"], "EXPIRES": self.params["expires"]}
        for k, v in fields.items():
            text = text.replace("@%s@" % k, v)
        return text

    def _write_config(self):
        for name, template in (("nginx.conf", "base.conf"), ("setup.conf", self.setup + ".conf")):
            with open(os.path.join(TEMPLATES, template)) as f:
                text = self._fill(f.read())
            with open(os.path.join(self.dir, name), "w") as f:
                f.write(text)

    def _command(self):
        cmd = [NGINX, "-p", self.dir, "-c", os.path.join(self.dir, "nginx.conf"),
               "-e", os.path.join(self.dir, "error.log")]
        if os.geteuid() != 0:
            return cmd
        # As root: the whole server as nobody, owning its folder.
        nobody = pwd.getpwnam("nobody")
        for root, dirs, files in os.walk(self.dir):
            for name in [root] + [os.path.join(root, n) for n in dirs + files]:
                os.chown(name, nobody.pw_uid, nobody.pw_gid)
        os.chmod(self.dir, 0o755)
        return ["setpriv", "--reuid=%d" % nobody.pw_uid, "--regid=%d" % nobody.pw_gid,
                "--clear-groups", "--"] + cmd

    # ---- life ------------------------------------------------------------------------

    def start(self):
        self._lay_out()
        for _ in range(TRIES):
            self.port = freeport()
            self.tlsport = freeport() if self.setup == "redirect" else 0
            self._write_config()
            log = open(os.path.join(self.dir, "nginx.out"), "wb")
            self.proc = subprocess.Popen(self._command(), stdout=log, stderr=subprocess.STDOUT,
                                         stdin=subprocess.DEVNULL)
            log.close()
            deadline = time.time() + START_SECONDS
            while time.time() < deadline and self.proc.poll() is None:
                if answers(self.port) and (not self.tlsport or answers(self.tlsport)):
                    return self
                time.sleep(0.02)
            self._end()
        errors = self.errors()
        shutil.rmtree(self.dir, ignore_errors=True)
        raise RuntimeError("nginx did not start:\n" + errors)

    def _end(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)  # fast shutdown
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None

    def stop(self):
        self._end()
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    # ---- what it did -----------------------------------------------------------------

    @property
    def base(self):
        return "http://127.0.0.1:%d" % self.port

    @property
    def tlsbase(self):
        return "https://127.0.0.1:%d" % self.tlsport

    def errors(self):
        out = []
        for name in ("nginx.out", "error.log"):
            try:
                with open(os.path.join(self.dir, name), errors="replace") as f:
                    out.append(f.read())
            except OSError:
                pass
        return "".join(out)

    def requests(self):
        try:
            with open(os.path.join(self.dir, "access.log"), errors="replace") as f:
                lines = f.read().splitlines()
        except OSError:
            return []
        out = []
        for line in lines:
            # nginx writes a quote or a byte outside printable ASCII as \xNN.
            line = re.sub(r"\\x([0-9A-Fa-f]{2})", lambda m: chr(int(m.group(1), 16)), line)
            p = line.split("\t")
            if len(p) == 6:
                out.append(Request(float(p[0]), int(p[1]), p[2], "" if p[3] == "-" else p[3],
                                   "" if p[4] == "-" else p[4], "" if p[5] == "-" else p[5]))
        return out

    def tile(self, path):
        """The bytes of a tile as served, e.g. tile("0/0/0.png")."""
        with open(os.path.join(self.tiles, path), "rb") as f:
            return f.read()

    def retile(self, path, colour):
        """Changes a served tile (new bytes, a new time): its ETag changes with it."""
        full = os.path.join(self.tiles, path)
        with open(full, "wb") as f:
            f.write(png(colour))
        later = time.time() + 2
        os.utime(full, (later, later))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("setup", choices=SETUPS)
    ap.add_argument("dir")
    ap.add_argument("--tiles")
    for k, v in DEFAULTS.items():
        ap.add_argument("--" + k, default=v)
    a = ap.parse_args()
    srv = Nginx(a.setup, a.tiles, **{k: getattr(a, k) for k in DEFAULTS})
    done = []
    signal.signal(signal.SIGTERM, lambda *_: done.append(1))
    signal.signal(signal.SIGINT, lambda *_: done.append(1))
    srv.start()
    # The port last: once it is there, so is everything else.
    for name, value in (("prefix", srv.dir), ("tlsport", srv.tlsport), ("port", srv.port)):
        if value:
            with open(os.path.join(a.dir, name + ".tmp"), "w") as f:
                f.write("%s\n" % value)
            os.rename(os.path.join(a.dir, name + ".tmp"), os.path.join(a.dir, name))
    while not done and srv.proc.poll() is None:
        time.sleep(0.1)
    srv.stop()


if __name__ == "__main__":
    main()
