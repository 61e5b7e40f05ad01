// nginx's access log as the tests' nginx (tests/support/nginx/base.conf) writes it: one
// line a request, its fields split by tabs. Header only, so that the benchmark, which
// links no test support, reads the log as the tests do.
#pragma once
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// One line of the access log.
struct NginxRequest {
    double time;                    // when nginx answered, seconds since the epoch
    int status;                     // the status answered
    std::string path;               // request path with query
    std::string if_none_match;      // If-None-Match asked with, "" when none
    std::string if_modified_since;  // If-Modified-Since asked with, "" when none
    std::string agent;              // User-Agent, "" when none
};

// A logged value: "-" stands for none, and nginx writes a quote, a backslash or a byte
// outside printable ASCII as \xNN.
inline std::string nginx_unescape(const std::string &field)
{
    if (field == "-")
        return "";
    std::string out;
    for (size_t i = 0; i < field.size(); i++) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] == 'x') {
            out += (char)strtol(field.substr(i + 2, 2).c_str(), nullptr, 16);
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// The requests of the log at path, in order; a missing file has none, and a line still
// being written is left out.
inline std::vector<NginxRequest> nginx_readlog(const std::string &path)
{
    std::vector<NginxRequest> out;
    std::ifstream f(path, std::ios::binary);
    std::string line;
    while (std::getline(f, line)) {
        std::vector<std::string> v;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '\t'))
            v.push_back(field);
        if (v.size() != 6)
            continue;
        out.push_back(NginxRequest{atof(v[0].c_str()), atoi(v[1].c_str()), nginx_unescape(v[2]),
                                   nginx_unescape(v[3]), nginx_unescape(v[4]), nginx_unescape(v[5])});
    }
    return out;
}
