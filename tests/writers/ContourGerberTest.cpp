// Contours written as Gerber strokes: the contour output on hand-made
// sequences (closing rules, arcs as chords, text only), and the contours of
// corpus copper layers for an 8-mil tool exported by mvtool contours-gerber:
// gerbv reads the file without a word, and gerbv's and our reader's
// pictures at 1,000 dpi agree with each other and with the contour strokes
// swept by the tool (Clipper's round offset of the polylines, filled),
// except within one dot of an edge.  One ctest case per layer.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numbers>
#include <polyclipping/clipper.hpp>
#include <string>
#include <vector>

#include "app/core/Tarray.h"
#include "app/core/TrackedHeap.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/PncProgram.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "app/gerber/ScanlineFill.h"
#include "app/toolpath/ContourConversion.h"
#include "app/toolpath/GerberToolLayer.h"
#include "app/toolpath/ToolpathComputation.h"
#include "app/writers/GerberWriter.h"
#include "tests/gerber/RasterCompare.h"
#include "tests/support/CommandRun.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TextCount.h"
#include "tests/writers/GerbvFrames.h"

namespace mivra::test {
namespace {

using mivra::test::Quoted;

using mivra::test::Count;

// One dot of the compared pictures is a thousandth of an inch, so the 8-mil tool is 8 dots wide.
// The gerbv command line spells the same 1,000 out as text, so the two must change together.
constexpr double kCompareDpi = 1000;
constexpr double kToolMil = 8;
constexpr double kFrameMarginInch = 0.02;
constexpr double kMostComparedSquareInches = 3;

// ---- hand-made sequences ------------------------------------------------------

std::vector<uint8_t> LineElements(const std::vector<std::array<double, 4>>& lines) {
    // The elements are packed end to end, each a header followed by its body, which is the form
    // the writer and NextStreamElement walk. No tool code or other state goes in here; the caller
    // sets `closed` on the record itself.
    std::vector<uint8_t> bytes;
    for (const auto& l : lines) {
        uint8_t element[kLineElementBytes + kElementHeaderBytes] = {};
        WriteLineElement(element, {l[0], l[1], l[2], l[3], 0});
        bytes.insert(bytes.end(), element, element + sizeof element);
    }
    return bytes;
}

// Feeds hand-made contours to a GerberWriter on a bare layer and checks the text. At 1,000 dots an
// inch the file's numbers are hundred-thousandths of an inch: 100 dots are 0.1 inch and come out
// as 10000.
class ContourOutput : public testing::Test {
protected:
    ContourOutput() : layer(0, nullptr, nullptr, nullptr, "t.gbr", nullptr, 0, 0, 0, 0) {
        layer.Resolution = 1000;
        layer.PathToolWidth = 8;
        layer.CutToolWidth = 20;
    }
    std::string Write(const ContourRecord& contour, double width) {
        // A fresh aperture table on each call keeps the numbering repeatable: the one width used
        // gets D10, which the tests compare literally.
        GerberApertureTable table;
        GerberWriter writer(layer, table, {});
        writer.SetExportMode(true, 0);
        writer.WriteContourAsGerber(contour, width);
        return writer.Text();
    }
    CNCVector layer;
};

// Pins down when a closed contour gets an extra stroke back to its start. A contour from the list
// needs more than one line for it, while a text path gets it even with a single line.
TEST_F(ContourOutput, ClosingStrokesFollowTheElementCount) {
    std::vector<uint8_t> one = LineElements({{0, 0, 100, 0}});
    std::vector<uint8_t> two = LineElements({{0, 0, 100, 0}, {100, 0, 100, 100}});
    ContourRecord contour{};
    contour.closed = 1;
    contour.elements = one.data();
    contour.byteLength = static_cast<int32_t>(one.size());
    // A closed contour of one line: no closing stroke.
    EXPECT_EQ(Write(contour, 8), "%LPD*%\r\nG54D10*\r\nX00000Y00000D02*\r\nX10000D01*\r\n");
    contour.elements = two.data();
    contour.byteLength = static_cast<int32_t>(two.size());
    // Two strokes for the two lines and a third from (100, 100) back to (0, 0).
    EXPECT_EQ(Count(Write(contour, 8), "D01*"), 3);

    // A closed text path of one line closes.
    layer.PncProgram = std::make_unique<TPNCClass>();
    // Text paths are given in inches, not dots, so 0.1 here is as long as the 100-dot line above.
    std::vector<uint8_t> stroke;
    AppendPncLine(stroke, 0, 0, 0.1, 0);
    ASSERT_TRUE(layer.PncProgram->AddPath(1, stroke, true));
    GerberApertureTable table;
    GerberWriter writer(layer, table, {});
    writer.SetExportMode(true, 0);
    EXPECT_EQ(writer.WriteGerber(), 1);
    // The stroke out and the closing stroke back over it.
    EXPECT_EQ(Count(writer.Text(), "D01*"), 2);
}

TEST_F(ContourOutput, ArcsAreChordsAndALayerWithTextWritesOnlyTheText) {
    // A quarter circle of radius 100 dots about (0, 0), counter-clockwise in
    // layer coordinates, from (100, 0) to (0, 100); then a line back.
    std::vector<uint8_t> bytes;
    // The buffer holds header and body together, as for the lines, so that arc and line can be
    // joined into one element stream.
    uint8_t arc[kArcElementBytes + kElementHeaderBytes] = {};
    WriteArcElement(arc, {100, 0, 0, 100, 0, 0, -0.0, -std::numbers::pi / 2, 1, 0, 0, 0, 100});
    bytes.insert(bytes.end(), arc, arc + sizeof arc);
    // This line starts where the arc ends, (0, 100), and returns to (100, 0). Its end point marks
    // the end of the chords for the loop below.
    const std::vector<uint8_t> line = LineElements({{0, 100, 100, 0}});
    bytes.insert(bytes.end(), line.begin(), line.end());
    ContourRecord contour{};
    contour.elements = bytes.data();
    contour.byteLength = static_cast<int32_t>(bytes.size());
    const std::string text = Write(contour, 8);
    // Starts at the arc's start; every chord point lies on the circle.
    EXPECT_EQ(text.rfind("%LPD*%\r\nG54D10*\r\nX10000Y00000D02*\r\n", 0), 0u) << text;
    EXPECT_GT(Count(text, "D01*"), 10);
    // The search starts at the D02 that follows the start point, so the first X it finds belongs
    // to the first chord. Each pass moves on to the next X. The start's coordinates, 10000 and 0,
    // come up again only at the end of the line back, where the loop stops; that line's end is no
    // chord of the arc.
    for (size_t at = text.find("D02*"); (at = text.find('X', at + 1)) != std::string::npos;) {
        int x = 0, y = 0;
        if (std::sscanf(text.c_str() + at, "X%dY%d", &x, &y) != 2) continue;
        if (x == 10000 && y == 0) break;  // the line back
        // The radius of 100 dots is 10000 in file units, and the tolerance of 2 units is a
        // fiftieth of a dot, enough for rounding both coordinates to whole numbers.
        EXPECT_NEAR(std::hypot(x, y), 10000, 2) << x << " " << y;
        EXPECT_LE(y, 0);  // y up on the board: the layer's y down
    }

    // With a text program the contours are left out.
    layer.ContourList = new Tarray(sizeof(ContourRecord), 1, 10);
    // The contours so far pointed into local vectors and were written at once. This one goes into
    // the layer's list, and the layer is a fixture member that outlives the vector, so the bytes
    // are copied to a TrackedAlloc block first.
    std::vector<uint8_t> owned = LineElements({{0, 0, 500, 0}});
    contour.elements = static_cast<uint8_t*>(TrackedAlloc(static_cast<int>(owned.size())));
    std::memcpy(contour.elements, owned.data(), owned.size());
    contour.byteLength = static_cast<int32_t>(owned.size());
    layer.ContourList->Put(&contour, 1);
    GerberApertureTable table;
    // The control run: without a text program the contour does appear, as 500 dots or X50000. Only
    // then does its absence below show that the text displaced it. The record's state is all zero,
    // so a contour that is switched off is expected in the export as well.
    GerberWriter contoursOnly(layer, table, {});
    contoursOnly.SetExportMode(true, 0);
    EXPECT_EQ(contoursOnly.WriteGerber(), 1);
    EXPECT_NE(contoursOnly.Text().find("X50000D01*"), std::string::npos);
    layer.PncProgram = std::make_unique<TPNCClass>();
    std::vector<uint8_t> stroke;
    AppendPncLine(stroke, 0, 0, 0.1, 0.1);
    ASSERT_TRUE(layer.PncProgram->AddPath(1, stroke, false));
    GerberWriter textOnly(layer, table, {});
    textOnly.SetExportMode(true, 0);
    EXPECT_EQ(textOnly.WriteGerber(), 1);
    EXPECT_EQ(textOnly.Text().find("X50000"), std::string::npos);
    // The text's Y of 0.1 comes out as -10000: text paths are turned over like the contours.
    EXPECT_NE(textOnly.Text().find("X10000Y-10000D01*"), std::string::npos) << textOnly.Text();
}

// ---- corpus layers --------------------------------------------------------------

struct Frame {
    // The origin is the lower left corner. Width and height are made whole dots where the frame is
    // built, so rounding in Columns and Rows only removes floating-point noise.
    double originX, originY, width, height;  // inches, y up
    int Columns() const { return static_cast<int>(std::lround(width * kCompareDpi)); }
    int Rows() const { return static_cast<int>(std::lround(height * kCompareDpi)); }
};

// Renders the exported file with gerbv over exactly the frame, with no border, copper white on
// black. A failed run gives an empty grid, which the caller catches by its width.
CopperGrid GerbvGrid(const std::string& file, const Frame& f, const std::filesystem::path& png, std::string* messages) {
    char frame[200];
    // Four decimals lose nothing, since the frame's corner and size are whole thousandths of an
    // inch.
    std::snprintf(frame, sizeof frame, "-O %.4fx%.4f -W %.4fx%.4f", f.originX, f.originY, f.width, f.height);
    const CommandResult run =
        RunCommand("gerbv -x png -B 0 -D 1000 " + std::string(frame) + " -b '#000000' -f '#ffffffff' -o " +
                   Quoted(png.string()) + " " + Quoted(file) + " 2>&1");
    *messages = run.output;
    return run.exitCode == 0 ? GridFromPng(png.string()) : CopperGrid{};
}

// Draws the exported file with our own reader over the same frame, so that the result can be
// compared dot by dot with gerbv's. A file that does not parse gives an empty grid, as in
// GerbvGrid.
CopperGrid OwnGrid(const std::string& file, const Frame& f) {
    CNCGerber reader(file, true, false);
    if (!reader.Parse(kCompareDpi, 0, false, false, 0, false) || !reader.Layer()) return {};
    Gerber& layer = *reader.Layer();
    // The raster's rows are padded to whole 32-bit words: 1,733 columns become 1,760, or 220
    // bytes. The padding is cut off again when the dots are copied out.
    const int width = (f.Columns() + 31) / 32 * 32;
    const int height = f.Rows();
    Raster1 raster;
    if (!raster.Create(width, height, width / 8)) return {};
    raster.Fill(!layer.imagePositive);
    // The offsets bring the frame's left edge to column 0 and its top edge, origin plus height, to
    // row 0, because rows run downwards while the board's Y runs up.
    layer.Draw(raster.Bits(), width / 8, -f.originX * kCompareDpi, (f.originY + f.height) * kCompareDpi, width, height,
               static_cast<int64_t>(height) * (width / 8));
    // The drawing sets the dots of copper; the frame's own width.
    CopperGrid cut{f.Columns(), height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < cut.width; ++x) cut.cells.push_back(raster.Pixel(x, y) ? 1 : 0);
    return cut;
}

// The contour strokes swept by the tool: Clipper's round offset of the
// polylines (board inches), filled at four times the resolution and taken
// at each dot's centre.
CopperGrid SweptGrid(const std::vector<std::vector<BoardPoint>>& polylines, const std::vector<bool>& closed,
                     const Frame& f, double radiusInch) {
    constexpr double kUnits = 1e6;  // per inch
    // Clipper works on integers, here millionths of an inch, so a dot is 1,000 units. The arc
    // tolerance comes to 50 units, a twentieth of a dot, well below the one dot the comparison
    // forgives.
    ClipperLib::ClipperOffset offset(2.0, 0.05 * kUnits / kCompareDpi);
    for (size_t i = 0; i < polylines.size(); ++i) {
        ClipperLib::Path path;
        for (const BoardPoint& p : polylines[i])
            path.push_back({static_cast<ClipperLib::cInt>(std::llround(p.x * kUnits)),
                            static_cast<ClipperLib::cInt>(std::llround(p.y * kUnits))});
        // A closed contour is offset as a closed line, not as a polygon: the tool sweeps a band
        // along it and leaves the inside bare. An open one gets round ends, like a stroke with a
        // round aperture.
        offset.AddPath(path, ClipperLib::jtRound, closed[i] ? ClipperLib::etClosedLine : ClipperLib::etOpenRound);
    }
    ClipperLib::PolyTree swept;
    offset.Execute(swept, radiusInch * kUnits);
    constexpr int kSub = 4;
    const int width = f.Columns() * kSub, height = f.Rows() * kSub;
    const int stride = (width + 7) / 8;
    std::vector<uint8_t> parity(static_cast<size_t>(stride) * height, 0);
    // Outlines set, holes clear, each node after its parent.
    std::vector<const ClipperLib::PolyNode*> nodes(swept.Childs.begin(), swept.Childs.end());
    // The list grows while it is walked, hence the index: an iterator would be invalidated by the
    // insert. Appending children at the end puts every parent before its children, so a hole is
    // cleared after its outline was set, and an island in the hole is set after that.
    for (size_t n = 0; n < nodes.size(); ++n) {
        const ClipperLib::PolyNode* node = nodes[n];
        std::vector<PolygonPoint> points;
        // From board units to quarter dots, with Y turned over so that row 0 is the top of the
        // frame, as in the other two grids.
        for (const ClipperLib::IntPoint& p : node->Contour)
            points.push_back(
                {static_cast<int32_t>(std::lround((p.X / kUnits - f.originX) * kCompareDpi * kSub)),
                 static_cast<int32_t>(std::lround((f.originY + f.height - p.Y / kUnits) * kCompareDpi * kSub))});
        FillPolygonBits(parity.data(), stride, width, height, points.data(), static_cast<int>(points.size()),
                        !node->IsHole());
        nodes.insert(nodes.end(), node->Childs.begin(), node->Childs.end());
    }
    CopperGrid grid{f.Columns(), f.Rows(), std::vector<uint8_t>(static_cast<size_t>(f.Columns()) * f.Rows())};
    for (int y = 0; y < grid.height; ++y)
        for (int x = 0; x < grid.width; ++x) {
            // The sample is the middle of the 4 by 4 block. Bits run from the high end of each
            // byte: dot 1 samples sub-column 6, which is byte 0 shifted right by 1.
            const int sx = x * kSub + kSub / 2, sy = y * kSub + kSub / 2;
            grid.cells[static_cast<size_t>(y) * grid.width + x] =
                (parity[static_cast<size_t>(sy) * stride + sx / 8] >> (7 - sx % 8)) & 1;
        }
    return grid;
}

// The dots of `b` that differ from `a` further than one dot from an edge
// of either; the first such dot in *first.
int64_t FarDifferences(const CopperGrid& a, const CopperGrid& b, std::pair<int, int>* first) {
    // Both grids' edges are excused, since each picture may round an outline its own way. A stroke
    // missing from one picture still counts: at 8 dots wide, its middle lies further than a dot
    // from its edges.
    const std::vector<uint8_t> edgesA = NearEdge(a, 1), edgesB = NearEdge(b, 1);
    int64_t far = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            // The index is built from the width of `a` and used for both edge maps, so the grids
            // must be equally wide. The test asserts this before it compares.
            const size_t i = static_cast<size_t>(y) * a.width + x;
            if (a.At(x, y) == b.At(x, y) || edgesA[i] || (i < edgesB.size() && edgesB[i])) continue;
            if (far++ == 0) *first = {x, y};
        }
    return far;
}

class ContourGerberCorpus : public testing::TestWithParam<const char*> {};

// The layer's contours are made twice: once by mvtool, which writes them to a file that gerbv and
// our reader draw, and once in-process, where Clipper sweeps them without going through the Gerber
// text. Comparing all three pairs tells a fault in the writing from one in a reader.
TEST_P(ContourGerberCorpus, GerbvOursAndTheSweptStrokesAgree) {
    const auto source = CorpusPath(GetParam());
    if (!source) GTEST_SKIP() << "corpus file absent: " << GetParam();
    if (!GerbvPresent()) GTEST_SKIP() << "gerbv is not installed";
    TestEnvironment environment;
    const std::string exported = (environment.root() / "contours.gbr").string();
    const CommandResult run =
        RunCommand(std::string(MVTOOL_PATH) + " contours-gerber " + Quoted(source->string()) + " " + Quoted(exported));
    ASSERT_EQ(run.exitCode, 0) << run.output;

    // The same contours in-process, as polylines on the board (arcs sampled
    // within a hundredth of a dot), placed as the writer places them.
    const double toolDots = kToolMil * 0.001 * kCompareDpi;
    CNCGerber reader(source->string(), true, false);
    ASSERT_TRUE(reader.Parse(kCompareDpi, toolDots, false, false, 0, false));
    // The layer is handed a plain pointer to the registry. Declared after it, the layer is
    // destroyed first.
    auto registry = NewArcSourceRegistry();
    auto layer = NewGerberToolLayer(*reader.Layer(), toolDots, registry.get());
    ComputeToolpath(*layer, nullptr, nullptr);
    ContoursToPaths(*layer, layer->PolyVector.PolyPaths, false);
    ASSERT_TRUE(layer->ContourList);
    layer->Resolution = kCompareDpi;
    GerberApertureTable table;
    // This writer writes nothing; it only lends its LayerToBoard, in the same export mode as the
    // output tests, so that the polylines land where the exported strokes do.
    GerberWriter placement(*layer, table, {});
    placement.SetExportMode(true, 0);
    std::vector<std::vector<BoardPoint>> polylines;
    std::vector<bool> closed;
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    for (int i = 0; i < layer->ContourList->Count(); ++i) {
        ContourRecord record{};
        layer->ContourList->GetAt(i, &record);
        std::vector<BoardPoint> points;
        int offset = 0;
        StreamElement element;
        while (NextStreamElement(record.elements, record.byteLength, &offset, &element)) {
            if (element.length == kLineElementBytes) {
                const LineRecord l = ReadLineElement(element.body);
                // Only the first element contributes its start point. Each later one is taken to
                // begin where the one before ended.
                if (points.empty()) points.push_back(placement.LayerToBoard(l.x1, l.y1));
                points.push_back(placement.LayerToBoard(l.x2, l.y2));
            } else if (element.length == kArcElementBytes) {
                const ArcRecord a = ReadArcElement(element.body);
                const double start = std::atan2(a.startY - a.centreY, a.startX - a.centreX);
                const double end = std::atan2(a.endY - a.centreY, a.endX - a.centreX);
                double sweep = end - start;
                // The difference of two atan2 angles can have the wrong sign for the direction of
                // travel. Counter-clockwise from 170 to -170 degrees gives -340, and a full turn
                // added makes it the true 20.
                if (a.counterClockwise && sweep <= 0) sweep += 2 * std::numbers::pi;
                if (!a.counterClockwise && sweep >= 0) sweep -= 2 * std::numbers::pi;
                // On a full circle start and end coincide, so the sweep is set from the flag
                // rather than from a difference that rounding could tip either way.
                if (a.fullCircle) sweep = a.counterClockwise ? 2 * std::numbers::pi : -2 * std::numbers::pi;
                const double r = std::hypot(a.startX - a.centreX, a.startY - a.centreY);
                // A step of sqrt(0.02 / r) radians keeps each chord within r * step² / 8 = 0.0025
                // dot of the arc, whatever the radius. A quarter circle of radius 100 gets 111
                // chords.
                const int n = std::max(4, static_cast<int>(std::fabs(sweep) * std::sqrt(r / 0.02)));
                if (points.empty()) points.push_back(placement.LayerToBoard(a.startX, a.startY));
                for (int k = 1; k <= n; ++k) {
                    const double t = start + sweep * k / n;
                    points.push_back(placement.LayerToBoard(a.centreX + r * std::cos(t), a.centreY + r * std::sin(t)));
                }
            } else {
                break;
            }
        }
        for (const BoardPoint& p : points)
            minX = std::min(minX, p.x), maxX = std::max(maxX, p.x), minY = std::min(minY, p.y),
            maxY = std::max(maxY, p.y);
        polylines.push_back(std::move(points));
        // Repeats the writer's closing rule: two points are a single line, which gets no closing
        // stroke. The count is read from polylines.back() because `points` has just been moved
        // away.
        closed.push_back(record.closed != 0 && polylines.back().size() > 2);
    }
    ASSERT_FALSE(polylines.empty());

    // The frame round the strokes, at most 3 square inches at their centre.
    const double reach = toolDots / 2 / kCompareDpi + kFrameMarginInch;
    const double widthInch = maxX - minX + 2 * reach, heightInch = maxY - minY + 2 * reach;
    // The width gives way to the height so that the area is used up. Strokes 4 by 1 inch get a
    // frame of 3 by 1, 1 by 5 get 1 by 3, and 4 by 3 get a square of about 1.73.
    const double frameWidth =
        std::min(widthInch, std::max(std::sqrt(kMostComparedSquareInches), kMostComparedSquareInches / heightInch));
    const double frameHeight = std::min(heightInch, kMostComparedSquareInches / frameWidth);
    const double centreX = (minX + maxX) / 2, centreY = (minY + maxY) / 2;
    // Corner and size are snapped to whole dots so that all three pictures share one dot grid; a
    // fraction of a dot would shift their edges against each other.
    const Frame frame{std::floor((centreX - frameWidth / 2) * kCompareDpi) / kCompareDpi,
                      std::floor((centreY - frameHeight / 2) * kCompareDpi) / kCompareDpi,
                      std::ceil(frameWidth * kCompareDpi) / kCompareDpi,
                      std::ceil(frameHeight * kCompareDpi) / kCompareDpi};

    std::string messages;
    const CopperGrid gerbv = GerbvGrid(exported, frame, environment.root() / "contours.png", &messages);
    // A message from gerbv fails the test but does not end it, so the pictures are still compared.
    // A wrong width does end it, because the comparison would index an empty grid.
    EXPECT_EQ(messages, "") << "gerbv says";
    ASSERT_EQ(gerbv.width, frame.Columns());
    const CopperGrid own = OwnGrid(exported, frame);
    ASSERT_EQ(own.width, frame.Columns());
    const CopperGrid swept = SweptGrid(polylines, closed, frame, toolDots / 2 / kCompareDpi);
    // Guards against blank pictures that would agree with each other and prove nothing.
    ASSERT_GT(swept.Count(), 0);

    const struct {
        const char* what;
        const CopperGrid& a;
        const CopperGrid& b;
    } pairs[] = {{"gerbv against ours", gerbv, own},
                 {"gerbv against the swept strokes", swept, gerbv},
                 {"ours against the swept strokes", swept, own}};
    for (const auto& pair : pairs) {
        // Stays at (-1, -1) if nothing differs. FarDifferences runs before the message is put
        // together, so a failure shows the dot it found.
        std::pair<int, int> first{-1, -1};
        EXPECT_EQ(FarDifferences(pair.a, pair.b, &first), 0)
            << pair.what << ": first at (" << first.first << ", " << first.second << ") of " << pair.a.Count()
            << " copper dots";
    }
}

INSTANTIATE_TEST_SUITE_P(Layers, ContourGerberCorpus,
                         testing::Values("gerbv/example/protel-pnp/SE_SG_IF_V2.GTL",
                                         "gerbv/example/hellboard/hellboard.front.gbr", "gerbv/example/thermal/dsp.GP1",
                                         "gerbv/example/thermal/bpB.GP1"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // GoogleTest allows only letters, digits and underscores in a case
                             // name, so SE_SG_IF_V2.GTL becomes SE_SG_IF_V2_GTL. The directory is
                             // dropped, so two layers with the same file name would clash.
                             std::string name = std::filesystem::path(info.param).filename().string();
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
}  // namespace mivra::test
