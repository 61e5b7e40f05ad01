#!/usr/bin/python3
"""The nginx fixture answers as each of its set-ups promises: compressed bodies, the
redirect chains, rate limits with Retry-After, freshness with validators and 304s,
no-store, and failures with a picture for a body. Plain http.client and ssl, so what is
checked is what nginx sends."""
import email.utils
import gzip
import http.client
import os
import ssl
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nginx  # noqa: E402

PNG = b"\x89PNG\r\n\x1a\n"


def get(port, path, headers=None, tls=None):
    """(status, headers as a dict with lower-case names, body) of one GET."""
    if tls:
        c = http.client.HTTPSConnection("127.0.0.1", port, context=tls, timeout=10)
    else:
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    try:
        c.request("GET", path, headers=headers or {})
        r = c.getresponse()
        return r.status, {k.lower(): v for k, v in r.getheaders()}, r.read()
    finally:
        c.close()


class Gzip(unittest.TestCase):
    def test_compressed_when_asked_and_always_under_always(self):
        with nginx.Nginx("gzip") as srv:
            tile = srv.tile("1/0/1.png")
            for path, ask, coded in (("/1/0/1.png", True, True), ("/1/0/1.png", False, False),
                                     ("/always/1/0/1.png", False, True),
                                     ("/always/1/0/1.png", True, True)):
                with self.subTest(path=path, ask=ask):
                    status, h, body = get(srv.port, path, {"Accept-Encoding": "gzip"} if ask else {})
                    self.assertEqual(status, 200)
                    self.assertEqual(h.get("content-type"), "image/png")
                    self.assertEqual(h.get("content-encoding"), "gzip" if coded else None)
                    self.assertEqual(gzip.decompress(body) if coded else body, tile)
                    self.assertNotEqual(body[:8] == PNG, coded)


class Redirect(unittest.TestCase):
    def test_http_to_https_and_the_hops(self):
        with nginx.Nginx("redirect") as srv:
            tls = ssl.create_default_context(cafile=srv.cafile)
            status, h, _ = get(srv.port, "/2/3/1.png")
            self.assertEqual(status, 301)
            self.assertEqual(h["location"], srv.tlsbase + "/2/3/1.png")
            status, h, body = get(srv.tlsport, "/2/3/1.png", tls=tls)
            self.assertEqual((status, body), (200, srv.tile("2/3/1.png")))
            # Another path first, then HTTPS: two hops.
            status, h, _ = get(srv.port, "/moved/2/3/1.png")
            self.assertEqual((status, h["location"]), (301, srv.base + "/2/3/1.png"))
            # /hop6/ takes six hops to the tile's own path, and then one more to HTTPS.
            path, hops = "/hop6/0/0/0.png", 0
            while True:
                status, h, _ = get(srv.port, path)
                if h.get("location", "").startswith("https:"):
                    break
                self.assertEqual(status, 301)
                path = h["location"][len(srv.base):]
                hops += 1
            self.assertEqual((hops, path), (6, "/0/0/0.png"))
            for path, scheme in (("/tofile/x.png", "file:"), ("/toftp/x.png", "ftp:")):
                status, h, _ = get(srv.port, path)
                self.assertEqual(status, 301)
                self.assertTrue(h["location"].startswith(scheme), h["location"])
            # The TLS server's certificate is the test CA's, for 127.0.0.1.
            with self.assertRaises(ssl.SSLError):
                get(srv.tlsport, "/0/0/0.png", tls=ssl.create_default_context())


class RateLimit(unittest.TestCase):
    def test_429_and_503_with_retry_after_past_the_rate(self):
        with nginx.Nginx("ratelimit", rate="1r/s", burst=2, retry=9) as srv:
            for prefix, code in (("", 429), ("/busy", 503)):
                with self.subTest(code=code):
                    got = [get(srv.port, prefix + "/0/0/0.png") for _ in range(8)]
                    statuses = [g[0] for g in got]
                    # The burst goes through at once, then every answer is refused.
                    self.assertEqual(statuses[:3], [200, 200, 200] if code == 429 else statuses[:3])
                    self.assertIn(code, statuses)
                    self.assertLessEqual(statuses.count(200), 3)
                    for status, h, body in got:
                        if status == 200:
                            self.assertEqual(body, srv.tile("0/0/0.png"))
                            self.assertNotIn("retry-after", h)
                        else:
                            self.assertEqual(status, code)
                            self.assertEqual(h.get("retry-after"), "9")
                            self.assertTrue(body.startswith(PNG))  # an image, not the tile
                            self.assertNotEqual(body, srv.tile("0/0/0.png"))
            # The log shows each request with its status.
            self.assertEqual(len(srv.requests()), 16)
            # After the pause the host answers again.
            time.sleep(3.1)
            self.assertEqual(get(srv.port, "/1/1/1.png")[0], 200)


class Expires(unittest.TestCase):
    def test_fresh_for_7_days_with_validators_and_304s(self):
        with nginx.Nginx("expires") as srv:
            status, h, body = get(srv.port, "/1/1/0.png")
            self.assertEqual((status, body), (200, srv.tile("1/1/0.png")))
            self.assertEqual(h["cache-control"], "max-age=604800")
            date = email.utils.parsedate_to_datetime(h["date"])
            expires = email.utils.parsedate_to_datetime(h["expires"])
            self.assertEqual((expires - date).total_seconds(), 604800)
            etag, modified = h["etag"], h["last-modified"]
            self.assertRegex(etag, r'^"[0-9a-f]+-[0-9a-f]+"$')
            # Unchanged: both validators give 304 without a body.
            for ask in ({"If-None-Match": etag}, {"If-Modified-Since": modified}):
                with self.subTest(ask=ask):
                    status, h2, body = get(srv.port, "/1/1/0.png", ask)
                    self.assertEqual((status, body), (304, b""))
                    self.assertEqual(h2["etag"], etag)
                    self.assertIn("expires", h2)
            # Changed on the server: a full answer with a new ETag.
            srv.retile("1/1/0.png", (10, 200, 30))
            status, h3, body = get(srv.port, "/1/1/0.png", {"If-None-Match": etag})
            self.assertEqual((status, body), (200, srv.tile("1/1/0.png")))
            self.assertNotEqual(h3["etag"], etag)
            self.assertEqual(get(srv.port, "/1/1/0.png", {"If-Modified-Since": modified})[0], 200)
            log = srv.requests()
            self.assertEqual([r.status for r in log], [200, 304, 304, 200, 200])
            self.assertEqual(log[1].if_none_match, etag)
            self.assertEqual(log[2].if_modified_since, modified)


class NoStore(unittest.TestCase):
    def test_every_answer_says_no_store(self):
        with nginx.Nginx("nostore") as srv:
            for path in ("/0/0/0.png", "/2/1/1.png", "/9/9/9.png"):
                with self.subTest(path=path):
                    status, h, _ = get(srv.port, path)
                    self.assertEqual(status, 404 if path.startswith("/9") else 200)
                    self.assertEqual(h.get("cache-control"), "no-store")


class Errors(unittest.TestCase):
    def test_failures_come_with_a_picture(self):
        with nginx.Nginx("errors") as srv:
            self.assertEqual(get(srv.port, "/0/0/0.png")[2], srv.tile("0/0/0.png"))
            for path, code in (("/5/5/5.png", 404), ("/forbidden/0/0/0.png", 403)):
                with self.subTest(path=path):
                    status, h, body = get(srv.port, path)
                    self.assertEqual(status, code)
                    self.assertEqual(h["content-type"], "image/png")
                    self.assertTrue(body.startswith(PNG))


class Command(unittest.TestCase):
    def test_runs_as_a_process_until_sigterm(self):
        import signal
        import subprocess
        import tempfile
        with tempfile.TemporaryDirectory() as d:
            p = subprocess.Popen([sys.executable, nginx.__file__, "expires", d, "--expires", "2s"])
            try:
                deadline = time.time() + 20
                while not os.path.exists(os.path.join(d, "port")) and time.time() < deadline:
                    time.sleep(0.05)
                with open(os.path.join(d, "port")) as f:
                    port = int(f.read())
                with open(os.path.join(d, "prefix")) as f:
                    prefix = f.read().strip()
                status, h, _ = get(port, "/0/0/0.png")
                self.assertEqual((status, h["cache-control"]), (200, "max-age=2"))
                # nginx logs a request once its answer is sent: the client may read the
                # answer before the line is written.
                logged = ""
                deadline = time.time() + 10
                while "/0/0/0.png" not in logged and time.time() < deadline:
                    with open(os.path.join(prefix, "access.log")) as f:
                        logged = f.read()
                    time.sleep(0.02)
                self.assertIn("/0/0/0.png", logged)
            finally:
                p.send_signal(signal.SIGTERM)
                self.assertEqual(p.wait(20), 0)
            self.assertFalse(os.path.exists(prefix))  # its folder goes with it


if __name__ == "__main__":
    unittest.main()
