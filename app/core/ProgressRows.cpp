/*
 * Hands out progress-row ids and converts 64-bit ids to and from 16 hexadecimal digits.
 */
#include "app/core/ProgressRows.h"

#include <atomic>

namespace {
// Ids handed out so far; the two counters are derived from it.
std::atomic<uint64_t> issued{0};
constexpr uint32_t kLowStart = 0x80000000u;
constexpr uint32_t kHighStart = 1;
}  // namespace

uint64_t NewProgressRowId() {
    // Relaxed order is enough because the ids need to differ, not to order other memory. The first
    // call gets n = 0, so low is 0x80000001, high is 1 and the id is 0x0000000180000001.
    const uint64_t n = issued.fetch_add(1, std::memory_order_relaxed);
    const uint32_t low = static_cast<uint32_t>(kLowStart + n + 1);
    const uint32_t high = static_cast<uint32_t>(kHighStart + n);
    return (static_cast<uint64_t>(high) << 32) | low;
}

char* FormatHex64(uint32_t low, uint32_t high, char* buffer) {
    static const char kDigits[] = "0123456789ABCDEF";
    const uint64_t value = (static_cast<uint64_t>(high) << 32) | low;
    for (int i = 0; i < 16; ++i) buffer[i] = kDigits[(value >> (60 - 4 * i)) & 0xF];
    buffer[16] = '\0';
    return buffer;
}

uint64_t ParseHex64(const char* text) {
    uint64_t value = 0;
    bool ended = text == nullptr;
    for (int i = 0; i < 16; ++i) {
        const char c = ended ? '\0' : text[i];
        // Once the text has ended, the remaining places read as 0 on the right: "1F" gives
        // 0x1F00000000000000. A null text gives 0.
        ended = ended || c == '\0';
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        value = value << 4 | digit;
    }
    return value;
}
