// The screen of the offline search's answers: the places found, listed over the map to
// choose from, or the word that nothing was found. Keeps no state between calls.
#pragma once
#include "geo/gazetteer.h"

enum { PLACELIST_LINES = 12 };  // places the screen lists at most

// Lists the count places (largest first) on next and shows it, each as placeline says
// it beside its population: Up and Down choose, Left Alt picks, Return goes back. With count 0 it says that nothing was found until a key
// is pressed or a few seconds pass. Returns the index picked, or -1; a quit request
// ends the program through quit().
int placelist(const Place *places, int count, const char *typed);

// The place as its list line says it, "Springfield, Illinois, US", into buf (always
// terminated): cut to width pixels of the screen's font, the region shortened ("Ill...")
// or left out first, then the name cut ("..."); the country code always stays.
void placeline(const Place &place, int width, char *buf, size_t size);

// Formats a population with a comma between thousands ("1,260,391") into buf, cut to
// fit its size bytes (always terminated).
void placepeople(uint32_t population, char *buf, size_t size);
