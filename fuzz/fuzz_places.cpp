// Fuzz target of the gazetteer reader: any bytes as data/places.dat, opened and checked
// as the first offline search opens it, then looked up. The first byte is the length of
// the typed text that follows it (at most 63 bytes); the rest is the file.
#include <cstdint>
#include <cstring>
#include <string>

#include "common.h"
#include "geo/gazetteer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        fuzz_rundir();
        ready = true;
    }
    size_t n = size ? data[0] & 63 : 0;
    if (size < 1 + n)
        return 0;
    std::string typed((const char *)data + 1, n);
    fuzz_writefile(PLACES_PATH, data + 1 + n, size - 1 - n);
    gazetteer_close();
    Place found[PLACE_FOLD / 8];
    const int max = (int)(sizeof found / sizeof found[0]);
    for (const char *t : {typed.c_str(), "a", "ka lo"}) {
        int got = gazetteer_find(t, found, max);
        if (got < 0 || got > max)
            fuzz_fail("a lookup found more places than it was asked for");
        for (int i = 0; i < got; i++)
            if (!memchr(found[i].name, 0, sizeof found[i].name) ||
                !memchr(found[i].region, 0, sizeof found[i].region) || strlen(found[i].country) != 2)
                fuzz_fail("a place found has an unterminated name, region or country");
    }
    gazetteer_close();
    return 0;
}
