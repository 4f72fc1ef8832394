/*
 * Checks that ids drawn by several threads at once are distinct and that 64-bit values survive the
 * trip through hex text. The first test collects ids in parallel and examines them on one thread
 * after the joins; the second parses fixed texts and formats one value back.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "app/core/ProgressRows.h"

namespace {

TEST(ProgressRowsThread, IdsAreUniqueAcrossThreadsAndKeepTheirLayout) {
    constexpr int kThreads = 4, kEach = 20000;
    // Each thread appends only to its own inner vector, and the outer one has its full size before
    // the first thread starts, so no lock is needed.
    std::vector<std::vector<uint64_t>> taken(kThreads);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&taken, t] {
            for (int i = 0; i < kEach; ++i) taken[t].push_back(NewProgressRowId());
        });
    }
    for (std::thread& worker : workers) worker.join();
    std::set<uint64_t> all;
    for (const auto& ids : taken) {
        for (size_t i = 0; i < ids.size(); ++i) {
            const uint32_t low = static_cast<uint32_t>(ids[i]), high = static_cast<uint32_t>(ids[i] >> 32);
            // The low counter starts at 0x80000000 and is read after its
            // step, the high one starts at 1 and is read before: they stay
            // 0x80000000 apart.
            EXPECT_EQ(static_cast<uint32_t>(low - high), 0x80000000u);
            if (i > 0) {
                EXPECT_GT(ids[i], ids[i - 1]);
            }
            all.insert(ids[i]);
        }
    }
    EXPECT_EQ(all.size(), size_t{kThreads * kEach});
    // One thread alone sees both counters step by one.
    const uint64_t a = NewProgressRowId(), b = NewProgressRowId();
    EXPECT_EQ(b - a, (uint64_t{1} << 32) + 1);
}

TEST(ProgressRows, HexDigitsRoundTripWithHighWordFirst) {
    // A character that is no hex digit counts as zero but keeps its place, so "xyz0" gives 0000. A
    // short text fills from the top: "12" sets the highest byte.
    struct Case {
        const char* text;
        uint64_t value;
    } cases[] = {
        {"0000000180000001", 0x0000000180000001ull},
        {"00000001800000ab", 0x00000001800000ABull},
        {"FFFFFFFFFFFFFFFF", ~0ull},
        {"12345678xyz0ABCD", 0x123456780000ABCDull},
        {"12", 0x1200000000000000ull},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseHex64(c.text), c.value) << c.text;
    EXPECT_EQ(ParseHex64(nullptr), 0u);
    char buffer[17];
    // The low word is the first argument although its digits come last.
    EXPECT_STREQ(FormatHex64(0x800000ABu, 0x2u, buffer), "00000002800000AB");
    EXPECT_EQ(ParseHex64(buffer), 0x00000002800000ABull);
}

}  // namespace
