// Address search and directions through the web services named in services.txt:
// geocode() moves the view to an address (or a place of the offline gazetteer),
// directions() fetches a route as kml/route.kml.
#pragma once
#include <SDL/SDL.h>
#include <cstddef>

enum { GEOZOOMS = 9, SERVICE_SIZE = 256 };

extern const int geozoom[GEOZOOMS];        // zoom level for each accuracy 0..8
extern char geocode_url[SERVICE_SIZE];     // scheme and host of the geocoding service, or ""
extern char directions_url[SERVICE_SIZE];  // scheme and host of the directions service, or ""
extern char geocode_key[SERVICE_SIZE];     // the geocoding key, a secret: never printed
extern char gpsd_host[SERVICE_SIZE];       // gpsd's numeric IPv4 or IPv6 address, or ""
extern char gpsd_port[SERVICE_SIZE];       // gpsd's TCP port in decimal digits, or ""

// Where both commands get their text, called as textinput (surface, x, y, buffer, maxlen)
// is: buffer holds maxlen + 2 bytes. Points to textinput; tests point it elsewhere.
extern void (*search_askfor)(SDL_Surface *surface, int x, int y, char *buffer, int maxlen);

// Where the offline search offers its places (count of them, 0 when none was found for
// typed) and learns which to go to (an index, or -1 for none). Points to placelist;
// tests point it elsewhere.
struct Place;
extern int (*search_placechoice)(const Place *places, int count, const char *typed);

// Reads services.txt ("name value" lines). A missing file or setting, a value too long or
// holding characters it may not hold leaves "" there; unknown names are ignored.
// Returns 0 when the file was read, -1 when it could not be opened.
int services_load(const char *path);

// Reads a geocoding answer from the len bytes at text (not NUL-terminated): status,
// accuracy, latitude, longitude. Returns 1 when all four were read, else 0.
int geoparse(const char *text, size_t len, int *status, int *accuracy, float *lat, float *lon);

// Asks for an address and moves the view there. With a geocoding service, its answer
// moves the view (an answer that it knows no such place changes nothing). Without the
// service, the key or the handle (then no request), or when the request fails (no
// network, a time-out, an HTTP error or an answer in another form), the offline
// gazetteer is asked: one place found is gone to, several are offered through
// search_placechoice, none is said through search_placechoice too.
void geocode();

// Asks for departure and destination, writes the route to kml/route.kml, reloads the
// overlays and turns them on, also when the transfer fails. Does nothing after the
// prompts when the file cannot be made or the service or the handle is missing.
void directions();
