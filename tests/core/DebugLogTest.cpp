/*
 * Runs the debug log against a real mailslot and a hand-moved clock. Text goes from DebugPrintf to
 * the slot in pieces, which Drain collects. A failed send mutes the log for a while, and the
 * fixture clears that state before and after each test, since it is shared by the whole process.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/core/DebugLog.h"
#include "app/core/ProgramClock.h"
#include "platform/Beep.h"
#include "platform/Mailslot.h"
#include "platform/SystemTicks.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Private runtime folder, a clock moved by hand, and a fresh log state.
class DebugLogTest : public ::testing::Test {
protected:
    DebugLogTest() {
        mivra::platform::SetTickSourceForTesting([this] { return ticksMs_.load(); });
        ResetProgramClockForTesting();
        ResetDebugLogMuteForTesting();
        SetDebugLogEnabled(true);
    }
    ~DebugLogTest() override {
        // The installed tick source captures this fixture, so it must be removed before the object
        // goes away.
        mivra::platform::SetTickSourceForTesting(nullptr);
        mivra::platform::SetBeepSounder(nullptr);
        ResetProgramClockForTesting();
        ResetDebugLogMuteForTesting();
        SetDebugLogEnabled(true);
    }

    void AdvanceUnits(uint32_t units) {
        // One clock unit is 2 ms. Reading the clock straight after the step lets it take note of
        // the new tick.
        ticksMs_ += 2 * units;
        GetTicks2ms();
    }

    // Every message that arrives on the slot until it stays quiet, in order.
    static std::vector<std::string> Drain(mivra::platform::MailslotServer& slot, int firstWaitMs = 200) {
        std::vector<std::string> messages;
        int waitMs = firstWaitMs;
        // The first wait may be long, to give a sender time to start; after that, 300 ms of
        // silence ends the collection.
        while (auto m = slot.Read(waitMs)) {
            messages.emplace_back(m->begin(), m->end());
            waitMs = 300;
        }
        return messages;
    }

    mivra::test::TestEnvironment env_;
    std::atomic<uint32_t> ticksMs_{100000};
};

TEST_F(DebugLogTest, LongLinesArriveInPiecesOfAtMost368Bytes) {
    mivra::platform::MailslotServer slot;
    ASSERT_TRUE(slot.Create(kDebugMailslotName, 65536));
    std::string line(1000, 'x');
    // 368 is not a multiple of 26, so pieces start on different letters and a swap or loss would
    // show.
    for (int i = 0; i < 1000; ++i) line[i] = static_cast<char>('a' + i % 26);
    EXPECT_EQ(DebugPrintf("%s", line.c_str()), 1000);
    std::vector<std::string> pieces = Drain(slot);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].size(), 368u);
    EXPECT_EQ(pieces[1].size(), 368u);
    EXPECT_EQ(pieces[2].size(), 264u);
    EXPECT_EQ(pieces[0] + pieces[1] + pieces[2], line);

    EXPECT_EQ(DebugLogWrite("", 0), 0);
    EXPECT_EQ(DebugLogWrite(nullptr, 5), 0);
    EXPECT_EQ(DebugLogWrite("abc", -1), 0);
    EXPECT_TRUE(Drain(slot).empty());
}

TEST_F(DebugLogTest, TextLongerThanTheScratchBlockIsCutAndMarked) {
    mivra::platform::MailslotServer slot;
    ASSERT_TRUE(slot.Create(kDebugMailslotName, 65536));
    // The slot holds only a few messages; read while they are sent, as a viewer does.
    std::vector<std::string> pieces;
    std::thread reader([&] { pieces = Drain(slot, 5000); });
    std::string huge(40000, 'y');
    // The limit includes the 10-character cut mark, which takes the place of the text's tail.
    EXPECT_EQ(DebugPrintf("%s", huge.c_str()), kDebugScratchSize - 1);
    reader.join();
    std::string received;
    for (const std::string& piece : pieces) {
        EXPECT_LE(piece.size(), static_cast<size_t>(kDebugPieceSize));
        received += piece;
    }
    ASSERT_EQ(received.size(), static_cast<size_t>(kDebugScratchSize - 1));
    EXPECT_EQ(received.substr(received.size() - 10), "...[cut]\r\n");
}

TEST_F(DebugLogTest, WithoutListenerTheLogMutesFor1250ClockUnits) {
    EXPECT_GT(DebugPrintf("first\r\n"), 0);  // tried: formatted, the send failed
    EXPECT_TRUE(IsDebugLogMuted());
    EXPECT_EQ(DebugPrintf("muted\r\n"), 0);

    mivra::platform::MailslotServer slot;
    ASSERT_TRUE(slot.Create(kDebugMailslotName, 65536));
    AdvanceUnits(1249);
    EXPECT_EQ(DebugPrintf("still muted\r\n"), 0);
    // The print refused at 1249 units did not restart the wait: one more unit, 2500 ms in all,
    // ends it.
    AdvanceUnits(1);
    EXPECT_FALSE(IsDebugLogMuted());
    EXPECT_EQ(DebugPrintf("back\r\n"), 6);
    // Messages refused while muted are dropped, not kept for later.
    EXPECT_EQ(Drain(slot), std::vector<std::string>{"back\r\n"});
    EXPECT_FALSE(IsDebugLogMuted());
}

TEST_F(DebugLogTest, SwitchedOffLogStaysSilentWhileTheBeepStillSounds) {
    mivra::platform::MailslotServer slot;
    ASSERT_TRUE(slot.Create(kDebugMailslotName, 65536));
    std::vector<unsigned> beeps;
    mivra::platform::SetBeepSounder([&](unsigned type) { beeps.push_back(type); });

    EXPECT_TRUE(LoggedBeep(mivra::platform::kBeepIconHand));
    SetDebugLogEnabled(false);
    EXPECT_EQ(DebugPrintf("hidden\r\n"), 0);
    EXPECT_TRUE(LoggedBeepDefault());

    // The second beep came after the log was switched off, so it sounded without leaving a
    // message.
    EXPECT_EQ(Drain(slot), std::vector<std::string>{"!!!BEEP 16 !!!\r\n"});
    EXPECT_EQ(beeps, (std::vector<unsigned>{mivra::platform::kBeepIconHand, mivra::platform::kBeepOk}));
}

}  // namespace
