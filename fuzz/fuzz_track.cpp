// Fuzz target of the files of tracks/ as a power cut, a full card or another program may
// leave them: the bytes are tracks/f.gpx, after this program's own header when the first
// byte is even. Start-up's mending and reading of tracks/ run over it; a mended file
// ends with the closing tags and is not mended again, a file not ours is never changed.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "common.h"
#include "geo/kml.h"
#include "geo/track.h"

static const char HEAD[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<gpx version=\"1.1\" creator=\"Orvista\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
static const char FOOT[] = "</trkseg></trk></gpx>\n";

static std::string readall(const char *path)
{
    std::string s;
    FILE *f = fopen(path, "rb");
    if (!f)
        return s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    fclose(f);
    return s;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_rundir();
    mkdir("tracks", 0755);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string bytes;
    if (size > 0 && data[0] % 2 == 0)
        bytes = HEAD;
    if (size > 0)
        bytes.append((const char *)data + 1, size - 1);
    fuzz_writefile("tracks/f.gpx", bytes.data(), bytes.size());
    int mended = 0;
    fuzz_stderr([&] { mended = track_repair("tracks/f.gpx"); });
    std::string after = readall("tracks/f.gpx");
    bool ours = bytes.compare(0, sizeof HEAD - 1, HEAD) == 0;
    if (!ours && after != bytes)
        fuzz_fail("a file not ours was changed");
    if (mended == 1 && (after.size() < sizeof FOOT - 1 ||
                        after.compare(after.size() - (sizeof FOOT - 1), sizeof FOOT - 1, FOOT) != 0))
        fuzz_fail("a mended file does not end with the closing tags");
    if (mended == 1 && after.size() > bytes.size() + 64)
        fuzz_fail("mending added more than a header and the closing tags");
    int again = 1;
    fuzz_stderr([&] { again = track_repair("tracks/f.gpx"); });
    if (again != 0)
        fuzz_fail("a mended file was mended again");
    fuzz_stderr([] { track_loadall(); });
    kml_free();
    return 0;
}
