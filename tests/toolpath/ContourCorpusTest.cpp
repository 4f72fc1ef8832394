// Contours of real copper layers for an 8-mil tool against the exact copper
// (the polygons of the same layer read for a tool of width 0): points along
// every element lie 4 dots from the copper (within the bounds the test
// states), round pads come out as arcs, and a second pass, the tool path
// moved out by the step-over of 6 dots, lies 10 dots from the copper.  The
// distances are measured to the copper's polygon edges, kept in cells.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/VectorLayerHelpers.h"
#include "app/geometry/VectorLayerRecords.h"
#include "app/gerber/CNCGerber.h"
#include "app/toolpath/ContourConversion.h"
#include "app/toolpath/GerberToolLayer.h"
#include "app/toolpath/OffsetPasses.h"
#include "app/toolpath/ToolpathComputation.h"
#include "tests/support/TestEnvironment.h"

using namespace mivra::test;

namespace {

constexpr double kUnits = 25400.0;

// The edges of a polygon set in square cells, for the distance of a point
// to the nearest edge within a small reach.
class EdgeGrid {
public:
    EdgeGrid(const MvVCalcBIB::Paths& paths, double cell) : cell_(cell) {
        for (const auto& path : paths)
            for (size_t i = 0; i < path.size(); ++i) {
                const auto& a = path[i];
                const auto& b = path[(i + 1) % path.size()];
                edges_.push_back({a.X / kUnits, a.Y / kUnits, b.X / kUnits, b.Y / kUnits});
            }
        for (const Edge& e : edges_) {
            minX_ = std::min({minX_, e.ax, e.bx});
            minY_ = std::min({minY_, e.ay, e.by});
            maxX_ = std::max({maxX_, e.ax, e.bx});
            maxY_ = std::max({maxY_, e.ay, e.by});
        }
        columns_ = static_cast<int>((maxX_ - minX_) / cell_) + 1;
        rows_ = static_cast<int>((maxY_ - minY_) / cell_) + 1;
        cells_.resize(static_cast<size_t>(columns_) * rows_);
        for (size_t k = 0; k < edges_.size(); ++k) {
            const Edge& e = edges_[k];
            // Every cell whose centre lies within half a diagonal of the edge.
            for (int r = Row(std::min(e.ay, e.by)); r <= Row(std::max(e.ay, e.by)); ++r)
                for (int c = Column(std::min(e.ax, e.bx)); c <= Column(std::max(e.ax, e.bx)); ++c)
                    if (Distance(e, minX_ + (c + 0.5) * cell_, minY_ + (r + 0.5) * cell_) <= cell_ * 0.75)
                        cells_[static_cast<size_t>(r) * columns_ + c].push_back(static_cast<int>(k));
        }
    }

    // The distance to the nearest edge, or `reach` when none is nearer.
    double Nearest(double x, double y, double reach) const {
        double best = reach;
        for (int r = Row(y - reach); r <= Row(y + reach); ++r)
            for (int c = Column(x - reach); c <= Column(x + reach); ++c)
                for (int k : cells_[static_cast<size_t>(r) * columns_ + c])
                    best = std::min(best, Distance(edges_[k], x, y));
        return best;
    }

private:
    struct Edge {
        double ax, ay, bx, by;
    };
    static double Distance(const Edge& e, double x, double y) {
        const double dx = e.bx - e.ax, dy = e.by - e.ay;
        const double length = dx * dx + dy * dy;
        const double t = length > 0 ? std::clamp(((x - e.ax) * dx + (y - e.ay) * dy) / length, 0.0, 1.0) : 0.0;
        return std::hypot(e.ax + t * dx - x, e.ay + t * dy - y);
    }
    int Column(double x) const { return std::clamp(static_cast<int>((x - minX_) / cell_), 0, columns_ - 1); }
    int Row(double y) const { return std::clamp(static_cast<int>((y - minY_) / cell_), 0, rows_ - 1); }

    double cell_;
    std::vector<Edge> edges_;
    double minX_ = 1e300, minY_ = 1e300, maxX_ = -1e300, maxY_ = -1e300;
    int columns_ = 1, rows_ = 1;
    std::vector<std::vector<int>> cells_;
};

// A layer read for a tool and its tool path computed.
struct ToolLayer {
    std::unique_ptr<CNCGerber> reader;
    std::unique_ptr<Tarray> registry = NewArcSourceRegistry();
    std::unique_ptr<CNCVector> layer;

    bool Read(const std::string& path, double toolMil) {
        reader = std::make_unique<CNCGerber>(path, true, false);
        if (!reader->Parse(1000, toolMil, false, false, 0, false) || !reader->Layer()) return false;
        layer = NewGerberToolLayer(*reader->Layer(), toolMil, registry.get());
        ComputeToolpath(*layer, nullptr, nullptr);
        return true;
    }
};

// Distances of the samples of a contour list from the copper and from the
// path polygons the contours were made of.
struct Distances {
    double least = 1e300;  // from the copper
    double most = 0;
    int samples = 0;
    int inBand = 0;      // within the band given to Measure
    double offPath = 0;  // greatest distance from the path polygons
    int arcs = 0;
    int elements = 0;
};

class ContourSampler {
public:
    ContourSampler(const EdgeGrid& copper, const EdgeGrid& path, double low, double high)
        : copper_(copper), path_(path), low_(low), high_(high) {}

    // Samples every element of the contours about every `spacing` dots, ends
    // included.
    Distances Measure(const Tarray* list, double spacing) {
        d_ = Distances{};
        for (int i = 0; list && i < list->Count(); ++i) {
            ContourRecord record{};
            list->GetAt(i, &record);
            int offset = 0;
            StreamElement element;
            while (NextStreamElement(record.elements, record.byteLength, &offset, &element)) {
                ++d_.elements;
                if (element.length == kArcElementBytes) {
                    const ArcRecord arc = ReadArcElement(element.body);
                    ++d_.arcs;
                    double sweep =
                        std::fmod(arc.startAngle - arc.endAngle + 4 * std::numbers::pi, 2 * std::numbers::pi);
                    if (!arc.counterClockwise) sweep -= 2 * std::numbers::pi;
                    EXPECT_LT(std::fabs(sweep), std::numbers::pi);
                    const int steps = std::max(2, static_cast<int>(std::fabs(sweep) * arc.radius / spacing));
                    for (int s = 0; s <= steps; ++s) {
                        const double t = -arc.startAngle + sweep * s / steps;
                        Add(arc.centreX + arc.radius * std::cos(t), arc.centreY + arc.radius * std::sin(t));
                    }
                } else {
                    const LineRecord line = ReadLineElement(element.body);
                    const double length = std::hypot(line.x2 - line.x1, line.y2 - line.y1);
                    const int steps = std::max(2, static_cast<int>(length / spacing));
                    for (int s = 0; s <= steps; ++s) {
                        const double t = static_cast<double>(s) / steps;
                        Add(line.x1 + t * (line.x2 - line.x1), line.y1 + t * (line.y2 - line.y1));
                    }
                }
            }
        }
        return d_;
    }

private:
    void Add(double x, double y) {
        const double d = copper_.Nearest(x, y, high_ + 2);
        d_.least = std::min(d_.least, d);
        d_.most = std::max(d_.most, d);
        d_.inBand += d >= low_ && d <= high_;
        ++d_.samples;
        d_.offPath = std::max(d_.offPath, path_.Nearest(x, y, 1));
    }

    const EdgeGrid& copper_;
    const EdgeGrid& path_;
    double low_, high_;
    Distances d_;
};

void Print(const char* pass, const Distances& d) {
    std::printf(
        "%s: %d elements, %d arcs, %d samples (%d in the band), from the copper %.4f .. %.4f, from the path "
        "at most %.4f\n",
        pass, d.elements, d.arcs, d.samples, d.inBand, d.least, d.most, d.offPath);
}

class ContourCorpus : public ::testing::TestWithParam<const char*> {};

// Arcs stand for points up to the arc precision and 0.0195 dot inside their
// circle, which itself lies up to the precision from the copper: inward the
// contours keep 4 dots less twice the precision and 0.05.  Outward, the
// corners of rectangles (grown as rectangles) lie 4 x sqrt(2) away; nearly
// every sample lies within the precision and 0.05 of 4 dots, and every one
// that near the path polygons the contours stand for.
TEST_P(ContourCorpus, EightMilContoursRunFourDotsFromTheCopper) {
    auto file = CorpusPath(std::string("gerbv/") + GetParam());
    if (!file) GTEST_SKIP() << "the corpus (../shared/corpus/gerbv) is not present";
    ToolLayer copper, tool;
    ASSERT_TRUE(copper.Read(file->string(), 0));
    ASSERT_TRUE(tool.Read(file->string(), 8));
    const EdgeGrid edges(copper.layer->PolyVector.PolyPaths, 8);
    const double precision = ArcTolerance.load();
    const double tolerance = precision + 0.05;
    const double corner = 4 * std::numbers::sqrt2;

    const MvVCalcBIB::Paths& toolPath = tool.layer->PolyVector.PolyPaths;
    ContoursToPaths(*tool.layer, toolPath, false);
    const EdgeGrid firstPath(toolPath, 8);
    const Distances first =
        ContourSampler(edges, firstPath, 4 - tolerance, 4 + tolerance).Measure(tool.layer->ContourList, 2);
    Print("pass 1", first);
    EXPECT_GT(first.arcs, first.elements / 20) << "round pads come out as arcs";
    EXPECT_GE(first.least, 4 - 2 * precision - 0.05);
    EXPECT_LE(first.most, corner + tolerance);
    EXPECT_GT(first.inBand, first.samples * 0.95);
    EXPECT_LE(first.offPath, tolerance);

    // The second pass: the tool path moved out by 0.75 x 8 dots; its round
    // joins are chords within a quarter of that.
    MvVCalcBIB::Paths moved;
    OffsetPolyVector(*tool.layer, 1, toolPath, 6, moved);
    ContoursToPaths(*tool.layer, moved, false);
    const EdgeGrid secondPath(moved, 8);
    const Distances second =
        ContourSampler(edges, secondPath, 10 - 1.5 - tolerance, 10 + tolerance).Measure(tool.layer->ContourList, 2);
    Print("pass 2", second);
    EXPECT_GE(second.least, 10 - 1.5 - 2 * precision - 0.05);
    EXPECT_LE(second.most, corner + 6 + tolerance);
    // Round the corners of rectangles the pass runs up to 11.66 dots away.
    EXPECT_GT(second.inBand, second.samples * 0.9);
    EXPECT_LE(second.offPath, tolerance);
}

INSTANTIATE_TEST_SUITE_P(Layers, ContourCorpus,
                         ::testing::Values("example/protel-pnp/SE_SG_IF_V2.GTL", "example/eaglecad1/top-cop.gbx"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
