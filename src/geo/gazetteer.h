// The offline gazetteer: data/places.dat (made by scripts/mkplaces.py), opened on the
// first lookup and read into memory, and the lookup by the prefix of a name's words.
#pragma once
#include <cstddef>
#include <cstdint>

// ---- the file, little-endian ---------------------------------------------------------
// header | PlaceRecord[places] | key entries (uint32)[keys] | RegionRecord[regions] |
// text[text_size]. Version 1 had 20-byte places without region and kind, and no regions.
struct PlacesHeader {
    char magic[8];       // "ORVPLACE"
    uint32_t version;    // PLACES_VERSION
    uint32_t places;     // records, largest population first
    uint32_t keys;       // key entries: place << 8 | offset of a word in its keys
    uint32_t text_size;  // bytes of text
    uint32_t regions;    // region records
    uint32_t reserved;
};
struct PlaceRecord {
    int32_t lat;         // 1e-5 degrees
    int32_t lon;         // 1e-5 degrees
    uint32_t population; // people
    uint32_t text;       // offset in text: the name (name_len bytes), then the keys
    uint8_t name_len;    // bytes of UTF-8 name; 0: the name is the first key
    uint8_t keys_len;    // bytes of keys: ASCII foldings joined by "|", the name's first
    char country[2];     // ISO 3166 code
    uint16_t region;     // 1 + index of its first-level region (state, province), 0: none
    uint8_t kind;        // PLACE_TOWN, or PLACE_DISTRICT: a section of a city
    uint8_t reserved;
};
struct RegionRecord {
    uint32_t text;       // offset in text of its name (UTF-8)
    uint8_t len;         // bytes of the name
    uint8_t reserved[3];
};
static_assert(sizeof(PlacesHeader) == 32, "the header is a file format");
static_assert(sizeof(PlaceRecord) == 24, "a place record is a file format");
static_assert(sizeof(RegionRecord) == 8, "a region record is a file format");

enum { PLACES_VERSION = 2, PLACE_NAME = 256, PLACE_REGION = 64, PLACE_FOLD = 128 };
enum { PLACE_TOWN = 0, PLACE_DISTRICT = 1 };
extern const char PLACES_MAGIC[8];
extern const char *const PLACES_PATH;  // the gazetteer the search opens, "data/places.dat"

// One place found, ready to show and to go to.
struct Place {
    float lat, lon;          // degrees
    uint32_t population;     // people
    char name[PLACE_NAME];   // Latin-1 for drawtext: the name, or its folding when the
                             // name holds letters Latin-1 has not
    char region[PLACE_REGION];  // Latin-1: its state or province, "" when unknown
    char country[3];         // ISO code, terminated
};

// Folds typed text (UTF-8, or Latin-1 where it is not UTF-8) to what the keys hold:
// lower-case ASCII letters and digits, accents dropped, words joined by one space, no
// space at either end. Writes at most size - 1 bytes and a terminator into out; returns
// the length written (0 when nothing of text can be searched).
size_t placefold(const char *text, char *out, size_t size);

// Opens and checks the gazetteer at path, closing one open before. Returns 0, or -1 with
// one line on stderr naming the file and what is wrong (then lookups find nothing).
int gazetteer_open(const char *path);

// Frees the gazetteer; the next lookup opens PLACES_PATH again.
void gazetteer_close();

// The places with a word whose beginning is the folded text (several words: the words
// in a row), largest first, at most max of them, into out; a district is left out when
// its city (a larger place of its region nearby) is listed before it. Opens PLACES_PATH
// on the first call; returns how many were found, 0 when none or the file is missing or
// damaged (said once, on stderr).
int gazetteer_find(const char *text, Place *out, int max);

// The program's zoom level that shows a place of this many people whole on the screen.
int placezoom(uint32_t population);
