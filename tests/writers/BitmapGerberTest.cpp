// Bitmap to Gerber: chains to paths, regions and their words, levels and
// polarity, the file's frame; and the round trip of corpus copper layers
// rendered by us, traced, written and rendered by gerbv.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/Tarray.h"
#include "app/core/TrackedHeap.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/VectorLayerRecords.h"
#include "app/writers/BitmapGerber.h"
#include "tests/support/TestEnvironment.h"
#include "tests/writers/GerbvFrames.h"

namespace mivra::test {
namespace {

using MvVCalcBIB::IntPoint;
using MvVCalcBIB::Path;

struct Element {
    bool arc;
    double x1, y1, x2, y2;
};

// A layer made from a bitmap whose contour list holds the chains, each a
// list of elements (dots), closed or open.
struct ChainLayer {
    struct Chain {
        std::vector<Element> elements;
        bool closed;
        bool on = true;
    };
    explicit ChainLayer(const std::vector<Chain>& chains) {
        layer = std::make_unique<CNCVector>(2, nullptr, nullptr, nullptr, nullptr, nullptr, 0.0, 0.0, 0.0, 0.0);
        layer->ContourList = new Tarray(sizeof(ContourRecord), 1, 100);
        uint64_t key = 1;
        for (const Chain& chain : chains) {
            ContourRecord record{};
            int bytes = 0;
            for (const Element& e : chain.elements)
                bytes += kElementHeaderBytes + (e.arc ? kArcElementBytes : kLineElementBytes);
            record.elements = static_cast<uint8_t*>(TrackedAlloc(std::max(bytes, 1)));
            int at = 0;
            for (const Element& e : chain.elements) {
                if (e.arc) {
                    ArcRecord arc{};
                    arc.startX = e.x1, arc.startY = e.y1, arc.endX = e.x2, arc.endY = e.y2;
                    WriteArcElement(record.elements + at, arc);
                    at += kElementHeaderBytes + kArcElementBytes;
                } else {
                    WriteLineElement(record.elements + at, LineRecord{e.x1, e.y1, e.x2, e.y2, 0});
                    at += kElementHeaderBytes + kLineElementBytes;
                }
            }
            record.elementCount = static_cast<int32_t>(chain.elements.size());
            record.byteLength = bytes;
            record.closed = chain.closed;
            record.state.on = chain.on;
            layer->ContourList->Put(&record, key++);
        }
    }
    std::unique_ptr<CNCVector> layer;
};

// A closed chain of lines through the points.
ChainLayer::Chain Polygon(std::vector<std::pair<double, double>> points) {
    ChainLayer::Chain chain{{}, true};
    for (size_t k = 0; k < points.size(); ++k) {
        const auto& a = points[k];
        const auto& b = points[(k + 1) % points.size()];
        chain.elements.push_back({false, a.first, a.second, b.first, b.second});
    }
    return chain;
}

ChainLayer::Chain SquareChain(double x, double y, double side) {
    return Polygon({{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}});
}

std::string Text(const ChainLayer& chains, bool positive, bool mirror, BitmapGerberCounts* counts = nullptr) {
    MvVCalcBIB::Paths paths;
    if (!CollectClosedChains(*chains.layer, paths)) return "(nothing)";
    return BitmapGerberText(paths, MakeBitmapGerberFrame(*chains.layer, mirror), positive, counts);
}

// The text after the header.
std::string GerberBody(const std::string& text) {
    const size_t at = text.find("G54D10*\r\n");
    return at == std::string::npos ? text : text.substr(at + 9);
}

TEST(BitmapGerber, ChainsBecomePathsOfWholeDots) {
    ChainLayer::Chain arcChain{
        {{false, 0, 0, 10.7, 0}, {true, 10.7, 0, 20, 10}, {false, 20, 10, 20, 20.9}, {false, 20, 20.9, -0.5, 20.9}},
        true};
    // Named chains, not braces in the table: GCC 12 takes the elements of a
    // chain braced inside the table for uninitialised when it optimises.
    const ChainLayer::Chain openChain{{{false, 0, 0, 3, 0}, {false, 3, 0, 3, 3}}, false};
    const ChainLayer::Chain noElements{{}, true};
    ChainLayer::Chain off = SquareChain(0, 0, 5);
    off.on = false;
    struct Case {
        const char* name;
        ChainLayer::Chain chain;
        bool result;
        Path path;
    };
    const std::vector<Case> cases = {
        {"arc merged: the arc and the next line one edge, truncated towards zero",
         arcChain,
         true,
         {{0, 0}, {10, 0}, {20, 20}, {0, 20}, {0, 0}}},
        {"open chain: no closing point",
         openChain,
         true,
         {{0, 0}, {3, 0}, {3, 3}}},
        {"disabled chain of a bitmap layer", off, false, {}},
        {"no elements", noElements, false, {}},
    };
    for (const Case& c : cases) {
        ChainLayer layer({c.chain});
        ContourRecord record;
        ASSERT_TRUE(layer.layer->ContourList->GetAt(0, &record));
        Path path;
        EXPECT_EQ(ChainToPath(*layer.layer, record, path), c.result) << c.name;
        EXPECT_EQ(path, c.path) << c.name;
        for (const IntPoint& p : path) EXPECT_EQ(p.Tag2, -1) << c.name;
    }
}

TEST(BitmapGerber, RegionsCarryOnlyTheWordsThatChanged) {
    const BitmapGerberFrame frame{0, 0.001, 0, -0.001};
    std::string text;
    EXPECT_TRUE(BitmapGerberRegion(frame, {{0, 0}, {0, 5}, {0, 5}, {7, 5}, {7, -3}, {0, 0}}, false, text));
    EXPECT_EQ(text,
              "%LPC*%\r\nG36*\r\nX00000Y00000D02*\r\nY-0500D01*\r\nX00700D01*\r\nY00300D01*\r\n"
              "X00000Y00000D01*\r\nD02*\r\nG37*\r\n");
    std::string none;
    EXPECT_FALSE(BitmapGerberRegion(frame, {{0, 0}, {1, 1}}, true, none));
    EXPECT_EQ(none, "");
    // Halves round upwards: -2.5 units become -2.
    EXPECT_EQ(BitmapGerberUnitX({0, 0.00001, 0, 1}, -2.5), -2);
    EXPECT_EQ(BitmapGerberUnitX({0, 0.00001, 0, 1}, 2.5), 3);
}

TEST(BitmapGerber, LevelsGivePolarityOutermostFirst) {
    const std::string header =
        "%FSLAX25Y25*%\r\n%MOIN*%\r\n%IPPOS*%\r\n%ASAXBY*%\r\nG70*\r\nG75*\r\nG90*\r\nG01*\r\n%ADD10C,0.001*%\r\n"
        "G54D10*\r\n";
    // A ring (outline and hole) with a dot in the hole, and a square beside
    // it whose first point lies on the outline's boundary.
    ChainLayer board(
        {SquareChain(0, 0, 100), SquareChain(10, 10, 80), SquareChain(40, 40, 10), SquareChain(100, 50, 30)});
    BitmapGerberCounts counts;
    const std::string text = Text(board, true, false, &counts);
    EXPECT_EQ(text.substr(0, 11), "G04 Mivra v");
    EXPECT_NE(text.find(" 'Bitmap to Gerber' *\r\n" + header), std::string::npos);
    EXPECT_EQ(counts.paths, 4);
    EXPECT_EQ(counts.levels, 3);
    EXPECT_EQ(counts.dark, 3);
    EXPECT_EQ(counts.clear, 1);
    // Level 1 in reverse list order (the beside square, then the outline),
    // then the hole clear, then the dot.
    const std::string body = GerberBody(text);
    const size_t beside = body.find("X10000Y05000D02*"), outline = body.find("X00000Y00000D02*");
    const size_t hole = body.find("%LPC*%\r\nG36*\r\nX01000Y01000D02*"), dot = body.find("X04000Y04000D02*");
    ASSERT_NE(beside, std::string::npos);
    EXPECT_TRUE(beside < outline && outline < hole && hole < dot);
    EXPECT_EQ(body.substr(dot - 14, 14), "%LPD*%\r\nG36*\r\n");
    EXPECT_EQ(body.substr(body.size() - 6), "M02*\r\n");

    // Mirrored: every Y negated; negative image: %IPNEG*%.
    ChainLayer one({SquareChain(0, 10, 5)});
    EXPECT_NE(Text(one, true, false).find("X00000Y01000D02*"), std::string::npos);
    const std::string mirrored = Text(one, false, true);
    EXPECT_NE(mirrored.find("X00000Y-1000D02*"), std::string::npos);
    EXPECT_NE(mirrored.find("%IPNEG*%"), std::string::npos);
}

TEST(BitmapGerber, OpenChainsWriteNoFileAndTinyChainsAHeaderOnly) {
    TestEnvironment environment;
    const std::string path = (environment.root() / "Obj01(+).gbr").string();
    ChainLayer open({{{{false, 0, 0, 5, 0}, {false, 5, 0, 5, 5}, {false, 5, 5, 0, 5}}, false}});
    EXPECT_FALSE(BitmapToGerber(*open.layer, path, true, true));
    EXPECT_FALSE(std::filesystem::exists(path));
    // A closed chain of arcs alone gives no point: the file holds the
    // header and M02 only.
    ChainLayer tiny({{{{true, 0, 0, 5, 5}, {true, 5, 5, 0, 0}}, true}});
    BitmapGerberCounts counts;
    ASSERT_TRUE(BitmapToGerber(*tiny.layer, path, true, true, &counts));
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(GerberBody(bytes.str()), "M02*\r\n");
    EXPECT_EQ(counts.paths, 0);
}

// Corpus copper layers rendered by us at 1,000 dpi, traced as the bitmap
// import does and written as regions show, in gerbv at 1,000 dpi, the same
// picture but within one dot of its edges; negative too.
class BitmapRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(BitmapRoundTrip, GerbvShowsTheTracedPicture) {
    auto file = CorpusPath(std::string("gerbv/example/") + GetParam());
    if (!file) GTEST_SKIP() << "the corpus (../shared/corpus/gerbv) is not present";
    if (!GerbvPresent()) GTEST_SKIP() << "gerbv is not installed";
    CNCGerber reader(file->string(), true, false);
    ASSERT_TRUE(reader.Parse(1000, 0, false, false, 0, false));
    const Gerber& layer = *reader.Layer();
    // A frame of at most 2 x 1.5 inches at the layer's top left (inches, Y up).
    const double width = std::ceil(std::min(2.0, (layer.maxX - layer.minX) / 1000 + 0.1) * 1000) / 1000;
    const double height = std::ceil(std::min(1.5, (layer.maxY - layer.minY) / 1000 + 0.1) * 1000) / 1000;
    const double left = std::floor(layer.minX - 50) / 1000, top = std::ceil(-layer.minY + 50) / 1000;
    const Frame own{left, top - height, width, height};
    CopperGrid source = RenderOwn(file->string(), own, 1000);
    ASSERT_GT(source.width, 0);
    // The drawing sets the copper dots, which RenderOwn's grid reads as clear.
    for (uint8_t& cell : source.cells) cell = !cell;
    // A bitmap has a blank border: copper cut by the frame ends 3 dots
    // inside it.
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x)
            if (x < 3 || y < 3 || x >= source.width - 3 || y >= source.height - 3)
                source.cells[static_cast<size_t>(y) * source.width + x] = 0;
    Raster1 ink;
    ASSERT_TRUE(ink.Create(source.width, source.height));
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x) ink.SetPixel(x, y, !source.At(x, y));
    std::unique_ptr<CNCVector> traced = NewTracedBitmapLayer(std::move(ink), 1000, 1000);
    ASSERT_TRUE(traced);
    TestEnvironment environment;
    for (bool positive : {true, false}) {
        const std::string what = std::string(GetParam()) + (positive ? " positive" : " negative");
        const std::string gbr = (environment.root() / (positive ? "pos.gbr" : "neg.gbr")).string();
        BitmapGerberCounts counts;
        ASSERT_TRUE(BitmapToGerber(*traced, gbr, positive, true, &counts)) << what;
        ASSERT_GT(counts.dark, 0) << what;
        // The file's frame: X = column / 1000, Y = -row / 1000.
        std::string messages;
        const CopperGrid back =
            GerbvGrid(gbr, Frame{0, -source.height / 1000.0, source.width / 1000.0, source.height / 1000.0}, 1000,
                      environment.root() / "back.png", &messages);
        ASSERT_EQ(back.width, source.width) << what << ": " << messages;
        CopperGrid expected = source;
        if (!positive)
            for (uint8_t& cell : expected.cells) cell = !cell;
        const Difference d = Compare(expected, back);
        EXPECT_EQ(d.farFromEdges, 0) << what << ": " << d.farFromEdges << " dots differ away from edges, first at ("
                                     << d.firstFarX << ", " << d.firstFarY << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, BitmapRoundTrip,
                         ::testing::Values("protel-pnp/SE_SG_IF_V2.GTL", "dan/top.gbx", "thermal/dsp.GP1"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace mivra::test
