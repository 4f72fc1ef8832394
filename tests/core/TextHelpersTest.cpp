#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/core/EConvertError.h"
#include "app/core/TextRewrites.h"
#include "app/core/TextSearch.h"
#include "app/core/TrackedHeap.h"
#include "app/core/UnicodeNames.h"

namespace {

TEST(TextHelpers, FileNameRewrites) {
    struct Case {
        const char* in;
        const char* safe;
    } cases[] = {
        {"a/b:c?*", "a-b-c__"},    {"tab\there", "tab_here"}, {"x\x14y", "x\x14y"},  // byte 20 stays
        {"\"q\"<|>\\", "'q'_-_-"}, {"\xC3\xA4", "\xC3\xA4"},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        EXPECT_STREQ(MakeFileNameSafe(text.data()), c.safe) << c.in;
        EXPECT_EQ(IsSafeFileName(c.in), std::strcmp(c.in, c.safe) == 0) << c.in;
    }
    EXPECT_FALSE(IsSafeFileName(""));
    EXPECT_FALSE(IsSafeFileName(nullptr));
    char trimmed[] = "  a:b  ";
    EXPECT_STREQ(MakeFileNameSafeTrimmed(trimmed), "a-b");
    char sanitized[] = "a\\b/c*d?e\x01";
    EXPECT_STREQ(SanitizeFileNameChars(sanitized, '#'), "a#b#c#d#e#");
    char comment[] = "(T1) drill";
    EXPECT_STREQ(ParenthesesToSpaces(comment), " T1  drill");
}

TEST(TextHelpers, DoubleBackslashesCollapseExceptTheLeadingPair) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"\\\\server\\\\file.gbr", "\\\\server\\file.gbr"},
        {"C:\\\\a\\\\\\b", "C:\\a\\\\b"},
        {"plain\\path", "plain\\path"},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        EXPECT_STREQ(CollapseDoubleBackslashes(text.data()), c.out) << c.in;
    }
}

TEST(TextHelpers, SearchAndReplace) {
    char* text = DupText("Hello WORLD");
    ASSERT_TRUE(ReplaceFirstTextNoCase(&text, "world", "there"));
    EXPECT_STREQ(text, "Hello there");
    EXPECT_FALSE(ReplaceFirstTextNoCase(&text, "absent", "x"));
    EXPECT_STREQ(text, "Hello there");
    ASSERT_TRUE(ReplaceFirstTextNoCase(&text, "HELLO ", nullptr));
    EXPECT_STREQ(text, "there");
    TrackedFree(&text);
    EXPECT_EQ(FindSubstringNoCase("abCDe", "cd"), 2);
    EXPECT_EQ(FindSubstringNoCase(nullptr, "cd"), -1);

    int start = -1, length = -1;
    EXPECT_FALSE(FindDelimitedContent("x()", "(", ")", &start, &length));
    EXPECT_TRUE(FindDelimitedSpan("a<B>x</b>c", "<b>", "</B>", &length, &start));
    EXPECT_EQ(start, 1);
    EXPECT_EQ(length, 8);
    char* inner = nullptr;
    int size = 0;
    ASSERT_TRUE(ExtractDelimitedText("a<B>x</b>c", "<b>", "</B>", &inner, &size));
    EXPECT_STREQ(inner, "x");
    EXPECT_EQ(size, 2);
    TrackedFree(&inner);
    char removable[] = "keep [drop] this";
    EXPECT_TRUE(RemoveDelimitedSpan(removable, "[", "]"));
    EXPECT_STREQ(removable, "keep  this");
    EXPECT_TRUE(BytesEqual("abc", "abd", 2));
}

TEST(TextHelpers, UnicodeNameConversions) {
    EXPECT_EQ(WideStringFromUtf8("\xC3\xA4x"), u"\u00E4x");
    EXPECT_THROW(WideStringFromUtf8("\xC0\x80"), EConvertError);
    EXPECT_THROW(WideStringFromUtf8(nullptr), EConvertError);
    EXPECT_EQ(Utf8FromWideString(u""), "");
    EXPECT_THROW(Utf8FromWideString(std::u16string(1, u'\xDC00')), EConvertError);
    char16_t wide[4];
    EXPECT_EQ(Utf8ToWideBuffer("ab", wide, sizeof wide), 3);
    EXPECT_EQ(Utf8ToWideBuffer("abcd", wide, sizeof wide), 0);
    EXPECT_EQ(wide[0], u'\0');
    EXPECT_DOUBLE_EQ(WideTextToDouble(u"12.5mm"), 12.5);
    EXPECT_DOUBLE_EQ(WideTextToDouble(u""), 0.0);
    const unsigned char shortString[] = {3, 'T', 'a', 'b', 'x'};
    EXPECT_EQ(ShortStringToAnsi(shortString), "Tab");
    std::string ansi;
    EXPECT_TRUE(AnsiFromUtf8("\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", ansi));
    EXPECT_EQ(ansi, "\xE4\x80?");  // the emoji has no byte in the code page
    EXPECT_EQ(Utf8FromAnsi("\xE4\x80\x81"), "\xC3\xA4\xE2\x82\xAC\xC2\x81");
    EXPECT_FALSE(AnsiFromUtf8("\xFF", ansi));
}

}  // namespace
