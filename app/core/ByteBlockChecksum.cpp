/*
 * Adds one term per byte, so even a zero byte contributes 65280; null data gives 0.
 */
#include "app/core/ByteBlockChecksum.h"

uint32_t ByteBlockChecksum(const void* data, size_t count) {
    if (!data) return 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        uint32_t b = bytes[i];
        sum += b + ((b ^ 0xFFu) << 8);
    }
    return sum;
}
