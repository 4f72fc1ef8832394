/*
 * Checks strict UTF-8 and UTF-16 validation, the conversions between them and from code pages,
 * bounded copying and the path of the running program. A failure is reported in two places, the
 * last error and errno, while a success must leave earlier values alone. Several tests make this
 * visible by setting the marker pair 4321 and 77 before the call. Functions that write a result
 * leave it empty on failure, not old or half written. The UTF-8 check is also compared with a
 * separate table-driven one on random bytes.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <random>
#include <string>

#include "app/core/EConvertError.h"
#include "app/core/Utf8Text.h"
#include "platform/AnsiCodePage.h"
#include "platform/LastError.h"

namespace {

using namespace mivra::platform;

void ExpectErrorPair(uint32_t code, int errnoValue, const std::string& what) {
    EXPECT_EQ(GetLastError(), code) << what;
    EXPECT_EQ(errno, errnoValue) << what;
}

// Well-formed UTF-8 as the Unicode standard tabulates it (byte ranges per
// position), independent of how the layer decodes.
bool ReferenceValidUtf8(const std::string& bytes) {
    struct Row {
        int length;
        unsigned char low[4];
        unsigned char high[4];
    };
    // The ranges for the first byte do not overlap, so at most one row can match at a position.
    // Zero is missing from the first row because a NUL ends the text.
    static const Row rows[] = {
        {1, {0x01}, {0x7F}},
        {2, {0xC2, 0x80}, {0xDF, 0xBF}},
        {3, {0xE0, 0xA0, 0x80}, {0xE0, 0xBF, 0xBF}},
        {3, {0xE1, 0x80, 0x80}, {0xEC, 0xBF, 0xBF}},
        {3, {0xED, 0x80, 0x80}, {0xED, 0x9F, 0xBF}},
        {3, {0xEE, 0x80, 0x80}, {0xEF, 0xBF, 0xBF}},
        {4, {0xF0, 0x90, 0x80, 0x80}, {0xF0, 0xBF, 0xBF, 0xBF}},
        {4, {0xF1, 0x80, 0x80, 0x80}, {0xF3, 0xBF, 0xBF, 0xBF}},
        {4, {0xF4, 0x80, 0x80, 0x80}, {0xF4, 0x8F, 0xBF, 0xBF}},
    };
    size_t at = 0;
    while (at < bytes.size()) {
        const Row* match = nullptr;
        for (const Row& row : rows) {
            // A row longer than the rest of the text is skipped, so a sequence cut off at the end
            // finds no match and counts as invalid.
            if (at + row.length > bytes.size()) continue;
            bool inside = true;
            for (int i = 0; i < row.length; ++i) {
                auto byte = static_cast<unsigned char>(bytes[at + i]);
                inside = inside && byte >= row.low[i] && byte <= row.high[i];
            }
            if (inside) match = &row;
        }
        // For ED A0 80 the one row that starts with ED allows 80 to 9F in second place. A0 lies
        // outside, no row matches and the text is invalid.
        if (!match) return false;
        at += match->length;
    }
    return true;
}

TEST(Utf8Text, StrictCheckTable) {
    struct Case {
        const char* bytes;
        bool valid;
    };
    // The last case is split into two literals because 'a' is a hex digit, which the escape in
    // front of it would otherwise take in.
    const Case cases[] = {
        {"", true},
        {"plain ascii", true},
        {"\xC2\x80", true},
        {"\xE2\x82\xAC", true},
        {"\xED\x9F\xBF", true},
        {"\xEE\x80\x80", true},
        {"\xF0\x90\x80\x80", true},
        {"\xF4\x8F\xBF\xBF", true},
        {"\xC0\x80", false},          // overlong NUL
        {"\xC1\xBF", false},          // overlong
        {"\xE0\x9F\xBF", false},      // overlong 3-byte form
        {"\xF0\x8F\xBF\xBF", false},  // overlong 4-byte form
        {"\xED\xA0\x80", false},      // surrogate
        {"\xED\xBF\xBF", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xFF", false},
        {"\x80", false},      // continuation without lead
        {"a\xE2", false},     // text ends after the lead byte
        {"\xE2\x82", false},  // text ends inside the sequence
        {"\xE2"
         "a\xAC",
         false},  // non-continuation inside
    };
    for (const Case& c : cases) {
        // Clearing the pair first makes sure that the codes checked below come from this call and
        // not from the case before.
        SetUtf8LayerError(ERROR_SUCCESS, 0);
        EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << testing::PrintToString(std::string(c.bytes));
        if (!c.valid) ExpectErrorPair(ERROR_NO_UNICODE_TRANSLATION, EINVAL, c.bytes);
    }
    EXPECT_FALSE(IsValidUtf8(nullptr));
    ExpectErrorPair(ERROR_INVALID_PARAMETER, EINVAL, "null");
}

TEST(Utf8Text, AgreesWithReferenceOnRandomBytesAndRoundTripsValidText) {
    // Bytes near every boundary of the tables, plus any byte.
    const unsigned char interesting[] = {0x01, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                                         0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    // The fixed seed produces the same byte strings on each run, so a failure can be repeated.
    std::mt19937 random(20240611);
    int validSeen = 0;
    for (int round = 0; round < 100000; ++round) {
        // Lengths run from 0 to 8 bytes, enough for two sequences of four.
        std::string bytes(random() % 9, '\0');
        for (char& byte : bytes) {
            unsigned pick = random();
            // The two lowest bits pick the source, three times in four the boundary bytes, and the
            // higher bits pick the byte. 1 + n % 255 gives 1 to 255: a zero would end the C string
            // early, and the two checks would then judge different texts.
            byte = static_cast<char>(pick % 4 ? interesting[(pick >> 2) % sizeof interesting] : 1 + (pick >> 2) % 255);
        }
        bool expected = ReferenceValidUtf8(bytes);
        ASSERT_EQ(IsValidUtf8(bytes.c_str()), expected) << testing::PrintToString(bytes);
        std::u16string wide;
        // The converter must refuse just what the check refuses. Text that passes has to come back
        // byte for byte below.
        ASSERT_EQ(Utf8ToWideString(bytes.c_str(), wide), expected);
        if (!expected) continue;
        ++validSeen;
        std::string back;
        ASSERT_TRUE(WideToUtf8String(wide.c_str(), back));
        ASSERT_EQ(back, bytes);
    }
    EXPECT_GT(validSeen, 5000);
}

TEST(Utf8Text, Utf16CheckTable) {
    struct Case {
        std::u16string text;
        bool valid;
    };
    // Here too the 'a' after the high surrogate stands in a literal of its own, as the escape
    // would otherwise read it as another digit.
    const Case cases[] = {
        {u"", true},
        {u"Grüße \u20AC", true},
        {u"\xD83D\xDE00", true},
        {u"a\xDC00", false},  // lone low surrogate
        {u"\xD800", false},   // high surrogate at the end
        {u"\xD800"
         u"a",
         false},  // high surrogate before a non-surrogate
        {u"\xD800\xD800", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidUtf16(c.text.c_str()), c.valid);
        // Starting with some text shows that a failed conversion really clears the result.
        std::string utf8 = "kept";
        EXPECT_EQ(WideToUtf8String(c.text.c_str(), utf8), c.valid);
        if (!c.valid) {
            ExpectErrorPair(ERROR_NO_UNICODE_TRANSLATION, EINVAL, "utf-16");
            EXPECT_TRUE(utf8.empty());
        }
    }
    EXPECT_FALSE(IsValidUtf16(nullptr));
    ExpectErrorPair(ERROR_INVALID_PARAMETER, EINVAL, "null");
}

TEST(Utf8Text, SuccessfulConversionKeepsEarlierErrorPairAndFailureReplacesIt) {
    SetUtf8LayerError(4321, 77);
    std::u16string wide;
    EXPECT_TRUE(Utf8ToWideString("\xC3\xA4", wide));
    EXPECT_EQ(wide, u"\u00E4");
    ExpectErrorPair(4321, 77, "after success");
    // At this point wide still holds the character from the first conversion, and the failure must
    // remove it.
    EXPECT_FALSE(Utf8ToWideString("\xC0\x80", wide));
    EXPECT_TRUE(wide.empty());
    ExpectErrorPair(ERROR_NO_UNICODE_TRANSLATION, EINVAL, "after failure");
}

TEST(Utf8Text, CopyUtf8CheckedRefusesWhatDoesNotFit) {
    struct Case {
        const char* text;
        int size;
        bool ok;
        uint32_t code;
        int errnoValue;
    };
    // The size counts bytes and includes the closing NUL: nine digits need 10, and the single
    // two-byte character needs 3. A size of zero or below is reported as a wrong parameter, not as
    // a short buffer.
    const Case cases[] = {
        {"123456789", 9, false, ERROR_INSUFFICIENT_BUFFER, ERANGE},
        {"123456789", 10, true, 4321, 77},
        {"\xC3\xA4", 3, true, 4321, 77},
        {"\xC3\xA4", 2, false, ERROR_INSUFFICIENT_BUFFER, ERANGE},
        {"\xED\xA0\x80", 20, false, ERROR_NO_UNICODE_TRANSLATION, EINVAL},
        {nullptr, 20, false, ERROR_INVALID_PARAMETER, EINVAL},
        {"x", 0, false, ERROR_INVALID_PARAMETER, EINVAL},
        {"x", -5, false, ERROR_INVALID_PARAMETER, EINVAL},
    };
    for (const Case& c : cases) {
        char buffer[32] = "old contents";
        SetUtf8LayerError(4321, 77);
        EXPECT_EQ(CopyUtf8Checked(c.text, buffer, c.size), c.ok) << c.size;
        ExpectErrorPair(c.code, c.errnoValue, c.text ? c.text : "null");
        if (c.ok) {
            EXPECT_STREQ(buffer, c.text);
        } else if (c.size > 0) {
            // With a size of zero or below there is no room even for the NUL, so the buffer is
            // checked for positive sizes only.
            EXPECT_STREQ(buffer, "");
        }
    }
    EXPECT_FALSE(CopyUtf8Checked("x", nullptr, 10));
    ExpectErrorPair(ERROR_INVALID_PARAMETER, EINVAL, "null buffer");
}

TEST(Utf8Text, CopyUtf8TextThrowsConvertError) {
    char buffer[4];
    CopyUtf8Text(buffer, "abc", sizeof buffer);
    EXPECT_STREQ(buffer, "abc");
    // The text abcd needs five bytes with its NUL and the buffer has four; the second text would
    // fit but is not valid UTF-8. Both raise the same message, and the abc copied before must be
    // gone.
    for (const char* bad : {"abcd", "\xC0\x80"}) {
        try {
            CopyUtf8Text(buffer, bad, sizeof buffer);
            ADD_FAILURE() << "no exception for " << bad;
        } catch (const EConvertError& error) {
            EXPECT_STREQ(error.what(), "Invalid or too long UTF-8 file name");
            EXPECT_STREQ(buffer, "");
        }
    }
}

TEST(Utf8Text, CodePageToUtf8Table) {
    struct Case {
        const char* text;
        unsigned codePage;
        bool ok;
        const char* result;
        uint32_t code;
    };
    // Code page 932 is refused for a letter but accepted for empty text, so having nothing to
    // convert succeeds even there. Byte 0x81 has no character in 1252 and fails instead of being
    // replaced, and input already in UTF-8 is still checked strictly.
    const Case cases[] = {
        {"\x80 5", 1252, true, "\xE2\x82\xAC 5", 4321},
        {"M\xE4rz", CP_ACP, true, "M\xC3\xA4rz", 4321},
        {"a\x81", 1252, false, "", ERROR_NO_UNICODE_TRANSLATION},
        {"M\xC3\xA4rz", CP_UTF8, true, "M\xC3\xA4rz", 4321},
        {"\xC0\x80", CP_UTF8, false, "", ERROR_NO_UNICODE_TRANSLATION},
        {"a", 932, false, "", ERROR_INVALID_PARAMETER},
        {"", 932, true, "", 4321},
        {nullptr, 1252, false, "", ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        std::string utf8 = "old";
        SetUtf8LayerError(4321, 77);
        EXPECT_EQ(CodePageToUtf8(c.text, c.codePage, utf8), c.ok) << c.codePage;
        EXPECT_EQ(utf8, c.result);
        EXPECT_EQ(GetLastError(), c.code);
    }
}

TEST(Utf8Text, ModuleFileNameIsTheRunningProgram) {
    // readlink adds no NUL, so the array is zeroed and one byte longer than the limit passed to
    // it.
    char expected[PATH_MAX + 1] = {};
    ssize_t length = readlink("/proc/self/exe", expected, PATH_MAX);
    ASSERT_GT(length, 0);
    char buffer[PATH_MAX + 1];
    EXPECT_EQ(GetModuleFileNameUtf8(nullptr, buffer, sizeof buffer), length);
    EXPECT_STREQ(buffer, expected);
    // The returned length leaves out the NUL, so a buffer of exactly that length is one byte
    // short. The call then returns 0 and an empty text, not a shortened path.
    EXPECT_EQ(GetModuleFileNameUtf8(nullptr, buffer, static_cast<int>(length)), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

}  // namespace
