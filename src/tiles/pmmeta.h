// The metadata JSON of a PMTiles archive, read for its view name and attribution
// (tiles/pmmeta.cpp); no state.
#pragma once
#include <cstddef>

// Reads the top-level string members of the metadata object in the n bytes at p: "name"
// into name (namesize bytes) when it is printable ASCII, "attribution" cleaned into
// attribution (attributionsize bytes). Damaged or cut JSON stops the reading where it
// breaks; what was not reached by then is left as it was.
void pmtiles_metadata(const unsigned char *p, size_t n, char *name, size_t namesize,
                      char *attribution, size_t attributionsize);
