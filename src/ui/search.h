// The search screens: geocode() asks for an address and moves the view there (or to a
// place of the offline gazetteer), directions() asks for two and fetches the route as
// kml/route.kml. Called by the main loop and the menu.
#pragma once
#include <SDL/SDL.h>

// Where both commands get their text, called as textinput (surface, x, y, buffer, maxlen)
// is: buffer holds maxlen + 2 bytes, 0 back means cancelled. Points to textinput; tests
// point it elsewhere.
extern int (*search_askfor)(SDL_Surface *surface, int x, int y, char *buffer, int maxlen);

// Where the offline search offers its places (count of them, 0 when none was found for
// typed) and learns which to go to (an index, or -1 for none). Points to placelist;
// tests point it elsewhere.
struct Place;
extern int (*search_placechoice)(const Place *places, int count, const char *typed);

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
