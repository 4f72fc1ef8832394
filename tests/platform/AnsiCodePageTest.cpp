/*
 * Checks the conversion between Windows-1252 bytes and Unicode, first for single characters and
 * then for whole strings. The string functions are all or nothing: one character without a
 * counterpart makes them return false and empty the output.
 */
#include <gtest/gtest.h>

#include "platform/AnsiCodePage.h"

namespace {

using namespace mivra::platform;

// Windows-1252 gives these five bytes no character.
constexpr unsigned char kUnassigned[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};

bool IsUnassigned(int byte) {
    for (unsigned char u : kUnassigned) {
        if (u == byte) return true;
    }
    return false;
}

TEST(AnsiCodePage, KnownCharactersMapBothWays) {
    struct Case {
        unsigned char byte;
        char32_t codePoint;
    };
    const Case cases[] = {{0x41, U'A'},      {0x80, U'\u20AC'}, {0x8A, U'\u0160'}, {0x99, U'\u2122'},
                          {0x9F, U'\u0178'}, {0xA0, U'\u00A0'}, {0xE4, U'\u00E4'}, {0xFF, U'\u00FF'}};
    for (const Case& c : cases) {
        EXPECT_EQ(Windows1252ToCodePoint(c.byte), static_cast<int>(c.codePoint)) << int(c.byte);
        EXPECT_EQ(CodePointToWindows1252(c.codePoint), c.byte) << int(c.byte);
    }
}

TEST(AnsiCodePage, EveryAssignedByteRoundTripsAndUnassignedAreRefused) {
    std::string all;
    for (int byte = 1; byte < 256; ++byte) {
        if (IsUnassigned(byte)) {
            EXPECT_EQ(Windows1252ToCodePoint(static_cast<unsigned char>(byte)), -1) << byte;
            // Filled beforehand, to show that a refused decode clears the output and does not
            // leave old text behind.
            std::u16string text = u"kept";
            EXPECT_FALSE(DecodeWindows1252(std::string("a") + char(byte), text)) << byte;
            EXPECT_TRUE(text.empty());
        } else {
            // Collects the 250 assigned bytes (255 less five) for one round trip below.
            all += static_cast<char>(byte);
        }
    }
    std::u16string text;
    ASSERT_TRUE(DecodeWindows1252(all, text));
    EXPECT_EQ(text.size(), all.size());
    std::string back;
    ASSERT_TRUE(EncodeWindows1252(text, back));
    EXPECT_EQ(back, all);
}

TEST(AnsiCodePage, CharactersOutsideTheCodePageAreRefused) {
    // U+0081 and U+009D are refused although their values would fit in a byte; 0xD800 is a lone
    // surrogate.
    for (char32_t codePoint : {U'\u0081', U'\u009D', U'\u0100', U'\u4E2D', char32_t{0xD800}, U'\U0001F600'})
        EXPECT_EQ(CodePointToWindows1252(codePoint), -1) << static_cast<unsigned>(codePoint);
    std::string bytes = "kept";
    EXPECT_FALSE(EncodeWindows1252(u"ok\u4E2D", bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(EncodeWindows1252(u"\xD83D\xDE00", bytes));
}

}  // namespace
