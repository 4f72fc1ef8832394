/*
 * Checks the duration, date and time texts by exact wording for given values and by shape for the
 * current time, then the numbers made from the tick count.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app/core/DateTimeTexts.h"
#include "platform/SystemTicks.h"

namespace {

TEST(DateTimeTexts, Durations) {
    struct Case {
        int seconds;
        const char* clock;
        // 90061 is 86400 + 3600 + 60 + 1. Days appear when needed; the clock form keeps zero
        // hours, the units form drops them but keeps zero minutes.
        const char* units;
    } cases[] = {
        {3725, "1h02:05", "1h02m05s"},
        {90061, "1d01h01:01", "1d01h01m01s"},
        {65, "0h01:05", "1m05s"},
        {0, "0h00:00", "0m00s"},
    };
    for (const Case& c : cases) {
        char out[kDurationTextSize];
        EXPECT_STREQ(FormatDurationClock(out, c.seconds), c.clock) << c.seconds;
        EXPECT_STREQ(FormatDurationUnits(out, c.seconds), c.units) << c.seconds;
    }
}

TEST(DateTimeTexts, StampsOfAGivenTime) {
    // Zeroed first, so the seconds read 00. Months count from 0, so 11 prints as 12.
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 13;
    t.tm_hour = 4;
    t.tm_min = 55;
    char out[kTimestampTextSize];
    EXPECT_STREQ(TimestampTagAt(out, t), "{13-12-2026 04.55.00}");
    EXPECT_STREQ(TimestampTextAt(out, true, t), "[04:55:00]");
    EXPECT_STREQ(TimestampTextAt(out, false, t), "[04:55:00 / 13-12-2026]");
}

TEST(DateTimeTexts, ClockTextsHaveTheirShapes) {
    char time[kTimeTextSize], dmy[kDateTextDmySize], iso[kDateTextIsoSize];
    EXPECT_EQ(std::strlen(TimeText(time)), 8u);
    EXPECT_EQ(time[2], ':');
    EXPECT_EQ(std::strlen(DateTextDMY(dmy)), 8u);
    EXPECT_EQ(dmy[5], '-');
    EXPECT_EQ(std::strlen(DateTextISO(iso)), 10u);
    EXPECT_EQ(std::strncmp(iso, "20", 2), 0);
}

TEST(DateTimeTexts, UniqueTickNumbersDifferWithinOneTick) {
    // With the tick held at 1000, the numbers can differ solely by their multiple of 2^18 = 262144
    // added to it.
    mivra::platform::SetTickSourceForTesting([] { return 1000u; });
    uint32_t a = UniqueTickNumber();
    uint32_t b = UniqueTickNumber();
    mivra::platform::SetTickSourceForTesting(nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(b - a, 1u << 18);
    EXPECT_EQ((a - 1000u) % (1u << 18), 0u);
}

}  // namespace
