// The layer's object store: objects keep their place and their values while
// the store grows past its reservation and through its blocks, and a
// cleared store starts again.
#include <gtest/gtest.h>

#include <vector>

#include "app/gerber/GerberObjectStore.h"

namespace {

GerberObject Numbered(int k) {
    GerberObject object{};
    object.a = k;
    object.b = -k;
    object.kind = k % 3;
    return object;
}

// Adds numbered objects until the store holds `count` and checks that every
// one of them stayed where it was put, with its values.
void FillAndCheck(GerberObjectStore& store, int count, std::vector<const GerberObject*> places = {}) {
    for (int k = static_cast<int>(places.size()); k < count; ++k) places.push_back(&store.Add(Numbered(k)));
    ASSERT_EQ(store.Size(), count);
    for (int k = 0; k < count; ++k) {
        ASSERT_EQ(places[static_cast<size_t>(k)]->a, k) << "object " << k;
        ASSERT_EQ(places[static_cast<size_t>(k)]->b, -k) << "object " << k;
        ASSERT_EQ(places[static_cast<size_t>(k)]->kind, k % 3) << "object " << k;
    }
}

TEST(GerberObjectStore, ObjectsKeepTheirPlaceThroughEveryGrowth) {
    struct Case {
        const char* what;
        long long reserved;
        int count;
    } cases[] = {
        {"no reservation, many blocks", 0, 70000},
        {"a reservation the layer goes beyond", 1000, 70000},
        {"a reservation the layer fills exactly", 5000, 5000},
        {"a reservation larger than the layer", 100000, 10},
        {"a reservation too small to count", 3, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GerberObjectStore store;
        store.Reserve(c.reserved);
        FillAndCheck(store, c.count);
    }
}

TEST(GerberObjectStore, ClearedStoreStartsAgainAndIgnoresALateReservation) {
    GerberObjectStore store;
    std::vector<const GerberObject*> places;
    for (int k = 0; k < 300; ++k) places.push_back(&store.Add(Numbered(k)));
    // Only an empty store takes a reservation; this one goes on as it was.
    store.Reserve(100000);
    FillAndCheck(store, 700, places);
    store.Clear();
    EXPECT_EQ(store.Size(), 0);
    store.Reserve(2000);
    FillAndCheck(store, 2500);
}

}  // namespace
