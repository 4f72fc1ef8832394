/*
 * Pins the index arithmetic of the ring TFIFOClass: Put advances Write, Pop advances Read, and
 * Count, Free and Front follow from the two. Read and Write run from 0 to the capacity inclusive,
 * so the buffer has one slot more than the capacity. Equal indices mean empty, and Front and Pop
 * then give null.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "app/machine/TFIFOClass.h"

namespace {

int32_t ValueAt(const uint8_t* record) {
    return record ? *reinterpret_cast<const int32_t*>(record) : -1;
}

TEST(TFIFOClass, IndicesWrapAndCountAcrossTheEnd) {
    TFIFOClass ring(sizeof(int32_t), 4, false);
    ASSERT_NE(ring.Buffer, nullptr);
    // Move both indices to the last slot, then one more record wraps Write.
    for (int32_t i = 0; i < 4; ++i) {
        ring.Put(&i);
        ring.Pop();
    }
    ASSERT_EQ(ring.Read.load(), 4);
    ASSERT_EQ(ring.Write.load(), 4);
    // Slot 4 takes this record and Write wraps to 0: one record across the end, so Free is 4 - 1 =
    // 3.
    int32_t value = 77;
    ring.Put(&value);
    EXPECT_EQ(ring.Write.load(), 0);
    EXPECT_EQ(ring.Count(), 1);
    EXPECT_EQ(ring.Free(), 3);
    EXPECT_EQ(ring.Front(), ring.Buffer + 4 * sizeof(int32_t));
    EXPECT_EQ(ValueAt(ring.Pop()), 77);
    EXPECT_EQ(ring.Read.load(), 0);
    EXPECT_EQ(ring.Front(), nullptr);
    EXPECT_EQ(ring.Pop(), nullptr);
}

TEST(TFIFOClass, PutWithFewerThanTwoFreeSlotsDropsExactlyTheOldest) {
    TFIFOClass ring(sizeof(int32_t), 5, true);
    for (int32_t i = 1; i <= 10; ++i) {
        ring.Enter();
        ring.Put(&i);
        ring.Leave();
        EXPECT_LE(ring.Count(), 4);
    }
    // Capacity - 1 records stay: the newest ones, oldest first.
    EXPECT_EQ(ring.Count(), 4);
    for (int32_t expected = 7; expected <= 10; ++expected) EXPECT_EQ(ValueAt(ring.Pop()), expected);
}

TEST(TFIFOClass, AProducerThatRefusesBelowTwoFreeSlotsHoldsCapacityLessOne) {
    TFIFOClass ring(64, 231, false);
    int queued = 0;
    uint8_t record[64] = {};
    for (int i = 0; i < 300; ++i) {
        // Free is 231 less the count: at 229 records it is 2 and one more goes in, at 230 it is 1
        // and the rest are refused.
        if (ring.Free() < 2) continue;
        ring.Put(record);
        ++queued;
    }
    EXPECT_EQ(queued, 230);
    EXPECT_EQ(ring.Count(), 230);
}

TEST(TFIFOClass, ClearEmptiesWithoutTouchingTheRecords) {
    TFIFOClass ring(sizeof(int32_t), 8, false);
    for (int32_t i = 41; i <= 43; ++i) ring.Put(&i);
    ring.Clear();
    EXPECT_EQ(ring.Count(), 0);
    EXPECT_EQ(ring.Front(), nullptr);
    EXPECT_EQ(ValueAt(ring.Buffer), 41);
    EXPECT_EQ(ValueAt(ring.Buffer + 2 * sizeof(int32_t)), 43);
}

}  // namespace
