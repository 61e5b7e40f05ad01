// Tests of reading a PMTiles archive's metadata JSON: the name and attribution taken from
// the top-level object, every other value skipped, escapes decoded, and damaged or too
// deep documents stopping where they break.
#include <gtest/gtest.h>

#include <string>

#include "tiles/attribclean.h"
#include "tiles/pmmeta.h"

TEST(PmtilesMetadata, NameAndAttributionFromEachDocument)
{
    const std::string deep32 = std::string(32, '[') + std::string(32, ']');
    const std::string deep33 = std::string(33, '[') + std::string(33, ']');
    struct Row {
        std::string json;
        const char *name, *attribution;  // "keep": left as it was
    } rows[] = {
        {R"({"name":"Alps","attribution":"© OSM"})", "Alps", "© OSM"},
        // Escapes, a surrogate pair and a lone surrogate (as '?').
        {R"({"attribution":"a\"b \u00e9 \ud83d\ude00 \/ x\udc00y"})", "keep", "a\"b é 😀 / x?y"},
        // A name that is empty or not printable ASCII is not taken.
        {R"({"name":"Z\u00fcrich","attribution":"z"})", "keep", "z"},
        {R"({"name":""})", "keep", "keep"},
        // A name is cut to 40 bytes.
        {"{\"name\":\"" + std::string(45, 'n') + "\"}", "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", "keep"},
        // Other members, of any kind and nesting, are passed over; only the top level counts.
        {R"({"vector_layers":[{"id":"w","name":"inner","f":{"a":[1,-2.5e3,true,null]}}],"bounds":[],"name":"N"})",
         "N", "keep"},
        {"{\"json\":" + deep32 + ",\"name\":\"D\"}", "D", "keep"},
        // What breaks stops the reading there.
        {"{\"json\":" + deep33 + ",\"name\":\"D\"}", "keep", "keep"},
        {R"({"name":"A","attribution":)", "A", "keep"},
        {R"({"name":"a\qb","attribution":"x"})", "keep", "keep"},
        {R"({"name":"A" "attribution":"x"})", "A", "keep"},
        {R"(["name","x"])", "keep", "keep"},
        {"", "keep", "keep"},
    };
    for (const Row &r : rows) {
        char name[LOCAL_NAME_SIZE] = "keep", attribution[ATTRIBUTION_SIZE] = "keep";
        pmtiles_metadata((const unsigned char *)r.json.data(), r.json.size(), name, sizeof name,
                         attribution, sizeof attribution);
        EXPECT_STREQ(name, r.name) << r.json;
        EXPECT_STREQ(attribution, r.attribution) << r.json;
    }
}
