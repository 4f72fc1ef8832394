/*
 * Checks how a quoted value is picked out of a command line by its key. A table covers matching
 * and unescaping, and two shortened views cover the length limit.
 */
#include <gtest/gtest.h>

#include "app/core/QuotedParameter.h"

namespace {

TEST(QuotedParameter, ValueOfKeyEqualsQuote) {
    struct Case {
        const char* text;
        const char* key;
        const char* value;
    };
    // The key matches in either letter case, a value without an opening quote counts as absent,
    // and a byte of value 1 comes back as an apostrophe.
    const Case cases[] = {
        {"open=\"/tmp/a b.MVJ\"", "open", "/tmp/a b.MVJ"},
        {"-x OPEN=\"/tmp/a.MVJ\" -y", "open", "/tmp/a.MVJ"},
        {"open=\"/tmp/unterminated", "open", "/tmp/unterminated"},
        {"open=/tmp/a.MVJ", "open", ""},
        {"open=\"\"", "open", ""},
        {"", "open", ""},
        {"open=\"it\x01s.MVJ\"", "open", "it's.MVJ"},
        {"open=\"first\" open=\"second\"", "open", "first"},
        {"opem=\"x\"", "open", ""},
        // Backslashes before a quote follow the Windows rules; others stay.
        {"open=\"/tmp/a\\\"b.MVJ\" -y", "open", "/tmp/a\"b.MVJ"},
        {"open=\"/tmp/a\\\\\\\"b\"", "open", "/tmp/a\\\"b"},
        {"open=\"/tmp/dir\\\\\" -y", "open", "/tmp/dir\\"},
        {"open=\"C:\\dir\\a.MVJ\"", "open", "C:\\dir\\a.MVJ"},
        {"open=\"C:\\\\share\\a.MVJ\"", "open", "C:\\\\share\\a.MVJ"},
        {"open=\"/tmp/end\\", "open", "/tmp/end\\"},
    };
    for (const Case& c : cases) EXPECT_EQ(GetQuotedParameter(c.text, c.key), c.value) << c.text;
}

TEST(QuotedParameter, OnlyTheGivenLengthIsSearched) {
    // Both cuts share one buffer, so a search running past the end of its view would find the
    // whole x.MVJ.
    std::string_view text = "abc open=\"x.MVJ\"";
    EXPECT_EQ(GetQuotedParameter(text.substr(0, 8), "open"), "");
    EXPECT_EQ(GetQuotedParameter(text.substr(0, 12), "open"), "x.");
}

}  // namespace
