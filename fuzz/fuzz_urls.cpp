// Fuzz target of urls.txt: every word as a template of several views through checkurl
// and buildurl, checked against the C library's own formatting of an accepted template,
// and the whole input as urls.txt through readurls with its one-line message (and a line
// per MBTiles file that cannot be used, the file then costing only its view).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common.h"
#include "tiles/local.h"
#include "tiles/views.h"

static const char *const MESSAGE_PREFIX = "urls.txt: view ";
static const size_t SMALL_BUFFER = 17;  // bytes: a buffer most URLs do not fit

// The URL an accepted template gives, made by snprintf from the template itself with
// the arguments view v passes for (x, y, z). Only safe because checkurl accepted it: a
// wrong acceptance (%n, a string taken as an int) shows up here under the sanitizers.
static std::string reference(int v, const char *tmpl, int x, int y, int z)
{
    char out[4096];
    int n = -1;
    // The template is no literal here on purpose: it is what is being checked.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wformat-nonliteral"
#pragma clang diagnostic ignored "-Wformat-security"
    // A tile folder (file:PATTERN) has no servers: its digit is 0.
    int digit = local_view(v) ? 0 : (server_count + 1) % 4;
    switch (v) {
    case 0: n = snprintf(out, sizeof out, tmpl, digit, x, y, z); break;
    case 1: {
        n = snprintf(out, sizeof out, tmpl, digit, xyz2qrst(x, y, z));
        break;
    }
    case 4: n = snprintf(out, sizeof out, tmpl, xyz2quadkey(x, y, z)); break;
    case 11: n = snprintf(out, sizeof out, tmpl, 17 - z, x, y); break;
    case 19: n = snprintf(out, sizeof out, tmpl, x, y, 17 - z); break;
    }
#pragma clang diagnostic pop
    if (n < 0 || n >= (int)sizeof out)
        return std::string(URL_SIZE, '*');  // longer than any URL buildurl may make
    return std::string(out, (size_t)n);
}

static void checktemplate(const char *tmpl, int x, int y, int z)
{
    static const int views[] = {0, 1, 4, 11, 19};
    for (int v : views) {
        if (checkurl(v, tmpl) != nullptr || strlen(tmpl) >= (size_t)URL_SIZE)
            continue;
        char *saved = view_url[v];
        view_url[v] = const_cast<char *>(tmpl);
        std::string want = reference(v, tmpl, x, y, z);
        char buf[URL_SIZE];
        int got = buildurl(buf, sizeof buf, {x, y, z, v});
        if (want.size() < sizeof buf) {
            if (got != 0 || want != buf)
                fuzz_fail("buildurl differs from the C library's formatting");
        } else if (got != -1 || buf[0] != '\0') {
            fuzz_fail("an over-long URL was not refused with an empty buffer");
        }
        char small[SMALL_BUFFER];
        memset(small, 'X', sizeof small);
        got = buildurl(small, sizeof small, {x, y, z, v});
        if (got == 0 ? strlen(small) >= sizeof small : small[0] != '\0')
            fuzz_fail("buildurl into a small buffer");
        view_url[v] = saved;
    }
}

// readurls on the input as urls.txt; what it wrote to standard error is caught.
static void checkfile(const uint8_t *data, size_t size)
{
    fuzz_writefile("urls.txt", data, size);
    int result = 0;
    std::string caught = fuzz_stderr([&] { result = readurls("urls.txt"); });
    const char *text = caught.c_str();

    // Every line is a message; the lines of MBTiles files and PMTiles archives name a file
    // after the view, the last line of a refused file is the refusal.
    int lines = 0;
    for (const char *line = text; *line; lines++) {
        const char *nl = strchr(line, '\n');
        if (strncmp(line, MESSAGE_PREFIX, strlen(MESSAGE_PREFIX)) != 0 || !nl)
            fuzz_fail("readurls wrote something other than message lines");
        // In an accepted file, only a view whose word names an MBTiles file or a PMTiles
        // archive complains.
        int v = atoi(line + strlen(MESSAGE_PREFIX));
        if (result == 0 && (v < 0 || v >= VIEWS || !(local_mbtiles(view_url[v]) || local_pmtiles(view_url[v]))))
            fuzz_fail("readurls accepted the file but complained");
        line = nl + 1;
    }
    if (lines > VIEWS)
        fuzz_fail("more message lines than views");
    if (result == 0) {
        for (int v = 0; v < VIEWS; v++) {
            int mbtiles = view_url[v] && (local_mbtiles(view_url[v]) || local_pmtiles(view_url[v]));
            if (v == NOVIEW ? view_url[v] != nullptr : !view_url[v] || (!mbtiles && checkurl(v, view_url[v])))
                fuzz_fail("readurls accepted a slot it should not have");
            char buf[URL_SIZE];
            if (v != NOVIEW && buildurl(buf, sizeof buf, {3, 5, 13, v}) == 0 &&
                strlen(buf) >= sizeof buf)
                fuzz_fail("URL longer than its buffer");
        }
    } else {
        for (int v = 0; v < VIEWS; v++)
            if (view_url[v])
                fuzz_fail("a refused file left templates behind");
    }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_rundir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The tile: x and y anywhere, z in the program's range -4..16.
    int32_t x = 0, y = 0;
    if (size >= 8) {
        memcpy(&x, data, 4);
        memcpy(&y, data + 4, 4);
    }
    int z = size ? (int)(data[size - 1] % 21) - 4 : 16;

    // Each word of the input as a template by itself.
    std::string text((const char *)data, size);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of(" \t\n\r\v\f", pos);
        if (end == std::string::npos)
            end = text.size();
        std::string word = text.substr(pos, end - pos);
        if (!word.empty())
            checktemplate(word.c_str(), x, y, z);
        pos = end + 1;
    }
    checkfile(data, size);
    return 0;
}
