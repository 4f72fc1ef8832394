/*
 * Checks small string helpers: file name rewriting, searches that ignore case, and conversion
 * between UTF-8, wide and single-byte text. The rewriting helpers change the caller's characters
 * in place and return the text, so the tests pass writable copies.
 */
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
        // A name counts as safe exactly when rewriting would leave it unchanged; empty and null
        // names are refused separately below.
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

TEST(TextHelpers, Searches) {
    EXPECT_EQ(FindSubstringNoCase("abCDe", "cd"), 2);
    EXPECT_EQ(FindSubstringNoCase(nullptr, "cd"), -1);

    int start = -1, length = -1;
    // Empty content between the delimiters counts as not found.
    EXPECT_FALSE(FindDelimitedContent("x()", "(", ")", &start, &length));
    // Here length comes before start, the reverse of the call above. The span includes both
    // delimiters: 3 + 1 + 4 = 8.
    EXPECT_TRUE(FindDelimitedSpan("a<B>x</b>c", "<b>", "</B>", &length, &start));
    EXPECT_EQ(start, 1);
    EXPECT_EQ(length, 8);
    char* inner = nullptr;
    int size = 0;
    ASSERT_TRUE(ExtractDelimitedText("a<B>x</b>c", "<b>", "</B>", &inner, &size));
    EXPECT_STREQ(inner, "x");
    // The size counts the terminating NUL as well as the x.
    EXPECT_EQ(size, 2);
    TrackedFree(&inner);
}

TEST(TextHelpers, UnicodeNameConversions) {
    EXPECT_EQ(WideStringFromUtf8("\xC3\xA4x"), u"\u00E4x");
    EXPECT_THROW(WideStringFromUtf8("\xC0\x80"), EConvertError);
    EXPECT_THROW(WideStringFromUtf8(nullptr), EConvertError);
    std::string ansi;
    EXPECT_TRUE(AnsiFromUtf8("\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", ansi));
    EXPECT_EQ(ansi, "\xE4\x80?");  // the emoji has no byte in the code page
    // Byte 81 has no character of its own in the code page and becomes the control character
    // U+0081.
    EXPECT_EQ(Utf8FromAnsi("\xE4\x80\x81"), "\xC3\xA4\xE2\x82\xAC\xC2\x81");
    EXPECT_FALSE(AnsiFromUtf8("\xFF", ansi));
}

}  // namespace
