/*
 * Round-trips text through the UTF-8 codec and the private-profile functions and compares the
 * results down to the raw bytes on disk. The profile tests seed or create tool.ini under the root
 * of a TestEnvironment, go through the ANSI or the UTF-8 functions, and then read the file back as
 * bytes. That way the encoding, the byte order mark and the line ends count as much as the values
 * do.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/AnsiCodePage.h"
#include "platform/IniFile.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace ini_file_utf16_test {

using mivra::platform::DecodeUtf8;
using mivra::platform::EncodeUtf8;
using mivra::platform::GetPrivateProfileText;
using mivra::platform::GetPrivateProfileTextUtf8;
using mivra::platform::WritePrivateProfileString;
using mivra::platform::WritePrivateProfileStringUtf8;
using mivra::test::ReadFileBytes;
using mivra::test::TestEnvironment;
using mivra::test::WriteFileBytes;

// The FF FE mark comes first, then each unit low byte first whatever the host's byte order: U+20AC
// becomes AC 20. Units are not checked for surrogate pairs, which lets a test build a broken file
// on purpose.
std::string Utf16Le(const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

TEST(Utf8Codec, DecodesStrictlyAndEncodesBack) {
    struct Case {
        const char* what;
        std::string bytes;
        bool valid;
        std::u16string text;
    };
    const Case cases[] = {
        {"ASCII", "abc", true, u"abc"},
        {"two, three and four bytes", "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80", true, u"\u00FC\u20AC\U0001F600"},
        {"overlong slash", "\xC0\xAF", false, u""},
        {"overlong three-byte", "\xE0\x80\xAF", false, u""},
        {"encoded surrogate", "\xED\xA0\x80", false, u""},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false, u""},
        {"cut sequence", "a\xE2\x82", false, u""},
        {"stray continuation", "\x80", false, u""},
    };
    for (const Case& c : cases) {
        // The output starts non-empty, so a failed decode has to clear it to pass.
        std::u16string text = u"stale";
        EXPECT_EQ(DecodeUtf8(c.bytes, text), c.valid) << c.what;
        EXPECT_EQ(text, c.text) << c.what;
        if (!c.valid) continue;
        std::string back;
        EXPECT_TRUE(EncodeUtf8(text, back)) << c.what;
        EXPECT_EQ(back, c.bytes) << c.what;
    }
    std::string bytes = "stale";
    // A lone high surrogate has no UTF-8 form. The whole call fails, and not even the leading "a"
    // is kept.
    EXPECT_FALSE(EncodeUtf8(u"a\xD800", bytes));
    EXPECT_EQ(bytes, "");
}

TEST(IniFileUtf16, KeepsAUtf16FileUtf16AndServesBothTextForms) {
    TestEnvironment env;
    std::string file = (env.root() / "tool.ini").string();
    WriteFileBytes(file, Utf16Le(u"[Keep]\r\nName=J\u00FCrgen \u65E5\r\n"));
    // Section and key are asked for in another case than the file has, so the lookup must ignore
    // case.
    EXPECT_EQ(GetPrivateProfileTextUtf8("keep", "NAME", "", file.c_str()), "J\xC3\xBCrgen \xE6\x97\xA5");
    // The ANSI functions see the ANSI form, with '?' for what it lacks.
    EXPECT_EQ(GetPrivateProfileText("Keep", "Name", "", file.c_str()), "J\xFCrgen ?");
    ASSERT_TRUE(WritePrivateProfileString("Keep", "Ansi", "\xE4\x80", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringUtf8("New", "Key", "\xE2\x82\xAC", file.c_str()));
    // The new key goes to the end of its section and the new section to the end of the file. The
    // ANSI bytes E4 80 are stored as the units 00E4 20AC.
    EXPECT_EQ(ReadFileBytes(file),
              Utf16Le(u"[Keep]\r\nName=J\u00FCrgen \u65E5\r\nAnsi=\u00E4\u20AC\r\n[New]\r\nKey=\u20AC\r\n"));
}

TEST(IniFileUtf16, AnAnsiFileBecomesUtf16OnlyForATextItCannotHold) {
    TestEnvironment env;
    std::string file = (env.root() / "tool.ini").string();
    ASSERT_TRUE(WritePrivateProfileStringUtf8("S", "A", "\xC3\xA4", file.c_str()));
    EXPECT_EQ(ReadFileBytes(file), "[S]\r\nA=\xE4\r\n");
    // U+65E5 has no ANSI form, so the whole file is converted: the byte E4 already stored for A
    // becomes the unit 00E4.
    ASSERT_TRUE(WritePrivateProfileStringUtf8("S", "B", "\xE6\x97\xA5", file.c_str()));
    EXPECT_EQ(ReadFileBytes(file), Utf16Le(u"[S]\r\nA=\u00E4\r\nB=\u65E5\r\n"));
    errno = 0;
    EXPECT_FALSE(WritePrivateProfileStringUtf8("S", "C", "\xFF", file.c_str()));
    EXPECT_EQ(errno, EILSEQ);
}

TEST(IniFileUtf16, ABrokenUtf16FileIsNeverRewritten) {
    TestEnvironment env;
    std::string file = (env.root() / "tool.ini").string();
    // The first file has an odd byte after its last unit, the second a low surrogate with no high
    // one before it.
    const std::string broken[] = {Utf16Le(u"[S]\r\nA=1\r\n") + "x", Utf16Le(u"[S]\r\nA=\xDC00\r\n")};
    for (const std::string& bytes : broken) {
        WriteFileBytes(file, bytes);
        EXPECT_EQ(GetPrivateProfileTextUtf8("S", "A", "none", file.c_str()), "none");
        EXPECT_FALSE(WritePrivateProfileStringUtf8("S", "B", "2", file.c_str()));
        EXPECT_EQ(ReadFileBytes(file), bytes);
    }
}

}  // namespace ini_file_utf16_test
