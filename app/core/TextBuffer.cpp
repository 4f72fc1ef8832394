/*
 * Builds zero-terminated text in a tracked heap block that grows as needed, with the caller
 * holding the pointer. All writes end in TextBufferWriteAt, which allocates or enlarges the block,
 * updates the caller's pointer and ends the text after the new data. Appending calls measure the
 * current text first and write at its end; the formatting calls prepare their output in a scratch
 * block. Results are the bytes written, or 0 when nothing was.
 */
#include "app/core/TextBuffer.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "app/core/BoundedFormat.h"
#include "app/core/TrackedHeap.h"

namespace {

constexpr unsigned kFirstBlockSpare = 4096;
constexpr unsigned kGrowthSpare = 16;

unsigned TextLength(const TextBuffer* buffer) {
    return buffer && *buffer ? static_cast<unsigned>(std::strlen(*buffer)) : 0;
}

int WriteFormatted(TextBuffer* buffer, unsigned position, const char* format, va_list args) {
    if (!buffer) return 0;
    char* scratch = static_cast<char*>(TrackedAlloc(kTextBufferFormatSize));
    if (!scratch) return 0;
    int length = FormatBounded(scratch, kTextBufferFormatSize, format, args);
    // Formatting is finished before the buffer changes, so arguments may point into the buffer's
    // own text.
    int written = length > 0 ? static_cast<int>(TextBufferWriteAt(buffer, position, scratch, length)) : 0;
    TrackedFree(&scratch);
    return written;
}

}  // namespace

unsigned TextBufferWriteAt(TextBuffer* buffer, unsigned position, const void* data, unsigned length) {
    if (!buffer || !data || length == 0) return 0;
    char* block = *buffer;
    if (!block) {
        // The allocation takes an int, so the length plus the spare room must stay within INT_MAX.
        if (length > INT_MAX - kFirstBlockSpare) return 0;
        block = static_cast<char*>(TrackedAlloc(static_cast<int>(length + kFirstBlockSpare)));
        if (!block) return 0;
        block[0] = '\0';
        *buffer = block;
        // A new block holds no text, so the requested position is dropped and the data starts at
        // the front.
        position = 0;
    }
    uint64_t needed = static_cast<uint64_t>(position) + length + kGrowthSpare;
    if (needed > UINT_MAX) return 0;
    unsigned usable = TrackedBlockSize(block);
    if (usable == 0) return 0;  // not a live tracked block
    if (needed >= usable) {
        // Data taken from the text itself must be found again after the
        // block moves.
        auto from = reinterpret_cast<uintptr_t>(data);
        auto start = reinterpret_cast<uintptr_t>(block);
        bool inside = from >= start && from < start + usable;
        void* grown = TrackedReserve(block, static_cast<unsigned>(needed));
        if (!grown) return 0;
        block = static_cast<char*>(grown);
        *buffer = block;
        // Keeps the same offset in the moved block: data 30 bytes into the old text is read 30
        // bytes into the new one.
        if (inside) data = block + (from - start);
    }
    // Source and target may overlap when data lies in the same text, which memcpy does not allow.
    std::memmove(block + position, data, length);
    block[position + length] = '\0';
    return length;
}

unsigned TextBufferWriteTextAt(TextBuffer* buffer, unsigned position, const char* text) {
    if (!text) return 0;
    size_t length = std::strlen(text);
    // A longer text would be cut short by the cast below.
    if (length > UINT_MAX) return 0;
    return TextBufferWriteAt(buffer, position, text, static_cast<unsigned>(length));
}

unsigned TextBufferAppend(TextBuffer* buffer, const void* data, unsigned length) {
    return TextBufferWriteAt(buffer, TextLength(buffer), data, length);
}

unsigned TextBufferAppendText(TextBuffer* buffer, const char* text) {
    return TextBufferWriteTextAt(buffer, TextLength(buffer), text);
}

int TextBufferPrintf(TextBuffer* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int written = WriteFormatted(buffer, TextLength(buffer), format, args);
    va_end(args);
    return written;
}

int TextBufferPrintfAt(TextBuffer* buffer, unsigned position, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int written = WriteFormatted(buffer, position, format, args);
    va_end(args);
    return written;
}
