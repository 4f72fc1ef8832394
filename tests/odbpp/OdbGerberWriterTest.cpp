// The converter's Gerber writer: the header, coordinates in millionths of an
// inch, the suppression of repeated coordinates, arcs, flashes, polarity
// and aperture selection, line by line.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/core/Tarray.h"
#include "app/odbpp/StepPlacement.h"
#include "app/odbpp/TODBpp.h"
#include "tests/odbpp/GerberTextLines.h"

namespace mivra::test {
namespace {

// The text is taken by the recorded length, so a test sees just what the writer has counted as
// output.
std::vector<std::string> OutLines(const TODBpp& converter) {
    return TextLines(converter.out, converter.outLength);
}

std::vector<std::string> DiagLines(const TODBpp& converter) {
    return TextLines(converter.diagnostics, converter.diagLength);
}

// Each test starts and ends without a step placement.
class OdbGerberWriter : public ::testing::Test {
protected:
    // The placement is set through a free function and not through the converter, so it outlives
    // w. Without the reset, the turned placement of one test would change the coordinates in the
    // next.
    void SetUp() override { SetStepPlacement(0, 0, 0); }
    void TearDown() override { SetStepPlacement(0, 0, 0); }
    // Google Test builds a new fixture for each test, so every test begins with empty output and
    // no last position.
    TODBpp w;
};

TEST_F(OdbGerberWriter, HeaderWithoutTitleIsTheFormatLines) {
    w.GerberHeader(nullptr);
    w.GerberFooter();
    EXPECT_EQ(OutLines(w), (std::vector<std::string>{"%FSLAX26Y26*%", "%MOIN*%", "%IPPOS*%", "G70*", "G75*", "G90*",
                                                     "G01*", "M02*"}));
}

TEST_F(OdbGerberWriter, HeaderWithTitleBeginsWithThreeComments) {
    w.GerberHeader("top_layer");
    const std::vector<std::string> lines = OutLines(w);
    // Three comments and the seven format lines; the footer is not called here, so there is no
    // M02.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0].rfind("G04 Mivra v", 0), 0u) << lines[0];
    // The last 14 characters are the quoted title with a space before it and " *" after it. The
    // version between prefix and title is left unchecked, so a new version does not break the
    // test.
    EXPECT_EQ(lines[0].substr(lines[0].size() - 14), " 'top_layer' *");
    EXPECT_EQ(lines[1], "G04 Origin: (0.00000,0.00000) *");
    EXPECT_EQ(lines[2], "G04 Scale: (100.0000:100.0000) *");
    EXPECT_EQ(lines[3], "%FSLAX26Y26*%");
}

TEST_F(OdbGerberWriter, MovesAndLinesLeaveOutRepeatedCoordinates) {
    struct Step {
        char kind;  // 'm' move, 'l' line, 'f' forget
        double x, y;
        // A coordinate equal to the last one is left out, and a point equal in both writes no line
        // at all. Numbers are rounded to millionths and padded to six characters, sign included:
        // 0.0000004 gives 000000, 0.0000006 gives 000001 and -0.000123 gives -00123.
        const char* written;  // nullptr: nothing
    };
    const Step steps[] = {
        {'m', 0.5, 0.5, "G01X500000Y500000D02*"},
        {'m', 0.5, 0.5, nullptr},  // to the last point
        {'l', 1, 2, "G01X1000000Y2000000D01*"},
        {'l', 1, 3, "G01Y3000000D01*"},
        {'l', 2, 3, "G01X2000000D01*"},
        {'l', 2, 3, nullptr},  // a draw of zero length
        {'m', 2, 4, "G01Y4000000D02*"},
        {'m', 3, 4, "G01X3000000D02*"},
        {'f', 0, 0, nullptr},
        {'m', 3, 4, "G01X3000000Y4000000D02*"},
        {'l', -0.25, 0.0000004, "G01X-250000Y000000D01*"},
        {'l', 0.0000006, -0.000123, "G01X000001Y-00123D01*"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.kind << " " << step.x << " " << step.y);
        // Remembers where the output stood, so that only the text this step added is compared
        // while the position carries over from step to step.
        const int32_t before = w.outLength;
        bool written = true;
        if (step.kind == 'm') written = w.GerberMove(step.x, step.y);
        if (step.kind == 'l') written = w.GerberLine(step.x, step.y);
        if (step.kind == 'f') w.GerberForgetPosition();
        // True means the point was accepted, not that something was written: a move to the last
        // point returns true as well.
        EXPECT_TRUE(written);
        const std::vector<std::string> lines = TextLines(w.out + before, w.outLength - before);
        EXPECT_EQ(lines, step.written ? std::vector<std::string>{step.written} : std::vector<std::string>{});
        if (step.kind != 'f') {
            // The code is recorded even when the step wrote nothing, as with the repeated move and
            // the draw of zero length.
            EXPECT_EQ(w.lastDCode, step.kind == 'm' ? 2 : 1);
        }
    }
}

TEST_F(OdbGerberWriter, MillimetreJobsAreWrittenInInches) {
    w.SetUnits(false);
    w.GerberMove(25.4, -12.7);
    EXPECT_EQ(OutLines(w), std::vector<std::string>{"G01X1000000Y-500000D02*"});
}

// The datum is subtracted and then the point is turned, so (x, y) becomes (y, 1 - x): (2, 1) gives
// (1, -1) and (3, 1) gives (1, -2). A repeated x in the job is therefore a repeated y in the
// output, and leaving out X on the strength of the input would drop the coordinate that changed.
TEST_F(OdbGerberWriter, TurnedPlacementWritesBothCoordinatesOfEveryPoint) {
    // Turned 90 degrees clockwise about (1, 0): (2, 0) lands on (0, -1).
    SetStepPlacement(1, 0, 90);
    w.GerberMove(2, 0);
    w.GerberLine(2, 1);  // x repeats
    w.GerberLine(3, 1);  // y repeats
    w.GerberMove(3, 1);  // both repeat
    EXPECT_EQ(OutLines(w), (std::vector<std::string>{"G01X000000Y-1000000D02*", "G01X1000000Y-1000000D01*",
                                                     "G01X1000000Y-2000000D01*", "G01X1000000Y-2000000D02*"}));
}

TEST_F(OdbGerberWriter, ArcsWriteEndAndSignedCentreOffsets) {
    w.GerberMove(1, 0);
    ASSERT_TRUE(w.GerberArc(false, 1, 0, 0, -1, 0, 0));  // clockwise, centre left of the start
    ASSERT_TRUE(w.GerberArc(true, 0, -1, 0, 1, 0, 0));   // counter-clockwise, centre above the start
    ASSERT_TRUE(w.GerberArc(true, 2, 2, 3, 3, 3, 2));    // a new start: moved to first
    EXPECT_EQ(OutLines(w),
              (std::vector<std::string>{"G01X1000000Y000000D02*", "G02X000000Y-1000000I-1000000J000000D01*",
                                        "G03X000000Y1000000I000000J1000000D01*", "G01X2000000Y2000000D02*",
                                        "G03X3000000Y3000000I1000000J000000D01*"}));
    // Still the code of the move before the last arc, as arcs do not record theirs; the position,
    // however, is the arc's end.
    EXPECT_EQ(w.lastDCode, 2);
    EXPECT_EQ(w.lastX, 3);
    EXPECT_EQ(w.lastY, 3);
}

// The pen already stands at (1, 1), yet each flash writes both coordinates again, because the
// polarity change and the flash before it have dropped the remembered position.
TEST_F(OdbGerberWriter, FlashForgetsThePositionAndSetsPolarity) {
    w.GerberMove(1, 1);
    ASSERT_TRUE(w.GerberFlash(true, 1, 1));
    ASSERT_TRUE(w.GerberFlash(false, 1, 1));
    EXPECT_EQ(OutLines(w), (std::vector<std::string>{"G01X1000000Y1000000D02*", "%LPD*%", "G01X1000000Y1000000D02*",
                                                     "D03*", "%LPC*%", "G01X1000000Y1000000D02*", "D03*"}));
    EXPECT_EQ(w.lastDCode, 3);
    EXPECT_FALSE(w.darkPolarity);
    EXPECT_EQ(w.writtenPolarity, 0);
}

// The first dark call writes because nothing has been written yet, the second is a repeat, and the
// third is forced. Of the two clear calls only the first changes anything, which leaves three
// lines.
TEST_F(OdbGerberWriter, PolarityIsWrittenOnChangeOrWhenForced) {
    w.GerberSetPolarity(true, false);
    w.GerberSetPolarity(true, false);
    w.GerberSetPolarity(true, true);
    w.GerberSetPolarity(false, false);
    w.GerberSetPolarity(false, false);
    EXPECT_EQ(OutLines(w), (std::vector<std::string>{"%LPD*%", "%LPD*%", "%LPC*%"}));
    // Writing a polarity also forgets the position, so the next point carries both X and Y.
    EXPECT_EQ(w.lastX, kNoCoordinate);
}

TEST_F(OdbGerberWriter, SelectionIsWrittenOnceUntilSomethingIsDrawn) {
    const uint8_t none = 0;
    // Enters D10 among the defined apertures by hand, as no aperture definition is written in this
    // test; without the entry the selection would be reported.
    w.definedApertures->Put(&none, 10);
    w.GerberSelectAperture(10);
    w.GerberSelectAperture(10);
    w.GerberLine(1, 1);
    w.GerberSelectAperture(10);
    EXPECT_EQ(OutLines(w), (std::vector<std::string>{"G54D10*", "G01X1000000Y1000000D01*", "G54D10*"}));
    EXPECT_EQ(w.diagLength, 0);
}

TEST_F(OdbGerberWriter, UndefinedApertureIsReportedAndSelectedAnyway) {
    w.GerberSelectAperture(11);
    EXPECT_EQ(OutLines(w), std::vector<std::string>{"G54D11*"});
    EXPECT_EQ(DiagLines(w),
              std::vector<std::string>{"undefined Gerber aperture D11 referenced; feature kept non-fatal"});
}

// The largest 32-bit integer, 2,147,483,647 millionths, sets the limit at 2147.483647 inches. It
// holds for end points, arc centres and the centre offsets, which can be too large even when both
// points fit: 2100 - (-2100) = 4200 inches.
TEST_F(OdbGerberWriter, PointsBeyondTheIntegerRangeAreSkipped) {
    const double huge = std::numeric_limits<double>::max();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    w.GerberMove(1, 1);
    const int32_t before = w.outLength;
    EXPECT_FALSE(w.GerberMove(2148, 0));  // 2,148,000,000 millionths
    EXPECT_FALSE(w.GerberLine(0, -2148));
    EXPECT_FALSE(w.GerberLine(nan, 0));
    EXPECT_FALSE(w.GerberFlash(true, 0, huge));
    EXPECT_FALSE(w.GerberArc(true, 1, 1, 2, 2, 2200, 0));
    EXPECT_FALSE(w.GerberArc(true, -2100, 0, 0, 0, 2100, 0));  // the offset I does not fit
    // A refused point leaves no partial output, not even the polarity of the flash, and the last
    // position stays at (1, 1), so later lines leave out the right coordinates.
    EXPECT_EQ(w.outLength, before);
    EXPECT_EQ(w.lastX, 1);
    EXPECT_EQ(w.lastY, 1);
    EXPECT_EQ(DiagLines(w).size(), 6u);
    // Within the range in a millimetre job, beyond it in inches.
    w.SetUnits(false);
    // The limit applies after conversion: 54000 mm is about 2126 inches and fits, 55000 mm is
    // about 2165 and does not. The last call lands on the limit itself, which is still accepted.
    EXPECT_TRUE(w.GerberLine(54000, 0));
    EXPECT_FALSE(w.GerberLine(55000, 0));
    EXPECT_TRUE(w.GerberLine(2147.483647 * 25.4, 0));
}

}  // namespace
}  // namespace mivra::test
