// Benchmarks of the offline search at the size of its whole source: one lookup for each
// kind of typed text (a letter matching tens of thousands of words, a common word, a
// whole name, two words, nothing), and opening and checking the file as the first search
// does. The gazetteer is the file named by ORVISTA_PLACES (scripts/bench makes it).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "geo/gazetteer.h"

static const char *const TYPED[] = {"s", "san", "malmo", "new york", "xqzzy", "ka lo"};

static const char *placesfile() { return getenv("ORVISTA_PLACES"); }

static void BM_PlaceFind(benchmark::State &state)
{
    const char *path = placesfile();
    if (!path || gazetteer_open(path) != 0) {
        state.SkipWithError("no gazetteer: set ORVISTA_PLACES");
        return;
    }
    const char *typed = TYPED[state.range(0)];
    Place found[12];
    int n = 0;
    for (auto _ : state) {
        n = gazetteer_find(typed, found, 12);
        benchmark::DoNotOptimize(n);
    }
    state.SetLabel(typed);
    state.counters["found"] = n;
    gazetteer_close();
}
BENCHMARK(BM_PlaceFind)->DenseRange(0, sizeof TYPED / sizeof TYPED[0] - 1);

static void BM_PlaceOpen(benchmark::State &state)
{
    const char *path = placesfile();
    if (!path) {
        state.SkipWithError("no gazetteer: set ORVISTA_PLACES");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(gazetteer_open(path));
        gazetteer_close();
    }
}
BENCHMARK(BM_PlaceOpen)->Unit(benchmark::kMicrosecond);
