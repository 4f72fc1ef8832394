/*
 * Compares the memory report sent to the debug log with the heap counters read just before it. The
 * mailslot has to exist before the report is written, and the pieces read from it are joined
 * before comparing.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/core/DebugLog.h"
#include "app/core/TrackedHeap.h"
#include "platform/Mailslot.h"
#include "tests/support/TestEnvironment.h"

namespace {

TEST(MemoryReport, CountsTheBlocksStillHeldWithoutItsOwnScratchBlock) {
    mivra::test::TestEnvironment env;
    ResetDebugLogMuteForTesting();
    mivra::platform::MailslotServer slot;
    ASSERT_TRUE(slot.Create(kDebugMailslotName, 65536));

    void* held = TrackedAlloc(100);
    char* text = DupText("abc");
    // Both counters are taken before the report runs, so a scratch block counted by the report
    // itself would make the texts differ.
    long long bytes = TrackedBytesInUse64();
    int blocks = TrackedBlocksInUse();
    WriteMemoryReport();
    std::string report;
    while (auto message = slot.Read(500)) {
        EXPECT_LE(message->size(), static_cast<size_t>(kDebugPieceSize));
        report.append(message->begin(), message->end());
    }
    EXPECT_EQ(report, "\r\nMivra Memory Report\r\n--------------------------------\r\nMEM.Allocated=" +
                          std::to_string(bytes) + " bytes\r\nMEM.Objects=" + std::to_string(blocks) + "\r\n");
    EXPECT_GE(bytes, 144 + 52);
    TrackedFree(&held);
    TrackedFree(&text);
}

}  // namespace
