// gpsd on 127.0.0.1 for the GPS tests: Debian's gpsfake (gpsd-clients) starts its own
// gpsd on the port given and replays a receiver log to it, from its start again at its end.
#pragma once
#include <string>

struct GpsFake {
    // Starts gpsfake on port (0: a free one) replaying log; throws when gpsd does not
    // accept connections within the start time.
    explicit GpsFake(const std::string &log, int port = 0);
    ~GpsFake();
    GpsFake(const GpsFake &) = delete;
    GpsFake &operator=(const GpsFake &) = delete;
    void stop();   // ends gpsfake and its gpsd; nothing listens on port afterwards
    void start();  // starts it again on the same port with the same log
    std::string log;
    int port = 0;
    int pid = 0;  // gpsfake, leader of the process group that holds its gpsd too
    std::string tmpdir;  // its own TMPDIR, where its gpsd's control socket goes
};

// A made log of tests/support/nmea/ (moving, nofix) or a real one of tests/data/nmea/.
std::string madelog(const std::string &name);
std::string reallog(const std::string &name);
