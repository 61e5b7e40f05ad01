// Fuzz target of geocoding answers: the bytes, not NUL-terminated, through geoparse as
// the address search reads the download buffer, then the conversion it feeds.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common.h"
#include "geo/coords.h"
#include "geo/services.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An exact-size copy: a read past len is a read past the allocation.
    std::vector<char> text(data, data + size);
    int status = -1, accuracy = -1;
    float lat = 0.0f, lon = 0.0f;
    int got = geoparse(text.data(), text.size(), &status, &accuracy, &lat, &lon);
    if (got != 0 && got != 1)
        fuzz_fail("geoparse answered other than 0 or 1");
    if (got == 1 && status == 200 && accuracy >= 0 && accuracy < GEOZOOMS &&
        std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90.0f &&
        std::fabs(lon) <= 180.0f) {
        // What the search does with an answer it acts on.
        float x, y;
        latlon2xy(lat, lon, &x, &y, geozoom[accuracy]);
        if (!std::isfinite(x) || !std::isfinite(y))
            fuzz_fail("a place on the Earth gave no position");
    }
    return 0;
}
