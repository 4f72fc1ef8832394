/*
 * Reads whole files into tracked blocks, brings marked text down to one byte per character, and
 * cuts the result into lines. Marked text goes through two steps: NormalizeToUtf16LE brings it to
 * UTF-16LE, then ReadTextFileAnsi narrows it inside that block. Both list loaders run through
 * LoadLines, which differs between them just in the read call. The lines are copies, so the block
 * is freed before the loader returns.
 */
#include "app/core/TextFiles.h"

#include <cstring>

#include "app/core/FileHandles.h"
#include "app/core/TrackedHeap.h"

// Goes by size and not by a terminator, so a NUL byte stays inside its line. "a\r\n\nb" gives "a",
// "" and "b".
std::vector<std::string> SplitTextLines(const char* text, size_t size) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < size; ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.emplace_back(text + start, i - start);
        // Steps over the LF of a CR LF pair, which would otherwise count as a second break and add
        // an empty line.
        if (text[i] == '\r' && i + 1 < size && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < size) lines.emplace_back(text + start, size - start);
    return lines;
}

bool Utf8ToUtf16WithMark(char** block, int* size) {
    const auto* in = reinterpret_cast<const unsigned char*>(*block);
    const int inSize = *size;
    // Enough for the worst case: after the 3-byte mark, each input byte yields at most one 2-byte
    // unit.
    auto* out = static_cast<unsigned char*>(TrackedAlloc(2 * inSize + 2));
    if (!out) return false;
    out[0] = 0xFF;
    out[1] = 0xFE;
    int written = 2;
    auto put = [&](unsigned unit) {
        out[written++] = static_cast<unsigned char>(unit & 0xFF);
        out[written++] = static_cast<unsigned char>(unit >> 8);
    };
    for (int i = 3; i < inSize;) {
        const unsigned lead = in[i];
        const int following = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        if (following == 0) {  // ASCII, or a stray continuation byte taken as its value
            put(lead);
            ++i;
            continue;
        }
        // Checked before the following bytes are read, which keeps in[i + k] inside the block.
        if (inSize - i - 1 < following) {  // cut by the end of the block
            put('?');
            break;
        }
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or
        // three following bytes. E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
        unsigned code = lead & (0x3F >> following);
        for (int k = 1; k <= following; ++k) code = (code << 6) | (in[i + k] & 0x3F);
        put(following == 3 ? '?' : code & 0xFFFF);
        i += following + 1;
    }
    TrackedFree(block);
    *block = reinterpret_cast<char*>(out);
    *size = written;
    return true;
}

bool NormalizeToUtf16LE(char** block, int* size) {
    if (!block || !*block || *size <= 3) return false;
    auto* bytes = reinterpret_cast<unsigned char*>(*block);
    // The swap covers the mark too, so FE FF 00 41 becomes FF FE 41 00 and passes the next test.
    // An odd last byte stays in place.
    if (bytes[0] == 0xFE && bytes[1] == 0xFF)
        for (int i = 0; i + 1 < *size; i += 2) std::swap(bytes[i], bytes[i + 1]);
    if (bytes[0] == 0xFF && bytes[1] == 0xFE) return true;
    if (bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) return Utf8ToUtf16WithMark(block, size);
    return false;
}

bool ReadTextFileAnsi(const char* path, char** text, int* size) {
    *text = nullptr;
    *size = 0;
    char* block = nullptr;
    int length = 0;
    if (!ReadWholeFile(path, &block, &length)) return false;
    if (NormalizeToUtf16LE(&block, &length)) {
        // Narrowed in place: each unit after the mark becomes one byte; an
        // odd trailing byte is dropped.
        auto* bytes = reinterpret_cast<unsigned char*>(block);
        // Advances one byte for every two read, so it stays behind i and no unread unit is
        // overwritten.
        int narrowed = 0;
        for (int i = 2; i + 1 < length; i += 2)
            bytes[narrowed++] = bytes[i + 1] == 0 ? bytes[i] : static_cast<unsigned char>('?');
        bytes[narrowed] = 0;
        length = narrowed;
    }
    *text = block;
    *size = length;
    return true;
}

bool TextFileEndsWithLineBreak(const char* path) {
    char* text = nullptr;
    int size = 0;
    if (!ReadTextFileAnsi(path, &text, &size)) return false;
    // The size test comes first because an empty text has no last byte to look at.
    const bool ends = size > 0 && (text[size - 1] == '\n' || text[size - 1] == '\r');
    TrackedFree(&text);
    return ends;
}

namespace {

bool LoadLines(bool narrow, const char* path, std::vector<std::string>* lines, uint32_t* size) {
    lines->clear();
    if (size) *size = 0;
    char* block = nullptr;
    int length = 0;
    if (!(narrow ? ReadTextFileAnsi(path, &block, &length) : ReadWholeFile(path, &block, &length))) return false;
    *lines = SplitTextLines(block, static_cast<size_t>(length));
    // Counted after any narrowing: a 6-byte UTF-16 file holding the mark and "hi" reports 2 when
    // narrow is set.
    if (size) *size = static_cast<uint32_t>(length);
    TrackedFree(&block);
    return true;
}

}  // namespace

bool LoadTextFileToStringList(const char* path, std::vector<std::string>* lines, uint32_t* size) {
    return LoadLines(false, path, lines, size);
}

bool LoadTextFileAnyEncoding(const char* path, std::vector<std::string>* lines, uint32_t* size) {
    return LoadLines(true, path, lines, size);
}
