/*
 * Checks Tarray, an array of fixed-size records kept in ascending or descending order of 64-bit
 * keys. A random run compares it with a std::map, and smaller tests pin down return codes, growth,
 * the record pool, cloning, locking and records shared between arrays. Put answers 1 for an insert
 * before the end, 2 for one at the end, 3 for a replacement and 0 for a refusal; Find gives the
 * index or the complement of the insert position. Larger records live in a pool and are reached
 * through slot numbers, so a record can stay in place while its entry moves. Several tests make
 * the tracked heap refuse memory and must lift that before they go on.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "app/core/Tarray.h"
#include "app/core/TrackedHeap.h"

namespace {

// A record of `size` bytes filled from a seed, so that every stored record
// is distinguishable; one byte longer, so that data() is never null.
std::vector<unsigned char> MakeRecord(int size, uint64_t seed) {
    std::vector<unsigned char> record(static_cast<size_t>(size) + 1);
    // Takes the seed's bytes in turn and adds the position, so the pattern does not simply repeat
    // after eight bytes. With seed 0x0201, byte 0 is 0x01, byte 1 is 0x02 + 1 = 0x03 and byte 8 is
    // 0x01 + 8 = 0x09.
    for (int i = 0; i < size; ++i) record[i] = static_cast<unsigned char>((seed >> (8 * (i % 8))) + i);
    return record;
}

using Reference = std::map<uint64_t, std::vector<unsigned char>>;

// Walks the map in rising key order, and the array from its front or, when it is descending, from
// its back. An ASSERT here only leaves this function, so a caller that must stop as well has to
// check for it.
void ExpectSameContents(const Tarray& array, const Reference& reference, bool ascending) {
    ASSERT_EQ(array.Count(), static_cast<int>(reference.size()));
    // One entry more than the capacity is legal: there is a spare entry that the capacity does not
    // count.
    ASSERT_LE(array.Count(), array.Capacity() + 1);
    if (array.UsesPool()) {
        ASSERT_LE(array.PoolCount(), array.PoolCapacity());
    }
    std::vector<unsigned char> record(static_cast<size_t>(array.RecordSize()) + 1);
    int index = ascending ? 0 : array.Count() - 1;
    for (const auto& [key, value] : reference) {
        ASSERT_EQ(array.KeyAt(index), key) << index;
        ASSERT_EQ(array.GetAt(index, record.data()), 1);
        ASSERT_EQ(std::memcmp(record.data(), value.data(), static_cast<size_t>(array.RecordSize())), 0) << index;
        index += ascending ? 1 : -1;
    }
}

// Mixes keys so that both hits and misses are common: a quarter are values at the 32-bit and
// 64-bit boundaries, a quarter use both halves, and the rest fall into a range of 3000.
uint64_t RandomKey(std::mt19937_64& random) {
    static const uint64_t edges[] = {0,         1, 0xFFFFFFFFull, 0x100000000ull, 0x1FFFFFFFFull, 0xFFFFFFFF00000000ull,
                                     UINT64_MAX};
    switch (random() % 4) {
        case 0:
            return edges[random() % std::size(edges)];
        case 1:
            return (random() % 64) << 32 | (random() % 64);  // high words set, often equal
        default:
            return random() % 3000;
    }
}

// Drives the array and a std::map with one random sequence and checks every
// result against the map.
void RunAgainstMap(int recordSize, unsigned ascending, uint64_t seed) {
    SCOPED_TRACE(testing::Message() << "record size " << recordSize << (ascending ? " ascending" : " descending"));
    std::mt19937_64 random(seed);
    auto array = std::make_unique<Tarray>(recordSize, ascending, 16);
    Reference reference;
    std::vector<unsigned char> out(static_cast<size_t>(recordSize) + 1);
    // Tells whether a key would go behind the last entry, which decides between the answers 1 and
    // 2 and permits an Append. An equal key does not count: with 10 and 20 in ascending order, 25
    // is last in order and 20 is not.
    auto lastInOrder = [&](uint64_t key) {
        return reference.empty() || (ascending ? key > reference.rbegin()->first : key < reference.begin()->first);
    };
    for (int step = 0; step < 20000; ++step) {
        uint64_t key = RandomKey(random);
        // Sets the shares of the operations, with nothing done from 94 upwards. Failed conditions
        // fall through: on an empty array a roll of 60 to 67 becomes an append, and a 68 or 69
        // whose key is not last becomes a lookup.
        int operation = static_cast<int>(random() % 100);
        if (operation < 45) {
            auto record = MakeRecord(recordSize, random());
            // A key already present is replaced wherever it stands, so that is asked before the
            // order is looked at.
            int expected = reference.count(key) ? 3 : lastInOrder(key) ? 2 : 1;
            ASSERT_EQ(array->Put(record.data(), key), expected) << step;
            reference[key] = record;
        } else if (operation < 60) {
            ASSERT_EQ(array->DeleteKey(key), reference.erase(key) ? 1 : 0) << step;
        } else if (operation < 68 && !reference.empty()) {
            int index = static_cast<int>(random() % reference.size());
            // Read before the delete, since afterwards the index belongs to the next entry.
            uint64_t victim = array->KeyAt(index);
            ASSERT_EQ(array->DeleteAt(index), 1);
            ASSERT_EQ(reference.erase(victim), 1u) << step;
        } else if (operation < 70 && lastInOrder(key)) {
            auto record = MakeRecord(recordSize, random());
            ASSERT_EQ(array->Append(record.data(), key), 2);
            reference[key] = record;
        } else if (operation < 90) {
            int found = array->Find(key);
            auto it = reference.find(key);
            if (it == reference.end()) {
                ASSERT_LT(found, 0);
                ASSERT_EQ(array->Get(out.data(), key), 0);
            } else {
                ASSERT_GE(found, 0);
                ASSERT_EQ(array->Get(out.data(), key), 1);
                ASSERT_EQ(std::memcmp(out.data(), it->second.data(), static_cast<size_t>(recordSize)), 0);
            }
        } else if (operation < 92) {
            array->Clear();
            reference.clear();
        } else if (operation < 94) {
            Tarray* clone = Tarray::Clone(array.get());
            ASSERT_NE(clone, nullptr);
            ASSERT_EQ(clone->Modified(), 0);
            // The source is destroyed and the run goes on with the copy, so a clone that still
            // leaned on its source would fail in later steps.
            array.reset(clone);
        }
        // The full comparison is costly, so it runs 80 times in the 20000 steps; the return codes
        // are checked at every step.
        if (step % 250 == 0) {
            ASSERT_NO_FATAL_FAILURE(ExpectSameContents(*array, reference, ascending)) << step;
        }
    }
    ExpectSameContents(*array, reference, ascending);
}

TEST(Tarray, BehavesLikeAnOrderedMap) {
    uint64_t seed = 1;
    // The sizes cover no record at all, records on both sides of four bytes and a longer one. Each
    // run has its own seed.
    for (int recordSize : {0, 3, 4, 12}) {
        for (unsigned ascending : {1u, 0u}) RunAgainstMap(recordSize, ascending, seed++);
    }
}

TEST(Tarray, FindTable) {
    struct Case {
        unsigned ascending;
        uint64_t key;
        int expected;
    };
    // A miss gives the complement of the index where the key would be inserted. Among 10, 20, 30
    // the key 25 belongs at index 2, so the result is ~2 = -3; in the descending array 30, 20, 10
    // it belongs at index 1, giving ~1 = -2.
    const Case cases[] = {
        {1, 20, 1}, {1, 25, ~2}, {1, 5, -1},  {1, 40, ~3}, {1, 10, 0}, {1, 30, 2}, {1, 15, ~1},
        {0, 20, 1}, {0, 25, ~1}, {0, 40, -1}, {0, 5, ~3},  {0, 30, 0}, {0, 10, 2}, {0, 15, ~2},
    };
    Tarray ascending(4, 1, 10);
    Tarray descending(4, 0, 10);
    for (uint64_t key : {30, 10, 20}) {
        uint32_t record = static_cast<uint32_t>(key);
        ascending.Put(&record, key);
        descending.Put(&record, key);
    }
    for (const Case& c : cases)
        EXPECT_EQ((c.ascending ? ascending : descending).Find(c.key), c.expected) << c.ascending << " " << c.key;
    Tarray empty(4, 1, 10);
    // An empty array answers ~0, the same as for a key that belongs in front.
    EXPECT_EQ(empty.Find(7), -1);
}

TEST(Tarray, KeysCompareAsUnsigned64BitNumbers) {
    // With a record size of 0 only keys are stored, and a null record pointer is then accepted.
    Tarray array(0, 1, 10);
    // As a signed number this key would be negative and sort first, and by its low half alone it
    // would also come first. Only an unsigned comparison of all 64 bits puts it behind the other
    // one.
    const uint64_t highOnly = 0xFFFFFFFF00000000ull;
    const uint64_t lowFull = 0x00000001FFFFFFFFull;
    EXPECT_EQ(array.Put(nullptr, highOnly), 2);
    EXPECT_EQ(array.Put(nullptr, lowFull), 1);
    EXPECT_EQ(array.KeyAt(0), lowFull);
    EXPECT_EQ(array.KeyAt(1), highOnly);
    // An index past the end reads as key 0, so a caller cannot tell it from a stored 0 without
    // looking at the count.
    EXPECT_EQ(array.KeyAt(2), 0u);
}

TEST(Tarray, GrowsByTheStepAfterTheSpareEntry) {
    Tarray array(8, 1, 5);
    // The requested step of 5 is raised to 10; further down, a step of 5000000 is lowered to
    // 1000000.
    EXPECT_EQ(array.GrowStep(), 10);
    EXPECT_EQ(array.Capacity(), 10);
    // An entry for an 8-byte record takes 12 bytes, the 8-byte key and a 4-byte slot number. A
    // 2-byte record sits in the entry itself, which makes 10.
    EXPECT_EQ(array.EntrySize(), 12);
    uint64_t record = 0;
    for (uint64_t key = 1; key <= 11; ++key) array.Put(&record, key);
    EXPECT_EQ(array.Count(), 11);
    // The eleventh entry uses the spare place; only the twelfth makes the capacity grow by one
    // step, from 10 to 20.
    EXPECT_EQ(array.Capacity(), 10);
    array.Put(&record, 12);
    EXPECT_EQ(array.Capacity(), 20);
    EXPECT_EQ(Tarray(2, 1, 5000000).GrowStep(), 1000000);
    EXPECT_EQ(Tarray(2, 1, 10).EntrySize(), 10);
}

TEST(Tarray, ReplacingKeepsCountAndPoolSlot) {
    Tarray array(8, 1, 10);
    uint64_t first = 111;
    uint64_t second = 222;
    array.Put(&first, 5);
    array.Put(&first, 6);
    int changes = array.ChangeCounter();
    EXPECT_EQ(array.Put(&second, 5), 3);
    EXPECT_EQ(array.Count(), 2);
    // The new record overwrites the old one's slot, so replacing takes no further pool room, yet
    // it counts as one change.
    EXPECT_EQ(array.PoolCount(), 2);
    EXPECT_EQ(array.ChangeCounter(), changes + 1);
    uint64_t got = 0;
    EXPECT_EQ(array.Get(&got, 5), 1);
    EXPECT_EQ(got, 222u);
}

TEST(Tarray, DeletingTheOnlyEntryClearsButStaysModified) {
    Tarray array(2, 1, 25);
    uint16_t record = 7;
    array.Put(&record, 1);
    // Reset here so that the 1 seen after the delete can only come from the delete itself.
    array.SetModified(0);
    EXPECT_EQ(array.DeleteAt(0), 1);
    EXPECT_EQ(array.Count(), 0);
    EXPECT_EQ(array.Capacity(), 25);
    EXPECT_EQ(array.Modified(), 1);
    // An explicit Clear resets the modified mark, whereas emptying the array through a delete sets
    // it.
    array.Clear();
    EXPECT_EQ(array.Modified(), 0);
    EXPECT_EQ(array.DeleteAt(0), 0);
    EXPECT_EQ(array.DeleteKey(1), 0);
}

TEST(Tarray, CloneOfFullArrayTakesTheSpareEntryLikeItsSource) {
    Tarray source(16, 0, 10);
    char record[16] = "clone me";
    for (uint64_t key = 0; key < 10; ++key) source.Put(record, key);
    ASSERT_EQ(source.Count(), source.Capacity());
    // Clone returns a new object that the caller owns, hence the unique_ptr.
    std::unique_ptr<Tarray> clone(Tarray::Clone(&source));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->Capacity(), 10);
    EXPECT_EQ(clone->PoolCount(), 10);
    EXPECT_EQ(clone->Modified(), 0);
    EXPECT_EQ(clone->ChangeCounter(), 0);
    // In descending order 99 goes in front of the keys 9 to 0, so the answer is 1. The clone takes
    // its eleventh entry without growing, and the source keeps its ten.
    EXPECT_EQ(clone->Put(record, 99), 1);
    EXPECT_EQ(clone->Count(), 11);
    EXPECT_EQ(clone->Capacity(), 10);
    EXPECT_EQ(source.Count(), 10);
    EXPECT_EQ(Tarray::Clone(nullptr), nullptr);
}

TEST(Tarray, PoolOnlyGrowsAcrossDeletesAndClear) {
    Tarray array(4, 1, 10);
    uint32_t record = 1;
    for (uint64_t key : {1, 2, 3}) array.Put(&record, key);
    array.DeleteKey(1);
    array.DeleteKey(2);
    array.Clear();
    // The pool count tells how many slots were handed out, not how many are in use. Neither
    // deletes nor Clear take slots back, so the next record gets the fourth.
    EXPECT_EQ(array.PoolCount(), 3);
    record = 42;
    array.Put(&record, 9);
    EXPECT_EQ(array.PoolCount(), 4);
    uint32_t got = 0;
    EXPECT_EQ(array.GetAt(0, &got), 1);
    EXPECT_EQ(got, 42u);
}

// A list read anew takes its records into the room the last reading left:
// the pool neither grows nor moves, and records shared with another array
// stay as that array reads them.
TEST(Tarray, ClearingTheRecordsTooRefillsThePoolWithoutGrowth) {
    constexpr int kSize = 40;
    auto base = std::make_unique<Tarray>(kSize, 1, 10);
    Reference first;
    for (uint64_t key = 1; key <= 500; ++key) {
        first[key] = MakeRecord(kSize, key);
        ASSERT_EQ(base->Append(first[key].data(), key), 2);
    }
    const int poolCapacity = base->PoolCapacity();
    // Unlike Clear, this also sets the pool back to its start while keeping its memory.
    base->ClearEntriesAndRecords();
    EXPECT_EQ(base->Count(), 0);
    EXPECT_EQ(base->PoolCount(), 0);
    Reference second;
    for (uint64_t key = 1; key <= 500; ++key) {
        // Other seeds than in the first filling, so bytes left over from it would be noticed.
        second[key] = MakeRecord(kSize, key + 5000);
        ASSERT_EQ(base->Append(second[key].data(), key), 2);
    }
    EXPECT_EQ(base->PoolCapacity(), poolCapacity);
    ExpectSameContents(*base, second, true);

    // Shared records are not the array's own: they stay for the other array.
    Tarray records(kSize, 1, 10);
    for (const auto& [key, record] : second) ASSERT_EQ(records.Append(record.data(), key), 2);
    // Has to come before CloneSharing, which returns null as long as the base has not shared its
    // records.
    base->ShareRecords();
    std::unique_ptr<Tarray> sharing(Tarray::CloneSharing(*base, records));
    ASSERT_NE(sharing, nullptr);
    base->ClearEntriesAndRecords();
    // The pool is set back only as far as the shared part, since the other array still reads those
    // records.
    EXPECT_EQ(base->PoolCount(), base->SharedRecordCount());
    for (uint64_t key = 1; key <= 500; ++key) ASSERT_EQ(base->Append(first[key].data(), key), 2);
    ExpectSameContents(*base, first, true);
    ExpectSameContents(*sharing, second, true);
}

// A complete list gives back the room its growth left: its entries,
// records and pool slots stay, and it grows again on the next insert.
TEST(Tarray, ReleasingSpareCapacityKeepsEveryEntryAndRecord) {
    struct Case {
        int recordSize;
        int entries;
        int deleted;
    };
    // A pooled array without and with deletes, one whose records fit into the entries, and an
    // empty one.
    for (const Case c : {Case{40, 137, 0}, Case{40, 137, 30}, Case{3, 57, 0}, Case{24, 0, 0}}) {
        Tarray array(c.recordSize, 1, 100);
        std::map<uint64_t, std::vector<unsigned char>> reference;
        for (int k = 0; k < c.entries; ++k) {
            const uint64_t key = 7 * static_cast<uint64_t>(k) + 3;
            reference[key] = MakeRecord(c.recordSize, key);
            ASSERT_NE(array.Put(reference[key].data(), key), 0);
        }
        for (int k = 0; k < c.deleted; ++k) {
            // Removes the entries 0, 2, 4 and so on. With 30 of 137 deleted, 107 entries remain
            // while the pool still counts 137 slots, with gaps among those in use.
            const uint64_t key = 7 * static_cast<uint64_t>(2 * k) + 3;
            ASSERT_EQ(array.DeleteKey(key), 1);
            reference.erase(key);
        }
        std::vector<int32_t> slots;
        // Slot numbers may be held outside the array, so releasing room must not renumber them.
        for (int i = 0; i < array.Count(); ++i) slots.push_back(array.PoolSlotAt(i));
        const int pool = array.PoolCount();
        array.ReleaseSpareCapacity();
        EXPECT_EQ(array.Capacity(), array.Count()) << c.recordSize << " " << c.entries;
        // The pool shrinks to the slots handed out, not to the records still in use, because
        // closing the gaps would move records.
        EXPECT_EQ(array.PoolCapacity(), array.UsesPool() ? pool : 0);
        EXPECT_EQ(array.PoolCount(), pool);
        ASSERT_EQ(array.Count(), static_cast<int>(reference.size()));
        std::vector<unsigned char> got(static_cast<size_t>(c.recordSize) + 1);
        int i = 0;
        for (const auto& [key, record] : reference) {
            EXPECT_EQ(array.KeyAt(i), key);
            EXPECT_EQ(array.PoolSlotAt(i), slots[static_cast<size_t>(i)]);
            ASSERT_EQ(array.GetAt(i, got.data()), 1);
            EXPECT_EQ(std::memcmp(got.data(), record.data(), static_cast<size_t>(c.recordSize)), 0) << key;
            ++i;
        }
        const std::vector<unsigned char> added = MakeRecord(c.recordSize, 1);
        // These keys lie above the highest earlier one, 7 x 136 + 3 = 955. With no room left over,
        // the inserts have to make the array grow again.
        for (uint64_t key = 1; key <= 3; ++key) ASSERT_NE(array.Put(added.data(), 100000 + key), 0);
        EXPECT_EQ(array.Count(), static_cast<int>(reference.size()) + 3);
        ASSERT_EQ(array.Get(got.data(), 100002), 1);
        EXPECT_EQ(std::memcmp(got.data(), added.data(), static_cast<size_t>(c.recordSize)), 0);
    }
}

TEST(Tarray, ReservedRoomIsFilledWithoutGrowthAndARefusalKeepsTheEntries) {
    for (int recordSize : {40, 3}) {
        SCOPED_TRACE(recordSize);
        Tarray array(recordSize, 1, 10);
        Reference reference;
        auto add = [&](uint64_t key) {
            reference[key] = MakeRecord(recordSize, key);
            ASSERT_EQ(array.Append(reference[key].data(), key), 2);
        };
        for (uint64_t key = 1; key <= 25; ++key) add(key);
        // The argument is the total number of entries wanted, not an addition to the 25 already
        // there.
        ASSERT_TRUE(array.Reserve(500));
        const int capacity = array.Capacity(), poolCapacity = array.PoolCapacity();
        EXPECT_GE(capacity, 500);
        if (array.UsesPool()) {
            EXPECT_GE(poolCapacity, 500);
        }
        ExpectSameContents(array, reference, true);
        for (uint64_t key = 26; key <= 500; ++key) add(key);
        // An unchanged capacity after 475 more appends shows that the reserved room was used
        // instead of new memory.
        EXPECT_EQ(array.Capacity(), capacity);
        EXPECT_EQ(array.PoolCapacity(), poolCapacity);
        EXPECT_TRUE(array.Reserve(100));  // less than there is room for: nothing to do
        EXPECT_EQ(array.Capacity(), capacity);

        // The request must need more than the present room, or the refusal would never be met.
        // After it the old entries are compared, and then 200 more are added to show that growth
        // still works.
        SetTrackedHeapFailuresForTesting(1);
        EXPECT_FALSE(array.Reserve(5000));
        SetTrackedHeapFailuresForTesting(0);
        ExpectSameContents(array, reference, true);
        for (uint64_t key = 501; key <= 700; ++key) add(key);
        ExpectSameContents(array, reference, true);
    }
}

TEST(Tarray, RefusedGrowthLeavesEntriesIntact) {
    for (bool pooled : {false, true}) {
        // Ten 8-byte records fill the first pool, so the next insert has to enlarge the pool;
        // 2-byte records need no pool, so there the key storage has to grow.
        Tarray array(pooled ? 8 : 2, 1, 10);
        uint64_t record = 0;
        for (uint64_t key = 10; key < 20; ++key) {
            record = key;
            array.Put(&record, key);
        }
        if (!pooled) array.Put(&record, 20);  // the spare entry; the next insert grows the keys
        int count = array.Count();
        SetTrackedHeapFailuresForTesting(1);
        EXPECT_EQ(array.Put(&record, 1), 0) << pooled;
        SetTrackedHeapFailuresForTesting(0);
        EXPECT_EQ(array.Count(), count);
        for (int i = 0; i < count; ++i) {
            uint64_t got = 0;
            array.GetAt(i, &got);
            EXPECT_EQ(array.KeyAt(i), static_cast<uint64_t>(10 + i));
            // Without a pool the entry with key 20 was stored with the record still at 19, so only
            // the pooled array's records can be compared with their keys.
            if (pooled) {
                EXPECT_EQ(got, static_cast<uint64_t>(10 + i));
            }
        }
        // The same insert succeeds once memory is granted again, and answers 1 because key 1 goes
        // in front of 10.
        EXPECT_EQ(array.Put(&record, 1), 1);
    }
}

TEST(Tarray, BadArgumentsAreRefused) {
    Tarray array(8, 1, 10);
    uint64_t record = 5;
    // A null record is refused when the record size is not zero.
    EXPECT_EQ(array.Put(nullptr, 1), 0);
    EXPECT_EQ(array.Put(&record, 1), 2);
    EXPECT_EQ(array.GetAt(0, nullptr), 0);
    EXPECT_EQ(array.GetAt(1, &record), 0);
    EXPECT_EQ(array.GetAt(-1, &record), 0);
    EXPECT_EQ(array.SetAt(3, &record), 0);
    EXPECT_EQ(array.KeyAt(-1), 0u);
    // A negative record size still gives an object that can be asked: it refuses inserts and finds
    // nothing, while IsValid accepts it.
    Tarray broken(-4, 1, 10);
    EXPECT_EQ(broken.Put(&record, 1), 0);
    EXPECT_EQ(broken.Find(1), -1);
    EXPECT_EQ(Tarray::IsValid(nullptr), 0);
    EXPECT_EQ(Tarray::IsValid(&broken), 1);
}

TEST(Tarray, LockIsReentrantAndUnbalancedUnlockDoesNotBreakIt) {
    Tarray array(4, 1, 10);
    array.Unlock();  // not held: refused
    EXPECT_EQ(array.LockDepth(), 0);
    array.Lock();
    array.Lock();
    EXPECT_EQ(array.LockDepth(), 2);
    std::thread stranger([&] { array.Unlock(); });  // not the holder: refused
    // Joined before the depth is read, so the check sees the state after the other thread's
    // attempt.
    stranger.join();
    EXPECT_EQ(array.LockDepth(), 2);
    array.Unlock();
    array.Unlock();
    EXPECT_EQ(array.LockDepth(), 0);
    bool entered = false;
    // Another thread gets in only when the lock has been fully released; if the depth were still
    // above zero, the join would not return.
    std::thread other([&] {
        array.Lock();
        entered = true;
        array.Unlock();
    });
    other.join();
    EXPECT_TRUE(entered);
    auto* held = new Tarray(4, 1, 10);
    held->Lock();
    delete held;  // deleting while holding the lock is allowed
}

}  // namespace

namespace {

// Keys and records of an array, in its order.
std::vector<std::pair<uint64_t, std::vector<unsigned char>>> Entries(const Tarray& array) {
    // The spare byte at the end of each record stays zero, so whole vectors can be compared with
    // each other.
    std::vector<std::pair<uint64_t, std::vector<unsigned char>>> entries;
    for (int i = 0; i < array.Count(); ++i) {
        std::vector<unsigned char> record(static_cast<size_t>(array.RecordSize()) + 1);
        array.GetAt(i, record.data());
        entries.emplace_back(array.KeyAt(i), record);
    }
    return entries;
}

}  // namespace

// Removes a random third of the entries and puts them back, which is what an undo does. The
// indices are places in the full array, in rising order. From a, b, c, d the indices 0 and 2 leave
// b, d; inserting at 0 and 2 again puts a before b and c before d.
TEST(Tarray, ManyDeletedAndPutBackAtTheirPlacesGiveTheSameArray) {
    std::mt19937 random(5);
    for (int size : {0, 2, 24}) {
        for (unsigned ascending : {1u, 0u}) {
            for (int round = 0; round < 20; ++round) {
                Tarray array(size, ascending, 10);
                const int count = static_cast<int>(random() % 300);
                for (int k = 0; k < count; ++k) {
                    const uint64_t key = random();
                    array.Put(MakeRecord(size, key).data(), key);
                }
                const auto before = Entries(array);
                std::vector<int32_t> indices;
                std::vector<uint64_t> keys;
                std::vector<unsigned char> records;
                // Odd rounds put the records back into the pool slots they held.
                const bool ownSlots = round % 2 == 1;
                std::vector<int32_t> slots;
                for (int i = 0; i < array.Count(); ++i) {
                    if (random() % 3 != 0) continue;
                    indices.push_back(i);
                    slots.push_back(array.PoolSlotAt(i));
                    keys.push_back(before[static_cast<size_t>(i)].first);
                    // Leaves out each record's spare byte, because the records must lie back to
                    // back at exactly the record size.
                    records.insert(records.end(), before[static_cast<size_t>(i)].second.begin(),
                                   before[static_cast<size_t>(i)].second.end() - 1);
                }
                ASSERT_EQ(array.DeleteIndices(indices.data(), static_cast<int>(indices.size())), 1);
                ASSERT_EQ(array.Count(), count == 0 ? 0 : static_cast<int>(before.size() - indices.size()));
                size_t next = 0;
                // Walks the old positions and skips the deleted ones, while a second counter
                // follows the positions in the shortened array.
                for (int i = 0, kept = 0; i < static_cast<int>(before.size()); ++i) {
                    if (next < indices.size() && indices[next] == i) {
                        ++next;
                        continue;
                    }
                    ASSERT_EQ(array.KeyAt(kept++), before[static_cast<size_t>(i)].first);
                }
                // Taken after the delete: records that go back into their old slots must not use
                // up new ones.
                const int pool = array.PoolCount();
                ASSERT_EQ(array.InsertAtIndices(indices.data(), records.data(), keys.data(),
                                                static_cast<int>(indices.size()), ownSlots ? slots.data() : nullptr),
                          1);
                ASSERT_EQ(Entries(array), before) << "size " << size << " round " << round;
                if (ownSlots) {
                    EXPECT_EQ(array.PoolCount(), pool) << "the pool does not grow";
                }
            }
        }
    }
    Tarray array(8, 1, 10);
    const uint64_t key = 7;
    array.Put(MakeRecord(8, key).data(), key);
    // The same index twice breaks the rising order, and the whole call is refused before the first
    // entry goes.
    const int32_t backwards[] = {0, 0};
    EXPECT_EQ(array.DeleteIndices(backwards, 2), 0) << "indices out of order change nothing";
    const int32_t beyond[] = {1};
    EXPECT_EQ(array.DeleteIndices(beyond, 1), 0);
    // An array with one entry can take an insert at 0 or 1; index 2 would leave a hole.
    const int32_t far[] = {2};
    EXPECT_EQ(array.InsertAtIndices(far, MakeRecord(8, 1).data(), &key, 1), 0);
    EXPECT_EQ(array.Count(), 1);
}

// Records shared between arrays: each array reads its own contents through
// every kind of change, whichever array changes, and outlives the others.
TEST(Tarray, SharedRecordsAreCopiedBeforeAChangeReachesAnotherArray) {
    constexpr int kSize = 40;
    auto base = std::make_unique<Tarray>(kSize, 1, 10);
    Tarray records(kSize, 1, 10);
    Reference baseRef, ownRef;
    for (uint64_t key = 1; key <= 200; ++key) {
        baseRef[key] = MakeRecord(kSize, key);
        ownRef[key] = MakeRecord(kSize, key % 10 == 0 ? key + 1000 : key);  // every tenth differs
        ASSERT_EQ(base->Append(baseRef[key].data(), key), 2);
        ASSERT_EQ(records.Append(ownRef[key].data(), key), 2);
    }
    EXPECT_EQ(Tarray::CloneSharing(*base, records), nullptr);  // nothing shared yet
    base->ShareRecords();
    std::unique_ptr<Tarray> shared(Tarray::CloneSharing(*base, records));
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->SharedRecordCount(), 200);
    // Of the 200 keys, 10, 20 and so on up to 200 hold different bytes, which makes 20 records of
    // its own. The other 180 are read from the base.
    EXPECT_EQ(shared->PoolCount() - shared->SharedRecordCount(), 20);  // only the differing records are its own
    ExpectSameContents(*base, baseRef, true);
    ExpectSameContents(*shared, ownRef, true);

    // Changes to the sharing array.
    const auto changed = MakeRecord(kSize, 77777);
    // Index 0 holds key 1, since the keys start at 1; likewise index 4 below holds key 5. Each of
    // the three changes hits a shared record, which the base must go on reading unchanged.
    ASSERT_EQ(shared->SetAt(0, changed.data()), 1);
    ownRef[1] = changed;
    const unsigned char mark = 0xEE;
    // Writes a single byte at offset 7, so the other 39 bytes have to be carried over from the
    // shared record.
    ASSERT_EQ(shared->SetPartAt(4, 7, &mark, 1), 1);
    ownRef[5][7] = mark;
    ASSERT_EQ(shared->Put(changed.data(), 50), 3);
    ownRef[50] = changed;
    // A delete and its undo, the records going back into the slots they held.
    const int32_t indices[] = {2, 3, 9};
    int32_t slots[3];
    unsigned char removed[3 * kSize];
    uint64_t keys[3];
    for (int k = 0; k < 3; ++k) {
        slots[k] = shared->PoolSlotAt(indices[k]);
        keys[k] = shared->KeyAt(indices[k]);
        shared->GetAt(indices[k], removed + k * kSize);
    }
    ASSERT_EQ(shared->DeleteIndices(indices, 3), 1);
    // The state before the delete is kept, as it is what the undo has to bring back.
    Reference undone = ownRef;
    for (uint64_t key : keys) ownRef.erase(key);
    ExpectSameContents(*shared, ownRef, true);
    ASSERT_EQ(shared->InsertAtIndices(indices, removed, keys, 3, slots), 1);
    ownRef = undone;
    ExpectSameContents(*shared, ownRef, true);
    ExpectSameContents(*base, baseRef, true);

    // A change to the base, and a copy refused by the heap, reach nobody else.
    ASSERT_EQ(base->SetAt(1, changed.data()), 1);
    baseRef[2] = changed;
    SetTrackedHeapFailuresForTesting(1000);
    bool sawRefusal = false;
    for (int i = 100; i < 200; ++i) {
        // Both results are accepted for each record, and the reference follows only the changes
        // that were made. A refused change must leave the old bytes readable, which the comparison
        // after the loop confirms.
        if (shared->SetAt(i, changed.data()) == 1) {
            ownRef[shared->KeyAt(i)] = changed;
        } else {
            sawRefusal = true;  // the record stays as it was
        }
    }
    SetTrackedHeapFailuresForTesting(0);
    EXPECT_TRUE(sawRefusal);
    ExpectSameContents(*shared, ownRef, true);
    ExpectSameContents(*base, baseRef, true);

    // Copies keep sharing and outlive the array the records came from.
    std::unique_ptr<Tarray> copy(Tarray::Clone(shared.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->SharedRecordCount(), 200);
    // The base goes first while two arrays still read its records, so the shared memory has to
    // last as long as they do.
    base.reset();
    ExpectSameContents(*shared, ownRef, true);
    ExpectSameContents(*copy, ownRef, true);
    // Index 150 holds key 151, a record neither array owns alone. After the change the array it
    // was cloned from must still read the old bytes.
    ASSERT_EQ(copy->SetAt(150, changed.data()), 1);
    ExpectSameContents(*shared, ownRef, true);
}
