#include <gtest/gtest.h>

#include <atomic>

#include "app/core/ProgramClock.h"
#include "platform/SystemTicks.h"

namespace {

// A tick source the test moves by hand.
class ManualTicks {
public:
    ManualTicks() {
        mivra::platform::SetTickSourceForTesting([this] { return ticks_.load(); });
        ResetProgramClockForTesting();
    }
    ~ManualTicks() {
        mivra::platform::SetTickSourceForTesting(nullptr);
        ResetProgramClockForTesting();
    }
    void Set(uint32_t ms) { ticks_ = ms; }

private:
    std::atomic<uint32_t> ticks_{0};
};

TEST(ProgramClock, CountsTwoMillisecondUnitsAcrossTheTickWrapAround) {
    ManualTicks ticks;
    struct Step {
        uint32_t ticksMs;
        uint32_t clock;
    };
    const Step steps[] = {
        {1000, 500},  // the first reading is the tick count halved
        {1010, 505},  // 10 ms later: 5 units
        {1011, 505},  // an odd millisecond does not count yet
        {1012, 506},  //
        {0xFFFFFFFEu, 506 + (0x7FFFFFFFu - 506u)},
        {2, 506 + (0x7FFFFFFFu - 506u) + 2},  // the tick count wrapped: +2 units, not a small number
        {6, 506 + (0x7FFFFFFFu - 506u) + 4},
    };
    for (const Step& s : steps) {
        ticks.Set(s.ticksMs);
        EXPECT_EQ(GetTicks2ms(), s.clock) << s.ticksMs;
    }
}

TEST(ProgramClock, ClockItselfWrapsAfterTwoToTheThirtyTwoUnits) {
    ManualTicks ticks;
    uint32_t ms = 0;
    uint32_t last = 0;
    // Three wraps of the tick count are 3 x 2^31 units, past the clock's own wrap.
    for (int step = 0; step < 3 * 4; ++step) {
        ms += 0x40000000u;
        ticks.Set(ms);
        last = GetTicks2ms();
    }
    EXPECT_EQ(last, static_cast<uint32_t>(uint64_t{3} * 0x80000000u));
}

}  // namespace
