/*
 * Checks the tracked heap's block sizes, running totals, refusals and behaviour under threads. Two
 * sums run through the numbers: a block reports its requested size plus 32 usable bytes, while the
 * byte total rises by the requested size plus 44. The totals belong to the whole process, so tests
 * compare them with an earlier reading and not with zero. Forced refusals are switched off again
 * by the test that set them.
 */
#include "app/core/TrackedHeap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

TEST(TrackedHeap, ZeroByteBlockHasSpareOnly) {
    void* block = TrackedAlloc(0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(TrackedBlockSize(block), 32u);
    TrackedFree(&block);
    EXPECT_EQ(block, nullptr);
}

// A request for 100 bytes counts as 144. Resizing to 300 replaces that share with 344 instead of
// adding to it, and the block count stays up by one.
TEST(TrackedHeap, CountersFollowAllocResizeAndFree) {
    int bytes0 = TrackedBytesInUse();
    int blocks0 = TrackedBlocksInUse();
    void* block = TrackedAlloc(100);
    EXPECT_EQ(TrackedBytesInUse(), bytes0 + 144);
    EXPECT_EQ(TrackedBlocksInUse(), blocks0 + 1);
    block = __farrealloc(block, 300);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(TrackedBytesInUse(), bytes0 + 344);
    EXPECT_EQ(TrackedBlocksInUse(), blocks0 + 1);
    TrackedFree(&block);
    EXPECT_EQ(TrackedBytesInUse(), bytes0);
    EXPECT_EQ(TrackedBlocksInUse(), blocks0);
}

TEST(TrackedHeap, SecondFreeThroughCopyIsRefusedAndCountersStay) {
    void* block = TrackedAlloc(10);
    void* copy = block;
    int bytes = TrackedBytesInUse();
    // The pointer goes in by value, so block and copy both keep the old address and the heap
    // itself must know that it is no longer live. The first free takes off 10 + 44 = 54 bytes.
    EXPECT_TRUE(__farfree_ex2(block));
    EXPECT_EQ(TrackedBytesInUse(), bytes - 54);
    EXPECT_FALSE(__farfree_ex2(copy));
    EXPECT_EQ(TrackedBytesInUse(), bytes - 54);
    int local = 0;
    EXPECT_FALSE(__farfree_ex2(&local));
}

TEST(TrackedHeap, FreeOfNullOwnerChangesNothing) {
    void* owner = nullptr;
    int blocks = TrackedBlocksInUse();
    TrackedFree(&owner);
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(TrackedBlocksInUse(), blocks);
    // A null pointer to an owner is accepted just like an owner that holds null.
    TrackedFree(static_cast<void**>(nullptr));
}

TEST(TrackedHeap, ReserveGrowsOnlyWhenNeedReachesUsableSize) {
    void* block = TrackedAlloc(100);
    unsigned usable = TrackedBlockSize(block);
    ASSERT_EQ(usable, 132u);
    EXPECT_EQ(TrackedReserve(block, usable - 1), block);
    // A need of 131 fits into the 132 usable bytes and returns the same block. A need of 132 grows
    // it to 132 + 33 + 128 + 32 = 325, and from then on only grown may be used.
    void* grown = TrackedReserve(block, usable);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(TrackedBlockSize(grown), usable + usable / 4 + 128 + 32);
    TrackedFree(&grown);
}

TEST(TrackedHeap, RefusedResizeKeepsOldBlock) {
    auto* block = static_cast<char*>(TrackedAlloc(8));
    std::memcpy(block, "abcdefg", 8);
    int bytes = TrackedBytesInUse();
    // A refused resize leaves the old block with the caller, so its text, its share of the total
    // and the duty to free it all remain.
    SetTrackedHeapFailuresForTesting(1);
    EXPECT_EQ(__farrealloc(block, 1000), nullptr);
    SetTrackedHeapFailuresForTesting(0);
    EXPECT_STREQ(block, "abcdefg");
    EXPECT_EQ(TrackedBytesInUse(), bytes);
    TrackedFree(&block);
}

TEST(TrackedHeap, OnlyTheChosenAllocationFromNowIsRefused) {
    void* first = TrackedAlloc(8);
    void* second = __farrealloc(nullptr, 8);
    // Counting starts here, so the two blocks above do not count: a is the first, the resize into
    // b the second, c the third and refused, d the fourth.
    SetTrackedHeapFailureAtForTesting(3);
    void* a = TrackedAlloc(8);
    void* b = __farrealloc(first, 16);  // a resize counts as an allocation
    void* c = TrackedAlloc(8);
    void* d = TrackedAlloc(8);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr);
    EXPECT_NE(d, nullptr);
    SetTrackedHeapFailureAtForTesting(1);
    // Zero cancels the refusal armed on the line before, so e succeeds.
    SetTrackedHeapFailureAtForTesting(0);
    void* e = TrackedAlloc(8);
    EXPECT_NE(e, nullptr);
    // The block of first went over to b in the resize and c is null, so neither is freed here.
    for (void* block : {a, b, d, e, second}) TrackedFree(&block);
}

TEST(TrackedHeap, DupTextAndDupBytesCopy) {
    char* text = DupText("hello");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "hello");
    // The five characters ask for 10 bytes, and the three bytes copied below ask for 7, each
    // before the 32 spare ones.
    EXPECT_EQ(TrackedBlockSize(text), 10u + 32u);
    EXPECT_EQ(DupText(nullptr), nullptr);
    const unsigned char bytes[3] = {1, 2, 3};
    auto* copy = static_cast<unsigned char*>(DupBytes(bytes, 3));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy[2], 3);
    EXPECT_EQ(TrackedBlockSize(copy), 7u + 32u);
    TrackedFree(&text);
    TrackedFree(&copy);
}

}  // namespace

// Threads that allocate, resize and free at once keep the totals exact, and
// of two threads freeing the same block at once exactly one succeeds.
TEST(TrackedHeap, ThreadsAtOnceKeepTheTotalsAndFreeABlockOnce) {
    const int64_t bytes = TrackedBytesInUse64();
    const int blocks = TrackedBlocksInUse();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            std::vector<void*> held;
            for (int i = 0; i < 2000; ++i) {
                // Sizes run from 16 to 315, and every third block is then resized to between 400
                // and 449 bytes.
                void* block = TrackedAlloc(16 + (i * 7 + t) % 300);
                ASSERT_NE(block, nullptr);
                if (i % 3 == 0) block = __farrealloc(block, 400 + i % 50);
                ASSERT_NE(block, nullptr);
                held.push_back(block);
                // Every second step frees the oldest block held, so many blocks stay live at once.
                // Each thread keeps 1000 of its 2000 for the loop below.
                if (i % 2 == 1) {
                    EXPECT_TRUE(__farfree_ex2(held.front()));
                    held.erase(held.begin());
                }
            }
            for (void* block : held) EXPECT_TRUE(__farfree_ex2(block));
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(TrackedBytesInUse64(), bytes);
    EXPECT_EQ(TrackedBlocksInUse(), blocks);

    // Both threads pass the same address and freed counts the successes: 0 would mean a lost
    // block, 2 a double free.
    for (int round = 0; round < 20; ++round) {
        void* block = TrackedAlloc(64);
        std::atomic<int> freed{0};
        std::thread a([&] { freed += __farfree_ex2(block) ? 1 : 0; });
        std::thread b([&] { freed += __farfree_ex2(block) ? 1 : 0; });
        a.join();
        b.join();
        ASSERT_EQ(freed.load(), 1) << round;
    }
    EXPECT_EQ(TrackedBlocksInUse(), blocks);
}
