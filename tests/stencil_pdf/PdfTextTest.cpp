// The number and text forms of the PDF writer: PDF numbers whatever the
// locale, strict UTF-8 decoding, hexadecimal text strings.

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "app/stencil/pdf/PdfText.h"
#include "tests/stencil_pdf/PdfReferenceTools.h"
#include "tests/support/CommaLocale.h"

using namespace StencilReport;
using mivra::test::ErrorOf;

namespace {

// Feeds each formatter, decoder and encoder edge inputs and compares the exact strings, with
// failures compared by the message that ErrorOf hands back. Numbers and hexadecimal forms come
// first, since the text strings are built from hexadecimal units. Valid UTF-8 rows run in both
// directions, so decoder and encoder must agree. Lone surrogates have a test of their own because
// their encoding cannot be turned back into the same units.
TEST(PdfNumberTest, PrintsBoundsAndTrimsUnderACommaLocale) {
    mivra::test::CommaLocale comma;
    // Under a point-decimal locale these checks would pass even for a formatter that follows the
    // locale, so the test skips.
    if (!comma.active()) GTEST_SKIP() << "no comma-decimal locale installed";
    // Values are rounded to eight decimals and then trimmed: 0.123456789 gives 0.12345679, and
    // -0.000000004 rounds to zero and loses its sign too.
    const struct {
        double value;
        const char* text;
    } cases[] = {{1e12, "1000000000000"},
                 {-1e12, "-1000000000000"},
                 {-0.0, "0"},
                 {-0.000000004, "0"},
                 {0.000000001, "0"},
                 {-0.000000001, "0"},
                 {2.5, "2.5"},
                 {3, "3"},
                 {100, "100"},
                 {0.5, "0.5"},
                 {-1.25, "-1.25"},
                 {0.123456789, "0.12345679"}};
    for (const auto& c : cases) EXPECT_EQ(FormatPdfNumber(c.value), c.text) << c.value;
    // The bound itself is accepted above; one unit beyond it, 1000000000001, is refused like NaN
    // and the infinities.
    for (double bad : {1.000000000001e12, -1.000000000001e12, double(NAN), double(INFINITY), -double(INFINITY)})
        EXPECT_EQ(ErrorOf([&] { FormatPdfNumber(bad); }), "Invalid PDF coordinate.") << bad;
}

TEST(PdfNumberTest, UnsignedAndHexForms) {
    EXPECT_EQ(FormatPdfUnsigned(4294967295u), "4294967295");
    EXPECT_EQ(FormatPdfHex(0xFE, 2), "FE");
    EXPECT_EQ(FormatPdfHex(0x41, 4), "0041");
    // The second argument is a least width: 0x41 is padded to four digits, while 0x12345 keeps all
    // five.
    EXPECT_EQ(FormatPdfHex(0x12345, 4), "12345");
    EXPECT_EQ(FormatPdfHex(0, 2), "00");
}

TEST(ReportUtf8Test, DecodesStrictlyWithTheTwoMessages) {
    // Bytes that cannot form a sequence get the UTF-8 message. Well-formed sequences with a
    // forbidden value get the Unicode one: F4 90 80 80 yields 0x110000, one past the last code
    // point.
    const struct {
        std::string bytes;
        std::u16string units;
        const char* error;
    } cases[] = {
        {"A\xC2\xB5\xC3\x97", u"A\u00B5\u00D7", ""},
        {"\xE2\x89\xA5", u"\u2265", ""},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00", ""},
        {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF", ""},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3), ""},
        {"\xC0\x80", u"", "Invalid UTF-8 report text."},
        {"\xC1\xBF", u"", "Invalid UTF-8 report text."},
        {"\x80", u"", "Invalid UTF-8 report text."},
        {"\xF5\x80\x80\x80", u"", "Invalid UTF-8 report text."},
        {"\xFF", u"", "Invalid UTF-8 report text."},
        {"a\xE2", u"", "Invalid UTF-8 report text."},
        {"\xE2\x89", u"", "Invalid UTF-8 report text."},
        {"\xE2\x41\xA5", u"", "Invalid UTF-8 report text."},
        {"\xE0\x80\x80", u"", "Invalid Unicode report text."},
        {"\xF0\x8F\xBF\xBF", u"", "Invalid Unicode report text."},
        {"\xED\xA0\x80", u"", "Invalid Unicode report text."},
        {"\xED\xBF\xBF", u"", "Invalid Unicode report text."},
        {"\xF4\x90\x80\x80", u"", "Invalid Unicode report text."},
    };
    for (const auto& c : cases) {
        if (*c.error) {
            EXPECT_EQ(ErrorOf([&] { DecodeReportUtf8(c.bytes); }), c.error);
        } else {
            EXPECT_EQ(DecodeReportUtf8(c.bytes), c.units);
            EXPECT_EQ(EncodeReportUtf8(c.units), c.bytes);
        }
    }
}

TEST(ReportUtf8Test, EncodesALoneSurrogateAsReplacement) {
    EXPECT_EQ(EncodeReportUtf8(u""), "");
    EXPECT_EQ(EncodeReportUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
    // The expected literal is split because an "a" straight after \xBD would be read as another
    // hexadecimal digit.
    EXPECT_EQ(EncodeReportUtf8(std::u16string{char16_t(0xDC00), u'a'}),
              "\xEF\xBF\xBD"
              "a");
}

TEST(ReportUtf8Test, HexTextStringsCarryTheByteOrderMark) {
    EXPECT_EQ(PdfUnicodeHexString("A"), "<FEFF0041>");
    EXPECT_EQ(PdfUnicodeHexString(""), "<FEFF>");
    // U+1F600 lies beyond 16 bits and is written as the surrogate pair D83D DE00.
    EXPECT_EQ(PdfUnicodeHexString("\xC2\xB5\xF0\x9F\x98\x80"), "<FEFF00B5D83DDE00>");
    EXPECT_EQ(ErrorOf([] { PdfUnicodeHexString("\xC3"); }), "Invalid UTF-8 report text.");
}

}  // namespace
