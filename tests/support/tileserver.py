#!/usr/bin/python3
"""Local tile server for the tests: serves a generated tile for every path and logs
every request. Binds 127.0.0.1 on an ephemeral port and writes the port to a file.

A tile is a 256x256 picture in one colour worked out from the request path (FNV-1a of
the path, cut to values a 16-bit screen shows exactly), with an 8x8 square of the
inverted colour in its top-left corner so that tests can find where it was drawn.
A path ending in .jpg is answered as JPEG, any other as PNG.

The first path segment can ask for other answers:
  /delay/MS/...   wait MS milliseconds, then answer the rest of the path
  /404/...        404 with a text body
  /busy/STATUS/RETRY/MS/...
                  STATUS (429 or 503) with "Retry-After: RETRY" ("-": no Retry-After) and a
                  text body, for MS milliseconds from the first request that named these
                  three; after that, the answer for the rest of the path
  /text/...       200 with an HTML body that is no image
  /big/...        1100000 bytes (a tile padded with zero bytes)
  /close/...      close the connection without answering
  /file/PATH      200 with the bytes of the file at the absolute PATH, 404 when it is missing
  /endless/...    200 with zero bytes that never end (until the client goes)
  /alpha/...      a transparent PNG with an opaque 64x64 square in the middle
  /half/...       a PNG opaque in its top half (the colour of the path, with a band of
                  translucent pixels at its edge) and clear in the bottom half
  /say/TEXT/...   200 with TEXT, percent-decoded, as a text/plain body (TEXT ends at the
                  next "/" or "?"), e.g. /say/200%2C8%2C48.8566%2C2.3522/maps/geo?q=x
  /cut/TEXT/...   as /say/, but the Content-Length counts one byte more than is sent
                  before the connection closes, so the client sees a cut transfer
  /route/...      200 with ROUTE_KML: a Document holding one Placemark named "Route"
                  whose GeometryCollection holds one LineString of two points,
                  2.3522,48.8566,0 (Paris) and -0.1276,51.5072,0 (London)
  /v304/TAG/ANSWER/...
                  the first request of a path gets the tile with "ETag: TAG", every
                  later one a 304 with "ETag: ANSWER"; both percent-decoded and sent
                  exactly so, "-" for no ETag
  /gzip/...       200 with "Content-Encoding: gzip" and a body that inflates to zero
                  bytes without end, 1 MiB per kilobyte or so (until the client goes)
  /stall/...      read the request and never answer (until the client goes)
  /trickle/...    the tile of the rest of the path, headers and body one byte a second
  /reset/...      reset the connection (TCP RST) without answering
The log holds one line per request: time, path, User-Agent and If-None-Match,
tab-separated.

By default every answer closes its connection (HTTP/1.0). With --keepalive the server
speaks HTTP/1.1 and keeps connections open between requests. With --cert FILE --key FILE
it speaks TLS (and offers session resumption); --tls12 keeps it to TLS 1.2, whose
sessions a client may resume as often as it likes. With --connections FILE it writes one line
per accepted connection there: time and how its TLS handshake went ("plain" without
TLS, "full", "resumed", or "failed"), tab-separated, so tests can count connections and
handshakes.
"""
import argparse
import io
import os
import socket
import socketserver
import ssl
import struct
import sys
import threading
import time
import zlib
from http.server import BaseHTTPRequestHandler, HTTPServer
from urllib.parse import unquote_to_bytes

from PIL import Image


ROUTE_KML = b"""<?xml version="1.0" encoding="UTF-8"?>
<kml xmlns="http://earth.google.com/kml/2.0">
<Document>
  <name>Route</name>
  <Placemark>
    <name>Route</name>
    <GeometryCollection>
      <LineString><coordinates>2.3522,48.8566,0 -0.1276,51.5072,0</coordinates></LineString>
    </GeometryCollection>
  </Placemark>
</Document>
</kml>
"""


def colour(path):
    h = 0x811C9DC5
    for b in path.encode():
        h ^= b
        h = (h * 0x01000193) & 0xFFFFFFFF
    return ((h >> 16) & 0xF8, (h >> 8) & 0xFC, h & 0xF8)


def tile(path, fmt):
    r, g, b = colour(path)
    img = Image.new("RGB", (256, 256), (r, g, b))
    img.paste(((255 - r) & 0xF8, (255 - g) & 0xFC, (255 - b) & 0xF8), (0, 0, 8, 8))
    out = io.BytesIO()
    if fmt == "jpg":
        img.save(out, "JPEG", quality=95)
    else:
        img.save(out, "PNG")
    return out.getvalue()


def alphatile(path):
    r, g, b = colour(path)
    img = Image.new("RGBA", (256, 256), (0, 0, 0, 0))
    img.paste((r, g, b, 255), (96, 96, 160, 160))
    out = io.BytesIO()
    img.save(out, "PNG")
    return out.getvalue()


def halftile(path):
    r, g, b = colour(path)
    img = Image.new("RGBA", (256, 256), (0, 0, 0, 0))
    img.paste((r, g, b, 255), (0, 0, 256, 124))
    img.paste((r, g, b, 128), (0, 124, 256, 128))
    out = io.BytesIO()
    img.save(out, "PNG")
    return out.getvalue()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def setup(self):
        # Headers and body go out in separate writes: without this, a kept connection
        # waits for the client's delayed acknowledgement before each body.
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        how = "plain"
        if self.server.tls:
            # The handshake runs here, on the connection's own thread, so that a client
            # that stalls or refuses it never holds up the accepting loop.
            try:
                self.request.settimeout(30)
                self.request.do_handshake()
                self.request.settimeout(None)
                how = "resumed" if self.request.session_reused else "full"
            except (ssl.SSLError, OSError):
                how = "failed"
        with self.server.loglock:
            if self.server.connpath:
                with open(self.server.connpath, "a") as log:
                    log.write("%.6f\t%s\n" % (time.time(), how))
        if how == "failed":
            raise ConnectionError("TLS handshake failed")
        super().setup()

    def finish(self):
        super().finish()
        if self.server.tls:
            # A TLS connection ends with close_notify, so its session stays resumable.
            try:
                self.request.unwrap()
            except (ssl.SSLError, OSError, ValueError):
                pass

    def answer(self, code, body, ctype):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path
        with self.server.loglock:
            with open(self.server.logpath, "a") as log:
                log.write("%.6f\t%s\t%s\t%s\n" % (time.time(), path, self.headers.get("User-Agent", ""),
                                                 self.headers.get("If-None-Match", "")))
        parts = path.split("/")
        mode = parts[1] if len(parts) > 1 else ""
        if mode == "busy" and len(parts) > 5:
            status, retry, ms = int(parts[2]), parts[3], int(parts[4])
            with self.server.loglock:
                first = self.server.busy.setdefault((status, retry, ms), time.time())
            if time.time() < first + ms / 1000.0:
                self.send_response(status)
                if retry != "-":
                    self.send_header("Retry-After", retry)
                body = b"busy\n"
                self.send_header("Content-Type", "text/plain")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
            path = "/" + "/".join(parts[5:])
            parts = path.split("/")
            mode = parts[1] if len(parts) > 1 else ""
        if mode == "delay" and len(parts) > 3:
            time.sleep(int(parts[2]) / 1000.0)
            path = "/" + "/".join(parts[3:])
            parts = path.split("/")
            mode = parts[1] if len(parts) > 1 else ""
        if mode == "close":
            self.close_connection = True
            self.connection.close()
            return
        if mode == "stall":
            self.close_connection = True
            try:
                while self.connection.recv(4096):
                    pass
            except OSError:
                pass
            return
        if mode == "reset":
            self.close_connection = True
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
            return
        if mode == "trickle":
            self.close_connection = True
            body = tile("/" + "/".join(parts[2:]), "png")
            head = b"HTTP/1.0 200 OK\r\nContent-Type: image/png\r\nContent-Length: %d\r\n\r\n" % len(body)
            try:
                for i in range(len(head + body)):
                    self.wfile.write((head + body)[i:i + 1])
                    self.wfile.flush()
                    time.sleep(1.0)
            except OSError:
                pass
            return
        if mode == "file":
            try:
                with open(unquote_to_bytes(path[len("/file"):].split("?")[0]), "rb") as f:
                    body = f.read()
            except OSError:
                return self.answer(404, b"not found\n", "text/plain")
            return self.answer(200, body, "application/octet-stream")
        if mode == "endless":
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.end_headers()
            self.close_connection = True
            chunk = bytes(65536)
            try:
                while True:
                    self.wfile.write(chunk)
            except OSError:
                pass
            return
        if mode == "gzip":
            self.send_response(200)
            self.send_header("Content-Type", "image/png")
            self.send_header("Content-Encoding", "gzip")
            self.end_headers()
            self.close_connection = True
            z = zlib.compressobj(9, zlib.DEFLATED, 31)
            zeros = bytes(1 << 20)
            try:
                while True:
                    self.wfile.write(z.compress(zeros) + z.flush(zlib.Z_SYNC_FLUSH))
            except OSError:
                pass
            return
        if mode == "v304" and len(parts) > 4:
            with self.server.loglock:
                seen = path in self.server.asked
                self.server.asked.add(path)
            tag = unquote_to_bytes(parts[2 if not seen else 3]).decode("latin-1")
            if seen:
                self.send_response(304)
                if tag != "-":
                    self.send_header("ETag", tag)
                self.end_headers()
                return
            body = tile(path, "png")
            self.send_response(200)
            self.send_header("Content-Type", "image/png")
            self.send_header("Content-Length", str(len(body)))
            if tag != "-":
                self.send_header("ETag", tag)
            self.end_headers()
            self.wfile.write(body)
            return
        if mode == "404":
            return self.answer(404, b"not found\n", "text/plain")
        if mode == "text":
            return self.answer(200, b"<html><body>no tile here</body></html>\n", "text/html")
        if mode in ("say", "cut"):
            text = unquote_to_bytes(parts[2].split("?")[0] if len(parts) > 2 else "")
            if mode == "say":
                return self.answer(200, text, "text/plain")
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(text) + 1))
            self.end_headers()
            self.wfile.write(text)
            self.wfile.flush()
            self.close_connection = True
            return
        if mode == "route":
            return self.answer(200, ROUTE_KML, "application/vnd.google-earth.kml+xml")
        if mode == "alpha":
            return self.answer(200, alphatile(path), "image/png")
        if mode == "half":
            return self.answer(200, halftile(path), "image/png")
        fmt = "jpg" if path.endswith(".jpg") else "png"
        body = tile(path, fmt)
        if mode == "big":
            body = body + bytes(1100000 - len(body))
        self.answer(200, body, "image/jpeg" if fmt == "jpg" else "image/png")


class Server(socketserver.ThreadingMixIn, HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    tls = None       # the server's TLS context, or None
    connpath = None  # where accepted connections are logged, or None
    busy = None      # (status, retry, ms) of /busy/ paths -> time of their first request
    asked = None     # /v304/ paths asked for so far

    def handle_error(self, request, client_address):
        pass  # a client killed mid-answer (the crash tests do that) is no error here

    def get_request(self):
        sock, addr = super().get_request()
        if self.tls:
            # The handshake runs on the connection's own thread (Handler.setup).
            sock = self.tls.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, addr


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--lifetime", type=float, default=3600.0, help="seconds before it stops by itself")
    ap.add_argument("--keepalive", action="store_true", help="HTTP/1.1 with persistent connections")
    ap.add_argument("--cert", help="TLS certificate file (PEM); needs --key")
    ap.add_argument("--key", help="TLS private key file (PEM)")
    ap.add_argument("--tls12", action="store_true", help="TLS 1.2 at most")
    ap.add_argument("--connections", help="file that gets one line per accepted connection")
    args = ap.parse_args()
    if bool(args.cert) != bool(args.key):
        ap.error("--cert and --key go together")
    if args.keepalive:
        Handler.protocol_version = "HTTP/1.1"
    server = Server(("127.0.0.1", 0), Handler)
    if args.cert:
        server.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        server.tls.load_cert_chain(args.cert, args.key)
        if args.tls12:
            server.tls.maximum_version = ssl.TLSVersion.TLSv1_2
    if args.connections:
        server.connpath = args.connections
        open(args.connections, "a").close()
    server.logpath = args.log
    server.loglock = threading.Lock()
    server.busy = {}
    server.asked = set()
    open(args.log, "a").close()
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % server.server_address[1])
    os.rename(tmp, args.port_file)
    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
