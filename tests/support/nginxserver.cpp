// nginx as a test server: starts tests/support/nginx.py as a process, reads the files it
// leaves (ports, nginx's folder, the access log) and stops it. The process and its
// folders are this file's alone.
#include "support/nginxserver.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <thread>

#include "support/support.h"

static const int START_MS = 30000;  // longest wait for nginx.py to write its port, ms
static const int LOG_MS = 5000;     // longest wait for the access log's lines, ms

static std::string firstline(const std::string &path)
{
    std::string text = readfile(path);
    size_t end = text.find('\n');
    return end == std::string::npos ? "" : text.substr(0, end);
}

NginxServer::NginxServer(const std::string &setup, const std::vector<std::string> &options)
{
    char tmpl[] = "/tmp/orvista-nginx-run-XXXXXX";
    if (!mkdtemp(tmpl))
        throw std::runtime_error("mkdtemp failed");
    dir = tmpl;
    std::vector<std::string> args = {"python3", sourcedir() + "/tests/support/nginx.py", setup, dir};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid = fork();
    if (pid < 0) {
        pid = 0;
        stop();
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        // SIGTERM, not SIGKILL: nginx.py then stops nginx and removes its folder too.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        execv("/usr/bin/python3", argv.data());
        _exit(127);
    }
    // nginx.py writes the port file last, once nginx answers on every port.
    for (int waited = 0; waited < START_MS && port == 0; waited += 10) {
        std::string p = firstline(dir + "/port");
        if (!p.empty()) {
            port = atoi(p.c_str());
            break;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = 0;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    prefix = firstline(dir + "/prefix");
    tlsport = atoi(firstline(dir + "/tlsport").c_str());
    if (port == 0 || prefix.empty()) {
        stop();
        throw std::runtime_error("nginx (" + setup + ") did not start");
    }
}

NginxServer::~NginxServer() { stop(); }

void NginxServer::stop()
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = 0;
    }
    if (!dir.empty())
        removetree(dir);
    dir.clear();
}

std::string NginxServer::base() const { return "http://127.0.0.1:" + std::to_string(port); }

std::string NginxServer::tlsbase() const
{
    return tlsport ? "https://127.0.0.1:" + std::to_string(tlsport) : "";
}

std::string NginxServer::cafile() const { return prefix + "/certs/ca.pem"; }

std::vector<NginxRequest> NginxServer::requests(size_t atleast) const
{
    std::vector<NginxRequest> out = nginx_readlog(prefix + "/access.log");
    for (int waited = 0; out.size() < atleast && waited < LOG_MS; waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        out = nginx_readlog(prefix + "/access.log");
    }
    return out;
}

void NginxServer::clearlog()
{
    // nginx appends, so it goes on at the start of the emptied file.
    if (truncate((prefix + "/access.log").c_str(), 0) != 0)
        throw std::runtime_error("cannot empty nginx's access log");
}

void NginxServer::retile(const std::string &path, uint32_t colour)
{
    std::string full = prefix + "/tiles/" + path;
    writefile(full, pngsolid(256, 256, (uint8_t)(colour >> 16), (uint8_t)(colour >> 8), (uint8_t)colour));
    // Later than the old time even within its second: nginx's ETag is time and size.
    struct utimbuf later = {time(nullptr) + 2, time(nullptr) + 2};
    if (utime(full.c_str(), &later) != 0)
        throw std::runtime_error("cannot retile " + full);
}

uint32_t nginxcolour(int z, int x, int y)
{
    uint64_t h = (uint64_t)(z * 97 + x * 31 + y * 7) * 2654435761u;
    return as565((uint32_t)h);
}
