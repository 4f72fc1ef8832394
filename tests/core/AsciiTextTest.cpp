#include <gtest/gtest.h>

#include <string>

#include "app/core/AsciiText.h"

namespace {

TEST(AsciiText, ComparisonsFoldOnlyAsciiLetters) {
    EXPECT_TRUE(SameTextAscii("File://A", "fILE://a"));
    EXPECT_FALSE(SameTextAscii("abc", "abcd"));
    EXPECT_FALSE(SameTextAscii("\xC4", "\xE4"));  // no folding above ASCII
    EXPECT_FALSE(SameTextAscii("[", "{"));        // '[' is not a folded 'Z'
    EXPECT_TRUE(SameTextAsciiN("FILE://x", "file://y", 7));
    EXPECT_FALSE(SameTextAsciiN("FILE:/x", "file://y", 7));
    EXPECT_TRUE(IsPrefixOf("ab", "abc"));
    EXPECT_FALSE(IsPrefixOf("AB", "abc"));
}

TEST(AsciiText, InPlaceRewrites) {
    char upper[] = "a1z\xE4";
    EXPECT_STREQ(UpperCaseAscii(upper), "A1Z\xE4");
    char lower[] = "AbZ";
    char* end = LowerCaseAscii(lower);
    EXPECT_STREQ(lower, "abz");
    EXPECT_EQ(end, lower + 3);
    char right[] = " a b  ";
    EXPECT_STREQ(TrimRightSpaces(right), " a b");
    char left[] = "   a b ";
    EXPECT_STREQ(TrimLeftSpaces(left), "a b ");
    char zeros[] = " 1 2";
    EXPECT_STREQ(SpacesToZeros(zeros), "0102");
    char quotes[] = "it\x01s";
    EXPECT_STREQ(ReplaceByteWithApostrophe(quotes, '\x01'), "it's");
    EXPECT_EQ(UpperCaseAscii(nullptr), nullptr);
    EXPECT_EQ(TrimRightSpaces(nullptr), nullptr);
}

TEST(AsciiText, Searches) {
    struct Case {
        const char* text;
        const char* pattern;
        int count;
        int expected;
    } noCase[] = {
        {"xAB", "ab", 2, -1},  // the match must lie within the count
        {"xAB", "ab", 3, 1},  {"abc", "", 3, 0}, {"abc", "abcd", 3, -1}, {nullptr, "a", 3, -1},
    };
    for (const Case& c : noCase) EXPECT_EQ(FindTextNoCase(c.text, c.pattern, c.count), c.expected) << c.pattern;
    EXPECT_EQ(FindTextEnd("abc", "c", true), 3);
    EXPECT_EQ(FindTextEnd("aBc", "b", false), 2);
    EXPECT_EQ(FindTextEnd("aBc", "b", true), -1);
    EXPECT_EQ(FindTextEnd("x\xC4y", "\xC4", false), -1);  // high first byte never found ignoring case
    EXPECT_EQ(FindTextEnd("x\xC4y", "\xC4", true), 2);
    EXPECT_EQ(FindTextEnd(nullptr, "a", true), -1);
}

TEST(AsciiText, SystemErrorTexts) {
    char out[64];
    EXPECT_TRUE(FormatSystemError(2, out, sizeof out));
    EXPECT_STREQ(out, "The file was not found.");
    EXPECT_FALSE(FormatSystemError(0xBEEF, out, sizeof out));
    EXPECT_STREQ(out, "Unknown error BEEF");
    char small[6];
    EXPECT_TRUE(FormatSystemError(5, small, sizeof small));
    EXPECT_STREQ(small, "Acces");
}

}  // namespace
