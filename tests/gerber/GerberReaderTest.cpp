/*
 * Reads small Gerber programs held in strings and checks the layer that comes out: its objects,
 * bounding box, counters, warnings and failure state. Each test builds its text by joining a
 * header, an aperture definition and a few data blocks, then passes it to ReadGerberText. Drawings
 * are compared either object by object or through Summary, a text in which L gives a line's two
 * ends, A an arc's centre and radius, and F a flash's position, in dots with y up. One inch is
 * 1000 dots, so the default format of three decimals makes one file unit one dot.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/gerber/Gerber.h"
#include "tests/gerber/GerberTestSupport.h"

namespace {

using mivra::test::Objects;
using mivra::test::ReadGerberText;
using mivra::test::Summary;

// Defines and selects a circle of 10 dots. Its two line feeds count towards the line numbers
// checked in LineNumbersFollowLineFeeds.
const std::string kCircle = "%ADD10C,0.010*%\nD10*\n";

// The header goes before the aperture definition; the words are completed with D03, so each case
// makes exactly one flash.
struct CoordinateCase {
    const char* header;
    const char* words;
    double x;  // dots, y up
    double y;
    int unknown;
};

TEST(GerberReader, CoordinateFormatsUnitsAndZeroOmission) {
    // With leading zeros omitted, X15000 in 2.4 format is 1.5 inch, or 1500 dots. With trailing
    // zeros omitted, X12 in 2.3 format is filled up to 12000, and the seven digits of X1234567
    // count only as far as 12345. In millimetres, X254000 in 2.4 format is 25.4 mm, or 1000 dots.
    // Seven digits are still read with leading omission, but eight leave the coordinate at 0 and
    // count one unknown character. Digits after a decimal point are dropped, so X-12.5 gives -12.
    const CoordinateCase cases[] = {
        {"%FSLAX23Y23*%", "X12345Y345", 12345, 345, 0},
        {"%FSTAX23Y23*%", "X12Y1", 12000, 10000, 0},
        {"%FSLAX24Y24*%", "X15000Y-2500", 1500, -250, 0},
        {"%FSLAX24Y24*MOMM*%", "X254000Y-25400", 1000, -100, 0},
        {"%FSLAX23Y23*%", "X123456Y1234567", 123456, 1234567, 0},
        {"%FSLAX23Y23*%", "X12345678Y1", 0, 1, 1},
        {"%FSTAX23Y23*%", "X1234567Y0", 12345, 0, 0},
        {"%FSLAX23Y23*%", "X-12.5Y+7", -12, 7, 0},
        {"", "X1000Y-500", 1000, -500, 0},
        {"%FSLAX23Y23*%%MOMM*%", "X25400Y0", 1000, 0, 0},
        {"%FSLAX23Y23*%G71*", "X25400Y0", 1000, 0, 0},
        {"%FSLAX23Y23*%G17*", "X25400Y0", 1000, 0, 0},
        {"%FSLAX23Y23*%%MOMM*%G70*", "X1000Y0", 1000, 0, 0},
        {"%FSLAX23Y23*%%SFA2B0.5*%", "X1000Y1000", 2000, 500, 0},
        {"%FSLAX23Y23*%%OFA1B-1*%", "X0Y0", 1000, -1000, 0},
        {"%FSLAX23Y23*%%MIA1*%", "X1000Y1000", -1000, 1000, 0},
        {"%FSLAX23Y23*%%MIA0B1*%", "X1000Y1000", 1000, -1000, 0},
        {"%FSDAX23Y23*%", "X12345Y1", 12345, 1, 0},
    };
    for (const CoordinateCase& c : cases) {
        std::string text = std::string(c.header) + "\n" + kCircle + c.words + "D03*\nM02*\n";
        auto layer = ReadGerberText(text);
        auto objects = Objects(*layer);
        ASSERT_EQ(objects.size(), 1u) << text;
        EXPECT_NEAR(objects[0]->a, c.x, 1e-6) << text;
        // Objects store y downwards, so b is negated to compare it with the file's y.
        EXPECT_NEAR(-objects[0]->b, c.y, 1e-6) << text;
        EXPECT_EQ(layer->unknownCharacters, c.unknown) << text;
    }
}

// Both commands stand between one pair of percent signs, so reading must go on past the first star
// to reach the units.
TEST(GerberReader, FormatBlockWithUnitsInOneBlock) {
    auto layer = ReadGerberText("%FSLAX24Y24*MOMM*%\n" + kCircle + "X1Y1D03*\n");
    EXPECT_EQ(layer->zeroOmission, 'L');
    EXPECT_EQ(layer->integerDigitsX, 2);
    EXPECT_EQ(layer->decimalDigitsY, 4);
    EXPECT_EQ(layer->absolute, 1);
    EXPECT_EQ(layer->inch, 0);
}

// Each word adds to the last position and an absent axis adds nothing: 100 + 100 = 200 in x, then
// 100 - 50 = 50 in y.
TEST(GerberReader, IncrementalCoordinatesAccumulate) {
    auto layer = ReadGerberText("%FSLIX23Y23*%\n" + kCircle + "X100Y100D02*\nX100D01*\nY-50D01*\n");
    EXPECT_EQ(Summary(*layer), "L 100 100 200 100 | L 200 100 200 50");
}

struct ProgramCase {
    const char* name;
    const char* program;
    const char* summary;
};

TEST(GerberReader, ModalCodesAndQuadrantModes) {
    // The arc with zero offsets leaves the current point at 0 0, which is where the next line
    // starts. In the multi-quadrant switch, I-1000 puts the centre at -1000 with radius 1000; the
    // point still moves on to 2000, so the next I500 gives a centre at 2500. The single-quadrant
    // offset carries no sign: from 1000 0, I1000 must be taken as -1000 for the centre to fall at
    // 0 0.
    const ProgramCase cases[] = {
        {"G75 cancels the circular mode", "X0Y0D02*G03*G75*X1000Y0I500J0D01*", "L 0 0 1000 0"},
        {"arc with I = J = 0 draws nothing and stays", "X0Y0D02*G02*X1000Y0D01*G01*X0Y1000D01*", "L 0 0 0 1000"},
        {"G10 to G12 moves draw nothing", "X0Y0D02*G10*X1000Y0D01*G11*X0Y0D01*G01*X0Y1000D01*", "L 0 0 0 1000"},
        {"D01 and D02 are modal", "X0Y0D02*D01*X1000Y0*X1000Y1000*D02*X0Y0*", "L 0 0 1000 0 | L 1000 0 1000 1000"},
        {"G01 in the coordinate block", "X0Y0D02*G03*G01X500Y0D01*", "L 0 0 500 0"},
        {"multi-quadrant arc", "G75*X1000Y0D02*G03*X-1000Y0I-1000J0D01*", "A 0 0 1000"},
        {"a negative offset switches to multi-quadrant", "X0Y0D02*G03*X2000Y0I-1000J0D01*X4000Y0I500J0D01*",
         "A -1000 0 1000 | A 2500 0 500"},
        {"single-quadrant arc finds its centre", "X1000Y0D02*G03*X0Y1000I1000J0D01*", "A 0 0 1000"},
        {"D5 keeps the current aperture", "D5*X1000Y0D03*", "F 1000 0"},
        {"a comment is skipped", "G04 Comment X1000 Y1000 D03*X5Y5D03*", "F 5 5"},
        {"M00 ends the layer", "X0Y0D02*X1000Y0D01*M00*X2000Y0D01*", "L 0 0 1000 0"},
        {"D03 before the coordinates flashes at the old point", "X100Y100D02*D03X500Y500*", "F 100 100"},
        {"Z words have no effect", "X100Y100Z5D03*", "F 100 100"},
    };
    for (const ProgramCase& c : cases) {
        auto layer = ReadGerberText("%FSLAX23Y23*%\n%MOIN*%\n" + kCircle + c.program + "M02*\n");
        EXPECT_EQ(Summary(*layer), c.summary) << c.name;
        // Words without effect, such as Z5 or the comment's text, must be recognised and not
        // merely tolerated as unknown characters.
        EXPECT_EQ(layer->unknownCharacters, 0) << c.name;
    }
}

// In multi-quadrant mode an arc that ends where it starts is a whole turn, not an empty arc, and
// its end angle d lies above its start angle c.
TEST(GerberReader, ArcAnglesRunUpwardsAndFullCircleCloses) {
    auto layer = ReadGerberText("%FSLAX23Y23*%\n" + kCircle + "G75*X1000Y0D02*G03*X1000Y0I-1000J0D01*");
    auto objects = Objects(*layer);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]->kind, kObjectArc);
    EXPECT_NEAR(objects[0]->d - objects[0]->c, 2 * 3.141592653589793, 1e-9);
    EXPECT_NEAR(layer->minX, -1000 - 6, 1e-9);
    EXPECT_NEAR(layer->maxX, 1000 + 6, 1e-9);
}

TEST(GerberReader, UnknownCharactersFailTheLayerAfterFifty) {
    // Each N10 adds three unknown characters, so sixteen blocks give 48, under the limit, and a
    // seventeenth gives 51, over it. The failed layer keeps none of its objects.
    std::string sixteen;
    for (int i = 0; i < 16; ++i) sixteen += "N10G01X0Y0D02*\n";
    auto layer = ReadGerberText(kCircle + sixteen + "X1000Y0D01*\n");
    EXPECT_FALSE(layer->failed);
    EXPECT_EQ(layer->unknownCharacters, 48);
    layer = ReadGerberText(kCircle + sixteen + "N10G01X0Y0D02*\nX1000Y0D01*\n");
    EXPECT_TRUE(layer->failed);
    EXPECT_NE(layer->errorText.find("unrecognised"), std::string::npos);
    EXPECT_TRUE(Objects(*layer).empty());
}

TEST(GerberReader, OverlongCoordinatesCountAgainstTheFile) {
    std::string blocks;
    // The nine digits of X are too many for the reader, so 51 such blocks just pass the limit of
    // fifty.
    for (int i = 0; i < 51; ++i) blocks += "X123456789Y1D03*\n";
    auto layer = ReadGerberText("%FSLAX23Y23*%\n" + kCircle + blocks);
    EXPECT_TRUE(layer->failed);
    ASSERT_FALSE(layer->warnings.empty());
}

TEST(GerberReader, EmptyInputFails) {
    // Defining and selecting an aperture is not drawing, so the last input fails like the empty
    // one.
    for (const char* text : {"", "G04 nothing drawn*\nM02*\n", kCircle.c_str()}) {
        auto layer = ReadGerberText(text);
        EXPECT_TRUE(layer->failed) << text;
        EXPECT_EQ(layer->errorText, "no graphic objects") << text;
    }
}

TEST(GerberReader, RegionsRestartAtD02AndExposeImplicitly) {
    // D02 inside the region closes one contour and starts another, which is why the fourth line is
    // again marked as the first of its contour.
    auto layer = ReadGerberText(kCircle + "G36*X0Y0D02*X1000Y0D01*X1000Y1000D01*X0Y0D01*X0Y2000D02*X0Y3000D01*G37*\n");
    EXPECT_EQ(Summary(*layer), "L 0 0 1000 0 | L 1000 0 1000 1000 | L 1000 1000 0 0 | L 0 2000 0 3000");
    auto objects = Objects(*layer);
    ASSERT_EQ(objects.size(), 4u);
    EXPECT_EQ(objects[0]->regionState, kRegionFirst);
    EXPECT_EQ(objects[1]->regionState, kRegionFollowing);
    EXPECT_EQ(objects[3]->regionState, kRegionFirst);
    EXPECT_EQ(objects[0]->aperture->dCode, Aperture::kRegionDCode);

    // Coordinates without a D code draw inside a region even though D02 came last, starting from
    // the point reached before G36. After G37 the selected D10 applies again.
    layer = ReadGerberText(kCircle + "X5000Y5000D02*G01*G36*X0Y0*X1000Y0*X1000Y1000*G37*X0Y0D02*X10D01*\n");
    EXPECT_EQ(Summary(*layer), "L 5000 5000 0 0 | L 0 0 1000 0 | L 1000 0 1000 1000 | L 0 0 10 0");
    objects = Objects(*layer);
    EXPECT_EQ(objects[3]->aperture->dCode, 10);
    EXPECT_EQ(objects[3]->regionState, kOutsideRegion);
}

TEST(GerberReader, PolaritySelectsTheNegativeCopy) {
    auto layer = ReadGerberText(kCircle +
                                "%AMBOX*21,1,0.1,0.1,0,0,0*%\n%ADD20BOX*%\n"
                                "%LPC*%\nD10*X0Y0D03*\n%LPD*%\nX1Y1D03*\n%LPC*%\nD20*X2Y2D03*\n");
    auto objects = Objects(*layer);
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0]->aperture->dCode, -10);
    EXPECT_EQ(objects[0]->clear, 1);
    EXPECT_EQ(objects[0]->dark, 0);
    // No D code follows %LPD, so the change of polarity alone has to bring back the positive copy
    // of D10.
    EXPECT_EQ(objects[1]->aperture->dCode, 10);
    EXPECT_EQ(objects[1]->clear, 0);
    // A macro has no negative copy: the positive one is used, made clear.
    EXPECT_EQ(objects[2]->aperture->dCode, 20);
    EXPECT_EQ(objects[2]->clear, 1);
}

TEST(GerberReader, MissingDCodesAreListedAndDrawWithoutAperture) {
    auto layer = ReadGerberText(kCircle + "D12*X0Y0D02*X100Y0D01*D11*X5Y5D03*D10*X6Y6D03*D12*\n");
    EXPECT_TRUE(layer->HasMissingApertures());
    // The codes come sorted and once each, although D12 is selected first and twice.
    EXPECT_EQ(layer->MissingDCodes(), (std::vector<int>{11, 12}));
    auto objects = Objects(*layer);
    // The line drawn with D12 stays, with a null aperture, while the D11 flash is dropped. Code
    // that walks the objects must allow for the null.
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]->aperture, nullptr);
    EXPECT_EQ(objects[1]->aperture->dCode, 10);
}

TEST(GerberReader, Rs274dFileUsesTheDefaultFormat) {
    auto layer = ReadGerberText("D10*\nX1000Y2000D02*\nX3000D01*\nD11*\nX5Y5D03*\nM02*\n");
    EXPECT_EQ(layer->MissingDCodes(), (std::vector<int>{10, 11}));
    EXPECT_EQ(Summary(*layer), "L 1000 2000 3000 2000");
}

TEST(GerberReader, StepAndRepeatIsReadPastAndReported) {
    // M02 is needed because its absence would add the cut-short warning to the exact list below.
    auto layer = ReadGerberText("%SRX3Y2I1J1*%\n" + kCircle + "X0Y0D03*\n%SR*%\nM02*\n");
    EXPECT_TRUE(layer->stepRepeatIgnored);
    EXPECT_EQ(Objects(*layer).size(), 1u);
    EXPECT_EQ(layer->warnings,
              (std::vector<std::string>{"Step and repeat (%SR) with 3 x 2 copies: only one copy is drawn"}));
    // One copy, or a block that only ends the repeat, drops nothing.
    layer = ReadGerberText("%SRX1Y1I0J0*%\n" + kCircle + "X0Y0D03*\n%SR*%\nM02*\n");
    EXPECT_FALSE(layer->stepRepeatIgnored);
    EXPECT_TRUE(layer->warnings.empty());
}

// A file whose copy ended before its end code is read as far as it goes and
// says that it is cut short; M00 and M01 end a layer as M02 does.
TEST(GerberReader, ALayerWithoutItsEndCodeIsCutShort) {
    const std::string pads = kCircle + "X0Y0D03*\nX100Y0D03*\n";
    auto layer = ReadGerberText(pads);
    EXPECT_EQ(Objects(*layer).size(), 2u);
    EXPECT_EQ(layer->warnings, (std::vector<std::string>{Gerber::kCutShortWarning}));
    for (const char* end : {"M00*\n", "M01*\n", "M02*\n"})
        EXPECT_TRUE(ReadGerberText(pads + end)->warnings.empty()) << end;
}

TEST(GerberReader, ConstructionMirrorNegatesAxes) {
    mivra::test::LayerOptions options;
    options.mirrorFlags = Gerber::kMirrorX | Gerber::kMirrorY;
    auto layer = ReadGerberText(kCircle + "X100Y200D03*\n", options);
    EXPECT_EQ(Summary(*layer), "F -100 -200");
    EXPECT_EQ(layer->mirrorXCopy, 1);
}

TEST(GerberReader, BoundingBoxGrowsByApertureRadius) {
    auto layer = ReadGerberText(kCircle + "X1000Y1000D03*\nX2000Y3000D02*\nX2500D01*\n");
    // A 10-dot circle reports (10 + 2) / 2 = 6 dots.
    EXPECT_DOUBLE_EQ(layer->minX, 994);
    EXPECT_DOUBLE_EQ(layer->maxX, 2506);
    // With y down, the line's end at 3000 gives -3000 - 6 = -3006, and the flash at 1000 gives
    // -1000 + 6 = -994.
    EXPECT_DOUBLE_EQ(layer->minY, -3006);
    EXPECT_DOUBLE_EQ(layer->maxY, -994);
}

TEST(GerberReader, LongBlocksAreSplitAndNamesCut) {
    std::string longComment = "G04 " + std::string(70000, 'x') + "*\n";
    auto layer = ReadGerberText(kCircle + longComment + "X1Y1D03*\n");
    // The rest of the comment becomes a data block of unknown letters.
    EXPECT_TRUE(layer->failed);
    // An overlong aperture name, unlike an overlong comment, leaves no remainder to be read as
    // data, so the layer survives.
    std::string longName = "%ADD15" + std::string(300, 'N') + "*%\n";
    layer = ReadGerberText(kCircle + longName + "X1Y1D03*\n");
    EXPECT_FALSE(layer->failed);
}

TEST(GerberReader, LineNumbersFollowLineFeeds) {
    auto layer = ReadGerberText("\n\n" + kCircle + "X1Y1D03*\n");
    // Two leading line feeds, two from kCircle and one after the flash make 5. The aperture
    // definition follows the first two, so it reports 2: lines count from zero.
    EXPECT_EQ(layer->lineNumber, 5);
    EXPECT_EQ(layer->standardList.head->definitionLine, 2);
}

}  // namespace
