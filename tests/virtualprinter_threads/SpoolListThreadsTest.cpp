// The page list between threads: the watcher and the text entry queue pages
// while the main window's timer takes them, and a stop frees the list under
// a queuing thread.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/virtualprinter/SpoolPage.h"

namespace {

constexpr int kProducers = 3;
constexpr int kPagesEach = 200;

// A page of 64 x 8 dots with a block of ink that thinning keeps; its
// producer and number travel in ResolutionX / ResolutionY.
SpoolPage NumberedPage(int producer, int number) {
    SpoolPage page;
    page.Width = 64;
    page.Height = 8;
    page.RowBytes = 8;
    page.Bits.assign(64, 0);
    for (int y = 1; y < 7; ++y) page.Bits[y * 8 + 2] = page.Bits[y * 8 + 3] = 0xFF;
    page.ResolutionX = producer;
    page.ResolutionY = number;
    return page;
}

TEST(SpoolPageList, PagesQueuedOnSeveralThreadsArriveWholeAndInTheirOrder) {
    CreateSpoolList();
    // A page as the list hands it back: thinned once.
    SpoolPage reference = NumberedPage(0, 0);
    ASSERT_TRUE(QueueSpoolPage(reference));
    ASSERT_TRUE(TakeNextSpoolJob(reference));
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([p] {
            for (int i = 0; i < kPagesEach; ++i) {
                SpoolPage page = NumberedPage(p, i);
                EXPECT_TRUE(QueueSpoolPage(page));
            }
        });
    std::vector<int> next(kProducers, 0);
    int taken = 0, wrong = 0;
    while (taken < kProducers * kPagesEach) {
        SpoolPage page;
        if (!TakeNextSpoolJob(page)) {
            std::this_thread::yield();
            continue;
        }
        ++taken;
        const int p = static_cast<int>(page.ResolutionX);
        if (p < 0 || p >= kProducers) {
            ++wrong;
            continue;
        }
        wrong += static_cast<int>(page.ResolutionY) != next[p]++;
        wrong += page.Bits != reference.Bits || page.Width != 64 || page.Height != 8;
        EXPECT_GE(SpoolJobCount(), 0);
    }
    for (std::thread& t : producers) t.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(SpoolJobCount(), 0);
    FreeSpoolList();
}

TEST(SpoolPageList, FreeingTheListWhileThreadsQueueRefusesOrDropsPagesCleanly) {
    CreateSpoolList();
    std::atomic<bool> done{false};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPagesEach; ++i) {
                SpoolPage page = NumberedPage(p, i);
                // A refused page stays with its sender.
                if (!QueueSpoolPage(page)) {
                    EXPECT_EQ(page.Bits.size(), 64u);
                }
            }
        });
    std::thread taker([&] {
        SpoolPage page;
        while (!done) {
            if (TakeNextSpoolJob(page)) {
                EXPECT_EQ(page.Bits.size(), 64u);
            }
            EXPECT_GE(SpoolJobCount(), 0);
        }
    });
    for (int round = 0; round < 50; ++round) {
        FreeSpoolList();
        std::this_thread::yield();
        CreateSpoolList();
    }
    for (std::thread& t : producers) t.join();
    done = true;
    taker.join();
    FreeSpoolList();
    EXPECT_EQ(SpoolJobCount(), 0);
    SpoolPage page = NumberedPage(0, 0);
    EXPECT_FALSE(QueueSpoolPage(page)) << "no list after the last free";
}

}  // namespace
