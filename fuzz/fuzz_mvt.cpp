// Fuzz target of the vector tile decoder: the bytes are a tile body, plain or compressed.
// A decoded tile must hold only indexes inside its own arrays, parts of the points their
// type needs, and no more than 4 MB of records; a refused one must be empty and say why; decoding again into the
// same, reused tile must give the same tile.
#include <cstdint>
#include <cstring>

#include "common.h"
#include "tiles/mvt.h"

// Tags, keys, text and points are compared by content; layers, features and parts by count alone.
static bool same(const MvtTile &a, const MvtTile &b)
{
    // The point counts are compared first, so memcmp never runs past the shorter array; an empty
    // array skips it because its data() may be null.
    return a.layers.size() == b.layers.size() && a.features.size() == b.features.size() &&
           a.parts.size() == b.parts.size() && a.points.size() == b.points.size() && a.tags == b.tags &&
           a.keys == b.keys && a.text == b.text &&
           (a.points.empty() || memcmp(a.points.data(), b.points.data(), a.points.size() * sizeof(MvtPoint)) == 0);
}

static void check(const MvtTile &t)
{
    // With a NUL as the last byte, an offset below the text's size is enough to make a terminated
    // string, which is why the later checks test only the offset.
    if (!t.text.empty() && t.text.back() != '\0')
        fuzz_fail("the text does not end with a NUL");
    size_t bytes = t.layers.size() * sizeof(MvtLayer) + t.features.size() * sizeof(MvtFeature) +
                   t.parts.size() * sizeof(MvtPart) + t.points.size() * sizeof(MvtPoint) +
                   (t.tags.size() + t.keys.size()) * sizeof(uint32_t) + t.values.size() * sizeof(MvtValue) +
                   t.text.size();
    // The sum counts elements in use, not reserved capacity; exactly 4194304 bytes still passes.
    if (bytes > (4u << 20))
        fuzz_fail("a decoded tile over its 4 MB of records");
    auto intext = [&](uint32_t off) { return off < t.text.size(); };
    for (const MvtLayer &l : t.layers) {
        if (!intext(l.name) || l.extent < 16 || l.extent > (1u << 24))
            fuzz_fail("a layer's name outside the text, or its extent out of bounds");
        // The sums are widened to 64 bits: a start of 0xFFFFFFFF with a count of 1 gives
        // 4294967296 and fails, where 32 bits would wrap to 0 and pass.
        if ((uint64_t)l.key + l.nkeys > t.keys.size() || (uint64_t)l.value + l.nvalues > t.values.size() ||
            (uint64_t)l.feature + l.nfeatures > t.features.size())
            fuzz_fail("a layer's keys, values or features outside their arrays");
        for (uint32_t i = 0; i < l.nkeys; i++)
            if (!intext(t.keys[l.key + i]))
                fuzz_fail("a key outside the text");
        for (uint32_t i = 0; i < l.nvalues; i++) {
            const MvtValue &v = t.values[l.value + i];
            if (v.str != MVT_NOSTR && (!intext(v.str) || v.num != 0))
                fuzz_fail("a string value outside the text, or with a number");
        }
        for (uint32_t i = 0; i < l.nfeatures; i++) {
            const MvtFeature &f = t.features[l.feature + i];
            // ntags counts key and value pairs, so tag 10 with ntags 3 takes entries 10 to 15 and
            // needs at least 16 in tags.
            if (f.type > MVT_POLYGON || (uint64_t)f.tag + 2ull * f.ntags > t.tags.size() ||
                (uint64_t)f.part + f.nparts > t.parts.size() || (f.type == MVT_UNKNOWN && f.nparts))
                fuzz_fail("a feature's type, tags or parts out of bounds");
            for (uint32_t j = 0; j < f.ntags; j++) {
                // Tag entries count from the layer's own start: key 2 in a layer whose key is 5
                // means t.keys[7].
                if (t.tags[f.tag + 2 * j] >= l.nkeys || t.tags[f.tag + 2 * j + 1] >= l.nvalues)
                    fuzz_fail("a tag past its layer's keys or values");
                const char *key = mvt_text(t, t.keys[l.key + t.tags[f.tag + 2 * j]]);
                if (!mvt_tag(t, l, f, key))
                    fuzz_fail("a feature's own key not found");
            }
            // MVT_UNKNOWN also gets 1 here, but the check above allows it no parts, so the loop
            // does not run for it.
            uint32_t need = f.type == MVT_POLYGON ? 3 : f.type == MVT_LINE ? 2 : 1;
            for (uint32_t j = 0; j < f.nparts; j++) {
                const MvtPart &p = t.parts[f.part + j];
                if ((uint64_t)p.first + p.count > t.points.size() || p.count < need ||
                    (p.outer && f.type != MVT_POLYGON))
                    fuzz_fail("a part outside the points, too short, or outer outside a polygon");
            }
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A refused input empties t but returns before again is decoded, so the two may enter a later
    // run with different leftovers; any that survive a decode can then show up as a difference.
    static MvtTile t, again;  // reused as the tile path reuses its tile
    if (mvt_sniff(data, size) > 1)
        fuzz_fail("a sniff neither 0 nor 1");
    const char *why = nullptr;
    int rc = mvt_decode(data, size, t, &why);
    if (rc == -1) {
        if (!why || !*why || !t.layers.empty() || !t.points.empty() || !t.text.empty())
            fuzz_fail("a refused tile without its reason, or not emptied");
        return 0;
    }
    if (rc != 0)
        fuzz_fail("a result neither 0 nor -1");
    check(t);
    if (mvt_decode(data, size, again, &why) != 0 || !same(t, again))
        fuzz_fail("the same bytes decoded twice differ");
    return 0;
}
