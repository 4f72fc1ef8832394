/*
 * Formats into the caller's block, which ends up terminated whenever it has room for a byte, and
 * returns the length stored; text that was cut has its tail overwritten by a marker.
 */
#include "app/core/BoundedFormat.h"

#include <cstdio>
#include <cstring>

int FormatBounded(char* block, int size, const char* format, va_list args) {
    if (!block || size <= 0) return 0;
    block[0] = '\0';
    if (!format) return 0;
    int wanted = std::vsnprintf(block, static_cast<size_t>(size), format, args);
    if (wanted < 0) {
        block[0] = '\0';
        return 0;
    }
    // The wanted length leaves out the terminator: in a block of 10, 9 characters fit and 10 are
    // cut to 9.
    if (wanted < size) return wanted;
    int length = size - 1;
    constexpr int kMarkerLength = sizeof(kCutMarker) - 1;
    if (length >= kMarkerLength) std::memcpy(block + length - kMarkerLength, kCutMarker, kMarkerLength);
    return length;
}
