/*
 * Converts whole texts between Windows-1252, UTF-8 and UTF-16, with UTF-16 as the middle form
 * through which one byte encoding reaches the other. The whole-text functions walk their input
 * once and stop at the first value that has no conversion. A failed conversion leaves its output
 * empty, so a caller gets a complete text or none. Nothing is shared between calls but a constant
 * table.
 */
#include "platform/AnsiCodePage.h"

#include <cstdint>

namespace mivra::platform {

namespace {

// Code points of 0x80..0x9F; 0 marks an unassigned byte.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88..8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98..9F
};

}  // namespace

int Windows1252ToCodePoint(unsigned char byte) {
    if (byte < 0x80 || byte >= 0xA0) return byte;
    char16_t mapped = kHighControls[byte - 0x80];
    // Zero can mark an unassigned byte because byte 0 itself has already returned above. Byte 0x80
    // reads entry 0 and gives 0x20AC; 0x81 reads a 0 and gives -1.
    return mapped ? mapped : -1;
}

int CodePointToWindows1252(char32_t codePoint) {
    // Code points 0x80..0x9F are left to the search, which finds none of them in the table, so
    // they give -1.
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) return static_cast<int>(codePoint);
    for (int i = 0; i < 32; ++i) {
        // 0x201C is entry 19, so it gives 0x80 + 19 = 0x93.
        if (kHighControls[i] != 0 && kHighControls[i] == codePoint) return 0x80 + i;
    }
    return -1;
}

bool DecodeWindows1252(std::string_view bytes, std::u16string& text) {
    text.clear();
    text.reserve(bytes.size());
    for (char byte : bytes) {
        int codePoint = Windows1252ToCodePoint(static_cast<unsigned char>(byte));
        if (codePoint < 0) {
            text.clear();
            return false;
        }
        text.push_back(static_cast<char16_t>(codePoint));
    }
    return true;
}

bool EncodeWindows1252(std::u16string_view text, std::string& bytes) {
    bytes.clear();
    bytes.reserve(text.size());
    for (char16_t unit : text) {
        // Every character of the code page lies in the basic plane, so a
        // surrogate (half of a pair) never has a counterpart.
        int byte = CodePointToWindows1252(unit);
        if (byte < 0) {
            bytes.clear();
            return false;
        }
        bytes.push_back(static_cast<char>(static_cast<uint8_t>(byte)));
    }
    return true;
}

size_t Utf8SequenceAt(std::string_view bytes, size_t at, char32_t& codePoint) {
    if (at >= bytes.size()) return 0;
    const auto lead = static_cast<uint8_t>(bytes[at]);
    size_t length = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    // 0xC0 and 0xC1 could begin only overlong forms, 0xF5 and above only values past U+10FFFF, and
    // 0x80..0xBF are continuation bytes, so none of them may lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        codePoint = lead & 0x1F;
        length = 2;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        codePoint = lead & 0x0F;
        length = 3;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        codePoint = lead & 0x07;
        length = 4;
        least = 0x10000;
    } else {
        return 0;
    }
    // Tested before the loop, which would otherwise read past the end of a text that breaks off
    // inside a sequence.
    if (at + length > bytes.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<uint8_t>(bytes[at + k]);
        if ((next & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // The lead byte alone does not rule out every overlong form: E0 80 80 passes the loop as 0,
    // which is below the 0x800 a three-byte form must reach.
    if (codePoint < least || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
    return length;
}

bool DecodeUtf8(std::string_view bytes, std::u16string& text) {
    text.clear();
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        char32_t codePoint = 0;
        const size_t length = Utf8SequenceAt(bytes, i, codePoint);
        if (length == 0) {
            text.clear();
            return false;
        }
        if (codePoint >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper ten bits 0x3D give 0xD83D and lower ten bits
            // 0x200 give 0xDE00.
            codePoint -= 0x10000;
            text.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
        } else {
            text.push_back(static_cast<char16_t>(codePoint));
        }
        i += length;
    }
    return true;
}

bool EncodeUtf8(std::u16string_view text, std::string& bytes) {
    bytes.clear();
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t codePoint = text[i];
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // The inverse of the split in DecodeUtf8: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200
            // = 0x1F600.
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (codePoint >= 0xD800 && codePoint <= 0xDFFF) {
            // Reached by a high half without a low one after it, also at the end of the text, and
            // by a low half on its own.
            bytes.clear();
            return false;
        }
        if (codePoint < 0x80) {
            bytes.push_back(static_cast<char>(codePoint));
        } else if (codePoint < 0x800) {
            bytes.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
            bytes.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        } else if (codePoint < 0x10000) {
            bytes.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
            bytes.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        } else {
            bytes.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
            bytes.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        }
    }
    return true;
}

bool RequestBytesToUtf8(std::string_view bytes, std::string& utf8) {
    std::u16string units;
    // UTF-8 has to be tried first, since Windows-1252 would also accept most UTF-8 texts and turn
    // C3 A9 into two characters. A lone E9 fails here, is read as U+00E9 and comes out as C3 A9.
    if (DecodeUtf8(bytes, units)) {
        utf8.assign(bytes);
        return true;
    }
    if (DecodeWindows1252(bytes, units) && EncodeUtf8(units, utf8)) return true;
    utf8.clear();
    return false;
}

}  // namespace mivra::platform
