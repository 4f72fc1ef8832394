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
    return mapped ? mapped : -1;
}

int CodePointToWindows1252(char32_t codePoint) {
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) return static_cast<int>(codePoint);
    for (int i = 0; i < 32; ++i) {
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

}  // namespace mivra::platform
