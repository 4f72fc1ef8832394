#include "app/core/GcodeBuffer.h"

#include <algorithm>
#include <string>

#include "app/core/BoundedFormat.h"
#include "app/core/TrackedHeap.h"
#include "app/core/Utf8Text.h"
#include "platform/AtomicFileWrite.h"

GcodeBufferRecord GcodeBuffer;

namespace {

// Stand-in for the program's whole-file writer until it exists: the file is
// replaced as a whole through a temporary file beside it.
bool WriteFileReplacing(const char* path, const char* bytes, size_t count) {
    if (!IsValidUtf8(path)) return false;
    std::string target(path);
    std::replace(target.begin(), target.end(), '\\', '/');
    return mivra::platform::ReplaceFileContents(target, bytes, count);
}

}  // namespace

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
    if (!GcodeBuffer.text) GcodeBuffer.length = 0;
    unsigned written = TextBufferWriteAt(&GcodeBuffer.text, static_cast<unsigned>(GcodeBuffer.length), data,
                                         static_cast<unsigned>(length));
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
    return WriteFileReplacing(path, GcodeBuffer.text, static_cast<size_t>(GcodeBuffer.length));
}
