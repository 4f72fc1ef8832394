// mvtool stencil-report: the report of a KiCad paste layer read back by
// qpdf and poppler (texts in layout, fonts, a rendered page), and the
// refusals that leave no file.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/mvtool/RunMvtool.h"
#include "tests/support/CommandRun.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::OutputValue;
using mivra::test::RunCommand;
using mivra::test::RunMvtool;

// Asks the shell for each program and takes only the echoed "y" as a yes, so one absent program is
// enough to skip the tests that read a PDF back.
bool HaveTools() {
    for (const char* tool : {"qpdf", "pdftotext", "pdffonts", "pdftoppm"})
        if (RunCommand(std::string("command -v ") + tool + " >/dev/null && echo y").output != "y\n") return false;
    return true;
}

// fc-match answers with the nearest family even when the one asked for is absent, so the answer
// itself must begin with the wanted name.
bool HaveFamily(const std::string& family) {
    return RunCommand("fc-match -f '%{family}' '" + family + "' 2>/dev/null").output.rfind(family, 0) == 0;
}

std::string StickHub() {
    return mivra::test::TestDataPath("stencil/StickHub-F_Paste.gbr").string();
}

// A title of more than 255 distinct characters: printable ASCII (no quote),
// the units, Latin-1, Greek and Cyrillic capitals and small letters, and
// Japanese when a CJK face is installed.
std::string LongTitle(bool cjk) {
    // The document information is later searched for this beginning, "StickHub" and the micro
    // sign.
    std::u32string title = U"StickHub \u00B5 \u00D7 mm\u00B2 ";
    // The single quote is left out because the title is passed to the shell between single quotes.
    // The ranges give 93 ASCII, 94 Latin-1, 24 Greek and 64 Cyrillic characters, 275 without the
    // blank, so the title passes 255 even without the Japanese.
    for (char32_t c = 0x21; c < 0x7F; ++c)
        if (c != '\'') title += c;
    title += ' ';
    // U+00AD is the soft hyphen, which need not show or come back when text is extracted.
    for (char32_t c = 0xA1; c <= 0xFF; ++c)
        if (c != 0xAD) title += c;
    title += ' ';
    // U+03A2 is an unassigned code point in the middle of the Greek capitals.
    for (char32_t c = 0x391; c <= 0x3A9; ++c)
        if (c != 0x3A2) title += c;
    title += ' ';
    for (char32_t c = 0x410; c < 0x450; ++c) title += c;
    if (cjk) title += U" \u65E5\u672C\u8A9E";
    std::string utf8;
    for (char32_t c : title) {
        // Encodes UTF-8 by hand in one, two or three bytes. U+00B5 gives C2 B5, and U+65E5 gives
        // E6 97 A5. There is no four-byte form, so a character added to the title must lie below
        // U+10000.
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else if (c < 0x800) {
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            utf8 += static_cast<char>(0xE0 | (c >> 12));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

// Counts the pixels of one colour in a binary PPM.
size_t PixelsOfColour(const std::string& ppm, int red, int green, int blue) {
    std::istringstream in(ppm);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    in >> magic >> width >> height >> maximum;
    // Drops the single whitespace byte between the header and the pixels; without this every red,
    // green and blue triple would be read one byte off.
    in.get();
    size_t count = 0;
    for (int i = 0; i < width * height; ++i) {
        const int r = in.get(), g = in.get(), b = in.get();
        // One step of difference per channel is allowed, since colours given as fractions may
        // round either way.
        if (std::abs(r - red) <= 1 && std::abs(g - green) <= 1 && std::abs(b - blue) <= 1) ++count;
    }
    return count;
}

TEST(StencilReportCommand, KicadPasteLayerReportReadsBackInThePdfTools) {
    if (!HaveTools()) GTEST_SKIP() << "qpdf or poppler-utils is not installed (--test deps)";
    mivra::test::TestEnvironment environment;
    const std::string pdf = (environment.root() / "stickhub.pdf").string();
    const bool cjk = HaveFamily("Noto Sans CJK JP");
    const std::string title = LongTitle(cjk);
    const auto result = RunMvtool("stencil-report " + StickHub() + " --thickness 0.125 --title '" + title + "' " + pdf);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(OutputValue(result.output, "pages"), 1);
    EXPECT_EQ(OutputValue(result.output, "groups"), 5);
    // A simple PDF font has one-byte codes, so it can address 256 glyphs at most. More than 255
    // glyphs is what makes the report split its text over several fonts, which the next check
    // expects.
    EXPECT_GT(OutputValue(result.output, "glyphs"), 255);
    EXPECT_GE(OutputValue(result.output, "fonts"), 2);
    EXPECT_EQ(OutputValue(result.output, "bytes"), static_cast<double>(std::filesystem::file_size(pdf)));

    // qpdf's error stream is merged in, so that a failure shows its complaints in the test
    // message.
    const auto check = RunCommand("qpdf --check '" + pdf + "' 2>&1");
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_NE(check.output.find("No syntax or stream encoding errors"), std::string::npos) << check.output;

    // The header lines and notes, each a line of the page as laid out.
    const std::string layout = RunCommand("pdftotext -layout '" + pdf + "' -").output;
    for (const char* line : {
             "Mivra Stencil Aperture Report",
             "Paste layer: StickHub-F_Paste.gbr",
             "Stencil thickness: 0.125 mm (4.921 mil) | Area Ratio >= 0.7 | Aspect Ratio >= 1.5",
             "Total aperture volume: 9.199 mm\xC2\xB3 (0.0092 ml)",
             "Nominal volume per print (full stencil).",
             "Evaluated 112 | Groups 5 | Area + Aspect: PASS 112 / FAIL 0 | Excluded 0",
             "Area Ratio = Area / (Perimeter \xC3\x97 Stencil thickness). Use mm\xC2\xB2 for Area and mm for "
             "Perimeter and thickness.",
             "For each group, Area and Perimeter refer to the aperture with the lowest Area Ratio.",
             "Displayed values are rounded; calculations use full precision.",
         })
        EXPECT_NE(layout.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << layout;
    // One row per group of `mvtool stencil`, with its name, quantity and
    // dimensions, and the result.
    const auto groups = RunMvtool("stencil " + StickHub() + " --thickness 0.125");
    // Captures the name, the quantity and both dimensions. The fourth decimal is matched outside
    // the capture because the report shows three: a dimension of 1.2500 is looked for as 1.250.
    const std::regex group(R"(group (\S+) (\d+) (\d+\.\d\d\d)\d (\d+\.\d\d\d)\d)");
    int rows = 0;
    for (auto it = std::sregex_iterator(groups.output.begin(), groups.output.end(), group);
         it != std::sregex_iterator(); ++it, ++rows) {
        // The captured values are put into a pattern for the whole table row: four numeric columns
        // of any value follow the dimensions, and the row must end in PASS.
        const std::regex row("\n +" + std::string((*it)[1]) + " +" + std::string((*it)[2]) + " +" +
                             std::string((*it)[3]) + " x " + std::string((*it)[4]) +
                             R"( +\d+\.\d+ +\d+\.\d+ +\d\.\d\d\d +\d+\.\d\d\d +PASS\n)");
        EXPECT_TRUE(std::regex_search(layout, row)) << (*it)[0] << "\n" << layout;
    }
    // Without this count the loop would pass unnoticed if the group lines changed form and none
    // matched.
    EXPECT_EQ(rows, 5);
    // The title's lines in reading order (lines of glyphs from two fonts may
    // gain blanks in layout mode), and in the document information.
    const std::string raw = RunCommand("pdftotext -raw '" + pdf + "' -").output;
    // Only the text ahead of the paste layer line is taken. Each line break becomes one blank, so
    // the title is found again when its lines were broken at its own blanks.
    std::string joined;
    for (char c : raw.substr(0, raw.find("Paste layer:"))) joined += c == '\n' ? ' ' : c;
    EXPECT_NE(joined.find(title), std::string::npos) << raw;
    EXPECT_NE(RunCommand("pdfinfo '" + pdf + "'").output.find("StickHub \xC2\xB5"), std::string::npos);

    const std::string fonts = RunCommand("pdffonts '" + pdf + "'").output;
    // The columns after the name are type, encoding, embedded, subset, Unicode map, object number
    // and generation. The "yes" before the object number matters most: without a Unicode map the
    // text could not be extracted reliably.
    const std::regex font(R"(^\S+\s+Type 3\s+Custom\s+yes\s+no\s+yes\s+(\d+)\s+0\s*$)");
    std::istringstream rowsOfFonts(fonts);
    std::string line;
    // Skips the two heading lines of the pdffonts table.
    std::getline(rowsOfFonts, line), std::getline(rowsOfFonts, line);
    std::set<std::string> objects;
    while (std::getline(rowsOfFonts, line)) {
        std::smatch match;
        EXPECT_TRUE(std::regex_match(line, match, font)) << line;
        objects.insert(match[1]);
    }
    // Object numbers are gathered in a set, so a font listed twice counts once against the number
    // the command printed.
    EXPECT_EQ(static_cast<double>(objects.size()), OutputValue(result.output, "fonts")) << fonts;

    // Page 1 rendered: the green of PASS (bars and pad outlines), the title band.
    const std::string image = (environment.root() / "page").string();
    ASSERT_EQ(RunCommand("pdftoppm -r 100 -f 1 -l 1 -singlefile '" + pdf + "' '" + image + "'").exitCode, 0);
    const std::string ppm = mivra::test::ReadFileBytes(image + ".ppm");
    EXPECT_GT(PixelsOfColour(ppm, 33, 139, 114), 4000u);
    // The fractions times 255 are 232.05, 239.7 and 244.8, which round to 232, 240 and 245.
    EXPECT_GT(PixelsOfColour(ppm, 232, 240, 245), 40000u);  // 0.91 0.94 0.96
    EXPECT_EQ(PixelsOfColour(ppm, 206, 53, 67), 0u);        // no FAIL
    // Keeps a copy of the PDF for looking at by eye, only when the variable names a folder.
    if (const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR"))
        std::filesystem::copy_file(pdf, std::filesystem::path(folder) / "stencil-report-stickhub.pdf",
                                   std::filesystem::copy_options::overwrite_existing);
}

TEST(StencilReportCommand, TheFirstPageCarriesTheWarningsOfALayerCutShort) {
    if (!HaveTools()) GTEST_SKIP() << "qpdf or poppler-utils is not installed (--test deps)";
    mivra::test::TestEnvironment environment;
    std::string layer = mivra::test::ReadFileBytes(StickHub());
    // Everything from the last end code on is cut away; the pads before it stay, so the report
    // must still be written, with exit code 0 and a warning.
    const size_t end = layer.rfind("M02*");
    ASSERT_NE(end, std::string::npos);
    layer.erase(end);
    const std::string gerber = (environment.root() / "cut.gbr").string();
    std::ofstream(gerber, std::ios::binary) << layer;
    const std::string pdf = (environment.root() / "cut.pdf").string();
    const auto result = RunMvtool("stencil-report " + gerber + " --thickness 0.125 " + pdf);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    ASSERT_NE(result.output.find("warning "), std::string::npos) << result.output;
    // tr turns line breaks into blanks and squeezes runs of them, so a warning that wraps on the
    // page still matches as one string.
    const auto text = RunCommand("pdftotext -f 1 -l 1 " + pdf + " - | tr -s ' \n' ' '");
    EXPECT_NE(text.output.find("Warning: the file ends before its end code (M02): it is cut short"), std::string::npos)
        << text.output;
}

// Flashes the reader cannot draw are named on the first page with why, by
// D code: a D code never defined, a macro of an unknown primitive alone,
// one with an unknown primitive beside a circle, an aperture of no size;
// the pads that are there are evaluated.
TEST(StencilReportCommand, TheFirstPageNamesEveryFlashThatWasNotEvaluated) {
    if (!HaveTools()) GTEST_SKIP() << "qpdf or poppler-utils is not installed (--test deps)";
    mivra::test::TestEnvironment environment;
    const std::string gerber = (environment.root() / "dropped.gbr").string();
    // Coordinates have six decimals in millimetres, so X3000000 is 3 mm and the flashes stand 3 mm
    // apart. D10 is the sound aperture with two flashes; D99 gets a flash and a draw, D11 one
    // flash, D12 two and D13 one. The counts in the warnings below follow from these.
    std::ofstream(gerber, std::ios::binary)
        << "%FSLAX46Y46*%\n%MOMM*%\n%AMUNKNOWN*9,1,0.5*%\n%AMHALF*1,1,0.8,0,0*9,1,0.5*%\n%ADD10C,1.0*%\n"
           "%ADD11UNKNOWN*%\n%ADD12HALF*%\n%ADD13C,0*%\n"
           "D10*\nX0Y0D03*\nX3000000Y0D03*\nD99*\nX6000000Y0D03*\nX6000000Y3000000D01*\nD11*\nX9000000Y0D03*\n"
           "D12*\nX12000000Y0D03*\nX15000000Y0D03*\nD13*\nX18000000Y0D03*\nM02*\n";
    const std::string pdf = (environment.root() / "dropped.pdf").string();
    const auto result = RunMvtool("stencil-report " + gerber + " --thickness 0.125 " + pdf);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const auto text = RunCommand("pdftotext -f 1 -l 1 " + pdf + " - | tr -s ' \n' ' '");
    for (const char* warning : {
             "D99 is used but never defined: 1 flash and 1 draw of it not evaluated",
             "D11 draws nothing (a macro primitive of a code the format does not define): 1 flash of it not "
             "evaluated",
             "D12 draws a part of its macro only (a macro primitive of a code the format does not define): 2 "
             "flashes of it evaluated without the rest",
             "D13 draws nothing (no size, or fewer values than it draws with): 1 flash of it not evaluated",
             "macro 'UNKNOWN' has a primitive of code 9, which is no primitive of the format: it draws nothing",
         }) {
        // On standard output the warning must end its line; on the page only its words are
        // compared, as other text may follow there.
        EXPECT_NE(result.output.find(std::string("warning ") + warning + "\n"), std::string::npos) << warning << "\n"
                                                                                                   << result.output;
        EXPECT_NE(text.output.find(std::string("Warning: ") + warning), std::string::npos) << warning << "\n"
                                                                                           << text.output;
    }
    // Two flashes of D10 and two of D12, whose circle can be drawn, make 4; those of D99, D11 and
    // D13 are not counted.
    EXPECT_NE(text.output.find("Evaluated 4 "), std::string::npos) << text.output;
}

TEST(StencilReportCommand, RefusalsLeaveNoFile) {
    mivra::test::TestEnvironment environment;
    const std::string pdf = (environment.root() / "out.pdf").string();
    // A layer whose only pad is cleared again has no aperture.
    const std::string empty = (environment.root() / "cleared.gbr").string();
    // The 2 mm clear circle is flashed on the same point after the 1 mm dark one and covers it
    // wholly. The order matters: flashed first, it would clear nothing.
    std::ofstream(empty) << "%FSLAX46Y46*%\n%MOMM*%\n%ADD10C,1.0*%\n%ADD11C,2.0*%\n%LPD*%\nD10*\nX0Y0D03*\n"
                            "%LPC*%\nD11*\nX0Y0D03*\nM02*\n";
    const std::string layer = mivra::test::TestDataPath("excellon/board-F_Paste.gbr").string();
    // The cases are a layer without apertures, a tab in the title, a lone C3 byte (the lead of a
    // two-byte UTF-8 sequence with nothing after it), and a title far too long: printf repeats
    // "Board " for each of 400 numbers and prints none of them, giving 2400 characters.
    const struct {
        std::string arguments;
        std::string error;
    } cases[] = {
        {empty + " --thickness 0.125 " + pdf, "error No groups to export to PDF.\n"},
        {layer + " --thickness 0.125 --title 'a\tb' " + pdf,
         "error PDF text contains an unsupported control or supplementary Unicode character; no substitution "
         "performed.\n"},
        {layer + " --thickness 0.125 --title $'\\xC3' " + pdf, "error Invalid UTF-8 report text.\n"},
        {layer + " --thickness 0.125 --title \"$(printf 'Board %.0s' $(seq 1 400))\" " + pdf,
         "error Project name is too long for the PDF page header.\n"},
    };
    for (const auto& c : cases) {
        // The $'...' quoting in one case is bash's, so bash runs the command. The quoted
        // here-document marker keeps the outer shell from expanding the arguments, leaving the
        // quotes and the $(...) for the inner bash to read.
        const auto result = RunCommand("bash -c \"$(cat <<'MIVRA'\n" + std::string(MVTOOL_PATH) + " stencil-report " +
                                       c.arguments + " 2>/dev/null\nMIVRA\n)\"");
        EXPECT_EQ(result.exitCode, 1) << c.arguments;
        // The whole output is compared, so any additional line on standard output fails the case
        // too.
        EXPECT_EQ(result.output, c.error) << c.arguments;
        EXPECT_FALSE(std::filesystem::exists(pdf)) << c.arguments;
    }
    // Looks for leftovers under other names as well, such as a temporary file: apart from folders,
    // only the input layer may remain.
    for (const auto& entry : std::filesystem::directory_iterator(environment.root()))
        EXPECT_TRUE(entry.is_directory() || entry.path() == empty) << entry.path();
}

}  // namespace
