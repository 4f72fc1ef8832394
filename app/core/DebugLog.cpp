/*
 * Formats debug text and sends it to a mailslot, falling silent for a while after a failed send.
 * DebugPrintf formats into a scratch block, DebugLogWrite cuts the result into pieces, and
 * WriteDebugMailslot sends each piece and sets or clears the mute deadline. The switch and the
 * deadline are atomics shared by all threads, so logging takes no lock here.
 */
#include "app/core/DebugLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/core/BoundedFormat.h"
#include "app/core/ProgramClock.h"
#include "app/core/TrackedHeap.h"
#include "platform/Beep.h"
#include "platform/Mailslot.h"

namespace {

std::atomic<bool> logEnabled{true};
std::atomic<uint32_t> muteDeadline{0};

}  // namespace

bool IsDebugLogMuted() {
    uint32_t deadline = muteDeadline.load(std::memory_order_relaxed);
    // Zero is reserved for "not muted". Otherwise a deadline of 100 with the clock at
    // 4,294,967,290 differs by 106, so the mute still holds across the wrap.
    if (deadline == 0) return false;
    // The clock wraps; compare by signed difference.
    return static_cast<int32_t>(deadline - GetTicks2ms()) > 0;
}

bool WriteDebugMailslot(const char* mailslotName, const void* data, int byteCount) {
    if (IsDebugLogMuted()) return false;
    // A null argument or a negative count counts as a failed send, so it starts the mute as well.
    bool sent = mailslotName && data && byteCount >= 0 &&
                mivra::platform::MailslotWrite(mailslotName, data, static_cast<size_t>(byteCount));
    if (sent) {
        muteDeadline.store(0, std::memory_order_relaxed);
    } else {
        uint32_t deadline = GetTicks2ms() + kDebugMuteUnits;
        // A sum that wraps to exactly 0 would read as "not muted", so 1 is stored instead.
        muteDeadline.store(deadline ? deadline : 1, std::memory_order_relaxed);
    }
    return sent;
}

int DebugLogWrite(const char* text, int length) {
    if (IsDebugLogMuted() || !text) return 0;
    if (length == 0) length = static_cast<int>(std::strlen(text));
    if (length <= 0) return 0;
    // A text of 1000 bytes goes out as pieces of 368, 368 and 264.
    for (int offset = 0; offset < length; offset += kDebugPieceSize) {
        // A piece that fails sets the mute, so the remaining pieces are dropped; the full length
        // is still returned.
        if (IsDebugLogMuted()) break;
        int piece = length - offset < kDebugPieceSize ? length - offset : kDebugPieceSize;
        WriteDebugMailslot(kDebugMailslotName, text + offset, piece);
    }
    return length;
}

int DebugPrintf(const char* format, ...) {
    // The switch is tested before the scratch block is allocated, so a disabled log costs no heap
    // work.
    if (!logEnabled.load(std::memory_order_relaxed) || IsDebugLogMuted() || !format) return 0;
    char* scratch = static_cast<char*>(TrackedAlloc(kDebugScratchSize));
    if (!scratch) return 0;
    va_list args;
    va_start(args, format);
    int length = FormatBounded(scratch, kDebugScratchSize, format, args);
    va_end(args);
    if (length > 0) DebugLogWrite(scratch, length);
    TrackedFree(&scratch);
    return length;
}

void SetDebugLogEnabled(bool enabled) {
    logEnabled.store(enabled, std::memory_order_relaxed);
}
bool IsDebugLogEnabled() {
    return logEnabled.load(std::memory_order_relaxed);
}

bool LoggedBeep(unsigned type) {
    DebugPrintf("!!!BEEP %i !!!\r\n", static_cast<int>(type));
    return mivra::platform::MessageBeep(type);
}

bool LoggedBeepDefault() {
    return LoggedBeep(mivra::platform::kBeepOk);
}

void ResetDebugLogMuteForTesting() {
    muteDeadline.store(0, std::memory_order_relaxed);
}
