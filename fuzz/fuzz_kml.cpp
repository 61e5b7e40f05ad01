// Fuzz target of KML files: the bytes are kml/f.kml, read through kml_load as start-up
// and directions read the directory, drawn for several views and freed. The parser may
// open that one file and nothing else: no DTD, entity or URL it names, on disk or not.
#include <cstddef>
#include <cstdint>

#include "overlay.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    overlay_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    overlay_run("kml/f.kml", data, size);
    return 0;
}
