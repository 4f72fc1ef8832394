/*
 * Prints local times, dates and durations as short texts into buffers the caller owns, and makes
 * numbers for temporary names. A routine that reads the clock does so once, through LocalTimeNow,
 * so the fields of one text belong to the same moment. The timestamp routines hand that moment to
 * their At variants, which do the printing. The atomic counter behind UniqueTickNumber is the only
 * state kept between calls.
 */
#include "app/core/DateTimeTexts.h"

#include <atomic>
#include <cstdio>

#include "app/core/AsciiText.h"
#include "platform/SystemTicks.h"

namespace {

std::atomic<uint32_t> tickNumberCounter{1};

// The fields of a broken-down time always fit their digits.
unsigned Two(int value) {
    // The modulo bounds the printed width and also turns tm_year, which counts from 1900, into a
    // two-digit year: 125 % 100 = 25.
    return static_cast<unsigned>(value) % 100u;
}
unsigned Four(int value) {
    return static_cast<unsigned>(value) % 10000u;
}

}  // namespace

std::tm LocalTimeNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's struct; localtime would return a static one that another
    // thread could overwrite.
    localtime_r(&now, &local);
    return local;
}

char* TimeText(char* out) {
    std::tm t = LocalTimeNow();
    std::snprintf(out, kTimeTextSize, "%02u:%02u:%02u", Two(t.tm_hour), Two(t.tm_min), Two(t.tm_sec));
    return out;
}

char* DateTextDMY(char* out) {
    std::tm t = LocalTimeNow();
    std::snprintf(out, kDateTextDmySize, "%02u-%02u-%02u", Two(t.tm_mday), Two(t.tm_mon + 1), Two(t.tm_year));
    return out;
}

char* DateTextISO(char* out) {
    std::tm t = LocalTimeNow();
    std::snprintf(out, kDateTextIsoSize, "20%02u-%02u-%02u", Two(t.tm_year), Two(t.tm_mon + 1), Two(t.tm_mday));
    return out;
}

char* FormatDurationClock(char* out, int seconds) {
    // Each remainder strips the larger units first: 90061 leaves 3661 after one day, then 1 hour,
    // 1 minute and 1 second.
    int days = seconds / 86400, hours = seconds % 86400 / 3600, minutes = seconds % 3600 / 60, rest = seconds % 60;
    if (days != 0)
        std::snprintf(out, kDurationTextSize, "%id%2ih%2i:%2i", days, hours, minutes, rest);
    else
        std::snprintf(out, kDurationTextSize, "%ih%2i:%2i", hours, minutes, rest);
    // The %2i fields pad with spaces, which become zeros here: 3725 prints as "1h 2: 5" and ends
    // as "1h02:05".
    return SpacesToZeros(out);
}

char* FormatDurationUnits(char* out, int seconds) {
    int days = seconds / 86400, hours = seconds % 86400 / 3600, minutes = seconds % 3600 / 60, rest = seconds % 60;
    if (days != 0)
        std::snprintf(out, kDurationTextSize, "%id%2ih%2im%2is", days, hours, minutes, rest);
    else if (hours != 0)
        std::snprintf(out, kDurationTextSize, "%ih%2im%2is", hours, minutes, rest);
    else
        std::snprintf(out, kDurationTextSize, "%2im%2is", minutes, rest);
    // The leading space must go before the padding turns to zeros: " 1m 5s" becomes "1m 5s", then
    // "1m05s". In the other order it would read "01m05s".
    return SpacesToZeros(TrimLeftSpaces(out));
}

uint32_t UniqueTickNumber() {
    uint32_t counter = tickNumberCounter.fetch_add(1);
    // Two calls in the same tick differ by 262,144 or a multiple of it. The unsigned sum simply
    // wraps.
    return mivra::platform::SystemTickCount() + (counter << 18);
}

char* TimestampTextAt(char* out, bool shortForm, const std::tm& t) {
    char time[kTimeTextSize];
    std::snprintf(time, sizeof time, "%02u:%02u:%02u", Two(t.tm_hour), Two(t.tm_min), Two(t.tm_sec));
    if (shortForm)
        std::snprintf(out, kTimestampTextSize, "[%s]", time);
    else
        std::snprintf(out, kTimestampTextSize, "[%s / %02u-%02u-%04u]", time, Two(t.tm_mday), Two(t.tm_mon + 1),
                      2000 + Two(t.tm_year));
    return out;
}

char* TimestampText(char* out, bool shortForm) {
    return TimestampTextAt(out, shortForm, LocalTimeNow());
}

char* TimestampTagAt(char* out, const std::tm& t) {
    // tm_year counts from 1900 and tm_mon from 0, so 125 and 0 print as 2025 and 01.
    std::snprintf(out, kTimestampTagSize, "%c%02u-%02u-%04u %02u.%02u.%02u%c", '{', Two(t.tm_mday), Two(t.tm_mon + 1),
                  Four(1900 + t.tm_year), Two(t.tm_hour), Two(t.tm_min), Two(t.tm_sec), '}');
    return out;
}

char* TimestampTag(char* out) {
    return TimestampTagAt(out, LocalTimeNow());
}
