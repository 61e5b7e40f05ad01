// Test support shared by every test binary: fresh run directories, the local tile
// server, SDL on the dummy driver, spawning the real program, reading pixels.
#pragma once
#include <SDL/SDL.h>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

// A fresh temporary directory that the test chdirs into; the previous working directory
// comes back and the directory is removed when it goes out of scope. With withdata, the
// project's data/ (images, font, keyboard images; no state files) is copied in.
struct RunDir {
    explicit RunDir(bool withdata = true);
    ~RunDir();
    RunDir(const RunDir &) = delete;
    RunDir &operator=(const RunDir &) = delete;
    std::string path;  // absolute path of the directory
    std::string oldcwd;
};

// One logged request of the tile server.
struct Request {
    double time;        // seconds since the epoch
    std::string path;   // request path with query
    std::string agent;  // User-Agent header
    std::string ifnonematch;  // If-None-Match header, "" when none
};

// Modes of the tile server, or-ed: HTTP/1.1 with persistent connections; TLS with a
// certificate for 127.0.0.1 made for this server (cafile); TLS 1.2 at most.
enum { SERVE_KEEPALIVE = 1, SERVE_TLS = 2, SERVE_TLS12 = 4 };

// The local tile server (tests/support/tileserver.py) on 127.0.0.1, an ephemeral port.
// Given a certificate and its key (PEM files), it speaks HTTPS only with them.
struct TileServer {
    explicit TileServer(int modes = 0);
    TileServer(const std::string &cert, const std::string &key, int modes = 0);
    ~TileServer();
    TileServer(const TileServer &) = delete;
    TileServer &operator=(const TileServer &) = delete;
    std::string base() const;               // "http://127.0.0.1:PORT" ("https:" with TLS)
    std::vector<Request> requests() const;  // every request so far, in order
    void clearlog();                        // forgets the requests and the connections
    // The connections accepted so far, in order, each as its TLS handshake went:
    // "plain" without TLS, "full", "resumed" or "failed".
    std::vector<std::string> connections() const;
    int port = 0;
    int pid = 0;
    std::string dir;     // holds the port file, the logs and the certificate
    std::string cafile;  // with SERVE_TLS: the server's certificate, for a CA bundle
    bool tls = false;    // speaks HTTPS
};

// Makes the HTTPS tests' certificates in dir with tests/support/testcerts.sh (ca.pem,
// otherca.pem; server, expired, otherhost and stranger .pem sharing server.key).
void testcerts(const std::string &dir);

// A self-signed certificate and key for 127.0.0.1, made with openssl. Throws when
// openssl fails.
void makecert(const std::string &cert, const std::string &key);

// The colour (0xRRGGBB) of the tile the server answers for this path, and of the 8x8
// corner square drawn in its top-left corner.
uint32_t tilecolour(const std::string &path);
uint32_t cornercolour(const std::string &path);

// A TCP port on 127.0.0.1 with nothing listening, below the kernel's ephemeral range so
// that no server of another test takes it meanwhile. Throws when none is found.
int closedport();

// urls.txt text with one template per view, each asking for every argument its view
// passes: "BASE/vN/..." (views 2 and 10 under "/alpha/"). Paths look like
// /v0/DIGIT/X/Y/Z.png, /v1/DIGIT/QRST.png, /v4/QUADKEY.png, /v8/X/ROW/Z1.png,
// /v11/Z/X/Y.png, /v14/Z/X/ROW.png, /v16/QRST.png, /v19/X/Y/Z.png, /v20/Z/X/Y.png.
std::string testurls(const std::string &base);

// The same path the server sees for tile (x, y, z) of view v with testurls(); for views
// 0-3 the server digit must be given.
std::string tilepath(int x, int y, int z, int v, int digit = 0);

// 32-bit words as the program's state files hold them, little-endian.
std::string ints(std::initializer_list<int32_t> values);
// One 12-byte record of data/disk.dat for a key, its two pad bytes set to pad.
std::string diskentry(int32_t x, int32_t y, int8_t z, int8_t s, uint8_t pad = 0);
// Writes data/disk.dat of a 1600-slot disk cache whose slots 0 to 3 name the four
// start tiles (view 4 at zoom 16), with data/fresh.dat records that vouch for them
// under view 4's template in urls.txt (written before), so that start-up reads their
// files, and cache/000/00N.dat holding body(n) for each n from first to 3. Returns
// disk.dat's bytes.
std::string startindex(int first, std::string (*body)(int n));

// Removes path and everything below it; a missing path is no error.
void removetree(const std::string &path);

void writefile(const std::string &path, const std::string &bytes);
std::string readfile(const std::string &path);  // "" when missing
bool exists(const std::string &path);
// The regular files below dir, at any depth, as "dir/a/b", sorted (with withdirs, the
// directories too); none when dir is missing.
std::vector<std::string> filesbelow(const std::string &dir, bool withdirs = false);

// Starts SDL video (dummy driver), SDL_ttf and opens the 320x240 window through
// init_video(); loads the font and the images from the project's data/. Safe to call
// again: later calls only clear screen, prev and next to black.
void video_start();

// Pixel of a surface as 0xRRGGBB.
uint32_t pixel(SDL_Surface *surface, int px, int py);
// 0xRRGGBB as the 16-bit screen shows it (low bits cut).
uint32_t as565(uint32_t rgb);

// Result of running the real program.
struct Child {
    int status = -1;    // exit status, or -1 when it did not exit normally
    bool timedout = false;
    std::string out;    // standard output
    std::string err;    // standard error
};

// What runorvista changes beyond its defaults.
struct RunOptions {
    std::vector<std::string> env;  // NAME=VALUE to set, or NAME to unset, after the defaults
    // dir read-only, bind-mounted so in a user and mount namespace of the program's own;
    // where the system allows no such namespace the program is not run and status is 125.
    bool readonly = false;
    std::string readonly_sub;  // with readonly: only this folder of dir ("data"), else all of dir
    std::vector<std::string> readonly_more;  // with readonly: these folders read-only too
    // When given, the quit request also waits until this is true of what the program has
    // written so far (asked every 20 ms): a test that needs the program to have done
    // something before it quits says so, rather than trusting a loaded machine's speed.
    std::function<bool(const Child &)> quit_when;
};
enum { NO_NAMESPACE = 125 };

// Runs build/orvista in dir with SDL's dummy drivers and stdin closed. Unless
// quit_after_ms is negative, sends a quit request (SIGINT, which SDL turns into SDL_QUIT)
// quit_after_ms after SDL's event queue is up; kills the program after timeout_ms.
Child runorvista(const std::string &dir, int quit_after_ms, int timeout_ms = 30000,
                 const RunOptions &options = RunOptions());

// The project's source directory.
std::string sourcedir();

// A PNG of w x h pixels of one colour, 8-bit RGB (RGBA when a is given), written here
// with stored deflate blocks, so that a test can make any picture, or any header (the
// IHDR says w x h whatever the pixels), without an image library. With rows < h only
// that many rows of pixel data follow the header.
std::string pngsolid(int w, int h, uint8_t r, uint8_t g, uint8_t b, int a = -1, int rows = -1);

// Ends the test process with a message and status 1 when it has spent seconds of CPU
// time since being made (or waited ten times as long), so that code that would never
// return fails its test instead of holding it up, however loaded the machine (SDL takes
// SIGALRM and SIGTERM for itself, so alarm() cannot serve).
struct Watchdog {
    explicit Watchdog(int seconds);
    ~Watchdog();
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;
    struct State;
    State *state;
};
