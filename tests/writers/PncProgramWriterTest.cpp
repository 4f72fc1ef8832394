// The vector-text program writer: nothing for a slot other than 0, the
// nearest-next order from the origin (ties to the end of the list), open
// paths cut backwards and kept reversed, the reflection of mirrored text on
// the bottom side, the exact closing rule, arcs under the machining window,
// and a whole program that rs274 reads with its feed points on the strokes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/core/Tarray.h"
#include "app/core/ToolKey.h"
#include "app/geometry/PncProgram.h"
#include "app/writers/OperationProfile.h"
#include "app/writers/ProgramFrame.h"
#include "tests/machine/Rs274Reference.h"
#include "tests/writers/WriterFixture.h"

namespace {

using namespace mivra::test;

struct Stroke {
    double x1, y1, x2, y2;
};

std::vector<uint8_t> PncLines(const std::vector<Stroke>& strokes) {
    std::vector<uint8_t> bytes;
    for (const Stroke& s : strokes) AppendPncLine(bytes, s.x1, s.y1, s.x2, s.y2);
    return bytes;
}

PncPathRecord PathAt(const TPNCClass& program, int index) {
    PncPathRecord record{};
    program.Paths()->GetAt(index, &record);
    return record;
}

class PncWriterTest : public WriterTest {
protected:
    PncWriterTest() {
        format.IncludeN = false;
        format.ModalX = format.ModalY = format.ModalZ = format.ModalF = format.ModalG = false;
        WriterGlobals.Profile.CurrentOperation = 0;
        layer.PncProgram = std::make_unique<TPNCClass>();
    }
    TPNCClass& Text() { return *layer.PncProgram; }

    // The X Y pairs of the feed lines ("G1 X.. Y.."; modal words are off),
    // in machine inches.
    static std::vector<std::pair<double, double>> Feeds(const std::string& text) {
        std::vector<std::pair<double, double>> points;
        for (size_t at = text.find("G1 X"); at != std::string::npos; at = text.find("G1 X", at + 1)) {
            double x = 0, y = 0;
            if (std::sscanf(text.c_str() + at, "G1 X%lf Y%lf", &x, &y) == 2) points.emplace_back(x, y);
        }
        return points;
    }
};

TEST_F(PncWriterTest, SlotOtherThanZeroOrNoTextWritesNothing) {
    ASSERT_TRUE(Text().AddPath(1, PncLines({{0, 0, 1, 0}}), false));
    EXPECT_FALSE(layer.WritePncGCode(0, 0, 1));
    EXPECT_EQ(Written(), "");
    layer.PncProgram.reset();
    EXPECT_FALSE(layer.WritePncGCode(0, 0, 0));
    EXPECT_EQ(Written(), "");
}

TEST_F(PncWriterTest, NearestNextFromTheOriginWithTiesToTheEndOfTheList) {
    // Path 3, a closed square at the origin, comes first and leaves the tool
    // there; paths 1 and 2 then start equally far from it, and path 2 (nearer
    // the end of the list) is cut first.
    ASSERT_TRUE(Text().AddPath(1, PncLines({{0.5, 0.1, 0.6, 0.1}}), false));
    ASSERT_TRUE(Text().AddPath(1, PncLines({{0.1, 0.5, 0.1, 0.6}}), false));
    ASSERT_TRUE(Text().AddPath(1, PncLines({{0, 0, 0.01, 0}, {0.01, 0, 0.01, 0.01}, {0.01, 0.01, 0, 0}}), true));
    EXPECT_TRUE(layer.WritePncGCode(0, 0, 0));
    const auto feeds = Feeds(Written());
    // Plunges and stroke ends; Y is flipped about 2 inches.
    ASSERT_EQ(feeds.size(), 8u);
    EXPECT_DOUBLE_EQ(feeds[0].first, 0.0);
    EXPECT_DOUBLE_EQ(feeds[5].first, 0.1);
    EXPECT_DOUBLE_EQ(feeds[5].second, 1.4);
    EXPECT_DOUBLE_EQ(feeds[7].first, 0.6);
}

TEST_F(PncWriterTest, OpenPathNearerAtItsEndIsCutBackwardsAndStaysReversed) {
    ASSERT_TRUE(Text().AddPath(1, PncLines({{1, 1, 0.5, 0.5}, {0.5, 0.5, 0.1, 0.1}}), false));
    EXPECT_TRUE(layer.WritePncGCode(0, 0, 0));
    const auto feeds = Feeds(Written());
    ASSERT_EQ(feeds.size(), 3u);
    EXPECT_DOUBLE_EQ(feeds[0].first, 0.1);
    EXPECT_DOUBLE_EQ(feeds[2].first, 1.0);
    // The stored text keeps the new direction.
    double x = 0, y = 0;
    ASSERT_TRUE(PathRecordStartPoint(PathAt(Text(), 0), &x, &y, 1));
    EXPECT_DOUBLE_EQ(x, 0.1);
    ASSERT_TRUE(PathCursorPoint(PathAt(Text(), 0), &x, &y, 1));
    EXPECT_DOUBLE_EQ(y, 1.0);
    // A second program finds it at its start now.
    EXPECT_TRUE(layer.WritePncGCode(0, 0, 0));
    EXPECT_DOUBLE_EQ(Feeds(Written())[0].first, 0.1);
}

TEST_F(PncWriterTest, MirroredTextIsReflectedOnlyOnTheBottomSide) {
    Text().Mirror = 1;
    Text().LowestY = 0.2;
    Text().HighestY = 0.4;
    ASSERT_TRUE(Text().AddPath(1, PncLines({{0.1, 0.2, 0.2, 0.25}}), false));
    struct Case {
        int side;
        double y1, y2;  // machine Y of the stroke's ends
    };
    // Reflected about y = 0.3: 0.2 -> 0.4, 0.25 -> 0.35; machine Y = 2 - y.
    for (const Case& c : {Case{0, 1.8, 1.75}, Case{1, 1.6, 1.65}}) {
        layer.LayerSide = c.side;
        EXPECT_TRUE(layer.WritePncGCode(0, 0, 0));
        const auto feeds = Feeds(Written());
        ASSERT_EQ(feeds.size(), 2u);
        EXPECT_NEAR(feeds[0].second, c.y1, 1e-9) << c.side;
        EXPECT_NEAR(feeds[1].second, c.y2, 1e-9) << c.side;
    }
}

TEST_F(PncWriterTest, ClosedPathGetsItsClosingMoveByExactComparison) {
    // The last stroke ends a millionth of an inch from the start.
    ASSERT_TRUE(Text().AddPath(1, PncLines({{0, 0, 0.5, 0}, {0.5, 0, 0.5, 0.5}, {0.5, 0.5, 0.000001, 0}}), true));
    EXPECT_TRUE(layer.WritePncGCode(0, 0, 0));
    auto feeds = Feeds(Written());
    ASSERT_EQ(feeds.size(), 5u);  // plunge, three strokes, the closing move
    EXPECT_EQ(feeds[4], feeds[0]);
    // Ending exactly at the start: no closing move.
    layer.PncProgram = std::make_unique<TPNCClass>();
    ASSERT_TRUE(Text().AddPath(1, PncLines({{0, 0, 0.5, 0}, {0.5, 0, 0.5, 0.5}, {0.5, 0.5, 0, 0}}), true));
    EXPECT_TRUE(layer.WritePncGCode(0, 0, 0));
    EXPECT_EQ(Feeds(Written()).size(), 4u);
}

TEST_F(PncWriterTest, ArcsAreG2OnTopAndG3OnTheBottomAndChordsUnderTheWindow) {
    // A half circle of radius 0.25 about (0.5, 0.5), from (0.75, 0.5) over
    // the top of the layer (element angles 0 to pi) to (0.25, 0.5).
    std::vector<uint8_t> bytes;
    AppendPncArc(bytes, {0.75, 0.5, 0.25, 0.5, 0.5, 0.5, 0.25, 0, M_PI, false});
    ASSERT_TRUE(Text().AddPath(1, bytes, false));
    EXPECT_TRUE(layer.WritePncGCode(0, 0, 0));
    std::string text = Written();
    EXPECT_NE(text.find("G2 "), std::string::npos) << text;
    EXPECT_EQ(text.find("G3 "), std::string::npos);
    EXPECT_TRUE(layer.WritePncGCode(1, 0, 0));
    EXPECT_NE(Written().find("G3 "), std::string::npos);

    // Under a window over the left half the arc is cut as chords that stay
    // in the window and on the circle.  The stroke was cut backwards (its
    // end is nearer the origin) and still runs over the same half.
    WriterGlobals.Window = {0.0, 0.0, 0.5, 2.0, true};
    EXPECT_TRUE(layer.WritePncGCode(0, 0, 0));
    text = Written();
    EXPECT_EQ(text.find("G2 "), std::string::npos);
    const auto feeds = Feeds(text);
    ASSERT_GT(feeds.size(), 10u) << text;
    for (const auto& [x, y] : feeds) {
        EXPECT_LE(x, 0.5 + 1e-9);
        EXPECT_NEAR(std::hypot(x - 0.5, y - 1.5), 0.25, 0.0002);
        EXPECT_GE(y, 1.5 - 1e-9);
    }
}

TEST_F(PncWriterTest, Rs274ReadsTheProgramAndItsFeedPointsLieOnTheStrokes) {
    // "MV": two open polylines and a closed diamond.
    const std::vector<std::vector<Stroke>> paths = {
        {{0.1, 0.1, 0.1, 0.4}, {0.1, 0.4, 0.2, 0.25}, {0.2, 0.25, 0.3, 0.4}, {0.3, 0.4, 0.3, 0.1}},
        {{0.4, 0.4, 0.5, 0.1}, {0.5, 0.1, 0.6, 0.4}},
        {{0.8, 0.1, 0.9, 0.25}, {0.9, 0.25, 0.8, 0.4}, {0.8, 0.4, 0.7, 0.25}, {0.7, 0.25, 0.8, 0.1}},
    };
    for (size_t i = 0; i < paths.size(); ++i) ASSERT_TRUE(Text().AddPath(1, PncLines(paths[i]), i == 2));
    output.MetricOutput = 1;
    WriteGCodeHeader();
    ASSERT_TRUE(layer.WritePncGCode(0, 0, 0));
    WriteGCodeFooter();
    const std::string text = Written();

    const std::string rs274 = FindRs274();
    if (rs274.empty()) GTEST_SKIP() << "rs274 (package linuxcnc-uspace) is not installed";
    const std::string file = testing::TempDir() + "vector-text.ngc";
    std::ofstream(file, std::ios::binary) << text;
    ReferenceRun run;
    ASSERT_TRUE(RunRs274(rs274, file, &run)) << run.error;
    ASSERT_FALSE(run.refused) << run.error;
    // Strokes in machine inches: Y flipped about 2 inches.
    std::vector<Stroke> strokes;
    for (const auto& path : paths)
        for (const Stroke& s : path) strokes.push_back({s.x1, 2 - s.y1, s.x2, 2 - s.y2});
    auto distance = [](const Stroke& s, double x, double y) {
        const double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
        const double t = std::clamp(((x - s.x1) * dx + (y - s.y1) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        return std::hypot(x - s.x1 - t * dx, y - s.y1 - t * dy);
    };
    std::vector<int> reached(strokes.size() * 2, 0);
    int cutting = 0;
    for (const ReferenceMove& move : run.moves) {
        if (move.kind == 'T' || !(move.z < 0)) continue;
        ++cutting;
        const double tolerance = 1e-5 + move.tolerance * std::sqrt(2.0);
        bool on = false;
        for (size_t s = 0; s < strokes.size(); ++s) {
            on = on || distance(strokes[s], move.x, move.y) <= tolerance;
            if (std::hypot(move.x - strokes[s].x1, move.y - strokes[s].y1) <= tolerance) ++reached[2 * s];
            if (std::hypot(move.x - strokes[s].x2, move.y - strokes[s].y2) <= tolerance) ++reached[2 * s + 1];
        }
        EXPECT_TRUE(on) << move.x << " " << move.y;
    }
    EXPECT_EQ(cutting, 3 + 10);  // plunges and strokes (the diamond closes exactly: no closing move)
    for (size_t e = 0; e < reached.size(); ++e) EXPECT_GT(reached[e], 0) << "stroke end " << e;
}

}  // namespace

namespace {

TEST_F(PncWriterTest, VectorTextProgramsCutTheirWholePathLength) {
    // Text written by mvtool vtext, read back by the vector-program reader
    // (Y negated on reading) and written by the engraving writer.
    const std::string pnc = testing::TempDir() + "VTxtEngrave.PNC";
    const std::string command = std::string(MVTOOL_PATH) + " vtext 'Mivra 44' --size 8 --italic 10 " + pnc;
    ASSERT_EQ(std::system((command + " >/dev/null").c_str()), 0);
    layer.PncProgram = std::make_unique<TPNCClass>(pnc.c_str());
    ASSERT_TRUE(Text().Load());
    std::remove(pnc.c_str());
    const double length = Text().PathLength();
    ASSERT_GT(length, 1);
    output.MetricOutput = 0;
    WriteGCodeHeader();
    ASSERT_TRUE(layer.WritePncGCode(0, 0, 0));
    WriteGCodeFooter();

    const std::string rs274 = FindRs274();
    if (rs274.empty()) GTEST_SKIP() << "rs274 (package linuxcnc-uspace) is not installed";
    const std::string file = testing::TempDir() + "vector-text-engrave.ngc";
    std::ofstream(file, std::ios::binary) << Written();
    ReferenceRun run;
    ASSERT_TRUE(RunRs274(rs274, file, &run)) << run.error;
    ASSERT_FALSE(run.refused) << run.error;
    double fed = 0, x = 0, y = 0;
    for (const ReferenceMove& move : run.moves) {
        if (move.kind == 'F' && move.z < 0) fed += std::hypot(move.x - x, move.y - y);
        x = move.x, y = move.y;
    }
    EXPECT_NEAR(fed, length, 1e-4);
}

}  // namespace
