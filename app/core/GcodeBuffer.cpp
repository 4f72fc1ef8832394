/*
 * Collects generated text in one global buffer and saves it as a whole. Each append writes at the
 * kept length and then advances it, so after a truncation the next append overwrites the part that
 * was cut off.
 */
#include "app/core/GcodeBuffer.h"

#include "app/core/BoundedFormat.h"
#include "app/core/FileHandles.h"
#include "app/core/TrackedHeap.h"

GcodeBufferRecord GcodeBuffer;

void ClearGcodeBuffer() {
    TrackedFree(&GcodeBuffer.text);
    GcodeBuffer.length = 0;
}

int GetGcodeBufferLength() {
    return GcodeBuffer.length;
}

void TruncateGcodeBuffer(int position) {
    if (position < 0 || position >= GcodeBuffer.length) return;
    if (GcodeBuffer.text) GcodeBuffer.text[position] = '\0';
    GcodeBuffer.length = position;
}

int AppendGcodeBuffer(const void* data, int length) {
    if (length <= 0) return 0;
    // Without a block any length still kept is stale, and writing there would leave a gap at the
    // start.
    if (!GcodeBuffer.text) GcodeBuffer.length = 0;
    unsigned written = TextBufferWriteAt(&GcodeBuffer.text, static_cast<unsigned>(GcodeBuffer.length), data,
                                         static_cast<unsigned>(length));
    // Advances by what was really written, so a short write leaves the length matching the text.
    GcodeBuffer.length += static_cast<int>(written);
    return static_cast<int>(written);
}

int GcodeBufferPrintf(const char* format, ...) {
    char block[kTextBufferFormatSize];
    va_list args;
    va_start(args, format);
    int length = FormatBounded(block, sizeof block, format, args);
    va_end(args);
    if (length > 0) AppendGcodeBuffer(block, length);
    return length;
}

bool SaveGcodeBuffer(const char* path) {
    if (!GcodeBuffer.text || GcodeBuffer.length <= 0) return false;
    return WriteWholeFileStatus(path, GcodeBuffer.text, GcodeBuffer.length) == 0;
}
