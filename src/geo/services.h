// The web services' settings from services.txt (the geocoder, the directions, gpsd) and
// the reading of a geocoding answer. services_load alone writes the settings.
#pragma once
#include <cstddef>

enum { GEOZOOMS = 9, SERVICE_SIZE = 256 };

extern const int geozoom[GEOZOOMS];        // zoom level for each accuracy 0..8
extern char geocode_url[SERVICE_SIZE];     // scheme and host of the geocoding service, or ""
extern char directions_url[SERVICE_SIZE];  // scheme and host of the directions service, or ""
extern char geocode_key[SERVICE_SIZE];     // the geocoding key, a secret: never printed
extern char gpsd_host[SERVICE_SIZE];       // gpsd's numeric IPv4 or IPv6 address, or ""
extern char gpsd_port[SERVICE_SIZE];       // gpsd's TCP port in decimal digits, or ""

// Reads services.txt ("name value" lines). A missing file or setting, a value too long or
// holding characters it may not hold leaves "" there; unknown names are ignored.
// Returns 0 when the file was read, -1 when it could not be opened.
int services_load(const char *path);

// Reads a geocoding answer from the len bytes at text (not NUL-terminated): status,
// accuracy, latitude, longitude. Returns 1 when all four were read, else 0.
int geoparse(const char *text, size_t len, int *status, int *accuracy, float *lat, float *lon);
