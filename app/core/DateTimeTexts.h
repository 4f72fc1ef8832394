#pragma once
// Texts of the local time and date, of durations, and numbers unique to the
// run for temporary names.  Each text routine writes into the caller's
// buffer and returns it; the sizes given are the bytes each needs.

#include <cstdint>
#include <ctime>

constexpr int kTimeTextSize = 9;        // hh:mm:ss
constexpr int kDateTextDmySize = 9;     // dd-mm-yy
constexpr int kDateTextIsoSize = 11;    // 20yy-mm-dd
constexpr int kDurationTextSize = 32;   // longest duration text with its terminator
constexpr int kTimestampTextSize = 24;  // "[hh:mm:ss / dd-mm-yyyy]"
constexpr int kTimestampTagSize = 24;   // "{dd-mm-yyyy hh.mm.ss}"

char* TimeText(char* out);
char* DateTextDMY(char* out);
char* DateTextISO(char* out);

// "1h02:05", "1d01h01:01" (days, hours, minutes, seconds; leading zeros).
char* FormatDurationClock(char* out, int seconds);
// "1m05s", "1h02m05s", "1d01h01m01s".
char* FormatDurationUnits(char* out, int seconds);

// The system tick count plus a run counter shifted left by 18 bits (the
// first call adds 262,144); different on every call within a tick.
uint32_t UniqueTickNumber();

// "[hh:mm:ss]" with the short flag, else "[hh:mm:ss / dd-mm-yyyy]".
char* TimestampText(char* out, bool shortForm);
char* TimestampTextAt(char* out, bool shortForm, const std::tm& local);

// "{dd-mm-yyyy hh.mm.ss}": the tag of project history names.
char* TimestampTag(char* out);
char* TimestampTagAt(char* out, const std::tm& local);

// The local time now.
std::tm LocalTimeNow();
