#include "app/core/ProgressRows.h"

#include <atomic>

namespace {
std::atomic<uint32_t> lowCounter{0};
std::atomic<uint32_t> highCounter{0};
}  // namespace

uint64_t NewProgressRowId() {
    const uint32_t low = lowCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    const uint32_t high = highCounter.fetch_add(1, std::memory_order_relaxed);
    return (static_cast<uint64_t>(high) << 32) | low;
}

char* FormatHex64(uint32_t low, uint32_t high, char* buffer) {
    static const char kDigits[] = "0123456789ABCDEF";
    const uint64_t value = (static_cast<uint64_t>(high) << 32) | low;
    for (int i = 0; i < 16; ++i) buffer[i] = kDigits[(value >> (60 - 4 * i)) & 0xF];
    buffer[16] = '\0';
    return buffer;
}
