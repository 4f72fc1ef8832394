/*
 * Copies and converts NUL-terminated UTF-16, byte and UTF-8 texts, and grows a UTF-16 text in a
 * tracked-heap block. The fixed-size copies share one shape: refuse an output without room for a
 * terminator, copy up to the limit, terminate. Growing writes end in WriteWideTextAt:
 * AppendWideFormat formats into a scratch block, widens it and calls AppendWideText, which finds
 * the end of the text. The caller's pointer is replaced when the block is made or grown, so
 * earlier copies of it must not be used afterwards.
 */
#include "app/core/WideText.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/core/TrackedHeap.h"
#include "app/core/Utf8Text.h"

namespace {

constexpr int kWideFormatScratchSize = 65536;

// UTF-8 to UTF-16 for formatted texts: a byte that starts no valid
// sequence stands for the character of its own number.
std::u16string WidenUtf8(const char* text) {
    std::u16string wide;
    while (*text) {
        char32_t cp = 0;
        int step = DecodeUtf8Sequence(text, cp);
        // A step of 0 would never move on, so the byte is taken as one character: a lone 0xE9
        // becomes U+00E9.
        if (step == 0) {
            cp = static_cast<unsigned char>(*text);
            step = 1;
        }
        if (cp >= 0x10000) {
            // Above U+FFFF a surrogate pair is needed: U+1F600 leaves 0xF600 here, giving 0xD83D
            // and 0xDE00.
            cp -= 0x10000;
            wide += static_cast<char16_t>(0xD800 + (cp >> 10));
            wide += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            wide += static_cast<char16_t>(cp);
        }
        text += step;
    }
    return wide;
}

}  // namespace

int WideTextLength(const char16_t* text) {
    if (!text) return 0;
    int length = 0;
    while (text[length]) ++length;
    return length;
}

int CopyWideText(char16_t* out, const char16_t* text, int sizeBytes) {
    if (!out || sizeBytes < 2) return 0;
    // Two bytes are kept for the terminator and an odd size rounds down: 7 bytes hold 2 characters
    // and the NUL.
    int limit = (sizeBytes - 2) / 2;
    int count = 0;
    if (text)
        for (; count < limit && text[count]; ++count) out[count] = text[count];
    out[count] = u'\0';
    return count;
}

int WidenText(char16_t* out, const char* text, int sizeBytes) {
    if (!out || sizeBytes < 2) return 0;
    int limit = (sizeBytes - 2) / 2;
    int count = 0;
    if (text)
        for (; count < limit && text[count]; ++count) out[count] = static_cast<unsigned char>(text[count]);
    out[count] = u'\0';
    return count;
}

int NarrowText(char* out, const char16_t* text, int sizeChars) {
    if (!out || sizeChars < 1) return 0;
    int count = 0;
    if (text)
        for (; count < sizeChars - 1 && text[count]; ++count)
            out[count] = text[count] >= 256 ? ' ' : static_cast<char>(text[count]);
    out[count] = '\0';
    return count;
}

int WriteWideTextAt(WideTextBuffer* buffer, unsigned position, const char16_t* characters, unsigned count) {
    if (!buffer || !characters || count == 0) return 0;
    if (!*buffer) {
        auto* block = static_cast<char16_t*>(TrackedAlloc(static_cast<int>(2 * count + 4096)));
        if (!block) return 0;
        block[0] = u'\0';
        *buffer = block;
        position = 0;
    } else {
        // In bytes, with the terminator and a little spare: position 100 plus 50 characters asks
        // for 316, of which 302 are used.
        unsigned needed = 2 * (position + count) + 16;
        if (needed >= TrackedBlockSize(*buffer)) {
            auto* grown = static_cast<char16_t*>(TrackedReserve(*buffer, needed));
            if (!grown) return 0;
            *buffer = grown;
        }
    }
    std::memmove(*buffer + position, characters, 2 * static_cast<size_t>(count));
    (*buffer)[position + count] = u'\0';
    return static_cast<int>(count);
}

int AppendWideText(WideTextBuffer* buffer, const char16_t* characters, unsigned count) {
    if (!buffer) return 0;
    return WriteWideTextAt(buffer, static_cast<unsigned>(WideTextLength(*buffer)), characters, count);
}

int AppendWideFormat(WideTextBuffer* buffer, const char* format, ...) {
    if (!buffer || !format) return 0;
    char* scratch = static_cast<char*>(TrackedAlloc(kWideFormatScratchSize));
    if (!scratch) return 0;
    va_list args;
    va_start(args, format);
    int wanted = std::vsnprintf(scratch, kWideFormatScratchSize, format, args);
    va_end(args);
    int appended = 0;
    // Negative means a formatting error and 0 an empty text; the buffer stays as it was in both
    // cases.
    if (wanted > 0) {
        std::u16string wide = WidenUtf8(scratch);
        appended = AppendWideText(buffer, wide.data(), static_cast<unsigned>(wide.size()));
    }
    TrackedFree(&scratch);
    return appended;
}
