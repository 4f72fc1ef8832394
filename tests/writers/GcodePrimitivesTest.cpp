/*
 * Checks the G-code text that a layer writes for rapid, feed and arc moves, and the fixed-point
 * number formatting beneath it. A test presets the remembered position, feed, motion word and line
 * number, calls the layer and compares the text written since the last look, byte for byte. That
 * remembered state and the format and output settings are shared globals, so table-driven tests
 * reset them first, then apply a case's settings, then write. Expected lines hold only the words
 * that the remembered state does not already cover, so a changed preset changes the expected text
 * too.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <functional>
#include <sstream>
#include <vector>

#include "app/writers/GcodeNumbers.h"
#include "app/writers/WriterGlobals.h"
#include "tests/writers/WriterFixture.h"

namespace {

using mivra::test::WriterTest;

// Adds two starting states to the writer fixture. What they preset counts as already sent to the
// machine, so the matching words drop out of the expected lines.
class GcodePrimitives : public WriterTest {
protected:
    // The state before the example lines: line 10 written, a G0 at Z 0.1.
    void ExampleState() {
        // The next line written becomes N11. With motion 0 and Z 0.1 remembered, a rapid at Z 0.1
        // needs neither a G0 word nor a Z line of its own.
        state.LineNumber = 10;
        state.LastMotion = 0;
        state.LastZ = 0.1;
    }
    // Positioned on the start of an arc at cutting depth after a G1.
    void AtArcStart(double x, double y) {
        // Position, feed 15 and motion 1 all count as sent, so an arc from here at feed 15 comes
        // out as one line, without a lead-in move or an F word.
        state.LastX = x;
        state.LastY = y;
        state.LastZ = -0.1;
        state.LastFeed = 15;
        state.LastMotion = 1;
    }
};

// Millimetre output multiplies at the moment of writing: 0.5 inch gives Y12.70000, -0.004 gives
// Z-0.10160 and feed 15 gives F381.0. Coordinates keep five decimals in both units, while the feed
// has three in inches and one in millimetres.
TEST_F(GcodePrimitives, ExampleLinesInInchesAndMillimetres) {
    struct Case {
        int metric;
        const char* rapid;
        const char* feed;
    };
    const Case cases[] = {
        {0, "N11 X1.00000 Y0.50000\r\n", "N12 G1 Z-0.00400 F15.000\r\n"},
        {1, "N11 X25.40000 Y12.70000\r\n", "N12 G1 Z-0.10160 F381.0\r\n"},
    };
    for (const Case& c : cases) {
        // The reset has to precede the case's own settings, otherwise the metric switch and the
        // line number of one case would carry over into the next.
        ResetWriterGlobals();
        output.MetricOutput = c.metric;
        ExampleState();
        layer.WriteRapidMove(Dx(1), Dy(0.5), 0.1);
        // Written() hands back the text added since its previous call, which is why the feed line
        // can be compared on its own below.
        EXPECT_EQ(Written(), c.rapid);
        layer.WriteFeedMove(Dx(1), Dy(0.5), -0.004, 15);
        EXPECT_EQ(Written(), c.feed);
        EXPECT_EQ(state.LastFeed, 15);  // remembered unconverted
        EXPECT_EQ(state.LastZ, -0.004);
        EXPECT_EQ(state.LastX, Dx(1));
    }
}

// Modal here means that a word is left out while its value equals the remembered one. The cases
// switch this off word by word and also follow the line number, which is used up by a written line
// but not by a suppressed one. The laser form differs: it puts X and Y before Z, and writes the Z
// line even when Z equals the remembered height.
TEST_F(GcodePrimitives, ModalWordsAndLineNumbers) {
    struct Case {
        const char* name;
        // Runs after the reset and before the write, so it sees fresh globals and needs to set no
        // more than the case depends on.
        std::function<void(GcodePrimitives&)> setUp;
        std::function<void(CNCVector&)> write;
        const char* expected;
        int lineNumberAfter;
    };
    // In dots at 1000 to the inch, with y counted downwards from a height of 2 inches: x gives
    // X1.00000 and y gives 2 - 1.5 = Y0.50000.
    const double x = 1000, y = 1500;
    const Case cases[] = {
        {"rapid to the remembered place writes nothing and gives the number back",
         [&](GcodePrimitives& t) { t.state.LastX = x, t.state.LastY = y, t.state.LastZ = 0.1, t.state.LastMotion = 0; },
         [&](CNCVector& l) { l.WriteRapidMove(x, y, 0.1); }, "", 0},
        {"without modal G the same rapid is a bare G0 line",
         [&](GcodePrimitives& t) {
             // Everything the rapid would say is already remembered, so the G0 on the line can
             // come from the modal switch alone.
             t.state.LastX = x, t.state.LastY = y, t.state.LastZ = 0.1, t.state.LastMotion = 0;
             t.format.ModalG = false;
         },
         [&](CNCVector& l) { l.WriteRapidMove(x, y, 0.1); }, "N1 G0\r\n", 1},
        {"an unchanged feed move writes nothing and takes no number", [](GcodePrimitives& t) { t.state.LastFeed = 15; },
         [&](CNCVector& l) {
             // This call has no coordinate and a known feed, so it writes nothing. Had it used up
             // a number, the next line would read N2 instead of N1.
             l.WriteFeedMove(UnknownCoordinate, UnknownCoordinate, UnknownCoordinate, 15);
             l.WriteFeedMove(x, UnknownCoordinate, UnknownCoordinate, 15);
         },
         "N1 G1 X1.00000\r\n", 1},
        {"a changed Z stands on its own line ahead of the travel", [](GcodePrimitives&) {},
         [&](CNCVector& l) { l.WriteRapidMove(x, y, 0.15); }, "N1 G0 Z0.15000 \r\nN2 X1.00000 Y0.50000\r\n", 2},
        {"a rapid without X and Y writes only the Z line", [](GcodePrimitives&) {},
         [&](CNCVector& l) { l.WriteRapidMove(UnknownCoordinate, UnknownCoordinate, 0.15); }, "N1 G0 Z0.15000 \r\n", 1},
        {"... and a bare G0 without modal G", [](GcodePrimitives& t) { t.format.ModalG = false; },
         [&](CNCVector& l) { l.WriteRapidMove(UnknownCoordinate, UnknownCoordinate, 0.15); },
         "N1 G0 Z0.15000 \r\nN2 G0\r\n", 2},
        {"a rapid without Z writes only the travel", [](GcodePrimitives&) {},
         [&](CNCVector& l) { l.WriteRapidMove(x, y, UnknownCoordinate); }, "N1 G0 X1.00000 Y0.50000\r\n", 1},
        {"without modal Z the Z line comes every time and Z repeats on the travel",
         [](GcodePrimitives& t) { t.format.ModalZ = false, t.state.LastZ = 0.15; },
         [&](CNCVector& l) { l.WriteRapidMove(x, y, 0.15); }, "N1 G0 Z0.15000 \r\nN2 X1.00000 Y0.50000 Z0.15000\r\n",
         2},
        {"a value differing in the last bit is written again",
         [&](GcodePrimitives& t) {
             // The comparison with the remembered X is exact. The move goes to the next double
             // above 1000, which still prints as X1.00000, yet X is written; G1, Y and F match and
             // stay away.
             t.state.LastX = x, t.state.LastY = y, t.state.LastMotion = 1, t.state.LastFeed = 15;
         },
         [&](CNCVector& l) { l.WriteFeedMove(std::nextafter(x, 2e3), y, UnknownCoordinate, 15); }, "N1 X1.00000\r\n",
         1},
        {"non-modal words are repeated",
         [&](GcodePrimitives& t) {
             // The move repeats all these values exactly, so each word in the expected line is
             // there because its modal flag is off.
             t.state.LastX = x, t.state.LastY = y, t.state.LastZ = -0.1, t.state.LastMotion = 1, t.state.LastFeed = 15;
             t.format.ModalX = t.format.ModalY = t.format.ModalZ = t.format.ModalF = t.format.ModalG = false;
         },
         [&](CNCVector& l) { l.WriteFeedMove(x, y, -0.1, 15); }, "N1 G1 X1.00000 Y0.50000 Z-0.10000 F15.000\r\n", 1},
        {"numbers step by StepN and can be left out",
         [](GcodePrimitives& t) { t.format.StepN = 10, t.state.LineNumber = 100; },
         [&](CNCVector& l) {
             l.WriteRapidMove(x, y, UnknownCoordinate);
             // Numbering is switched off between the two moves, not in the set-up, because the
             // first line must still get 100 + 10 = N110. The unnumbered line then leaves the
             // counter at 110.
             WriterGlobals.Format.IncludeN = false;
             l.WriteFeedMove(UnknownCoordinate, UnknownCoordinate, -0.1, 12.5);
         },
         "N110 G0 X1.00000 Y0.50000\r\nG1 Z-0.10000 F12.500\r\n", 110},
        {"the laser form keeps its blanks; its lines left unwritten take no number", [](GcodePrimitives&) {},
         [&](CNCVector& l) {
             l.WriteRapidMoveAlt(x, y, 0.15);
             // X and Y are known by now and no Z is given, so neither line of the laser form is
             // written and the counter stays at 2.
             l.WriteRapidMoveAlt(x, y, UnknownCoordinate);
         },
         "N1 G0 X1.00000 Y0.50000 \r\nN2 G0 Z0.15000 \r\n", 2},
        {"the laser switch routes rapid moves to the laser form",
         [](GcodePrimitives& t) { t.output.LaserRapids = true, t.state.LastZ = 0.15; },
         [&](CNCVector& l) { l.WriteRapidMove(x, y, 0.15); }, "N1 G0 X1.00000 Y0.50000 \r\nN2 G0 Z0.15000 \r\n", 2},
    };
    for (const Case& c : cases) {
        ResetWriterGlobals();
        c.setUp(*this);
        c.write(layer);
        EXPECT_EQ(Written(), c.expected) << c.name;
        // The counter is checked apart from the text, since a number taken for a suppressed last
        // line would not show in what was written.
        EXPECT_EQ(state.LineNumber, c.lineNumberAfter) << c.name;
    }
}

// The motion word may be remembered only once it is in the output. If the empty move set it to 1,
// the following plunge would lack its G1 and the machine, still in G0, would run it at rapid
// speed.
TEST_F(GcodePrimitives, FeedMoveThatWritesNothingKeepsTheMotionWord) {
    state.LastMotion = 0;
    state.LastFeed = 15;
    layer.WriteFeedMove(UnknownCoordinate, UnknownCoordinate, UnknownCoordinate, 15);
    EXPECT_EQ(state.LastMotion, 0);
    layer.WriteFeedMove(UnknownCoordinate, UnknownCoordinate, -0.1, 15);
    EXPECT_EQ(Written(), "N1 G1 Z-0.10000\r\n") << "the move that wrote nothing took no number";
    EXPECT_EQ(state.LastMotion, 1);
}

TEST_F(GcodePrimitives, ThreeArcFormsInInchesAndMillimetres) {
    struct Case {
        const char* name;
        int metric;
        bool arcIJ;
        // The sign of R follows shortArc, not the angles: the long case passes the same quarter
        // turn of angles and still gets R-1.000000.
        bool fullCircle, counterClockwise, shortArc;
        double startX, startY, endX, endY, centreX, centreY, angle1, angle2;
        const char* expected;
    };
    // Quarter turn from (1, 1) to (2, 2) about (2, 1) in inches; half turn
    // from (1, 1) to (3, 1); full circle about (2, 1).
    const Case cases[] = {
        {"R form, short", 0, false, false, true, true, Dx(1), Dy(1), Dx(2), Dy(2), Dx(2), Dy(1), 0, M_PI / 2,
         "N1 G3 X2.00000 Y2.00000 R1.000000\r\n"},
        {"R form, long arcs negate R", 0, false, false, false, false, Dx(1), Dy(1), Dx(2), Dy(2), Dx(2), Dy(1), 0,
         M_PI / 2, "N1 G2 X2.00000 Y2.00000 R-1.000000\r\n"},
        {"I and J form", 0, true, false, true, false, Dx(1), Dy(1), Dx(2), Dy(2), Dx(2), Dy(1), 0, M_PI / 2,
         "N1 G3 X2.00000 Y2.00000 I1.000000 J0.000000\r\n"},
        {"R form in millimetres", 1, false, false, true, true, Dx(1), Dy(1), Dx(2), Dy(2), Dx(2), Dy(1), 0, M_PI / 2,
         "N1 G3 X50.80000 Y50.80000 R25.400000\r\n"},
        {"half turn takes I and J without the switch", 0, false, false, false, true, Dx(1), Dy(1), Dx(3), Dy(1), Dx(2),
         Dy(1), -M_PI / 2, M_PI / 2, "N1 G2 X3.00000 Y1.00000 I1.000000 J0.000000\r\n"},
        {"half turn in millimetres", 1, false, false, true, true, Dx(1), Dy(1), Dx(3), Dy(1), Dx(2), Dy(1), 0, M_PI,
         "N1 G3 X76.20000 Y25.40000 I25.400000 J0.000000\r\n"},
        {"full circle reads G3 and repeats X and Y", 0, false, true, false, true, Dx(1), Dy(1), Dx(1), Dy(1), Dx(2),
         Dy(1), 0, 2 * M_PI, "N1 G3 X1.00000 Y1.00000 I1.000000 J0.000000\r\n"},
        {"full circle in millimetres", 1, false, true, false, true, Dx(1), Dy(1), Dx(1), Dy(1), Dx(2), Dy(1), 0,
         2 * M_PI, "N1 G3 X25.40000 Y25.40000 I25.400000 J0.000000\r\n"},
    };
    for (const Case& c : cases) {
        ResetWriterGlobals();
        output.MetricOutput = c.metric;
        output.ArcIJ = c.arcIJ;
        // Standing on the start keeps a lead-in line out of the comparison, which the expected
        // single lines rely on.
        AtArcStart(c.startX, c.startY);
        layer.WriteArcMove(c.fullCircle, c.counterClockwise, c.startX, c.startY, c.endX, c.endY, c.centreX, c.centreY,
                           c.angle1, c.angle2, 15, c.shortArc);
        EXPECT_EQ(Written(), c.expected) << c.name;
        // A full circle is remembered as G3 even where counterClockwise is false, in step with the
        // word that was written.
        EXPECT_EQ(state.LastMotion, c.fullCircle || c.counterClockwise ? 3 : 2) << c.name;
    }
}

TEST_F(GcodePrimitives, ArcLeadsInAndOutAtCuttingDepthOnlyWhenAway) {
    // Depths are positive in the profile and negative in the output, so this becomes Z-0.00400 on
    // the lead-in.
    WriterGlobals.Profile.Depth[0] = 0.004;
    // Within 0.01 dots of the start: no lead-in; the feed changes on the arc.
    AtArcStart(Dx(1) + 0.005, Dy(1));
    // The remembered Z of -0.1 differs from the depth of -0.004, yet no lead-in appears: nearness
    // in X and Y decides.
    layer.WriteArcMove(false, true, Dx(1), Dy(1), Dx(2), Dy(2), Dx(2), Dy(1), 0, M_PI / 2, 20, true);
    EXPECT_EQ(Written(), "N1 G3 X2.00000 Y2.00000 R1.000000 F20.000\r\n");
    // Away from it: a feed move to the start at the depth, with the profile's
    // feed when the arc has none.
    state.LastX = state.LastY = UnknownCoordinate;
    layer.WriteArcMove(false, true, Dx(1), Dy(1), Dx(2), Dy(2), Dx(2), Dy(1), 0, M_PI / 2, 0, true);
    EXPECT_EQ(Written(), "N2 G1 X1.00000 Y1.00000 Z-0.00400 F15.000\r\nN3 G3 X2.00000 Y2.00000 R1.000000 F0.000\r\n");
}

TEST_F(GcodePrimitives, ArcValuesRoundToATenthOfAMachineStep) {
    output.MachineResolution = 1000;  // a tenth of a step is 0.0001 inch
    // Full circle of radius 0.123456 inch: I rounds to 0.1235.
    double r = 123.456;
    AtArcStart(Dx(1), Dy(1));
    layer.WriteArcMove(true, false, Dx(1), Dy(1), Dx(1), Dy(1), Dx(1) + r, Dy(1), 0, 2 * M_PI, 15, true);
    EXPECT_EQ(Written(), "N1 G3 X1.00000 Y1.00000 I0.123500 J0.000000\r\n");
}

// Points of the chords, in machine inches.
std::vector<std::pair<double, double>> ChordPoints(const std::string& text) {
    std::vector<std::pair<double, double>> points;
    std::istringstream lines(text);
    std::string line;
    // Kept across lines because an unchanged X or Y is left out of a line; the point then takes
    // over the earlier value.
    double x = 0, y = 0;
    while (std::getline(lines, line)) {
        // Non-fatal checks, as the fatal ASSERT forms cannot be used in a function that returns a
        // value.
        EXPECT_EQ(line.find("G2"), std::string::npos) << line;
        EXPECT_EQ(line.find("G3"), std::string::npos) << line;
        size_t at = line.find('X');
        if (at != std::string::npos) x = std::stod(line.substr(at + 1));
        at = line.find('Y');
        if (at != std::string::npos) y = std::stod(line.substr(at + 1));
        points.emplace_back(x, y);
    }
    return points;
}

TEST_F(GcodePrimitives, ScaledLayerArcsScaleWithTheirEndPoints) {
    layer.ScaleMode = 1;
    layer.ScaleX = layer.ScaleY = 2;
    layer.LayerHeight = 4;
    // Quarter turn (0.5, 1) -> (1, 0.5) about (1, 1) in layer inches (y down).
    AtArcStart(500, 1000);
    layer.WriteArcMove(false, false, 500, 1000, 1000, 500, 1000, 1000, 0, M_PI / 2, 15, true);
    EXPECT_EQ(Written(), "N1 G2 X2.00000 Y3.00000 R1.000000\r\n");
    output.ArcIJ = true;
    // The first arc left the remembered position at its end, so without going back to the start a
    // lead-in line would come before the second arc.
    AtArcStart(500, 1000);
    layer.WriteArcMove(false, false, 500, 1000, 1000, 500, 1000, 1000, 0, M_PI / 2, 15, true);
    EXPECT_EQ(Written(), "N2 G2 X2.00000 Y3.00000 I1.000000 J0.000000\r\n");
}

TEST_F(GcodePrimitives, ArcsOnUnequallyScaledLayersBecomeChordsOnTheEllipse) {
    layer.ScaleMode = 1;
    layer.ScaleX = 2;
    layer.ScaleY = 0.5;
    layer.LayerHeight = 4;
    // The centre (1, 1) maps to X 1 * 2 and Y 4 - 1 * 0.5, and the radius of 0.5 to 0.5 * 2 across
    // and 0.5 * 0.5 up.
    const double cx = 2, cy = 3.5, ax = 1, by = 0.25;  // machine centre and half axes
    for (bool counterClockwise : {true, false}) {
        ResetWriterGlobals();
        AtArcStart(500, 1000);
        // Three quarters from (0.5, 1) to (1, 1.5) about (1, 1), layer inches.
        layer.WriteArcMove(false, counterClockwise, 500, 1000, 1000, 1500, 1000, 1000, 0, 1.5 * M_PI, 15, false);
        std::vector<std::pair<double, double>> points = ChordPoints(Written());
        // Fatal, because the checks on the last point below need a list that is not empty.
        ASSERT_GT(points.size(), 20u);
        double turned = 0;
        double previous = std::atan2(0, -1);  // the start lies at angle pi on the ellipse
        for (auto [x, y] : points) {
            // Dividing by the half axes turns the ellipse into a unit circle. Five printed
            // decimals leave an error of up to 0.000005 / 0.25 = 0.00002 in v, roughly doubled by
            // squaring, well inside the tolerance.
            double u = (x - cx) / ax, v = (y - cy) / by;
            EXPECT_NEAR(u * u + v * v, 1, 2e-4) << x << " " << y;
            double angle = std::atan2(v, u);
            // Folds the difference into -pi to pi, so crossing the cut of atan2 does not count as
            // nearly a full turn: from 3.1 to -3.1 is a step of about 0.08, not -6.2.
            double step = std::remainder(angle - previous, 2 * M_PI);
            EXPECT_EQ(step > 0, counterClockwise);
            turned += step;
            previous = angle;
        }
        // G3 turns the short way round here (a quarter), G2 the long way.
        EXPECT_NEAR(std::fabs(turned), counterClockwise ? M_PI / 2 : 1.5 * M_PI, 1e-9);
        // The end (1, 1.5) maps to X 2 and Y 4 - 1.5 * 0.5 = 3.25, and the last chord has to land
        // there.
        EXPECT_NEAR(points.back().first, 2, 1e-9);
        EXPECT_NEAR(points.back().second, 3.25, 1e-9);
        EXPECT_EQ(state.LastMotion, 1);
    }
}

// The top side subtracts y from the height, the bottom side does not. The global Y shift changes
// its sign between the two sums, so that it lowers the machine Y by 0.002 inch on both sides.
TEST_F(GcodePrimitives, OutputTransformPlacesTopAndBottomSides) {
    layer.OriginX = 100;
    layer.OriginY = 200;
    layer.OutputShiftX = 10;
    layer.OutputShiftY = 20;
    output.GlobalShiftX = 1;
    output.GlobalShiftY = 2;
    layer.WriteRapidMove(889, 778, UnknownCoordinate);
    EXPECT_EQ(Written(), "N1 G0 X1.00000 Y1.00000\r\n");  // X (10+889+100+1)/1000; Y 2-(20+778+200+2)/1000
    layer.BottomSide = 1;
    layer.BottomOffsetY = 0.25;
    // X comes out as 1.00000 again and the motion is still G0, so without forgetting them both
    // words would be missing from the second line.
    state.ForgetPosition();
    layer.WriteRapidMove(889, 782, UnknownCoordinate);
    EXPECT_EQ(Written(), "N2 G0 X1.00000 Y1.25000\r\n");  // Y (20+782+200-2)/1000+0.25
}

TEST(GcodeNumbers, FormatsLikeTheCLocaleUnderACommaLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied, because a later setlocale call may overwrite the text that the returned pointer
    // refers to.
    std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no comma-decimal locale installed";
    struct Case {
        double value;
        // The width is a minimum: 800 is padded to four places with a blank, while 11999.6 rounds
        // up to 12000 and takes five. The buffer must also hold the 24 characters of -1e20 and the
        // closing zero.
        int decimals, width;
        const char* text;
    };
    const Case cases[] = {{1, 5, 0, "1.00000"},        {-0.004, 5, 0, "-0.00400"},
                          {381, 1, 0, "381.0"},        {800, 0, 4, " 800"},
                          {11999.6, 0, 4, "12000"},    {0.006, 4, 5, "0.0060"},
                          {0.12345, 6, 0, "0.123450"}, {-1e20, 1, 0, "-100000000000000000000.0"}};
    for (const Case& c : cases) {
        char text[kFixedTextSize];
        FormatFixed(text, c.value, c.decimals, c.width);
        EXPECT_STREQ(text, c.text);
    }
    // EXPECT checks do not leave the test, so the old locale comes back even after a mismatch and
    // later tests in the process are not affected.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
