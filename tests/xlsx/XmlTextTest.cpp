// The text layer of the spreadsheet reader: strict UTF-8 and UTF-16
// decoding, line ends, references, and the small text helpers.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "app/pnp/xlsx/XmlText.h"
#include "tests/xlsx/XmlDump.h"

namespace {

using namespace pnp_xlsx;
using mivra::test::EscapedText;
using mivra::test::Utf16Bytes;

// The decoded text escaped, or "error: MESSAGE".
std::string Decoded(const std::string& bytes) {
    // Only runtime_error is turned into text. An exception of another type leaves the helper and
    // fails the test that called it.
    try {
        return EscapedText(DecodeXmlBytes(bytes));
    } catch (const std::runtime_error& error) {
        return std::string("error: ") + error.what();
    }
}

// The input is already UTF-16, so neither byte decoding nor line-end folding has run: a carriage
// return in raw reaches DecodeXmlText as it stands.
std::string Referenced(const std::u16string& raw, bool normalizeSpace) {
    try {
        return EscapedText(DecodeXmlText(raw, normalizeSpace));
    } catch (const std::runtime_error& error) {
        return std::string("error: ") + error.what();
    }
}

TEST(XmlTextDecoding, OneDocumentInFourEncodingsDecodesAlike) {
    // ASCII, µ, Ω, a CJK character and a character above U+FFFF.
    const std::u16string text = u"<a>\u00B5 \u03A9 \u4E2D \U0001F600</a>";
    const std::string utf8 = "<a>\xC2\xB5 \xCE\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80</a>";
    const std::string expected = EscapedText(text);
    // Checks EscapedText against a literal first. The comparisons below use its output on both
    // sides and would not notice a mistake in it.
    EXPECT_EQ(expected, "<a>\\u{B5} \\u{3A9} \\u{4E2D} \\u{1F600}</a>");
    EXPECT_EQ(Decoded(utf8), expected);
    EXPECT_EQ(Decoded("\xEF\xBB\xBF" + utf8), expected);
    EXPECT_EQ(Decoded(Utf16Bytes(text, false)), expected);
    EXPECT_EQ(Decoded(Utf16Bytes(text, true)), expected);
    // The character above U+FFFF is one surrogate pair.
    const std::u16string decoded = DecodeXmlBytes(utf8);
    // The text ends with the pair and the four units of "</a>", so the pair starts six units from
    // the end. 0x1F600 less 0x10000 is 0xF600; its upper bits 0x3D give D83D and its lower ten
    // bits 0x200 give DE00.
    EXPECT_EQ(decoded.substr(decoded.size() - 6, 2), std::u16string(u"\xD83D\xDE00"));
    // UTF-16 without its mark is read as UTF-8 and fails on its first zero.
    EXPECT_EQ(Decoded(Utf16Bytes(text, false).substr(2)), "error: Invalid XML character");
    // In this byte order the zero is the very first byte; in the other it follows the "<".
    EXPECT_EQ(Decoded(Utf16Bytes(text, true).substr(2)), "error: Invalid XML character");
    // Only the mark itself: nothing.
    EXPECT_EQ(Decoded("\xFF\xFE"), "");
    // Empty input is no error at this layer. The parser is what refuses it, with "Expected XML
    // element".
    EXPECT_EQ(Decoded(""), "");
}

// Inputs holding a zero byte are given with their length, because a plain literal would end at the
// zero. The messages part close cases: E2 82 lacks a byte and is truncated, E2 41 41 has enough
// bytes but wrong ones. E0 9F BF would be 0x7FF, which fits in two bytes, so it is overlong. F4 90
// 80 80 is well formed but gives 0x110000, one past the last character. In UTF-16 a high surrogate
// without its partner has a surrogate message, a low one standing alone counts as an invalid
// character.
TEST(XmlTextDecoding, MalformedBytesAreRefusedWithTheirReason) {
    const struct {
        std::string bytes;
        const char* result;
    } cases[] = {
        // UTF-16.
        {std::string("\xFF\xFE<\0a", 5), "error: Odd UTF-16 byte count"},
        {std::string("\xFE\xFF\0<\xD8\x3D", 6), "error: Truncated UTF-16 surrogate"},
        {std::string("\xFF\xFE\x3D\xD8", 4), "error: Truncated UTF-16 surrogate"},
        {std::string("\xFE\xFF\xD8\x3D\0a", 6), "error: Invalid UTF-16 surrogate"},
        {std::string("\xFE\xFF\xD8\x3D\xD8\x3D", 6), "error: Invalid UTF-16 surrogate"},
        {std::string("\xFE\xFF\xDE\x00\0a", 6), "error: Invalid XML character"},
        {std::string("\xFE\xFF\xFF\xFE", 4), "error: Invalid XML character"},
        {std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), "\\u{1F600}"},
        {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\\u{1F600}"},
        // UTF-8.
        {"a\xC0\x80", "error: Invalid UTF-8 lead byte"},
        {"\xC1\xBF", "error: Invalid UTF-8 lead byte"},
        {"\x80", "error: Invalid UTF-8 lead byte"},
        {"\xF5\x80\x80\x80", "error: Invalid UTF-8 lead byte"},
        {"\xFF", "error: Invalid UTF-8 lead byte"},
        {"\xE0\x80\x80", "error: Overlong UTF-8"},
        {"\xE0\x9F\xBF", "error: Overlong UTF-8"},
        {"\xF0\x8F\xBF\xBF", "error: Overlong UTF-8"},
        {"\xED\xA0\x80", "error: Invalid XML character"},
        {"\xF4\x90\x80\x80", "error: Invalid XML character"},
        {"a\xE2\x82", "error: Truncated UTF-8"},
        {"\xF0\x9F\x98", "error: Truncated UTF-8"},
        {"\xE2\x41\x41", "error: Invalid UTF-8 continuation"},
        {"\xC3\xC3", "error: Invalid UTF-8 continuation"},
        {"\xE0\xA0\x80", "\\u{800}"},
        {"\xF4\x8F\xBF\xBF", "\\u{10FFFF}"},
        {"\xEF\xBF\xBD", "\\u{FFFD}"},
        // Characters that are not XML characters, wherever they stand.
        {std::string("<a>\0</a>", 8), "error: Invalid XML character"},
        {"<a>\x0C</a>", "error: Invalid XML character"},
        {"\x7F\x1F", "error: Invalid XML character"},
        {"\xEF\xBF\xBE", "error: Invalid XML character"},
        {"\xEF\xBF\xBF", "error: Invalid XML character"},
        // An encoding error far behind a syntax error is still the one told.
        {"<<<<\xE2\x41\x41", "error: Invalid UTF-8 continuation"},
    };
    // The bytes may be malformed, so for the failure message each is widened to one unit and
    // escaped instead of being decoded.
    for (const auto& c : cases) EXPECT_EQ(Decoded(c.bytes), c.result) << EscapedText(AsciiToWide(c.bytes));
}

TEST(XmlTextDecoding, LineEndsBecomeOneLineFeed) {
    // A carriage return and the line feed right after it count as one line end; either alone
    // counts as one too. So "\r\r\n" gives two line feeds, a lone return and a pair, and "\n\r"
    // also gives two, because the order is reversed.
    EXPECT_EQ(Decoded("a\r\nb\rc\nd\r\r\ne\n\r"), "a\\u{A}b\\u{A}c\\u{A}d\\u{A}\\u{A}e\\u{A}\\u{A}");
    // Ends in a carriage return, where there is no next unit to look at; it still becomes a line
    // feed.
    EXPECT_EQ(Decoded(Utf16Bytes(u"a\r\nb\r", true)), "a\\u{A}b\\u{A}");
    // Other line separators stay.
    EXPECT_EQ(Decoded("\xC2\x85\xE2\x80\xA8"), "\\u{85}\\u{2028}");
}

// Two messages part the numeric failures. A number that cannot be read or exceeds 0x10FFFF is an
// invalid reference, as 1114112 is, one past the highest. A number in range that XML forbids, such
// as 0 or 0xD800, is an invalid character. The length limit counts what stands between "&" and
// ";", the "#x" included, so 30 units leave room for 28 digits; past that, or without a ";", the
// message is "Invalid XML entity".
TEST(XmlTextReferences, ReferencesDecodeAndBadOnesAreRefused) {
    const struct {
        std::u16string raw;
        bool normalize;
        const char* result;
    } cases[] = {
        {u"x&amp;y&#x41;&#66;&lt;", false, "x&yAB<"},
        {u"&gt;&quot;&apos;", false, ">\"'"},
        {u"&#x1F600;", false, "\\u{1F600}"},
        {u"&#1114111;&#x10FFFF;&#0000065;", false, "\\u{10FFFF}\\u{10FFFF}A"},
        {u"&#xaBcD;", false, "\\u{ABCD}"},
        {u"&nbsp;", false, "error: Unsupported XML entity (DTD disabled)"},
        {u"&#;", false, "error: Unsupported XML entity (DTD disabled)"},
        {u"&;", false, "error: Unsupported XML entity (DTD disabled)"},
        {u"&AMP;", false, "error: Unsupported XML entity (DTD disabled)"},
        {u"&#x;", false, "error: Empty XML character reference"},
        {u"&#X41;", false, "error: Invalid XML character reference"},
        {u"&#12a;", false, "error: Invalid XML character reference"},
        {u"&#1114112;", false, "error: Invalid XML character reference"},
        {u"&#x110000;", false, "error: Invalid XML character reference"},
        {u"&#99999999999999999999;", false, "error: Invalid XML character reference"},
        {u"&#-1;", false, "error: Invalid XML character reference"},
        {u"&#0;", false, "error: Invalid XML character"},
        {u"&#xFFFE;", false, "error: Invalid XML character"},
        {u"&#xD800;", false, "error: Invalid XML character"},
        {u"&#12;", false, "error: Invalid XML character"},
        {u"a & b", false, "error: Invalid XML entity"},
        {u"&amp", false, "error: Invalid XML entity"},
        // Names of 30 units are read, of 31 not.
        {u"&#x0000000000000000000000000041;", false, "A"},
        {u"&#x00000000000000000000000000041;", false, "error: Invalid XML entity"},
        {u"&abcdefghijklmnopqrstuvwxyzabcd;", false, "error: Unsupported XML entity (DTD disabled)"},
        {u"&abcdefghijklmnopqrstuvwxyzabcde;", false, "error: Invalid XML entity"},
        // Normalisation turns each whitespace unit into one space, never a
        // referenced character.
        {u"\t\n a  b\r", true, "   a  b "},
        {u"\t\n a  b\r", false, "\\u{9}\\u{A} a  b\\u{D}"},
        {u"&#9;&#10;&#13;&#x20;", true, "\\u{9}\\u{A}\\u{D} "},
        {u"\u00A0\u3000", true, "\\u{A0}\\u{3000}"},
    };
    for (const auto& c : cases) EXPECT_EQ(Referenced(c.raw, c.normalize), c.result) << EscapedText(c.raw);
}

TEST(XmlTextHelpers, AppendWhitespaceTrimAndWiden) {
    std::u16string text;
    AppendXmlChar(text, 0x41);
    AppendXmlChar(text, 0xFFFD);
    AppendXmlChar(text, 0x10000);
    AppendXmlChar(text, 0x10FFFF);
    // 0x10000 and 0x10FFFF are the first and last characters that need a pair, so they give the
    // lowest and the highest surrogates of each half.
    EXPECT_EQ(text, std::u16string(u"A\uFFFD\xD800\xDC00\xDBFF\xDFFF"));
    // The values sit on the edges of the allowed ranges: 0x8 just below tab, 0xB just above line
    // feed, 0x1F just below space, both ends of the surrogate block, and the first number past the
    // last character.
    for (const uint32_t bad : {0x0u, 0x8u, 0xBu, 0x1Fu, 0xD800u, 0xDFFFu, 0xFFFEu, 0xFFFFu, 0x110000u}) {
        EXPECT_THROW(AppendXmlChar(text, bad), std::runtime_error) << bad;
    }
    for (const char16_t unit : {u'\t', u'\n', u'\r', u' '}) EXPECT_TRUE(IsXmlSpace(unit));
    // Other definitions of whitespace include several of these, but XML has only the four above.
    // Using a locale or Unicode test instead would trim no-break spaces that belong to a cell's
    // text.
    for (const char16_t unit : {u'\v', u'\f', u'\u00A0', u'\u0085', u'\u3000', u'a'}) EXPECT_FALSE(IsXmlSpace(unit));
    EXPECT_EQ(TrimXmlSpace(u" \t\r\n"), u"");
    EXPECT_EQ(TrimXmlSpace(u""), u"");
    EXPECT_EQ(TrimXmlSpace(u"\t a b\n"), u"a b");
    EXPECT_EQ(TrimXmlSpace(u"\u00A0a\u00A0"), u"\u00A0a\u00A0");
    // The byte 0xB5 must become unit 0x00B5. Where char is signed, widening it without going
    // through an unsigned type would give 0xFFB5.
    EXPECT_EQ(AsciiToWide("x\xB5"), std::u16string(u"x\u00B5"));
    try {
        // FAIL returns from the test without throwing, so the handler below sees only what Require
        // threw.
        Require(false, "Some fixed text");
        FAIL() << "Require did not throw";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Some fixed text");
    }
    EXPECT_NO_THROW(Require(true, "never"));
}

}  // namespace
