// Test support: run directories, the tile server process, SDL set-up and spawning the
// real program.
#include "support/support.h"

#include <SDL/SDL_image.h>
#include <SDL/SDL_ttf.h>
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/init.h"
#include "core/screen.h"
#include "tiles/fresh.h"
#include "tiles/views.h"

// Gives tests their surroundings: scratch directories, a Python tile server in a child process,
// synthetic tiles and cache files, an in-process SDL screen, the real program run as a child, and
// a watchdog against hangs. A test enters a run directory first, because the cache seeding writes
// to relative paths such as data/disk.dat. The server reports its port and its traffic through
// files in its own folder, which the request and connection readers parse afresh at each call. URL
// templates, expected paths and expected colours are worked out here separately, so that a test
// can compare them with what the program asked for and drew.
std::string sourcedir() { return ORVISTA_SOURCE_DIR; }

// Inside single quotes the shell treats everything but the quote itself as plain text, so a quote
// is written by closing the string, adding an escaped quote and opening it again: a'b becomes
// 'a'\''b'.
static std::string shell_quote(const std::string &s)
{
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

static void run(const std::string &cmd)
{
    if (system(cmd.c_str()) != 0)
        throw std::runtime_error("command failed: " + cmd);
}

// Moves the whole process into the new directory, not just the calling thread, and remembers the
// old one. Nested run directories must therefore end in reverse order for each to return to the
// right place.
RunDir::RunDir(bool withdata)
{
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd))
        oldcwd = cwd;
    char tmpl[] = "/tmp/orvista-test-XXXXXX";
    if (!mkdtemp(tmpl))
        throw std::runtime_error("mkdtemp failed");
    path = tmpl;
    if (withdata) {
        // The closing "|| true" makes the copy optional: a source tree without some of these files
        // still gives a usable directory, and run() does not throw.
        run("mkdir -p " + shell_quote(path + "/data") + " && cp " +
            shell_quote(sourcedir()) + "/data/*.png " + shell_quote(sourcedir()) +
            "/data/font.ttf " + shell_quote(path + "/data/") + " 2>/dev/null || true");
    }
    if (chdir(path.c_str()) != 0)
        throw std::runtime_error("chdir failed");
}

void removetree(const std::string &path)
{
    system(("rm -rf " + shell_quote(path)).c_str());
}

// Leaves the directory before removing it, so that the process is not left in a deleted one.
// Setting ORVISTA_KEEP_TESTDIR to any value keeps the files for a look afterwards.
RunDir::~RunDir()
{
    if (!oldcwd.empty() && chdir(oldcwd.c_str()) != 0)
        perror("chdir");
    if (!path.empty() && getenv("ORVISTA_KEEP_TESTDIR") == nullptr)
        removetree(path);
}

// Self-signed, so the certificate serves as its own CA file. The address stands in subjectAltName
// because TLS clients match an IP host against that, and -nodes leaves the key without a
// passphrase nobody would be there to type.
void makecert(const std::string &cert, const std::string &key)
{
    std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
                      " -addext subjectAltName=IP:127.0.0.1 -keyout " + shell_quote(key) +
                      " -out " + shell_quote(cert) + " >/dev/null 2>&1";
    if (system(cmd.c_str()) != 0)
        throw std::runtime_error("openssl could not make a certificate");
}

TileServer::TileServer(int modes) : TileServer("", "", modes) {}

TileServer::TileServer(const std::string &cert, const std::string &key, int modes)
{
    char tmpl[] = "/tmp/orvista-server-XXXXXX";
    if (!mkdtemp(tmpl))
        throw std::runtime_error("mkdtemp failed");
    dir = tmpl;
    std::string script = sourcedir() + "/tests/support/tileserver.py";
    std::string portfile = dir + "/port", log = dir + "/log", conns = dir + "/connections";
    std::vector<std::string> args = {"python3", script, "--port-file", portfile, "--log", log,
                                     "--connections", conns};
    if (modes & SERVE_KEEPALIVE)
        args.push_back("--keepalive");
    // A certificate passed in wins over SERVE_TLS. Only the one made here sets cafile, and it
    // lives in dir, so it goes when the server does.
    if (!cert.empty()) {
        args.insert(args.end(), {"--cert", cert, "--key", key});
    } else if (modes & SERVE_TLS) {
        cafile = dir + "/cert.pem";
        makecert(cafile, dir + "/key.pem");
        args.insert(args.end(), {"--cert", cafile, "--key", dir + "/key.pem"});
    }
    tls = !cert.empty() || (modes & SERVE_TLS);
    if (modes & SERVE_TLS12)
        args.push_back("--tls12");
    // The pointers lead into the strings of args, so args must not change from here until execv.
    // Building the array before fork leaves the child little to do but exec.
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid = fork();
    if (pid == 0) {
        // Linux sends this signal when the thread that forked ends, not just the process, so the
        // server has to be made on a thread that lives as long as it is needed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a test that aborts
        execv("/usr/bin/python3", argv.data());
        _exit(127);
    }
    // The port file is the sign that the server is up. A missing and an empty file both read as
    // "", so the loop sleeps 10 ms and looks again, up to 1000 times, about 10 s.
    for (int i = 0; i < 1000 && port == 0; i++) {
        std::string p = readfile(portfile);
        if (!p.empty())
            port = atoi(p.c_str());
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (port == 0)
        throw std::runtime_error("tile server did not start");
}

// Waiting after the kill reaps the child and makes sure it can no longer write into dir while the
// tree is being removed.
TileServer::~TileServer()
{
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    removetree(dir);
}

std::string TileServer::base() const
{
    return (tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port);
}

void testcerts(const std::string &dir)
{
    run("bash " + shell_quote(sourcedir() + "/tests/support/testcerts.sh") + " " + shell_quote(dir));
}

// A log line is time, path, agent and, optionally, If-None-Match, split by tabs. Lines with fewer
// than two tabs are skipped. With no tab at all, a + 1 wraps round to 0 and the second search
// finds nothing either, so testing both before use is enough.
std::vector<Request> TileServer::requests() const
{
    std::vector<Request> out;
    std::istringstream in(readfile(dir + "/log"));
    std::string line;
    while (std::getline(in, line)) {
        Request r;
        size_t a = line.find('\t'), b = line.find('\t', a + 1);
        if (a == std::string::npos || b == std::string::npos)
            continue;
        r.time = atof(line.substr(0, a).c_str());
        r.path = line.substr(a + 1, b - a - 1);
        size_t c = line.find('\t', b + 1);
        r.agent = line.substr(b + 1, c == std::string::npos ? std::string::npos : c - b - 1);
        r.ifnonematch = c == std::string::npos ? "" : line.substr(c + 1);
        out.push_back(r);
    }
    return out;
}

// Empties both logs together, so that requests() and connections() count from the same moment.
void TileServer::clearlog()
{
    writefile(dir + "/log", "");
    writefile(dir + "/connections", "");
}

std::vector<std::string> TileServer::connections() const
{
    std::vector<std::string> out;
    std::istringstream in(readfile(dir + "/connections"));
    std::string line;
    while (std::getline(in, line)) {
        size_t tab = line.find('\t');
        if (tab != std::string::npos)
            out.push_back(line.substr(tab + 1));
    }
    return out;
}

// 32-bit FNV-1a: each byte is mixed in before the multiplication. The loop variable is unsigned so
// that bytes above 127 are not sign-extended into the upper bits.
static uint32_t fnv(const std::string &path)
{
    uint32_t h = 0x811C9DC5u;
    for (unsigned char c : path) {
        h ^= c;
        h *= 0x01000193u;
    }
    return h;
}

// Takes the low 24 bits of the hash as RGB and clears the bits a 16-bit screen drops, so the
// colour reads back unchanged. A hash of 0x12345678 gives 0x305478. Two paths may share a colour.
uint32_t tilecolour(const std::string &path)
{
    uint32_t h = fnv(path);
    return (((h >> 16) & 0xF8) << 16) | (((h >> 8) & 0xFC) << 8) | (h & 0xF8);
}

// Inverts each channel of the tile's colour and masks it again: 0x305478 becomes 0xC8A880. It
// can't equal the tile's own colour, because a 5-bit value v turns into 31 - v, which is never v.
uint32_t cornercolour(const std::string &path)
{
    uint32_t c = tilecolour(path);
    return (((255 - (c >> 16)) & 0xF8) << 16) | (((255 - ((c >> 8) & 255)) & 0xFC) << 8) |
           ((255 - (c & 255)) & 0xF8);
}

// The ports closedport() picks from: below the kernel's ephemeral range (32768 and up
// by default), where the servers of tests running alongside (each bound to a port the
// kernel picks) never land, so that a port kept free for a later gpsd stays free.
static const int QUIET_FIRST = 20000, QUIET_PORTS = 10000;

// Tries up to 100 pseudo-random ports from 20000 to 29999. The seed mixes process id and time so
// that tests running side by side start at different places, and the low 8 bits are dropped
// because they repeat soonest in such a generator. The successful bind proves the port free only
// at that moment; closing the socket reserves nothing.
int closedport()
{
    static unsigned seed = (unsigned)getpid() * 2654435761u ^ (unsigned)time(nullptr);
    for (int tries = 0; tries < 100; tries++) {
        seed = seed * 1103515245u + 12345u;
        int port = QUIET_FIRST + (int)((seed >> 8) % QUIET_PORTS);
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons((uint16_t)port);
        bool free = fd >= 0 && bind(fd, (sockaddr *)&a, sizeof a) == 0;
        if (fd >= 0)
            close(fd);  // nothing listens there now
        if (free)
            return port;
    }
    throw std::runtime_error("no free port below the ephemeral range");
}

// One template a line, with the view's number in its path so that a logged request shows which
// template it came from. Slot 13 is null and writes no line, so 22 lines come out and view 14's
// template is the 14th. The order of the arguments must stay in step with tilepath().
std::string testurls(const std::string &base)
{
    static const char *const templates[23] = {
        "/v0/%d/%d/%d/%d.png",  "/v1/%d/%s.png",        "/alpha/v2/%d/%d/%d/%d.png",
        "/v3/%d/%d/%d/%d.png",  "/v4/%s.png",           "/v5/%s.png",
        "/v6/%s.png",           "/v7/%s.png",           "/v8/%d/%d/%d.png",
        "/v9/%d/%d/%d.png",     "/alpha/v10/%d/%d/%d.png", "/v11/%d/%d/%d.png",
        "/v12/%d/%d/%d.png",    nullptr,                "/v14/%d/%d/%d.png",
        "/v15/%d/%d/%d.png",    "/v16/%s.png",          "/v17/%s.png",
        "/v18/%s.png",          "/v19/%d/%d/%d.png",    "/v20/%d/%d/%d.png",
        "/v21/%d/%d/%d.png",    "/v22/%d/%d/%d.png",
    };
    std::string out;
    for (const char *t : templates)
        if (t)
            out += base + t + "\n";
    return out;
}

// The quadtree strings, worked out here independently of the program.
static std::string qrst(int x, int y, int z)
{
    // z counts downwards: 16 gives one letter after the leading t, and each step less adds one.
    // The highest bit of x and y comes first, so x=1, y=0, z=15 gives q, then r: "tqr".
    std::string out = "t";
    for (int level = 16 - z; level >= 0; level--) {
        int bx = (x >> level) & 1, by = (y >> level) & 1;
        out += bx ? (by ? 's' : 'r') : (by ? 't' : 'q');
    }
    return out;
}

// The same walk over the bits as qrst(), but with digits and no leading letter: the x bit adds 1
// and the y bit 2, so x=3, y=1, z=15 gives "13".
static std::string quadkey(int x, int y, int z)
{
    std::string out;
    for (int level = 16 - z; level >= 0; level--)
        out += char('0' + ((x >> level) & 1) + 2 * ((y >> level) & 1));
    return out;
}

std::string tilepath(int x, int y, int z, int v, int digit)
{
    char buf[512];
    // For the templates that count y upwards. A level has 2^(17 - z) rows, which is down; up is
    // half of that. At z=15, rows 0 to 3 become 1, 0, -1, -2 with up - 1 - y, counted from the
    // middle, and 3, 2, 1, 0 with down - 1 - y, counted from the bottom. The tests on z avoid a
    // shift by a negative number.
    long up = z <= 16 ? (long)1 << (16 - z) : 0, down = z <= 17 ? (long)1 << (17 - z) : 0;
    switch (v) {
    case 0: case 2: case 3:
        snprintf(buf, sizeof buf, "%s/v%d/%d/%d/%d/%d.png", v == 2 ? "/alpha" : "", v, digit, x, y, z);
        break;
    case 1: snprintf(buf, sizeof buf, "/v1/%d/%s.png", digit, qrst(x, y, z).c_str()); break;
    case 4: case 5: case 6: case 7:
        snprintf(buf, sizeof buf, "/v%d/%s.png", v, quadkey(x, y, z).c_str());
        break;
    case 8: case 9: case 10:
        snprintf(buf, sizeof buf, "%s/v%d/%d/%ld/%d.png", v == 10 ? "/alpha" : "", v, x, up - 1 - y, z + 1);
        break;
    case 11: case 12: case 20: case 21: case 22:
        snprintf(buf, sizeof buf, "/v%d/%d/%d/%d.png", v, 17 - z, x, y);
        break;
    case 14: case 15:
        snprintf(buf, sizeof buf, "/v%d/%d/%d/%ld.png", v, 17 - z, x, down - 1 - y);
        break;
    case 16: case 17: case 18:
        snprintf(buf, sizeof buf, "/v%d/%s.png", v, qrst(x, y, z).c_str());
        break;
    case 19: snprintf(buf, sizeof buf, "/v19/%d/%d/%d.png", x, y, 17 - z); break;
    // A view without a template, such as 13, has the empty path.
    default: buf[0] = 0;
    }
    return buf;
}

// Writes each value low byte first, whatever the machine's own order: 4 becomes 04 00 00 00. The
// cast to unsigned makes negative values shift as their two's complement bits.
std::string ints(std::initializer_list<int32_t> values)
{
    std::string out;
    for (int32_t v : values)
        for (int i = 0; i < 4; i++)
            out += (char)((uint32_t)v >> (8 * i));
    return out;
}

// One index entry of 12 bytes: x and y of four bytes each, z and s of one, then two filler bytes,
// which the caller may set to something other than zero.
std::string diskentry(int32_t x, int32_t y, int8_t z, int8_t s, uint8_t pad)
{
    return ints({x, y}) + (char)z + (char)s + std::string(2, (char)pad);
}

// Lays out a disk cache whose index names four tiles, (0,0), (1,0), (0,1) and (1,1) at z 16 of
// view 4, and leaves the other 1596 entries zero: 4 + 1600 * 12 = 19204 bytes. The current
// directory must already hold data/, since writefile() makes no folders. The index is returned so
// that a test can compare it with the file later.
std::string startindex(int first, std::string (*body)(int n))
{
    std::string index = ints({4});
    for (int n = 0; n < 1600; n++)
        index += n < 4 ? diskentry(n % 2, n / 2, 16, 4) : diskentry(0, 0, 0, 0);
    writefile("data/disk.dat", index);
    mkdir("cache", 0755);
    mkdir("cache/000", 0755);
    // Files below first are left out although the index names them: with first = 2 only 002.dat
    // and 003.dat exist.
    for (int n = first; n < 4; n++)
        writefile("cache/000/00" + std::to_string(n) + ".dat", body(n));
    // Records that vouch for the four as tiles of view 4's template here: without them
    // start-up would not take the files for the view's own, nor read them.
    if (readurls("urls.txt") == 0 && fresh_load("data/fresh.dat") == 0) {
        // The largest staleat keeps the records from ever falling due. The print is taken from
        // view 4's template, which is why readurls() has to run before this; if either load fails,
        // no records are written and the index is still returned.
        for (int n = 0; n < 4; n++) {
            FreshRecord r{};
            r.x = n % 2, r.y = n / 2, r.z = 16, r.s = 4;
            r.staleat = INT64_MAX;
            r.lastmodified = HTTP_ABSENT;
            r.print = fresh_viewprint(4);
            fresh_set(n, r);
        }
        fresh_close();
    }
    return index;
}

void writefile(const std::string &path, const std::string &bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), (std::streamsize)bytes.size());
}

// A missing file and an empty one both give "", which lets callers poll for a file that another
// process has yet to write.
std::string readfile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return "";
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Uses lstat, so a symbolic link is neither listed nor followed; the walk can't leave the tree or
// run in circles. Folders that cannot be opened count as empty.
static void addfiles(const std::string &dir, bool withdirs, std::vector<std::string> &out)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string path = dir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISREG(st.st_mode) || (withdirs && S_ISDIR(st.st_mode)))
            out.push_back(path);
        if (S_ISDIR(st.st_mode))
            addfiles(path, withdirs, out);
    }
    closedir(d);
}

// readdir gives no fixed order, so the list is sorted to let two listings be compared directly.
std::vector<std::string> filesbelow(const std::string &dir, bool withdirs)
{
    std::vector<std::string> out;
    addfiles(dir, withdirs, out);
    std::sort(out.begin(), out.end());
    return out;
}

// Sets SDL up once per process, as the surfaces and media are global. Later calls only paint the
// three surfaces black, so that each test starts from the same picture. The drivers are set
// without overwriting, so a driver already chosen in the environment stays.
void video_start()
{
    static bool started = false;
    if (!started) {
        started = true;
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        if (SDL_Init(SDL_INIT_VIDEO) != 0 || TTF_Init() != 0 || init_video() != 0)
            throw std::runtime_error("no video");
        std::string d = sourcedir() + "/data/";
        media_font = TTF_OpenFont((d + "font.ttf").c_str(), 11);
        media_logo = IMG_Load((d + "logo.png").c_str());
        media_na = IMG_Load((d + "na.png").c_str());
        media_zoom = IMG_Load((d + "zoom.png").c_str());
    }
    Uint32 black = SDL_MapRGB(video_screen->format, 0, 0, 0);
    SDL_FillRect(video_screen, nullptr, black);
    SDL_FillRect(video_prev, nullptr, black);
    SDL_FillRect(video_next, nullptr, black);
}

// Returns 0xRRGGBB whatever the surface's depth. The row offset uses pitch, which is in bytes and
// may include padding. px and py must lie inside the surface, as nothing checks them here. On a
// 16-bit surface, compare with a colour passed through as565().
uint32_t pixel(SDL_Surface *surface, int px, int py)
{
    SDL_LockSurface(surface);
    const Uint8 *row = (const Uint8 *)surface->pixels + py * surface->pitch;
    Uint32 v = 0;
    switch (surface->format->BytesPerPixel) {
    case 1: v = row[px]; break;
    case 2: v = ((const Uint16 *)row)[px]; break;
    case 3: memcpy(&v, row + 3 * px, 3); break;
    default: v = ((const Uint32 *)row)[px]; break;
    }
    SDL_UnlockSurface(surface);
    Uint8 r, g, b;
    SDL_GetRGB(v, surface->format, &r, &g, &b);
    return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

// Clears the three low bits of red and blue and the two low bits of green: 0xFFFFFF becomes
// 0xF8FCF8.
uint32_t as565(uint32_t rgb)
{
    return rgb & 0xF8FCF8;
}

// Readiness of a spawned program for a quit request: SDL installs its SIGINT handler in
// SDL_Init, and from then on a SIGINT becomes a quit request instead of killing the
// process. The handler itself cannot be seen when the program runs under a user-mode
// emulator (the process is the emulator, which catches every signal from its start), so
// the test looks for what the program does after SDL_Init instead: it opens
// data/font.ttf, and SDL_ttf keeps the file open as long as the font lives. A run
// directory without data/font.ttf as a regular file falls back to the cache/ and kml/ directories, which
// the program creates just before SDL_Init, seen for READY_SETTLE_MS.
static const int READY_SETTLE_MS = 1500;  // ms from cache/ and kml/ to a safe SIGINT

// Each entry in /proc/PID/fd is a link to the open file, so the font shows up as its resolved
// absolute path, and font must be given in that form. readlink adds no terminating zero, hence the
// comparison by length. A process that is already gone gives false.
static bool holds_font(pid_t pid, const std::string &font)
{
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR *d = opendir(fds.c_str());
    if (!d)
        return false;
    bool found = false;
    while (dirent *e = readdir(d)) {
        char target[4096];
        ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n > 0 && font.compare(0, std::string::npos, target, (size_t)n) == 0) {
            found = true;
            break;
        }
    }
    closedir(d);
    return found;
}

// The emulator's words (a cross build) followed by the program, or the program alone.
static std::vector<std::string> program_words()
{
    std::vector<std::string> words;
#ifdef ORVISTA_EMULATOR
    // The words are split at byte 037 rather than at spaces, so a word may itself contain spaces.
    // The last one has no separator after it and takes the rest of the string.
    std::string all = ORVISTA_EMULATOR;
    for (size_t pos = 0;;) {
        size_t end = all.find('\037', pos);
        words.push_back(all.substr(pos, end - pos));
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
#endif
    words.push_back(ORVISTA_BINARY);
    return words;
}

// In a fresh child: a user and mount namespace in which dir is a read-only bind mount,
// the ids mapped to themselves. Returns 0, or -1 when the system refuses.
static void writeproc(const char *path, const char *text)
{
    // The text goes out in one write because the kernel accepts an id map only as a single write.
    // A failure is not reported.
    int fd = open(path, O_WRONLY);
    if (fd >= 0) {
        ssize_t n = write(fd, text, strlen(text));
        (void)n;
        close(fd);
    }
}

static int readonly_view(const std::vector<std::string> &dirs)
{
    // Both ids are read before unshare: inside the new user namespace they show as the overflow id
    // until the maps are written.
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return -1;
    char map[64];
    snprintf(map, sizeof map, "%u %u 1\n", (unsigned)uid, (unsigned)uid);
    writeproc("/proc/self/uid_map", map);
    // Without privilege the kernel refuses a gid_map until setgroups is denied, so this has to
    // come before the group map.
    writeproc("/proc/self/setgroups", "deny");
    snprintf(map, sizeof map, "%u %u 1\n", (unsigned)gid, (unsigned)gid);
    writeproc("/proc/self/gid_map", map);
    // Makes the mounts private, so that the binds below stay within this namespace.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return -1;
    // It takes two steps because a plain bind mount ignores the read-only flag; only the remount
    // of the bind applies it.
    for (const std::string &dir : dirs)
        if (mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
            mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return -1;
    return 0;
}

// Runs the program in dir and gathers its output until both pipes close or timeout_ms is over.
// With quit_after_ms of 0 or more, SIGINT is sent that long after the program is seen ready; a
// negative value never sends it. The status is the exit code, or -1 after a signal. The child's
// own failures use NO_NAMESPACE, 126 for the directory and 127 for a failed exec.
Child runorvista(const std::string &dir, int quit_after_ms, int timeout_ms,
                 const RunOptions &options)
{
    Child c;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return c;
    char real[4096];
    // Resolved through realpath because holds_font() compares it with the kernel's resolved names;
    // a symbolic link in dir would otherwise never match.
    std::string font = std::string(realpath(dir.c_str(), real) ? real : dir.c_str()) +
                       "/data/font.ttf";
    struct stat fontstat;
    bool hasfont = stat(font.c_str(), &fontstat) == 0 && S_ISREG(fontstat.st_mode);  // one the program opens
    std::vector<std::string> words = program_words();
    pid_t pid = fork();
    if (pid == 0) {
        // The read-only mount first: a working directory taken before it is the writable one.
        std::vector<std::string> readonly = options.readonly_more;
        readonly.insert(readonly.begin(), options.readonly_sub.empty() ? dir : dir + "/" + options.readonly_sub);
        if (options.readonly && readonly_view(readonly) != 0)
            _exit(NO_NAMESPACE);
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // "NAME=value" sets a variable, "NAME=" sets it empty and a bare "NAME" removes it. Coming
        // after the SDL drivers, these entries can replace them.
        for (const std::string &e : options.env) {
            size_t eq = e.find('=');
            if (eq == std::string::npos)
                unsetenv(e.c_str());
            else
                setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
        }
        // A test started as a shell's background job inherits SIGINT ignored; SDL then
        // leaves it ignored and the quit request would never arrive.
        signal(SIGINT, SIG_DFL);
        std::vector<char *> argv;
        for (std::string &w : words)
            argv.push_back(&w[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent must give up its copies of the write ends, or the reads below would never see end
    // of file and each run would last until the timeout.
    close(out[1]);
    close(err[1]);
    auto start = std::chrono::steady_clock::now();
    bool sent = false;
    bool outopen = true, erropen = true;
    int ready_at = -1;  // ms at which the program was first seen past SDL_Init
    int dirs_at = -1;   // ms at which cache/ and kml/ were first seen
    while (outopen || erropen) {
        int elapsed = (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start).count();
        if (ready_at < 0 && quit_after_ms >= 0) {
            if (dirs_at < 0 && exists(dir + "/cache") && exists(dir + "/kml"))
                dirs_at = elapsed;
            bool ready = hasfont ? holds_font(pid, font)
                                 : dirs_at >= 0 && elapsed >= dirs_at + READY_SETTLE_MS;
            if (ready)
                ready_at = elapsed;
        }
        // The delay counts from readiness, not from the start. After it, quit_when is asked in
        // every round with the output gathered so far, until it agrees; the signal goes out once.
        if (!sent && ready_at >= 0 && elapsed >= ready_at + quit_after_ms &&
            (!options.quit_when || options.quit_when(c))) {
            kill(pid, SIGINT);
            sent = true;
        }
        if (elapsed >= timeout_ms) {
            kill(pid, SIGKILL);
            c.timedout = true;
            break;
        }
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        // Waits at most 20 ms, so that readiness, the quit and the timeout are still checked while
        // the program prints nothing.
        poll(fds, 2, 20);
        char buf[4096];
        // A closed pipe with nothing left in it reports POLLHUP without POLLIN, so both lead to a
        // read; its 0 then marks the stream as finished.
        if (outopen && (fds[0].revents & (POLLIN | POLLHUP))) {
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) outopen = false; else c.out.append(buf, (size_t)n);
        }
        if (erropen && (fds[1].revents & (POLLIN | POLLHUP))) {
            ssize_t n = read(err[0], buf, sizeof buf);
            if (n <= 0) erropen = false; else c.err.append(buf, (size_t)n);
        }
    }
    close(out[0]);
    close(err[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    c.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return c;
}

// ---- PNG writing -------------------------------------------------------------------

static uint32_t crc32of(const std::string &bytes)
{
    // The CRC that PNG asks for, one bit at a time with the reflected polynomial. The register
    // starts as all ones and is inverted at the end.
    uint32_t c = 0xffffffffu;
    for (unsigned char byte : bytes) {
        c ^= byte;
        for (int k = 0; k < 8; k++)
            c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xffffffffu;
}

static void put32(std::string &out, uint32_t v)
{
    // Highest byte first, as PNG stores its numbers: 256 becomes 00 00 01 00.
    for (int shift = 24; shift >= 0; shift -= 8)
        out += (char)(v >> shift & 0xff);
}

static std::string pngchunk(const char *type, const std::string &data)
{
    std::string out;
    put32(out, (uint32_t)data.size());
    // The CRC covers the type and the data but not the length, so the two are joined first.
    std::string body = std::string(type, 4) + data;
    out += body;
    put32(out, crc32of(body));
    return out;
}

// A negative a makes an RGB image, 0 to 255 one with alpha; a negative rows writes all h rows.
// Fewer rows than h give an image whose header promises more than its data holds, while the chunks
// and checksums still match.
std::string pngsolid(int w, int h, uint8_t r, uint8_t g, uint8_t b, int a, int rows)
{
    int channels = a >= 0 ? 4 : 3;
    std::string ihdr;
    put32(ihdr, (uint32_t)w);
    put32(ihdr, (uint32_t)h);
    ihdr += std::string("\x08", 1) + (char)(channels == 4 ? 6 : 2) + std::string(3, '\0');
    std::string row(1, '\0');  // filter: none
    for (int i = 0; i < w; i++) {
        row += (char)r, row += (char)g, row += (char)b;
        if (channels == 4)
            row += (char)a;
    }
    std::string raw;
    for (int y = 0; y < (rows < 0 ? h : rows); y++)
        raw += row;
    // zlib stream of stored blocks of at most 65535 bytes, then its Adler-32.
    std::string z = "\x78\x01";
    size_t at = 0;
    // A 256x256 RGB tile has 256 * 769 = 196864 raw bytes, so it takes three full blocks and one
    // of 259. Each block starts with a last-block flag, then its length and the complement, low
    // byte first. The loop tests at its end so that even no rows at all produce the final block a
    // zlib stream needs.
    do {
        size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
        z += (char)(at + n == raw.size() ? 1 : 0);
        z += (char)(n & 0xff), z += (char)(n >> 8);
        z += (char)(~n & 0xff), z += (char)(~n >> 8 & 0xff);
        z += raw.substr(at, n);
        at += n;
    } while (at < raw.size());
    uint32_t s1 = 1, s2 = 0;
    for (unsigned char c : raw) {
        s1 = (s1 + c) % 65521;
        s2 = (s2 + s1) % 65521;
    }
    put32(z, s2 << 16 | s1);
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngchunk("IHDR", ihdr) + pngchunk("IDAT", z) +
           pngchunk("IEND", "");
}

// ---- watchdog ----------------------------------------------------------------------

struct Watchdog::State {
    // The lock guards done, which the destructor sets and the thread reads.
    std::mutex lock;
    std::condition_variable woken;
    bool done = false;
    std::thread thread;
};

// The CPU seconds the whole test process has used.
static double cpuseconds()
{
    // Adds up all threads of this process, so two busy threads use up a limit twice as fast; child
    // processes still running are not counted.
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + t.tv_nsec / 1e9;
}

Watchdog::Watchdog(int seconds) : state(new State)
{
    State *s = state;
    s->thread = std::thread([s, seconds] {
        // A loop without end spends the CPU; a loaded machine only stretches the wall
        // time, so CPU time is what counts, and a wall-time ceiling of WALL_FACTOR times
        // as much catches code that waits for good.
        static const int WALL_FACTOR = 10;
        double cpu0 = cpuseconds();
        auto wall0 = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> hold(s->lock);
        // Returns false after each 100 ms without done, which runs the checks, and true once the
        // destructor has set it. A limit of 30 thus means 30 s of CPU time or 300 s on the clock.
        while (!s->woken.wait_for(hold, std::chrono::milliseconds(100), [s] { return s->done; })) {
            bool spun = cpuseconds() - cpu0 > seconds;
            bool waited = std::chrono::steady_clock::now() - wall0 > std::chrono::seconds(seconds * WALL_FACTOR);
            if (spun || waited) {
                fprintf(stderr, "watchdog: still running after %d s of %s, held up for good\n", seconds,
                        spun ? "CPU time" : "waiting");
                // Ends the process without running destructors or exit handlers, which could
                // themselves block on whatever is stuck.
                _exit(1);
            }
        }
    });
}

// Setting done under the lock means the thread can't miss it between its test and its wait. The
// lock is released before the join, because the thread needs it to wake, and the state is deleted
// only once the thread has ended.
Watchdog::~Watchdog()
{
    {
        std::lock_guard<std::mutex> hold(state->lock);
        state->done = true;
    }
    state->woken.notify_all();
    state->thread.join();
    delete state;
}
