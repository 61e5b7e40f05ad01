// The built-in style: every colour, width and zoom range of vector drawing, one table per
// schema below, and the schema each view's metadata names. vstyle_hint alone writes the
// hints. A user who wants other colours edits the table.
#include "tiles/vstyle.h"

#include <algorithm>
#include <cstring>

#include "tiles/key.h"
#include "tiles/labelkind.h"
#include "tiles/mvt.h"

// ---- module state ------------------------------------------------------------------
static int8_t hinted[VIEWS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                               -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};  // per view, VStyleSchema or -1

// ---- the palette -------------------------------------------------------------------
// Muted enough that text stays legible on them, apart enough to survive 16 bits.
enum : uint16_t {
    // The stored value keeps the top 5, 6 and 5 bits of red, green and blue: 0xF2EFE9 becomes 30,
    // 59 and 29, packed as 0xF77D. Two colours that differ only in the dropped low bits come out
    // equal. LAND and WATER also serve as backgrounds in vstyle_schemas, so the Protomaps earth
    // fill and the other schemas' bare land change together here.
    LAND = vstyle_rgb(0xF2EFE9), WATER = vstyle_rgb(0xA8CFE0), RIVER = vstyle_rgb(0x94C0DA),
    WOOD = vstyle_rgb(0xADD19E), GRASS = vstyle_rgb(0xCDEBB0), PARK = vstyle_rgb(0xC8F0C0),
    FARM = vstyle_rgb(0xEEF0D5), SAND = vstyle_rgb(0xF5E9C6), ICE = vstyle_rgb(0xE4F2F2),
    ROCK = vstyle_rgb(0xE2DCD4), WETLAND = vstyle_rgb(0xD2E0C0), RESIDENTIAL = vstyle_rgb(0xE6E2DC),
    // INDUSTRIAL also paints railway land in the Protomaps and Shortbread rows; only the
    // OpenMapTiles rows use RAILAREA for it.
    COMMERCIAL = vstyle_rgb(0xF2DEDC), INDUSTRIAL = vstyle_rgb(0xEBDBE8),
    CEMETERY = vstyle_rgb(0xB8D4BA), CARE = vstyle_rgb(0xF8F4D8), SPORT = vstyle_rgb(0xB0E2CC),
    RAILAREA = vstyle_rgb(0xE6DEE6), BUILDING = vstyle_rgb(0xD9CFC6),
    // Each _CASE colour belongs to a wider line drawn earlier in the table, and the plain colour
    // to a narrower one laid over it, so only the edges of the casing stay visible.
    MOTORWAY = vstyle_rgb(0xE8909F), MOTORWAY_CASE = vstyle_rgb(0xC2395E),
    TRUNK = vstyle_rgb(0xF7AE96), TRUNK_CASE = vstyle_rgb(0xB9502F),
    PRIMARY = vstyle_rgb(0xFCD49E), PRIMARY_CASE = vstyle_rgb(0x9C6A10),
    SECONDARY = vstyle_rgb(0xF4F7B6), SECONDARY_CASE = vstyle_rgb(0x7A8014),
    // MINOR is more than the small roads' colour: it also fills Shortbread's street areas and
    // makes the light dashes over railways. MINOR_CASE edges service roads too. A change to either
    // shows in all those places.
    MINOR = vstyle_rgb(0xFFFFFF), MINOR_CASE = vstyle_rgb(0xB4AEA8),
    PATH = vstyle_rgb(0xE4705E), TRACK = vstyle_rgb(0x9A6A2A), RAIL = vstyle_rgb(0x7A7A7A),
    PIER = vstyle_rgb(0xF6F4F0), AEROWAY = vstyle_rgb(0xC8C4D8),
    // Country borders come after region borders in each schema's rows, so where the two share a
    // line the solid country colour covers the region dashes.
    COUNTRY = vstyle_rgb(0x8E5C8C), REGION = vstyle_rgb(0xA888A8),
    TEXT = vstyle_rgb(0x202020), TEXT_SOFT = vstyle_rgb(0x505050),
    TEXT_WATER = vstyle_rgb(0x2A5C8F), TEXT_ROAD = vstyle_rgb(0x383028),
    // The plain schema's fill is drawn at alpha 160, so overlapping polygons of unknown layers
    // show through each other. Its line row takes any geometry and comes later, which outlines
    // those same polygons.
    PLAIN_FILL = vstyle_rgb(0xD8D4CC), PLAIN_LINE = vstyle_rgb(0x707070),
};

// ---- row makers: one per kind of rule, so that each row reads as its columns -------
static constexpr VStyleRule fill(uint8_t s, int from, const char *layer, const char *key,
                                 const char *values, uint16_t colour, uint8_t alpha = 255)
{
    // The values are positional and must follow the field order of VStyleRule. MVT_POLYGON keeps
    // lines and points of the same layer out: the pier row, for example, shares its layer with the
    // roads. The trailing zeros are the width, label kind and rank, which a fill has no use for.
    return VStyleRule{s, VD_FILL, MVT_POLYGON, (uint8_t)from, 30, layer, key, values, colour,
                      alpha, 0, 0, 0, 0, 0};
}
// Makes a stroke row; wide12 and wide18 are eighths of a pixel at zooms 12 and 18. A casing is
// simply a second row for the same values, placed earlier and wider: for OpenMapTiles motorways 16
// and 120 against 12 and 104, which leaves a quarter of a pixel showing on each side at zoom 12
// and a whole pixel at 18.
static constexpr VStyleRule line(uint8_t s, int from, const char *layer, const char *key,
                                 const char *values, uint16_t colour, int wide12, int wide18,
                                 uint8_t draw = VD_LINE, int least = 1, int to = 30)
{
    // Geometry 0 lets polygon rings be stroked as well as lines. The casts are needed because
    // braces refuse to narrow an int, but they also hide overflow: a width must stay at or below
    // 255, which is 31 7/8 px, since 256 would wrap to 0. The widest row now uses 120, or 15 px.
    return VStyleRule{s, draw, 0, (uint8_t)from, (uint8_t)to, layer, key, values, colour, 255,
                      (uint8_t)wide12, (uint8_t)wide18, (uint8_t)least, 0, 0};
}
// Makes a label row. Base ranks mostly step by 1000 and the lower one wins, so a country at 0 goes
// before a city at 2000. Shortbread's capitals sit at 1900 and 1950 to come just ahead of its
// other cities.
static constexpr VStyleRule label(uint8_t s, int from, const char *layer, const char *key,
                                  const char *values, uint16_t colour, uint8_t kind, int rank,
                                  int to = 30)
{
    // Opacity is full and the widths are 0, as a label has no stroke of its own. The rank is
    // stored in 16 bits, so a base rank above 65535 would wrap round and win over labels it should
    // lose to.
    return VStyleRule{s, VD_LABEL, 0, (uint8_t)from, (uint8_t)to, layer, key, values, colour,
                      255, 0, 0, 0, kind, (uint16_t)rank};
}

// Value sets shared by the schemas' rows.
static const char WOODS[] = "wood|forest";
// Used by the Protomaps "natural" and Shortbread "land" rows. OpenMapTiles has its own shorter
// list, so a word added here does not reach it.
static const char GRASSES[] = "grass|grassland|meadow|heath|scrub|garden|village_green|park|recreation_ground";
// Bare rock and scree share the sand colour, so these words must not be given a second row unless
// that row comes later and is meant to cover this one.
static const char SANDS[] = "sand|beach|dune|bare_rock|rock|scree|barren";
static const char ICES[] = "ice|glacier";
static const char COMMERCIALS[] = "commercial|retail";
static const char CARES[] = "hospital|school|college|university|kindergarten";
// "track" here is a sports ground, matched in land layers. The same word in the road layers is
// drawn as a dashed track; the layer name alone keeps the two apart.
static const char SPORTS[] = "pitch|stadium|playground|sports_centre|track";
// The link roads are listed in full because vstyle_oneof compares whole words: "motorway" alone
// would not match "motorway_link". The Protomaps rows don't use the road lists, as that schema
// groups roads under broader kinds.
static const char MOTORWAYS[] = "motorway|motorway_link";
static const char TRUNKS[] = "trunk|trunk_link";
static const char PRIMARIES[] = "primary|primary_link";
static const char SECONDARIES[] = "secondary|secondary_link";
// Used twice in the OpenMapTiles and Shortbread rows: for the roads from zoom 12 and for their
// casings from 15. "service" is left out because it has narrower rows of its own; adding it here
// would draw those roads a second time at the wider size.
static const char MINORS[] = "tertiary|tertiary_link|minor|unclassified|residential|living_street|road";
static const char PATHS[] = "path|footway|cycleway|steps|bridleway|pedestrian";
// Used twice per schema in OpenMapTiles and Shortbread: a solid grey line from zoom 10, then from
// 14 light dashes half as wide on top of it. The order of the two rows makes the striped railway;
// swapped, the grey would cover the dashes.
static const char RAILS[] = "rail|transit|railway|light_rail|subway|tram|narrow_gauge|monorail";
static const char CITIES[] = "city|capital|state_capital|locality";
// Matched against "class", "place", "kind_detail" or "kind", depending on the schema and the age
// of its files, so one list keeps the label rows of all three schemas in step.
static const char VILLAGES[] = "village|hamlet";
static const char SUBURBS[] = "suburb|quarter|neighbourhood|macrohood";

// ---- the table ---------------------------------------------------------------------
// Drawn in this order: areas, water, buildings, casings, roads, railways, boundaries;
// labels last (not drawn: offered). Minor roads go without casings until 15: a city
// tile's casings are a quarter of its drawing, and they would show a third of a pixel.
const VStyleRule vstyle_rules[] = {
    // OpenMapTiles
    fill(VS_OPENMAPTILES, 0, "landcover", "class", WOODS, WOOD),
    fill(VS_OPENMAPTILES, 0, "landcover", "class", "grass|wetland", GRASS),
    fill(VS_OPENMAPTILES, 0, "landcover", "class", "farmland", FARM),
    fill(VS_OPENMAPTILES, 0, "landcover", "class", SANDS, SAND),
    fill(VS_OPENMAPTILES, 0, "landcover", "class", ICES, ICE),
    fill(VS_OPENMAPTILES, 0, "landuse", "class", "residential|suburb|neighbourhood", RESIDENTIAL),
    fill(VS_OPENMAPTILES, 0, "landuse", "class", COMMERCIALS, COMMERCIAL),
    fill(VS_OPENMAPTILES, 0, "landuse", "class", "industrial|quarry|garages", INDUSTRIAL),
    fill(VS_OPENMAPTILES, 0, "landuse", "class", "cemetery", CEMETERY),
    fill(VS_OPENMAPTILES, 0, "landuse", "class", CARES, CARE),
    fill(VS_OPENMAPTILES, 0, "landuse", "class", SPORTS, SPORT),
    fill(VS_OPENMAPTILES, 0, "landuse", "class", "railway", RAILAREA),
    fill(VS_OPENMAPTILES, 0, "park", nullptr, nullptr, PARK, 200),
    fill(VS_OPENMAPTILES, 0, "aeroway", nullptr, nullptr, AEROWAY),
    fill(VS_OPENMAPTILES, 0, "water", nullptr, nullptr, WATER),
    line(VS_OPENMAPTILES, 9, "waterway", "class", "river|canal", RIVER, 6, 40, VD_LINE, 3),
    line(VS_OPENMAPTILES, 13, "waterway", nullptr, nullptr, RIVER, 3, 16),
    fill(VS_OPENMAPTILES, 15, "building", nullptr, nullptr, BUILDING),
    fill(VS_OPENMAPTILES, 13, "transportation", "class", "pier", PIER),
    line(VS_OPENMAPTILES, 15, "transportation", "class", "service", MINOR_CASE, 3, 48),
    line(VS_OPENMAPTILES, 15, "transportation", "class", MINORS, MINOR_CASE, 6, 80),
    line(VS_OPENMAPTILES, 13, "transportation", "class", SECONDARIES, SECONDARY_CASE, 10, 96),
    line(VS_OPENMAPTILES, 13, "transportation", "class", PRIMARIES, PRIMARY_CASE, 12, 104),
    line(VS_OPENMAPTILES, 12, "transportation", "class", TRUNKS, TRUNK_CASE, 14, 112),
    line(VS_OPENMAPTILES, 12, "transportation", "class", MOTORWAYS, MOTORWAY_CASE, 16, 120),
    line(VS_OPENMAPTILES, 15, "transportation", "class", "path", PATH, 4, 10, VD_DASH),
    line(VS_OPENMAPTILES, 14, "transportation", "class", "track", TRACK, 4, 12, VD_DASH),
    line(VS_OPENMAPTILES, 14, "transportation", "class", "service", MINOR, 2, 32),
    line(VS_OPENMAPTILES, 12, "transportation", "class", MINORS, MINOR, 3, 64),
    line(VS_OPENMAPTILES, 10, "transportation", "class", SECONDARIES, SECONDARY, 6, 80),
    line(VS_OPENMAPTILES, 8, "transportation", "class", PRIMARIES, PRIMARY, 8, 88),
    line(VS_OPENMAPTILES, 6, "transportation", "class", TRUNKS, TRUNK, 10, 96),
    line(VS_OPENMAPTILES, 5, "transportation", "class", MOTORWAYS, MOTORWAY, 12, 104),
    line(VS_OPENMAPTILES, 10, "transportation", "class", RAILS, RAIL, 6, 20),
    line(VS_OPENMAPTILES, 14, "transportation", "class", RAILS, MINOR, 3, 10, VD_DASH),
    line(VS_OPENMAPTILES, 0, "boundary", "admin_level", "3|4", REGION, 6, 12, VD_DASH, 4),
    line(VS_OPENMAPTILES, 0, "boundary", "admin_level", "2", COUNTRY, 10, 24, VD_LINE, 8),
    // Protomaps basemap (its kinds as "kind", older files as "pmap:kind")
    fill(VS_PROTOMAPS, 0, "earth", nullptr, nullptr, LAND),
    fill(VS_PROTOMAPS, 0, "natural", "natural", WOODS, WOOD),
    fill(VS_PROTOMAPS, 0, "natural", "natural", GRASSES, GRASS),
    fill(VS_PROTOMAPS, 0, "natural", "natural", SANDS, SAND),
    fill(VS_PROTOMAPS, 0, "natural", "natural", ICES, ICE),
    fill(VS_PROTOMAPS, 0, "landcover", "kind", "forest", WOOD),
    fill(VS_PROTOMAPS, 0, "landcover", "kind", "grassland|scrub", GRASS),
    fill(VS_PROTOMAPS, 0, "landcover", "kind", "farmland", FARM),
    fill(VS_PROTOMAPS, 0, "landcover", "kind", "barren", SAND),
    fill(VS_PROTOMAPS, 0, "landcover", "kind", "glacier", ICE),
    fill(VS_PROTOMAPS, 0, "landuse", "landuse", "residential", RESIDENTIAL),
    fill(VS_PROTOMAPS, 0, "landuse", "kind", "residential|urban_area", RESIDENTIAL),
    fill(VS_PROTOMAPS, 0, "landuse", "landuse", COMMERCIALS, COMMERCIAL),
    fill(VS_PROTOMAPS, 0, "landuse", "landuse", "industrial|railway", INDUSTRIAL),
    fill(VS_PROTOMAPS, 0, "landuse", "kind", "industrial|railway", INDUSTRIAL),
    fill(VS_PROTOMAPS, 0, "landuse", "landuse", "grass|meadow|village_green", GRASS),
    fill(VS_PROTOMAPS, 0, "landuse", "kind", "wood|forest", WOOD),
    fill(VS_PROTOMAPS, 0, "landuse", "kind", "park|garden|grass|nature_reserve|golf_course", PARK),
    fill(VS_PROTOMAPS, 0, "landuse", "kind", "cemetery", CEMETERY),
    fill(VS_PROTOMAPS, 0, "landuse", "kind", CARES, CARE),
    fill(VS_PROTOMAPS, 0, "landuse", "leisure", SPORTS, SPORT),
    fill(VS_PROTOMAPS, 0, "landuse", "kind", SPORTS, SPORT),
    fill(VS_PROTOMAPS, 0, "water", nullptr, nullptr, WATER),
    line(VS_PROTOMAPS, 9, "physical_line", "waterway", "river|canal", RIVER, 6, 40, VD_LINE, 3),
    fill(VS_PROTOMAPS, 15, "buildings", nullptr, nullptr, BUILDING),
    line(VS_PROTOMAPS, 15, "roads", "kind", "minor_road", MINOR_CASE, 6, 80),
    line(VS_PROTOMAPS, 13, "roads", "kind", "medium_road", SECONDARY_CASE, 10, 96),
    line(VS_PROTOMAPS, 13, "roads", "kind", "major_road", PRIMARY_CASE, 12, 104),
    line(VS_PROTOMAPS, 12, "roads", "kind", "highway", MOTORWAY_CASE, 16, 120),
    line(VS_PROTOMAPS, 15, "roads", "kind", "other|path", PATH, 4, 10, VD_DASH),
    line(VS_PROTOMAPS, 12, "roads", "kind", "minor_road", MINOR, 3, 64),
    line(VS_PROTOMAPS, 10, "roads", "kind", "medium_road", SECONDARY, 6, 80),
    line(VS_PROTOMAPS, 8, "roads", "kind", "major_road", PRIMARY, 8, 88),
    line(VS_PROTOMAPS, 5, "roads", "kind", "highway", MOTORWAY, 12, 104),
    line(VS_PROTOMAPS, 10, "transit", "kind", "rail|railway", RAIL, 6, 20),
    line(VS_PROTOMAPS, 10, "roads", "kind", "rail", RAIL, 6, 20),
    line(VS_PROTOMAPS, 0, "boundaries", "min_admin_level", "3|4", REGION, 6, 12, VD_DASH, 4),
    line(VS_PROTOMAPS, 0, "boundaries", "kind", "region", REGION, 6, 12, VD_DASH, 4),
    line(VS_PROTOMAPS, 0, "boundaries", "min_admin_level", "2", COUNTRY, 10, 24, VD_LINE, 8),
    line(VS_PROTOMAPS, 0, "boundaries", "kind", "country", COUNTRY, 10, 24, VD_LINE, 8),
    // Shortbread (VersaTiles)
    fill(VS_SHORTBREAD, 0, "ocean", nullptr, nullptr, WATER),
    fill(VS_SHORTBREAD, 0, "land", "kind", WOODS, WOOD),
    fill(VS_SHORTBREAD, 0, "land", "kind", GRASSES, GRASS),
    fill(VS_SHORTBREAD, 0, "land", "kind", "farmland|orchard|vineyard|allotments", FARM),
    fill(VS_SHORTBREAD, 0, "land", "kind", SANDS, SAND),
    fill(VS_SHORTBREAD, 0, "land", "kind", "residential", RESIDENTIAL),
    fill(VS_SHORTBREAD, 0, "land", "kind", COMMERCIALS, COMMERCIAL),
    fill(VS_SHORTBREAD, 0, "land", "kind", "industrial|quarry|railway", INDUSTRIAL),
    fill(VS_SHORTBREAD, 0, "land", "kind", "cemetery|grave_yard", CEMETERY),
    fill(VS_SHORTBREAD, 0, "land", "kind", SPORTS, SPORT),
    fill(VS_SHORTBREAD, 0, "sites", "kind", CARES, CARE),
    fill(VS_SHORTBREAD, 0, "water_polygons", nullptr, nullptr, WATER),
    line(VS_SHORTBREAD, 9, "water_lines", "kind", "river|canal", RIVER, 6, 40, VD_LINE, 3),
    line(VS_SHORTBREAD, 13, "water_lines", nullptr, nullptr, RIVER, 3, 16),
    fill(VS_SHORTBREAD, 13, "pier_polygons", nullptr, nullptr, PIER),
    fill(VS_SHORTBREAD, 15, "buildings", nullptr, nullptr, BUILDING),
    fill(VS_SHORTBREAD, 14, "street_polygons", nullptr, nullptr, MINOR),
    line(VS_SHORTBREAD, 15, "streets", "kind", "service", MINOR_CASE, 3, 48),
    line(VS_SHORTBREAD, 15, "streets", "kind", MINORS, MINOR_CASE, 6, 80),
    line(VS_SHORTBREAD, 13, "streets", "kind", SECONDARIES, SECONDARY_CASE, 10, 96),
    line(VS_SHORTBREAD, 13, "streets", "kind", PRIMARIES, PRIMARY_CASE, 12, 104),
    line(VS_SHORTBREAD, 12, "streets", "kind", TRUNKS, TRUNK_CASE, 14, 112),
    line(VS_SHORTBREAD, 12, "streets", "kind", MOTORWAYS, MOTORWAY_CASE, 16, 120),
    line(VS_SHORTBREAD, 15, "streets", "kind", PATHS, PATH, 4, 10, VD_DASH),
    line(VS_SHORTBREAD, 14, "streets", "kind", "track", TRACK, 4, 12, VD_DASH),
    line(VS_SHORTBREAD, 14, "streets", "kind", "service", MINOR, 2, 32),
    line(VS_SHORTBREAD, 12, "streets", "kind", MINORS, MINOR, 3, 64),
    line(VS_SHORTBREAD, 10, "streets", "kind", SECONDARIES, SECONDARY, 6, 80),
    line(VS_SHORTBREAD, 8, "streets", "kind", PRIMARIES, PRIMARY, 8, 88),
    line(VS_SHORTBREAD, 6, "streets", "kind", TRUNKS, TRUNK, 10, 96),
    line(VS_SHORTBREAD, 5, "streets", "kind", MOTORWAYS, MOTORWAY, 12, 104),
    line(VS_SHORTBREAD, 10, "streets", "kind", RAILS, RAIL, 6, 20),
    line(VS_SHORTBREAD, 14, "streets", "kind", RAILS, MINOR, 3, 10, VD_DASH),
    line(VS_SHORTBREAD, 0, "boundaries", "admin_level", "3|4", REGION, 6, 12, VD_DASH, 4),
    line(VS_SHORTBREAD, 0, "boundaries", "admin_level", "2", COUNTRY, 10, 24, VD_LINE, 8),
    // Any other schema: by geometry alone
    fill(VS_PLAIN, 0, nullptr, nullptr, nullptr, PLAIN_FILL, 160),
    line(VS_PLAIN, 0, nullptr, nullptr, nullptr, PLAIN_LINE, 8, 16),

    // Labels. Ranks: a place's kind first, then the tile's own rank or population.
    label(VS_OPENMAPTILES, 0, "place", "class", "country", TEXT, VL_COUNTRY, 0),
    label(VS_OPENMAPTILES, 3, "place", "class", "state|province", TEXT_SOFT, VL_STATE, 1000),
    label(VS_OPENMAPTILES, 4, "place", "class", "city", TEXT, VL_CITY, 2000),
    label(VS_OPENMAPTILES, 8, "place", "class", "town", TEXT, VL_TOWN, 3000),
    label(VS_OPENMAPTILES, 11, "place", "class", VILLAGES, TEXT, VL_VILLAGE, 4000),
    label(VS_OPENMAPTILES, 12, "place", "class", SUBURBS, TEXT_SOFT, VL_SUBURB, 5000),
    label(VS_OPENMAPTILES, 0, "water_name", nullptr, nullptr, TEXT_WATER, VL_WATER, 6000),
    label(VS_OPENMAPTILES, 13, "transportation_name", "class", "motorway|trunk|primary", TEXT_ROAD, VL_ROAD, 7000),
    label(VS_OPENMAPTILES, 14, "transportation_name", "class", "secondary|tertiary", TEXT_ROAD, VL_ROAD, 8000),
    label(VS_OPENMAPTILES, 15, "transportation_name", "class", "minor|service", TEXT_ROAD, VL_ROAD, 9000),
    label(VS_PROTOMAPS, 0, "places", "kind", "country", TEXT, VL_COUNTRY, 0),
    label(VS_PROTOMAPS, 3, "places", "kind", "state|region", TEXT_SOFT, VL_STATE, 1000),
    // Places as older files tag them ("place"), and as newer ones do (a "locality"
    // whose "kind_detail" says which).
    label(VS_PROTOMAPS, 4, "places", "place", "city", TEXT, VL_CITY, 2000),
    label(VS_PROTOMAPS, 4, "places", "kind_detail", "city", TEXT, VL_CITY, 2000),
    label(VS_PROTOMAPS, 8, "places", "place", "town", TEXT, VL_TOWN, 3000),
    label(VS_PROTOMAPS, 8, "places", "kind_detail", "town", TEXT, VL_TOWN, 3000),
    label(VS_PROTOMAPS, 11, "places", "place", VILLAGES, TEXT, VL_VILLAGE, 4000),
    label(VS_PROTOMAPS, 11, "places", "kind_detail", VILLAGES, TEXT, VL_VILLAGE, 4000),
    label(VS_PROTOMAPS, 12, "places", "kind", "neighbourhood|macrohood", TEXT_SOFT, VL_SUBURB, 5000),
    label(VS_PROTOMAPS, 0, "water", "kind", "ocean|sea|lake|water", TEXT_WATER, VL_WATER, 6000),
    label(VS_PROTOMAPS, 13, "roads", "kind", "highway|major_road", TEXT_ROAD, VL_ROAD, 7000),
    label(VS_PROTOMAPS, 14, "roads", "kind", "medium_road", TEXT_ROAD, VL_ROAD, 8000),
    label(VS_PROTOMAPS, 15, "roads", "kind", "minor_road", TEXT_ROAD, VL_ROAD, 9000),
    label(VS_SHORTBREAD, 0, "place_labels", "kind", "capital", TEXT, VL_CITY, 1900),
    label(VS_SHORTBREAD, 3, "place_labels", "kind", "state_capital", TEXT, VL_CITY, 1950),
    label(VS_SHORTBREAD, 4, "place_labels", "kind", "city", TEXT, VL_CITY, 2000),
    label(VS_SHORTBREAD, 8, "place_labels", "kind", "town", TEXT, VL_TOWN, 3000),
    label(VS_SHORTBREAD, 11, "place_labels", "kind", VILLAGES, TEXT, VL_VILLAGE, 4000),
    label(VS_SHORTBREAD, 12, "place_labels", "kind", SUBURBS, TEXT_SOFT, VL_SUBURB, 5000),
    label(VS_SHORTBREAD, 0, "water_polygons_labels", nullptr, nullptr, TEXT_WATER, VL_WATER, 6000),
    label(VS_SHORTBREAD, 12, "water_lines_labels", nullptr, nullptr, TEXT_WATER, VL_WATER, 6100),
    label(VS_SHORTBREAD, 13, "street_labels", "kind", "motorway|trunk|primary", TEXT_ROAD, VL_ROAD, 7000),
    label(VS_SHORTBREAD, 14, "street_labels", "kind", "secondary|tertiary", TEXT_ROAD, VL_ROAD, 8000),
    label(VS_SHORTBREAD, 15, "street_labels", "kind", "residential|unclassified|living_street|service", TEXT_ROAD, VL_ROAD, 9000),
    label(VS_PLAIN, 0, nullptr, nullptr, nullptr, TEXT, VL_OTHER, 10000),
};
// The header declares the table without a length, so sizeof can only count the rows here, where
// the initialiser is visible. Rows may be added or removed without touching this line.
const int vstyle_count = (int)(sizeof vstyle_rules / sizeof vstyle_rules[0]);

// Indexed by VStyleSchema, so the entries must stay in the order of that enum. An entry left off
// the end would not be an error: it would get a NULL name and a black background.
const VStyleSchemaInfo vstyle_schemas[VS_COUNT] = {
    {"plain", LAND},
    {"openmaptiles", LAND},
    {"protomaps", WATER},  // its earth layer is the land
    {"shortbread", LAND},
};

// Layer names, each quoted, that tell a schema; the first schema with a match wins.
struct Telltale {
    // The schema that any one of the names is enough to prove.
    VStyleSchema schema;
    // All three places must be filled: vstyle_recognise passes each to strstr, which may not be
    // given NULL. The quotes are part of the text searched for, so "roads" in quotes is not found
    // inside a longer name such as "railroads".
    const char *names[3];
};
// The order settles texts that name layers of more than one schema. One holding both
// "street_labels" and "roads" is taken as Shortbread, wherever in the text the two stand, because
// the Protomaps names are tried last.
static const Telltale TELLTALES[] = {
    {VS_SHORTBREAD, {"\"street_labels\"", "\"water_polygons\"", "\"place_labels\""}},
    {VS_OPENMAPTILES, {"\"transportation\"", "\"transportation_name\"", "\"water_name\""}},
    {VS_PROTOMAPS, {"\"roads\"", "\"earth\"", "\"places\""}},
};

// Searches the text as plain characters and does no JSON parsing, so a quoted name counts wherever
// it appears, and case matters. That is why the same function can read both metadata and a bare
// list of quoted layer names.
VStyleSchema vstyle_recognise(const char *text)
{
    // vstyle_hint passes its metadata on unchecked, and strstr may not be given NULL.
    if (!text)
        return VS_PLAIN;
    // The outer loop runs over schemas, not over the text, which gives the row order of TELLTALES
    // its say.
    for (const Telltale &t : TELLTALES)
        for (const char *name : t.names)
            if (strstr(text, name))
                return t.schema;
    // VS_PLAIN doubles as the answer for an unknown text; vstyle_hint turns it into "no hint".
    return VS_PLAIN;
}

// Each call replaces what was noted for the view before. A call with NULL or an unknown text
// therefore clears an old hint, so a view opened on a new source does not keep the schema of the
// last one.
void vstyle_hint(int v, const char *metadata)
{
    // v indexes hinted directly, so this test keeps the write inside the array.
    if (v < 0 || v >= VIEWS)
        return;
    VStyleSchema s = vstyle_recognise(metadata);
    // Plain is stored as -1, not as 0: a stored VS_PLAIN would read as a firm choice, while -1
    // leaves the decision to the tile's own layer names. The other schemas are small enough for an
    // int8_t.
    hinted[v] = s == VS_PLAIN ? -1 : (int8_t)s;
}

// Returns int because -1 is not a VStyleSchema; test for it before casting or indexing
// vstyle_schemas. The initialiser of hinted spells out a -1 per view for the same reason: an entry
// left out would start as 0 and be reported here as VS_PLAIN.
int vstyle_hinted(int v)
{
    return v >= 0 && v < VIEWS ? hinted[v] : -1;
}

// Walks the list in place, without copying or changing it. For "wood|forest" and "forest", the
// first piece has length 4 against 6 and fails; p then moves past the bar, the rest has length 6
// and equal letters, and the result is 1. The comparison is case-sensitive.
int vstyle_oneof(const char *values, const char *value)
{
    // Tested before value is touched, so value may be NULL when values is, but not otherwise.
    if (!values)
        return 1;
    size_t n = strlen(value);
    // The loop has no condition of its own: each pass tests one piece and ends in a match, at the
    // last piece, or one piece further on.
    for (const char *p = values;;) {
        const char *bar = strchr(p, '|');
        // The last piece has no bar after it and runs to the end of the string.
        size_t len = bar ? (size_t)(bar - p) : strlen(p);
        // The lengths must agree first; strncmp alone would let "motorway" match the start of
        // "motorway_link". An empty value matches only an empty piece, and a value containing a
        // bar matches nothing.
        if (len == n && strncmp(p, value, n) == 0)
            return 1;
        // No bar means the piece just tested was the last one.
        if (!bar)
            return 0;
        p = bar + 1;
    }
}

// Works in 1/256 px with integers only; the table's eighths are scaled by 32 first, so that the
// divisions and shifts below lose little.
int32_t vstyle_width(const VStyleRule &r, int z)
{
    // 1/8 px to 1/256 px: times 32.
    int32_t w12 = r.wide12 * 32, w18 = r.wide18 * 32, least = std::max(1, (int)r.least) * 32, w;
    // For widths 12 and 104, w12 is 384 and w18 is 3328. Zoom 15 gives 384 + 2944 * 3 / 6 = 1856,
    // or 7.25 px; multiplying before dividing keeps the steps between zooms. Past 18 the same line
    // simply continues. Below 12 each zoom halves the width: zoom 10 gives 384 >> 2 = 96. Both
    // branches would give w12 at 12, so there is no jump. A negative zoom is set to 0 because the
    // shift count could otherwise reach the width of the type, which is undefined.
    if (z >= 12)
        w = w12 + (w18 - w12) * (z - 12) / 6;
    else
        w = z < 0 ? 0 : w12 >> (12 - z);
    // The floor takes over at low zooms. A country border, 10 at zoom 12 with a least of 8, shifts
    // down to 0 at zoom 0 and is raised to 256, one pixel. A row whose least is 0 still gets 32,
    // an eighth of a pixel, so the result is never 0.
    return std::max(w, least);
}
