// The offline gazetteer: folding typed text, finding and ranking places in the shipped
// data/places.dat, the lookup at the size of the whole source (a made-up set checked
// against a plain scan), and damaged or missing files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "geo/gazetteer.h"
#include "support/support.h"

namespace {

std::string shipped() { return sourcedir() + "/data/places.dat"; }

struct GazetteerFile : ::testing::Test {
    void SetUp() override { gazetteer_close(); }
    void TearDown() override { gazetteer_close(); }
};

std::vector<Place> find(const char *text, int max = 12)
{
    std::vector<Place> out(max > 0 ? max : 1);
    int n = gazetteer_find(text, out.data(), max);
    out.resize(n > 0 ? n : 0);
    return out;
}

TEST(Gazetteer, FoldsTypedText)
{
    struct Row {
        const char *typed, *folded;
    } rows[] = {
        {"Malmo", "malmo"},
        {"M\xc3\xbcnchen", "munchen"},          // UTF-8
        {"M\xfcnchen", "munchen"},              // Latin-1
        {"Stra\xc3\x9f" "e", "strasse"},
        {"\xc3\x86r\xc3\xb8", "aero"},          // AEro
        {"  New   YORK  ", "new york"},
        {"L'Aquila", "l aquila"},
        {"Aix-en-Provence", "aix en provence"},
        {"Krak\xc3\xb3w!", "krakow"},
        {"\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0", ""},  // Cyrillic: cannot be typed here
        {"\xe6\x9d\xb1\xe4\xba\xac x", "x"},     // CJK then a letter
        {"\xc3", "a"},                           // a cut UTF-8 sequence: a Latin-1 byte
        {"", ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.typed);
        char out[PLACE_FOLD];
        EXPECT_EQ(placefold(r.typed, out, sizeof out), strlen(r.folded));
        EXPECT_STREQ(out, r.folded);
    }
    // A small buffer keeps whole letters only and stays terminated.
    char tiny[5];
    EXPECT_EQ(placefold("Stra\xc3\x9f" "e", tiny, sizeof tiny), 4u);
    EXPECT_STREQ(tiny, "stra");
    EXPECT_EQ(placefold("abc", tiny, 0), 0u);
}

// What a user types and the place that must come first, with its name as the list
// shows it (Latin-1, or the folding where Latin-1 has not the letters).
TEST_F(GazetteerFile, FirstMatchInTheShippedPlaces)
{
    struct stat st;
    ASSERT_EQ(stat(shipped().c_str(), &st), 0);
    EXPECT_LE(st.st_size, 2000000);  // bytes, the most the handheld package may spend on it
    ASSERT_EQ(gazetteer_open(shipped().c_str()), 0);
    struct Row {
        const char *typed, *name, *country;
    } rows[] = {
        {"malmo", "Malm\xf6", "SE"},
        {"MALM\xc3\x96", "Malm\xf6", "SE"},
        {"zurich", "Z\xfcrich", "CH"},
        {"munchen", "Munich", "DE"},           // its own people's name
        {"munich", "Munich", "DE"},
        {"koln", "K\xf6ln", "DE"},
        {"cologne", "K\xf6ln", "DE"},          // and the English one
        {"lodz", "Lodz", "PL"},                // Łódź: Ł is not Latin-1
        {"sao paulo", "S\xe3o Paulo", "BR"},
        {"sao", "S\xe3o Paulo", "BR"},         // the beginning of a word
        {"york", "New York City", "US"},       // any word of the name
        {"new york", "New York City", "US"},
        {"athina", "Athens", "GR"},            // from the Greek
        {"moskva", "Moscow", "RU"},            // from the Russian
        {"reykjav", "Reykjav\xedk", "IS"},
        {"paris", "Paris", "FR"},              // before the smaller Parises
        {"tokyo", "Tokyo", "JP"},
        {"vaduz", "Vaduz", "LI"},              // capitals of fewer than 15,000 people
        {"ngerulmud", "Ngerulmud", "PW"},
        {"ulaanbaatar", "Ulan Bator", "MN"},   // other names people type
        {"bombay", "Mumbai", "IN"},
        {"kiev", "Kyiv", "UA"},
        {"peking", "Beijing", "CN"},
        {"aussersihl", "Z\xfcrich (Kreis 4) / Aussersihl", "CH"},  // a district, its city unlisted
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.typed);
        std::vector<Place> got = find(r.typed);
        ASSERT_FALSE(got.empty());
        EXPECT_STREQ(got[0].name, r.name);
        EXPECT_STREQ(got[0].country, r.country);
        for (size_t i = 1; i < got.size(); i++)
            EXPECT_GE(got[i - 1].population, got[i].population) << "at " << i;
    }
    for (const char *none : {"xqzzy", "malmx", "", "   ", "\xd0\x9c\xd0\xbe"}) {
        SCOPED_TRACE(none);
        EXPECT_TRUE(find(none).empty());
    }
    // Each place once, at most max, and where the source puts it.
    std::vector<Place> sans = find("san", 12);
    EXPECT_EQ(sans.size(), 12u);
    std::vector<Place> one = find("malmo", 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_NEAR(one[0].lat, 55.60587, 1e-4);
    EXPECT_NEAR(one[0].lon, 13.00073, 1e-4);
    EXPECT_GT(one[0].population, 250000u);
    EXPECT_TRUE(find("malmo", 0).empty());
}

// Places of one name are told apart by their region; a city's districts that match too
// are left out below it, other places are not.
TEST_F(GazetteerFile, RegionsTellPlacesApartAndDistrictsGiveWayToTheirCity)
{
    ASSERT_EQ(gazetteer_open(shipped().c_str()), 0);
    std::vector<Place> spring = find("springfield");
    ASSERT_GE(spring.size(), 5u);
    std::vector<std::string> lines;
    for (const Place &p : spring)
        if (strcmp(p.name, "Springfield") == 0)
            lines.push_back(std::string(p.region) + ", " + p.country);
    for (const char *want : {"Illinois, US", "Missouri, US", "Massachusetts, US", "Ohio, US"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want;
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), lines.size());
    struct Row {
        const char *typed, *first, *region;
        const char *district;  // a district of the first place that must not be listed
    } rows[] = {
        {"zurich", "Z\xfcrich", "Zurich", "Z\xfcrich ("},
        {"mumbai", "Mumbai", "Maharashtra", "Navi Mumbai"},
        {"munchen", "Munich", "Bavaria", nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.typed);
        std::vector<Place> got = find(r.typed);
        ASSERT_FALSE(got.empty());
        EXPECT_STREQ(got[0].name, r.first);
        EXPECT_STREQ(got[0].region, r.region);
        for (const Place &p : got) {
            if (r.district) {
                EXPECT_NE(strncmp(p.name, r.district, strlen(r.district)), 0) << p.name;
            }
        }
    }
    // Places of the name elsewhere stay.
    std::vector<Place> zurich = find("zurich");
    EXPECT_TRUE(std::any_of(zurich.begin(), zurich.end(),
                            [](const Place &p) { return strcmp(p.name, "Lake Zurich") == 0; }));
}

TEST(Gazetteer, ZoomFitsThePlace)
{
    struct Row {
        uint32_t people;
        int z;
    } rows[] = {{0, 4}, {49999, 4}, {50000, 5}, {199999, 5}, {200000, 6},
                {1000000, 7}, {5000000, 8}, {4294967295u, 8}};
    for (const Row &r : rows)
        EXPECT_EQ(placezoom(r.people), r.z) << r.people;
}

// ---- a made-up set as large as the whole source ------------------------------------

struct Made {
    std::string name;
    uint32_t people;
};

// Writes places (already largest first) as a gazetteer file; keys are the names in
// lower case, one entry per word.
std::string writeset(const std::string &path, const std::vector<Made> &places)
{
    std::vector<PlaceRecord> records;
    std::string text;
    std::vector<std::pair<std::string, uint32_t>> entries;
    for (uint32_t i = 0; i < places.size(); i++) {
        const std::string &n = places[i].name;
        PlaceRecord r{};
        r.lat = (int32_t)(i % 170) * 100000 - 8500000;
        r.lon = (int32_t)(i % 360) * 100000 - 18000000;
        r.population = places[i].people;
        r.text = (uint32_t)text.size();
        r.name_len = 0;
        r.keys_len = (uint8_t)n.size();
        r.country[0] = 'Z';
        r.country[1] = 'Z';
        records.push_back(r);
        text += n;
        for (size_t s = 0; s < n.size(); s++)
            if (s == 0 || n[s - 1] == ' ')
                entries.push_back({n.substr(s), i << 8 | (uint32_t)s});
    }
    std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
        std::string la = a.first, lb = b.first;
        std::transform(la.begin(), la.end(), la.begin(), ::tolower);
        std::transform(lb.begin(), lb.end(), lb.begin(), ::tolower);
        return la != lb ? la < lb : a.second < b.second;
    });
    PlacesHeader h{};
    memcpy(h.magic, PLACES_MAGIC, sizeof h.magic);
    h.version = PLACES_VERSION;
    h.places = (uint32_t)records.size();
    h.keys = (uint32_t)entries.size();
    h.text_size = (uint32_t)text.size();
    std::string blob((const char *)&h, sizeof h);
    blob.append((const char *)records.data(), records.size() * sizeof(PlaceRecord));
    for (const auto &e : entries)
        blob.append((const char *)&e.second, sizeof e.second);
    blob += text;
    writefile(path, blob);
    return blob;
}

TEST_F(GazetteerFile, WholeSourceSizedSetAgreesWithAScan)
{
    RunDir dir(false);
    const char *const SYLL[] = {"ka", "lo", "mi", "ne", "sa", "to", "ru", "vi", "ber", "ham"};
    std::vector<Made> places;
    uint32_t seed = 7;
    for (uint32_t i = 0; i < 138398; i++) {
        seed = seed * 1103515245u + 12345u;
        std::string name;
        for (int w = 0; w < 1 + (int)(seed >> 28) % 3; w++) {
            if (w)
                name += ' ';
            for (int k = 0; k < 2 + (int)((seed >> (w * 3)) & 1); k++)
                name += SYLL[(seed >> (w * 7 + k * 3 + 4)) % 10];
        }
        name[0] = (char)toupper(name[0]);
        places.push_back({name, 138398 - i + 1000});
    }
    writeset("places.dat", places);
    ASSERT_EQ(gazetteer_open("places.dat"), 0);
    for (const char *q : {"ka", "Lomi", "sa to", "berham", "vi", "nemi sa", "hamhamham", "x"}) {
        SCOPED_TRACE(q);
        // The scan: every place with a word (and what follows it) beginning with q.
        std::string lq = q;
        std::transform(lq.begin(), lq.end(), lq.begin(), ::tolower);
        std::vector<uint32_t> want;
        for (uint32_t i = 0; i < places.size() && want.size() < 12; i++) {
            std::string n = places[i].name;
            std::transform(n.begin(), n.end(), n.begin(), ::tolower);
            for (size_t s = 0; s < n.size(); s++)
                if ((s == 0 || n[s - 1] == ' ') && n.compare(s, lq.size(), lq) == 0) {
                    want.push_back(i);
                    break;
                }
        }
        std::vector<Place> got = find(q);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].name, places[want[i]].name);
            EXPECT_EQ(got[i].population, places[want[i]].people);
        }
    }
}

// ---- damaged and missing files ---------------------------------------------------------

TEST_F(GazetteerFile, DamagedOrMissingFileFindsNothingAndSaysSo)
{
    RunDir dir(false);
    std::string good = readfile(shipped());
    ASSERT_GT(good.size(), sizeof(PlacesHeader));
    PlacesHeader h;
    memcpy(&h, good.data(), sizeof h);
    const size_t RECORDS = sizeof h, KEYS = RECORDS + h.places * sizeof(PlaceRecord);
    auto put32 = [](std::string &b, size_t at, uint32_t v) { memcpy(&b[at], &v, 4); };
    struct Row {
        const char *name;
        std::string (*damage)(std::string, size_t, size_t, decltype(put32) &);
        const char *says;
    } rows[] = {
        {"empty", [](std::string, size_t, size_t, decltype(put32) &) { return std::string(); },
         "empty"},
        {"header cut", [](std::string b, size_t, size_t, decltype(put32) &) { return b.substr(0, 20); },
         "too short"},
        {"last byte cut", [](std::string b, size_t, size_t, decltype(put32) &) { b.pop_back(); return b; },
         "truncated"},
        {"a byte more", [](std::string b, size_t, size_t, decltype(put32) &) { return b + "x"; },
         "truncated"},
        {"wrong magic", [](std::string b, size_t, size_t, decltype(put32) &) { b[0] = 'X'; return b; },
         "magic"},
        {"other version", [](std::string b, size_t, size_t, decltype(put32) &p) { p(b, 8, 1); return b; },
         "version"},
        {"place count too big", [](std::string b, size_t, size_t, decltype(put32) &p) {
             p(b, 12, 0x40000000u); return b; }, "truncated"},
        {"text beyond the end", [](std::string b, size_t rec, size_t, decltype(put32) &p) {
             p(b, rec + 5 * sizeof(PlaceRecord) + 12, 0xFFFFFF00u); return b; }, "text"},
        {"no keys in a place", [](std::string b, size_t rec, size_t, decltype(put32) &) {
             b[rec + 3 * sizeof(PlaceRecord) + 17] = 0; return b; }, "text"},
        {"key of no place", [](std::string b, size_t, size_t keys, decltype(put32) &p) {
             p(b, keys + 40, 0xFFFFFF00u); return b; }, "key"},
        {"key past its place's keys", [](std::string b, size_t, size_t keys, decltype(put32) &p) {
             p(b, keys, 0x000000FFu); return b; }, "key"},
        {"region of no region record", [](std::string b, size_t rec, size_t, decltype(put32) &) {
             b[rec + 2 * sizeof(PlaceRecord) + 21] = '\xff'; return b; }, "region"},
        {"region name beyond the end", [](std::string b, size_t, size_t keys, decltype(put32) &p) {
             PlacesHeader hh;
             memcpy(&hh, b.data(), sizeof hh);
             p(b, keys + hh.keys * 4 + sizeof(RegionRecord), 0xFFFFFF00u); return b; }, "region"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        writefile("bad.dat", r.damage(good, RECORDS, KEYS, put32));
        testing::internal::CaptureStderr();
        EXPECT_EQ(gazetteer_open("bad.dat"), -1);
        EXPECT_TRUE(find("paris").empty());
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find("bad.dat"), std::string::npos) << said;
        EXPECT_NE(said.find(r.says), std::string::npos) << said;
    }
    // Missing, or a directory: the lookup itself opens data/places.dat, says it once.
    gazetteer_close();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(find("paris").empty());
    EXPECT_TRUE(find("paris").empty());
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find(PLACES_PATH), std::string::npos) << said;
    mkdir("data", 0755);
    mkdir("data/places.dat", 0755);
    gazetteer_close();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(find("paris").empty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "data/places.dat: not a regular file, not read\n");
    // The good file still opens after all that.
    writefile("good.dat", good);
    EXPECT_EQ(gazetteer_open("good.dat"), 0);
    EXPECT_FALSE(find("paris").empty());
}

// The file cut or rewritten in place while the program runs (cp over it), and a FIFO or
// an endless device in its place: the search keeps what it checked, or finds nothing at
// once; it never faults on a lost page nor waits for a writer.
TEST_F(GazetteerFile, FileChangedUnderTheProgramOrNoRegularFile)
{
    RunDir dir(false);
    std::string good = readfile(shipped());
    writefile("places.dat", good);
    ASSERT_EQ(gazetteer_open("places.dat"), 0);
    ASSERT_FALSE(find("london").empty());
    for (size_t keep : {(size_t)0, sizeof(PlacesHeader), good.size() / 2}) {
        SCOPED_TRACE(keep);
        ASSERT_EQ(truncate("places.dat", (off_t)keep), 0);
        EXPECT_FALSE(find("london").empty());
        EXPECT_FALSE(find("tokyo").empty());
    }

    Watchdog watchdog(20);
    struct Kind {
        const char *name;
        void (*make)(const char *path);
    } kinds[] = {
        {"FIFO", [](const char *p) { ASSERT_EQ(mkfifo(p, 0644), 0); }},
        {"/dev/zero", [](const char *p) { ASSERT_EQ(symlink("/dev/zero", p), 0); }},
    };
    for (const Kind &k : kinds) {
        SCOPED_TRACE(k.name);
        unlink("odd.dat");
        k.make("odd.dat");
        testing::internal::CaptureStderr();
        EXPECT_EQ(gazetteer_open("odd.dat"), -1);
        EXPECT_TRUE(find("london").empty());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "odd.dat: not a regular file, not read\n");
    }
}

}  // namespace
