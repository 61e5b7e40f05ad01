// gpsfake as a test fixture: one process group per start, so that stopping it ends the
// gpsd it started as well.
#include "support/gpsfake.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/support.h"

static const int START_MS = 20000;   // longest gpsfake may take to listen, ms
static const int STOP_MS = 5000;     // longest it may take to end after SIGTERM, ms
static const int DEVICE_MS = 5000;   // from gpsd's listening to its having the log's device, ms
static const char *const CYCLE = "0.1";  // seconds between two sentences of the log

std::string madelog(const std::string &name)
{
    return sourcedir() + "/tests/support/nmea/" + name + ".log";
}

std::string reallog(const std::string &name)
{
    return sourcedir() + "/tests/data/nmea/" + name + ".log";
}

static bool listening(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)port);
    bool ok = connect(fd, (sockaddr *)&a, sizeof a) == 0;
    close(fd);
    return ok;
}

GpsFake::GpsFake(const std::string &logpath, int p) : log(logpath), port(p ? p : closedport())
{
    char tmpl[] = "/tmp/orvista-gpsfake-XXXXXX";
    if (!mkdtemp(tmpl))
        throw std::runtime_error("mkdtemp failed");
    tmpdir = tmpl;
    start();
}

GpsFake::~GpsFake()
{
    stop();
    removetree(tmpdir);
}

// Starts gpsfake once and waits until its gpsd listens.
static void spawn(GpsFake &f)
{
    const std::string &tmpdir = f.tmpdir;
    const std::string &log = f.log;
    int port = f.port;
    int pid;
    // gpsfake hands its log to gpsd through the control socket $TMPDIR/gpsfake-PID.sock,
    // once that file exists. Every gpsd leaves its socket behind, so a shared /tmp fills
    // with them; a reused PID finds a stale one at once, gpsfake's connect to it fails
    // before gpsd has made its own, it says nothing and gpsd never reads the log (no
    // report ever comes). Each start gets a directory emptied of them.
    removetree(tmpdir);
    if (mkdir(tmpdir.c_str(), 0700) != 0)
        throw std::runtime_error("cannot make " + tmpdir);
    std::string portarg = std::to_string(port);
    std::string tmpvar = "TMPDIR=" + tmpdir;
    std::vector<char *> env;  // the test's environment with that TMPDIR, made before fork
    for (char **e = environ; *e; e++)
        if (strncmp(*e, "TMPDIR=", 7) != 0)
            env.push_back(*e);
    env.push_back(&tmpvar[0]);
    env.push_back(nullptr);
    pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive a test that aborts
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        // -n: read the log at once, not when the first client comes; -q: no chatter.
        execle("/usr/bin/python3", "python3", "/usr/bin/gpsfake", "-q", "-n", "-c", CYCLE,
              "-P", portarg.c_str(), log.c_str(), (char *)nullptr, env.data());
        _exit(127);
    }
    setpgid(pid, pid);
    f.pid = pid;
    auto start = std::chrono::steady_clock::now();
    while (!listening(port)) {
        int st;
        if (waitpid(pid, &st, WNOHANG) == pid) {
            f.pid = 0;
            throw std::runtime_error("gpsfake ended at start");
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(START_MS)) {
            f.stop();
            throw std::runtime_error("gpsd did not listen in time");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// True when the gpsd on port lists a device, the one gpsfake feeds the log to.
static bool hasdevice(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)port);
    timeval wait = {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    static const char ask[] = "?DEVICES;\n";
    std::string got;
    size_t at = std::string::npos;
    if (connect(fd, (sockaddr *)&a, sizeof a) == 0 && send(fd, ask, sizeof ask - 1, MSG_NOSIGNAL) > 0) {
        char buf[4096];
        while ((at = got.find("\"class\":\"DEVICES\"")) == std::string::npos || got.back() != '\n') {
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            got.append(buf, (size_t)n);
        }
    }
    close(fd);
    return at != std::string::npos && !got.empty() && got.back() == '\n' &&
           got.find("\"path\"", at) != std::string::npos;
}

void GpsFake::start()
{
    // gpsfake hands the device over without checking that gpsd took it, which now and
    // then it did not on a loaded machine, and that gpsd would never report: such a
    // start is made again.
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        spawn(*this);
        for (int i = 0; i < DEVICE_MS / 100; i++) {
            if (hasdevice(port))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        stop();
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(START_MS))
            throw std::runtime_error("gpsd never had the log's device");
    }
}

void GpsFake::stop()
{
    if (pid <= 0)
        return;
    kill(-pid, SIGTERM);
    auto start = std::chrono::steady_clock::now();
    while (waitpid(pid, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(STOP_MS)) {
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Its gpsd may still be on its way out: wait until the port is free.
    for (int i = 0; i < STOP_MS / 20 && listening(port); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(-pid, SIGKILL);  // whatever of the group is left
    pid = 0;
}
