// Debian's nginx as a tile server for the C++ tests: tests/support/nginx.py run as a
// process in one of its set-ups, its ports, its access log and its tiles. Only
// nginxserver.cpp starts and stops the process.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/nginxlog.h"

// nginx in one set-up ("gzip", "redirect", "ratelimit", "expires", "nostore", "errors"),
// with nginx.py's options (such as {"--expires", "2s"}), on free ports of 127.0.0.1 and
// in a fresh temporary folder. Throws when it does not answer within 30 s. Stopped
// (SIGTERM, then waited for; its folders go with it) when the object goes.
struct NginxServer {
    explicit NginxServer(const std::string &setup, const std::vector<std::string> &options = {});
    ~NginxServer();
    NginxServer(const NginxServer &) = delete;
    NginxServer &operator=(const NginxServer &) = delete;

    std::string base() const;     // "http://127.0.0.1:PORT"
    std::string tlsbase() const;  // "https://127.0.0.1:TLSPORT" (redirect only), else ""
    std::string cafile() const;   // the CA of the HTTPS server's certificate (redirect only)

    // The access log (nginxlog.h), in order. nginx writes a line once its answer is sent, so a client
    // may be done before its line is there: this waits up to 5 s for at least atleast
    // lines, and returns what there is then.
    std::vector<NginxRequest> requests(size_t atleast = 0) const;
    // Forgets the requests logged so far.
    void clearlog();

    // Serves colour (0xRRGGBB) as the 256x256 tile at path ("2/1/3.png") from now on,
    // with a newer modification time, so its ETag and Last-Modified change.
    void retile(const std::string &path, uint32_t colour);

    int port = 0;
    int tlsport = 0;     // the HTTPS port of the redirect set-up, else 0
    int pid = 0;         // nginx.py
    std::string dir;     // the folder nginx.py writes its port files into
    std::string prefix;  // nginx's own folder (config, logs, tiles), nginx.py's to remove

private:
    void stop();  // ends nginx.py (which ends nginx) and removes dir
};

// The colour (0xRRGGBB, as 16 bits show it) of the tile z/x/y that nginx.py makes for
// zooms 0 to 2 (standard zoom z, column x, row y).
uint32_t nginxcolour(int z, int x, int y);
