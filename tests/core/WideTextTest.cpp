/*
 * Checks the wide-text copies, whose limits are given in bytes while their results count
 * characters, and then the growing buffer that appends and formatted writes share. The buffer
 * starts as null, is allocated by the first write and is freed by the caller.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/core/TrackedHeap.h"
#include "app/core/WideText.h"

namespace {

TEST(WideText, CopiesRespectByteSizes) {
    char16_t out[8];
    EXPECT_EQ(CopyWideText(out, u"abcdef", 8), 3);  // (8 - 2) / 2 characters
    EXPECT_EQ(std::u16string(out), u"abc");
    EXPECT_EQ(CopyWideText(out, nullptr, 8), 0);
    EXPECT_EQ(out[0], u'\0');
    EXPECT_EQ(WidenText(out, "\xE4x", 16), 2);
    EXPECT_EQ(std::u16string(out), u"\u00E4x");
    char narrow[4];
    // Four bytes hold three characters and the terminator, so the c is dropped; the euro sign
    // comes out as a blank.
    EXPECT_EQ(NarrowText(narrow, u"a\u20ACbc", 4), 3);
    EXPECT_STREQ(narrow, "a b");
    EXPECT_EQ(WideTextLength(nullptr), 0);
}

TEST(WideText, ManySmallAppendsStayInsideTheBlock) {
    WideTextBuffer buffer = nullptr;
    std::u16string expected;
    for (int i = 0; i < 3000; ++i) {
        const char16_t* piece = (i % 3) ? u"xy" : u"\u00E4\u00F6\u00FC";
        unsigned length = (i % 3) ? 2 : 3;
        ASSERT_EQ(AppendWideText(&buffer, piece, length), static_cast<int>(length));
        expected.append(piece, length);
        ASSERT_LT(2 * expected.size() + 2, TrackedBlockSize(buffer));
    }
    EXPECT_EQ(std::u16string(buffer), expected);
    TrackedFree(&buffer);
}

TEST(WideText, FirstWriteLandsAtZeroAndFormatAppendsUtf16) {
    WideTextBuffer buffer = nullptr;
    EXPECT_EQ(WriteWideTextAt(&buffer, 100, u"ab", 2), 2);
    EXPECT_EQ(std::u16string(buffer), u"ab");
    // The result counts UTF-16 units: 2 for "7 ", 1 for the umlaut, 2 for the surrogate pair, 1
    // for the blank and 1 for the stray FF byte, which becomes U+00FF.
    EXPECT_EQ(AppendWideFormat(&buffer, "%d \xC3\xA4\xF0\x9F\x98\x80 %s", 7, "\xFF"), 7);
    EXPECT_EQ(std::u16string(buffer), u"ab7 \u00E4\U0001F600 \u00FF");
    EXPECT_EQ(WriteWideTextAt(&buffer, 0, nullptr, 3), 0);
    TrackedFree(&buffer);
}

}  // namespace
