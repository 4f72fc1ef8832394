#pragma once
// Nesting depths of a path list as Clipper 6.4.2's PolyTree gives them, and
// the path sets they are compared on: seeded random nested rings, and the
// closed outlines of corpus copper layers rendered at 1,000 dpi and traced
// as the bitmap import traces them.

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <polyclipping/clipper.hpp>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "app/geometry/Asm_utils.h"
#include "app/geometry/CNCVector.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "app/toolpath/clipping/MvVCalcBIB.h"
#include "app/writers/BitmapGerber.h"
#include "tests/toolpath/ClipperReference.h"

namespace mivra::test {

// A ring's identity whatever its start and direction: its least vertex
// (never a collinear point Clipper would drop) and its area.
using RingKey = std::tuple<int64_t, int64_t, double>;

template <typename Points>
RingKey KeyOf(const Points& path) {
    auto least = *std::min_element(
        path.begin(), path.end(), [](const auto& a, const auto& b) { return std::tie(a.X, a.Y) < std::tie(b.X, b.Y); });
    double area = 0;
    for (size_t i = 0, j = path.size() - 1; i < path.size(); j = i++)
        area += (static_cast<double>(path[j].X) + path[i].X) * (static_cast<double>(path[j].Y) - path[i].Y);
    return {least.X, least.Y, std::abs(area / 2)};
}

// The PolyTree depth (0 for an outer ring) of every path; -1 for a path the
// tree does not hold as a ring of its own (a ring touching another).
inline std::vector<int> PolyTreeDepths(const MvVCalcBIB::Paths& paths) {
    ClipperLib::Clipper clipper;
    ClipperLib::Paths reference = ToReference(paths);
    for (ClipperLib::Path& p : reference) {
        // The closing point repeated at the end is no vertex of the ring.
        if (p.size() > 1 && p.front() == p.back()) p.pop_back();
    }
    clipper.AddPaths(reference, ClipperLib::ptSubject, true);
    ClipperLib::PolyTree tree;
    clipper.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
    std::map<RingKey, int> depthOf;
    for (ClipperLib::PolyNode* node = tree.GetFirst(); node; node = node->GetNext()) {
        int depth = 0;
        for (ClipperLib::PolyNode* up = node->Parent; up && up != &tree; up = up->Parent) ++depth;
        depthOf[KeyOf(node->Contour)] = depth;
    }
    std::vector<int> depths;
    for (const ClipperLib::Path& p : reference) {
        auto found = p.size() > 2 ? depthOf.find(KeyOf(p)) : depthOf.end();
        depths.push_back(found == depthOf.end() ? -1 : found->second);
    }
    return depths;
}

// Rings nested in random boxes: each box holds a ring (an octagon of random
// radii) and, inside it, a grid of smaller boxes, to a random depth.  The
// list is shuffled, and half the rings run the other way.
inline MvVCalcBIB::Paths RandomNestedRings(uint32_t seed, int wantedRings) {
    std::mt19937 random(seed);
    MvVCalcBIB::Paths paths;
    struct Box {
        double x0, y0, size;
        int depth;
    };
    std::vector<Box> boxes = {{0, 0, 4.0e7, 0}};
    while (!boxes.empty() && static_cast<int>(paths.size()) < wantedRings) {
        const Box box = boxes.back();
        boxes.pop_back();
        const double cx = box.x0 + box.size / 2, cy = box.y0 + box.size / 2;
        MvVCalcBIB::Path ring;
        for (int k = 0; k < 8; ++k) {
            const double r = box.size * (0.42 + 0.06 * std::uniform_real_distribution<double>(0, 1)(random));
            const double a = k * 3.141592653589793 / 4;
            ring.emplace_back(static_cast<int32_t>(cx + r * std::cos(a)), static_cast<int32_t>(cy + r * std::sin(a)));
        }
        if (random() % 2) MvVCalcBIB::ReversePath(ring);
        paths.push_back(ring);
        if (box.depth >= 6 || box.size < 2000) continue;
        // Children in a grid inside the octagon's inscribed square.
        const int n = 1 + static_cast<int>(random() % 3);
        const double inner = box.size * 0.55, cell = inner / n;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                if (random() % 4 != 0)
                    boxes.push_back({cx - inner / 2 + i * cell + cell * 0.1, cy - inner / 2 + j * cell + cell * 0.1,
                                     cell * 0.8, box.depth + 1});
    }
    std::shuffle(paths.begin(), paths.end(), random);
    return paths;
}

// The closed traced outlines of a Gerber layer rendered at 1,000 dpi (copper
// as the drawing); empty when the layer cannot be read.
inline MvVCalcBIB::Paths TracedLayerPaths(const std::string& file) {
    CNCGerber reader(file, true, false);
    if (!reader.Parse(1000, 0, false, false, 0, false) || !reader.Layer() || reader.Layer()->failed) return {};
    Gerber& layer = *reader.Layer();
    const int width = (static_cast<int>(std::ceil(layer.maxX - layer.minX)) + 40 + 31) / 32 * 32;
    const int height = static_cast<int>(std::ceil(layer.maxY - layer.minY)) + 40;
    Raster1 raster;
    if (!raster.Create(width, height, width / 8)) return {};
    raster.Fill(!layer.imagePositive);
    layer.Draw(raster.Bits(), width / 8, -(layer.minX - 20), -(layer.minY - 20), width, height,
               static_cast<int64_t>(height) * (width / 8));
    // The drawing sets the copper dots; the tracer takes its drawing clear.
    InvertBytes(raster.Bits(), static_cast<int>(static_cast<int64_t>(height) * (width / 8)));
    std::unique_ptr<CNCVector> traced = NewTracedBitmapLayer(std::move(raster), 1000, 1000);
    MvVCalcBIB::Paths paths;
    if (traced) CollectClosedChains(*traced, paths);
    return paths;
}

}  // namespace mivra::test
