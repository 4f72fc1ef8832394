// The glyph procedures of 100 characters of DejaVu Sans and Liberation Sans
// against the outlines python3-fonttools reads from the same files
// (tests/data/stencil_pdf/make_glyph_outlines.py): every point within 0.02
// glyph units, every advance within 0.5 of the font's horizontal metrics.
// A font whose installed copy has another checksum is skipped.

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/stencil/pdf/PdfDocument.h"
#include "tests/stencil_pdf/PdfReferenceTools.h"
#include "tests/support/TestEnvironment.h"

using namespace StencilReport;

namespace {

// Compares the glyph procedures of PdfDocument with outlines stored in a text file. ReadReference
// and ProcedureContours bring both sides into the same form, contours made of segments;
// WithoutEmptyLines then drops lines of no length, and ContourDistance measures what remains
// without regard to the starting segment. InstalledChecksum decides beforehand whether the
// installed font is the one the reference describes, since another version could differ rightly.
struct Segment {
    char type;                   // 'L' or 'C'
    std::vector<double> values;  // x y pairs, the end point last
};
using Contour = std::vector<Segment>;

struct ReferenceGlyph {
    uint32_t codePoint = 0;
    double advance = 0;
    std::vector<Contour> contours;
};

struct ReferenceFont {
    std::string family;
    uint32_t checksum = 0;
    std::vector<ReferenceGlyph> glyphs;
};

// Each line's first word decides what it adds to the newest font, glyph or contour. The file must
// therefore name a font before its glyphs, a glyph before its M and an M before its segments;
// back() on an empty vector is undefined. A file that cannot be opened gives an empty list.
std::vector<ReferenceFont> ReadReference(const std::string& path) {
    std::vector<ReferenceFont> fonts;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "font") {
            fonts.emplace_back();
            // Family names contain blanks, so the rest of the line is taken; >> would stop after
            // the first word.
            std::getline(words >> std::ws, fonts.back().family);
        } else if (key == "checksum") {
            words >> fonts.back().checksum;
        } else if (key == "glyph") {
            ReferenceGlyph glyph;
            // The code point is written in hexadecimal, so 41 is the letter A.
            words >> std::hex >> glyph.codePoint >> std::dec >> glyph.advance;
            fonts.back().glyphs.push_back(glyph);
        } else if (key == "M") {
            // The start point is not kept. A contour is treated as a closed ring in which each
            // segment is known by its own points.
            fonts.back().glyphs.back().contours.emplace_back();
        } else if (key == "L" || key == "C") {
            Segment segment{key[0], {}};
            for (double value; words >> value;) segment.values.push_back(value);
            fonts.back().glyphs.back().contours.back().push_back(segment);
        }
    }
    return fonts;
}

// The contours of a glyph procedure ("x y m", "x y l", "... c", "h").
std::vector<Contour> ProcedureContours(const std::string& procedure) {
    std::vector<Contour> contours;
    std::istringstream lines(procedure);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        // Operands come before their operator, so numbers collect here until one appears. The list
        // is new for each line, which drops the numbers of the m and d1 lines.
        std::vector<double> values;
        std::string word;
        while (words >> word) {
            if (word == "m") {
                contours.emplace_back();
            } else if (word == "l" || word == "c") {
                contours.back().push_back({word == "l" ? 'L' : 'C', values});
            } else if (word != "h" && word != "f" && word != "d1") {
                values.push_back(std::stod(word));
            }
        }
    }
    return contours;
}

// Without lines of no length, which the two readers place differently.
Contour WithoutEmptyLines(const Contour& contour) {
    Contour result;
    for (size_t i = 0; i < contour.size(); ++i) {
        // The segment before the first is the last, as the contour is closed. Adding the size
        // first keeps the unsigned index from wrapping below zero at i = 0.
        const Segment& previous = contour[(i + contour.size() - 1) % contour.size()];
        // The last pair is the end point for lines and curves alike, and so the point where the
        // current segment starts.
        const double px = previous.values[previous.values.size() - 2], py = previous.values.back();
        if (contour[i].type == 'L' && std::abs(contour[i].values[0] - px) < 1e-6 &&
            std::abs(contour[i].values[1] - py) < 1e-6)
            continue;
        result.push_back(contour[i]);
    }
    return result;
}

// Gives the largest difference in a single coordinate, not a distance in the plane. Segments of
// different kinds give INFINITY, which no tolerance accepts.
double Distance(const Segment& a, const Segment& b) {
    if (a.type != b.type || a.values.size() != b.values.size()) return INFINITY;
    double distance = 0;
    for (size_t i = 0; i < a.values.size(); ++i) distance = std::max(distance, std::abs(a.values[i] - b.values[i]));
    return distance;
}

// The largest difference of two closed contours, the same segments in the
// same order from whatever start.
double ContourDistance(const Contour& expected, const Contour& actual) {
    if (expected.size() != actual.size()) return INFINITY;
    if (expected.empty()) return 0;  // a contour of one point (an anchor)
    double best = INFINITY;
    // Each rotation is tried: for A B C against B C A, shift 2 pairs A with A.
    for (size_t shift = 0; shift < actual.size(); ++shift) {
        double distance = 0;
        // Stopping once distance reaches best is harmless, because the maximum can only grow and
        // the minimum below then keeps best.
        for (size_t i = 0; i < expected.size() && distance < best; ++i)
            distance = std::max(distance, Distance(expected[i], actual[(i + shift) % actual.size()]));
        best = std::min(best, distance);
    }
    return best;
}

// Returns 0 when the family is not installed or the font has no head table; the test then skips
// unless the reference holds 0 too.
uint32_t InstalledChecksum(const std::string& family) {
    const std::string file = mivra::test::InstalledFontFile(family);
    if (file.empty()) return 0;
    const std::string font = mivra::test::ReadWholeFile(file);
    auto big32 = [&](size_t at) {
        uint32_t value = 0;
        for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(font.at(at + i));
        return value;
    };
    // The four bytes at 4 hold the table count and the field after it; the shift keeps the count.
    const uint32_t tables = big32(4) >> 16;
    // The record's offset field leads to the head table, whose bytes 8 to 11 hold the checksum
    // adjustment for the whole font.
    for (uint32_t i = 0; i < tables; ++i)
        if (font.substr(12 + 16 * i, 4) == "head") return big32(big32(12 + 16 * i + 8) + 8);
    return 0;
}

// The parameter is the font's index in the reference file, so one font can be skipped while the
// other is still tested.
class GlyphReferenceTest : public ::testing::TestWithParam<int> {};

TEST_P(GlyphReferenceTest, ProceduresFollowTheFontOutlines) {
    const std::vector<ReferenceFont> fonts =
        ReadReference(mivra::test::TestDataPath("stencil_pdf/glyph_outlines.txt").string());
    // Has to come before the indexing below, since an unreadable file gives no fonts.
    ASSERT_EQ(fonts.size(), 2u);
    const ReferenceFont& font = fonts[GetParam()];
    ASSERT_EQ(font.glyphs.size(), 100u);
    const uint32_t installed = InstalledChecksum(font.family);
    if (installed != font.checksum)
        GTEST_SKIP() << font.family << ": the installed font (checksum " << installed
                     << ") is not the one the reference was read from";
    PdfDocument document;
    // Added before the first GlyphFor, so the face under test is in place when characters are
    // looked up.
    ASSERT_TRUE(document.TryAddFace(std::u16string(font.family.begin(), font.family.end())));
    for (const ReferenceGlyph& expected : font.glyphs) {
        // Fetched anew in each round, because GlyphFor may add to the list of glyphs.
        const PdfDocument::Glyph& glyph = document.Glyphs()[document.GlyphFor(expected.codePoint)];
        EXPECT_NEAR(glyph.advance, expected.advance, 0.5) << std::hex << expected.codePoint;
        const std::vector<Contour> contours = ProcedureContours(glyph.procedure);
        // Stops the test on a mismatch, as the loop below uses one index for both lists.
        ASSERT_EQ(contours.size(), expected.contours.size()) << std::hex << expected.codePoint;
        for (size_t c = 0; c < contours.size(); ++c)
            EXPECT_LE(ContourDistance(WithoutEmptyLines(expected.contours[c]), WithoutEmptyLines(contours[c])), 0.02)
                << std::hex << expected.codePoint << " contour " << c;
        // The d1 box holds every point.
        for (const Contour& contour : contours)
            for (const Segment& segment : contour)
                for (size_t i = 0; i < segment.values.size(); i += 2) {
                    // Even positions are x and odd ones y. Control points of curves are checked as
                    // well, so the box must hold more than the drawn line.
                    EXPECT_GE(segment.values[i], glyph.boxLeft);
                    EXPECT_LE(segment.values[i], glyph.boxRight);
                    EXPECT_GE(segment.values[i + 1], glyph.boxBottom);
                    EXPECT_LE(segment.values[i + 1], glyph.boxTop);
                }
    }
}

// The values 0 and 1 are the valid indexes of the two fonts the test demands.
INSTANTIATE_TEST_SUITE_P(DejaVuAndLiberation, GlyphReferenceTest, ::testing::Values(0, 1));

}  // namespace
