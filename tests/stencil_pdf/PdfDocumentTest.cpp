// The PDF document: pages, text runs across fonts, measuring and wrapping,
// glyph refusals, and written files as qpdf and poppler read them.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/stencil/pdf/PdfDocument.h"
#include "app/stencil/pdf/PdfText.h"
#include "tests/stencil_pdf/PdfReferenceTools.h"
#include "tests/support/TestEnvironment.h"

using namespace StencilReport;
using mivra::test::ErrorOf;
using mivra::test::RunCommand;

namespace {

// `count` distinct printable characters from '!' on, skipping the
// surrogates, the characters the faces lack, and U+007F to U+00A0 (poppler
// gives the no-break space back as a blank).
std::string DistinctCharacters(PdfDocument& document, size_t count, uint32_t from = 0x21) {
    std::u16string text;
    for (uint32_t c = from; text.size() < count && c < 0xD800; ++c) {
        if (c >= 0x7F && c <= 0xA0) continue;
        try {
            document.GlyphFor(c);
        } catch (const std::runtime_error&) {
            continue;
        }
        text.push_back(static_cast<char16_t>(c));
    }
    return EncodeReportUtf8(text);
}

const char kUnsupported[] =
    "PDF text contains an unsupported control or supplementary Unicode character; no substitution performed.";

TEST(PdfPagesTest, TenThousandPagesAndNoMore) {
    PdfDocument document;
    EXPECT_EQ(ErrorOf([&] { document.CurrentPage(); }), "No PDF page.");
    for (int i = 0; i < 10000; ++i) document.AddPage();
    EXPECT_EQ(document.Pages().size(), 10000u);
    EXPECT_EQ(ErrorOf([&] { document.AddPage(); }), "PDF page limit exceeded.");
    EXPECT_EQ(document.Pages().size(), 10000u);
    document.SelectPage(9999);
    document.CurrentPage().content = "x";
    EXPECT_EQ(document.Pages()[9999].content, "x");
    EXPECT_EQ(ErrorOf([&] { document.SelectPage(10000); }), "Invalid PDF page.");
}

TEST(PdfTextRunsTest, EmptyTextNeedsNoPageAndOneCharacterDoes) {
    MIVRA_REQUIRE_REPORT_FACES();
    PdfDocument document;
    document.DrawText(10, 10, 10, "");
    EXPECT_TRUE(document.Glyphs().empty());
    EXPECT_EQ(ErrorOf([&] { document.DrawText(10, 10, 10, "A"); }), "No PDF page.");
    ASSERT_EQ(document.Glyphs().size(), 1u);
    EXPECT_EQ(document.Glyphs()[0].codePoint, 0x41u);
}

TEST(PdfTextRunsTest, GlyphsAcrossAFontBoundaryAreTwoRunsAtTheAdvancedPen) {
    MIVRA_REQUIRE_REPORT_FACES();
    PdfDocument document;
    document.TextWidth(DistinctCharacters(document, 253), 10);
    ASSERT_EQ(document.Glyphs().size(), 253u);
    // Four characters not used yet: glyphs 253 to 256.
    const std::string next = DistinctCharacters(document, 4, 0x410);  // Cyrillic
    ASSERT_EQ(document.Glyphs().size(), 257u);
    PdfDocument fresh;
    fresh.AddPage();
    fresh.TextWidth(DistinctCharacters(fresh, 253), 10);
    fresh.DrawText(100, 200, 12, next);
    const double pen = 100 + (fresh.Glyphs()[253].advance + fresh.Glyphs()[254].advance) * 12 * 0.001;
    EXPECT_EQ(fresh.CurrentPage().content, "BT /F0 12 Tf 1 0 0 1 100 200 Tm <FEFF> Tj ET\nBT /F1 12 Tf 1 0 0 1 " +
                                               FormatPdfNumber(pen) + " 200 Tm <0102> Tj ET\n");
    EXPECT_EQ(fresh.FontCount(), 2u);
}

TEST(PdfTextRunsTest, RefusesControlsAndSupplementaryCharacters) {
    MIVRA_REQUIRE_REPORT_FACES();
    PdfDocument document;
    document.AddPage();
    EXPECT_EQ(ErrorOf([&] { document.GlyphFor(0x1F); }), kUnsupported);
    EXPECT_EQ(ErrorOf([&] { document.DrawText(0, 0, 10, "a\tb"); }), kUnsupported);
    EXPECT_EQ(ErrorOf([&] { document.TextWidth("\t", 10); }), kUnsupported);
    EXPECT_EQ(ErrorOf([&] { document.DrawText(0, 0, 10, "\xF0\x9F\x98\x80"); }), kUnsupported);
    EXPECT_EQ(ErrorOf([&] { document.GlyphFor(0x10000); }), kUnsupported);
    EXPECT_EQ(ErrorOf([&] { document.GlyphFor(0xDC00); }), kUnsupported);
    // A failed glyph adds nothing; the run before it stays in the page.
    EXPECT_EQ(document.Glyphs().size(), 1u);  // the 'a'
    EXPECT_EQ(document.CurrentPage().content, "");
    // A blank is a glyph without outline: its procedure is the d1 line alone.
    const PdfDocument::Glyph& blank = document.Glyphs()[document.GlyphFor(0x20)];
    EXPECT_GT(blank.advance, 0);
    EXPECT_EQ(blank.procedure, FormatPdfNumber(blank.advance) + " 0 0 0 0 0 d1\n");
    const PdfDocument::Glyph& a = document.Glyphs()[document.GlyphFor('a')];
    EXPECT_EQ(a.procedure.substr(a.procedure.size() - 4), "h\nf\n");
}

TEST(PdfTextRunsTest, OneGlyphPerCharacterMeasuredThenDrawn) {
    MIVRA_REQUIRE_REPORT_FACES();
    PdfDocument document;
    document.AddPage();
    const double width = document.TextWidth("\xC2\xB5m", 10);
    document.DrawText(0, 0, 10, "m\xC2\xB5\xC2\xB5m");
    EXPECT_EQ(document.Glyphs().size(), 2u);
    EXPECT_NEAR(width, (document.Glyphs()[0].advance + document.Glyphs()[1].advance) * 0.01, 1e-12);
    EXPECT_EQ(document.CurrentPage().content, "BT /F0 10 Tf 1 0 0 1 0 0 Tm <02010102> Tj ET\n");
}

TEST(PdfWrapTest, BreaksAtBlanksAndInsideLongWords) {
    MIVRA_REQUIRE_REPORT_FACES();
    PdfDocument document;
    // Digits share one advance in the report faces.
    const double digit = document.TextWidth("0", 10);
    ASSERT_DOUBLE_EQ(document.TextWidth("1234", 10), 4 * digit);
    const double aaa = document.TextWidth("aaa", 10), aaab = document.TextWidth("aaa b", 10);
    const struct {
        std::string text;
        double width;
        std::vector<std::string> lines;
    } cases[] = {
        {"", 100, {""}},
        {"\n", 100, {""}},
        {"a\r\nb", 100, {"a", "b"}},
        {"a\n", 100, {"a"}},
        {"a\n\nb", 100, {"a", "", "b"}},
        {"  word", 100, {"word"}},
        {"aaa bbb", (aaa + aaab) / 2, {"aaa", "bbb"}},
        {"01234567", 4.5 * digit, {"0123", "4567"}},
        {"0", 0, {"0"}},
        {"0 1", 0, {"0", "1"}},
        // The word after the blank leaves no room for the wide letter.
        {". 000W", document.TextWidth(". 000", 10), {".", "000", "W"}},
    };
    for (const auto& c : cases) EXPECT_EQ(document.WrapText(c.text, 10, c.width), c.lines) << c.text;
}

TEST(PdfSaveTest, AnEmptyDocumentAndAnOversizeFileWriteNothing) {
    mivra::test::TestEnvironment environment;
    const std::string path = (environment.root() / "out.pdf").string();
    PdfDocument document;
    EXPECT_EQ(ErrorOf([&] { document.Save(path); }), "Cannot write an empty PDF.");
    document.AddPage();
    document.CurrentPage().content = std::string(5000, ' ');
    SetPdfSizeLimitForTesting(4000);
    EXPECT_EQ(ErrorOf([&] { document.Save(path); }), "PDF size limit exceeded.");
    SetPdfSizeLimitForTesting(0);
    for (const auto& entry : std::filesystem::directory_iterator(environment.root()))
        EXPECT_TRUE(entry.is_directory()) << entry.path();
    // The message names the file and the system's reason.
    const std::string unwritable = (environment.root() / "missing" / "out.pdf").string();
    EXPECT_EQ(ErrorOf([&] { document.Save(unwritable); }),
              "PDF write failed: " + unwritable + ": No such file or directory");
}

// Two pages of texts with more than 255 distinct characters, read back by
// qpdf, pdftotext and pdffonts.  The fixed lines are drawn first, so their
// glyphs share one font: poppler's layout mode guesses a Type 3 font's size
// from its first glyph, so a line mixing fonts may gain blanks there; the
// lines of many characters are compared in reading order instead.
TEST(PdfSaveTest, WrittenFileReadsBackInThePdfTools) {
    MIVRA_REQUIRE_PDF_TOOLS();
    MIVRA_REQUIRE_REPORT_FACES();
    mivra::test::TestEnvironment environment;
    const std::string path = (environment.root() / "texts.pdf").string();
    PdfDocument document;
    document.SetTitle("Texts \xC2\xB5 \xC3\x97");
    const std::vector<std::string> fixed = {"Area (mm\xC2\xB2) 0.125 \xC3\x97 1.5 \xE2\x89\xA5 0.7 \xC2\xB5m",
                                            "Stencil thickness: 0.125 mm (4.921 mil)"};
    document.AddPage();
    double y = 560;
    for (const std::string& line : fixed) {
        document.DrawText(30, y, 10, line);
        y -= 14;
    }
    const std::vector<std::string> many = document.WrapText(DistinctCharacters(document, 300), 10, 700);
    for (const std::string& line : many) {
        document.DrawText(30, y, 10, line);
        y -= 14;
    }
    document.AddPage();
    document.DrawText(30, 500, 16, "Second page");
    document.Save(path);
    ASSERT_GE(document.FontCount(), 2u);

    const auto check = RunCommand("qpdf --check '" + path + "' 2>&1");
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_NE(check.output.find("No syntax or stream encoding errors"), std::string::npos) << check.output;
    const std::string text = mivra::test::PdfText(path);
    for (const std::string& line : fixed) EXPECT_NE(text.find(line + "\n"), std::string::npos) << line;
    EXPECT_NE(text.find("Second page"), std::string::npos);
    const std::string raw = mivra::test::PdfText(path, "-raw");
    for (const std::string& line : many) EXPECT_NE(raw.find(line + "\n"), std::string::npos) << line;

    const std::string fonts = RunCommand("pdffonts '" + path + "'").output;
    const std::regex row(R"(^\[none\]\s+Type 3\s+Custom\s+(yes|no)\s+(yes|no)\s+(yes|no)\s+(\d+)\s+0\s*$)");
    std::set<std::string> names;
    std::istringstream rows(fonts);
    std::string line;
    std::getline(rows, line), std::getline(rows, line);  // the heading
    while (std::getline(rows, line)) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, row)) << line;
        EXPECT_EQ(match[1], "yes") << line;  // emb
        EXPECT_EQ(match[3], "yes") << line;  // uni
        names.insert(match[4]);
    }
    EXPECT_EQ(names.size(), document.FontCount()) << fonts;
    const std::string info = RunCommand("pdfinfo '" + path + "'").output;
    EXPECT_NE(info.find("Texts \xC2\xB5 \xC3\x97"), std::string::npos) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex("\nPages: +2\n"))) << info;
}

}  // namespace
