#pragma once
// The debug log: printf-style lines sent to the mailslot "MVKALRAS", where a
// viewer may read them while the program runs.  Nothing goes to disk.  A
// failed send mutes the log for 1,250 clock units (2.5 s), and the log switch
// (setting "DumpTTY") turns it off entirely.  Messages are at most 368 bytes;
// longer texts arrive as several messages in order.

#include <cstddef>
#include <cstdint>

constexpr const char* kDebugMailslotName = "MVKALRAS";
constexpr int kDebugPieceSize = 368;
constexpr int kDebugScratchSize = 32768;
constexpr uint32_t kDebugMuteUnits = 1250;

// Formats and sends a line; the formatted length, or 0 when nothing was sent
// (switch off, muted, no scratch block).  A text that does not fit the
// 32,768-byte block is cut and ends with a marker.
int DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Sends text in pieces; its length, or 0 when muted or the text is null.
// length 0 means up to the terminator.  Does not look at the log switch.
int DebugLogWrite(const char* text, int length);

// Sends one message to a named mailslot and keeps the mute deadline.
bool WriteDebugMailslot(const char* mailslotName, const void* data, int byteCount);

bool IsDebugLogMuted();

// The log switch ("DumpTTY"), on at start.
void SetDebugLogEnabled(bool enabled);
bool IsDebugLogEnabled();

// Writes "!!!BEEP %i !!!\r\n" and sounds the beep; the beep's result.
bool LoggedBeep(unsigned type);
bool LoggedBeepDefault();

// Test hook: forgets the mute deadline.
void ResetDebugLogMuteForTesting();
