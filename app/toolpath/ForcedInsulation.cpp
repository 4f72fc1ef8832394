// Forced insulation: outlines rasterised into grid chains, Voronoi centre
// lines taken over as layer paths.

#include "app/toolpath/ForcedInsulation.h"

#include <cmath>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "app/core/DebugLog.h"
#include "app/geometry/CNCVector.h"
#include "app/toolpath/PathNesting.h"
#include "app/toolpath/PolyVector.h"
#include "app/toolpath/ToolpathProgressRow.h"
#include "app/toolpath/Voronoi.h"

namespace {

constexpr double kJoinedUnitsPerDot = 25400.0;  // polygon units in a dot
// Pairs of points across a gap within 5 % and half a dot of its narrowest
// width mark where it is narrowest.
constexpr double kNearlyAsClose = 0.05;
constexpr double kNearlyAsCloseUnits = 0.5 * kJoinedUnitsPerDot;

bool IsCopper(const MvVCalcBIB::IntPoint& point) {
    return point.Tag1 >= kClipListTagBase;
}

// True when the region's rings carry at least two copper outlines.
bool BordersTwoOutlines(const MvVCalcBIB::Paths& polygons, const ForcedInsulationRegion& region) {
    // Shared by the lambda's calls for all rings: an outline carrying only tag A and a hole
    // carrying only tag B count as two outlines, though neither ring differs within itself. The
    // value 0 stands for no copper point met yet.
    uint32_t first = 0;
    auto differs = [&](size_t ring) {
        for (const auto& point : polygons[ring]) {
            if (!IsCopper(point)) continue;
            if (first == 0)
                first = point.Tag1;
            else if (point.Tag1 != first)
                return true;
        }
        return false;
    };
    if (differs(region.outline)) return true;
    for (size_t hole : region.holes)
        if (differs(hole)) return true;
    return false;
}

double PathLength(const ForcedInsulationPath& path) {
    double length = 0;
    for (size_t i = 1; i < path.points.size(); ++i)
        length += std::hypot(double(path.points[i].x) - path.points[i - 1].x,
                             double(path.points[i].y) - path.points[i - 1].y);
    return length;
}

}  // namespace

std::vector<ForcedInsulationRegion> ForcedInsulationRegions(const MvVCalcBIB::Paths& polygons) {
    std::vector<NestingRecord> records(polygons.size() + 1, NestingRecord{0, {0, 0, 0, 0}});
    for (size_t i = 0; i < polygons.size(); ++i) PathBounds(polygons[i], records[i].bounds);
    CountNestingDepths(polygons, records.data(), sizeof(NestingRecord));
    std::vector<ForcedInsulationRegion> regions;
    // Path index to region index; -1 stays for holes and empty paths, so the parent search passes
    // over them.
    std::vector<int> regionOf(polygons.size(), -1);
    for (size_t i = 0; i < polygons.size(); ++i) {
        // Even depth starts a region: with an outline at depth 0, its hole at 1 and an island in
        // that hole at 2, the outline and the island each get a region of their own.
        if (polygons[i].empty() || records[i].depth % 2 != 0) continue;
        regionOf[i] = static_cast<int>(regions.size());
        regions.push_back({i, {}});
    }
    // A hole belongs to the one enclosing path one level up.
    const PathBoxIndex index(polygons, records.data(), sizeof(NestingRecord));
    for (size_t h = 0; h < polygons.size(); ++h) {
        if (polygons[h].empty() || records[h].depth % 2 == 0) continue;
        const MvVCalcBIB::IntPoint& first = polygons[h][0];
        int parent = -1;
        // The boxes only narrow the search; the depth one less and the point test pick the parent.
        // The first point stands for the whole hole, which holds as long as rings do not cross.
        // With no match the hole goes to no region.
        index.ForBoxesHolding(first, [&](uint32_t i) {
            if (i != h && regionOf[i] >= 0 && records[i].depth == records[h].depth - 1 &&
                MvVCalcBIB::PointInPolygon(first, polygons[i]) == 1)
                parent = regionOf[i];
        });
        if (parent >= 0) regions[static_cast<size_t>(parent)].holes.push_back(h);
    }
    return regions;
}

// Works as a union-find over outline tags that lasts through all regions: each region links its
// outlines to its first one, and a newly made link gives a place. A region along A, B and C gives
// two places, a later one along B and C none.
std::vector<JoinedCopperPlace> JoinedCopperPlaces(const MvVCalcBIB::Paths& joined) {
    std::vector<JoinedCopperPlace> places;
    // The outlines joined so far, by their tags: a tag joined to another
    // points to it, the first of a set points nowhere.
    std::unordered_map<uint32_t, uint32_t> joinedTo;
    auto root = [&](uint32_t tag) {
        // Ends at a tag without an entry. There can be no cycle, as entries are made only for a
        // root, pointing to a different root.
        for (auto up = joinedTo.find(tag); up != joinedTo.end(); up = joinedTo.find(tag)) tag = up->second;
        return tag;
    };
    for (const ForcedInsulationRegion& region : ForcedInsulationRegions(joined)) {
        if (!BordersTwoOutlines(joined, region)) continue;
        // The region's copper points by outline, outlines in the order met.
        std::vector<uint32_t> order;
        std::unordered_map<uint32_t, std::vector<MvVCalcBIB::IntPoint>> along;
        auto gather = [&](size_t ring) {
            for (const auto& point : joined[ring]) {
                if (!IsCopper(point)) continue;
                auto [entry, added] = along.try_emplace(point.Tag1);
                if (added) order.push_back(point.Tag1);
                entry->second.push_back(point);
            }
        };
        gather(region.outline);
        for (size_t hole : region.holes) gather(hole);

        // When outline k has its turn, all earlier ones share a root with order[0], so it is
        // measured against the points of every one of them.
        for (size_t k = 1; k < order.size(); ++k) {
            const uint32_t first = root(order[0]), next = root(order[k]);
            if (first == next) continue;
            // The narrowest distance between the two sides, then the middle
            // of every pair about as close: between parallel edges the pairs
            // of their ends, around a neck the pairs beside it.
            auto pairs = [&](auto&& visit) {
                for (const auto& p : along[order[k]])
                    for (size_t j = 0; j < k; ++j)
                        for (const auto& q : along[order[j]])
                            visit(p, q, std::hypot(double(p.X) - q.X, double(p.Y) - q.Y));
            };
            double nearest = -1;
            pairs([&](const auto&, const auto&, double d) {
                if (nearest < 0 || d < nearest) nearest = d;
            });
            // For a narrowest width of 100,000 units the limit is 105,000 + 12,700 = 117,700. The
            // nearest pair itself is within it, so count is at least 1 at the division below.
            const double within = nearest * (1 + kNearlyAsClose) + kNearlyAsCloseUnits;
            double sx = 0, sy = 0;
            int count = 0;
            pairs([&](const auto& p, const auto& q, double d) {
                if (d > within) return;
                sx += (double(p.X) + q.X) / 2;
                sy += (double(p.Y) + q.Y) / 2;
                ++count;
            });
            const JoinedCopperPlace place{sx / count, sy / count};
            // Roots are linked, not the tags themselves, so sets joined earlier in other regions
            // merge whole.
            joinedTo[next] = first;
            places.push_back(place);
        }
    }
    return places;
}

void FindJoinedCopper(CNCVector& layer) {
    layer.JoinedPlaces.clear();
    for (const JoinedCopperPlace& place : JoinedCopperPlaces(layer.PolyVector.PolyPaths3))
        layer.JoinedPlaces.push_back(
            {place.x / kJoinedUnitsPerDot + layer.ForcedOriginX, place.y / kJoinedUnitsPerDot + layer.ForcedOriginY});
}

ForcedInsulationChain ForcedInsulationChainOf(const MvVCalcBIB::Paths& polygons, const ForcedInsulationRegion& region) {
    ForcedInsulationChain chain;
    std::unordered_set<uint64_t> seen;
    // Each ring's cells; a cell met before (in any ring) is left out.
    auto append = [&](const MvVCalcBIB::Path& ring) {
        const std::vector<int32_t> cells = CNCVector::RasterizeOutline(ring, kForcedInsulationGrid);
        if (cells.empty()) return false;
        for (size_t i = 0; i + 1 < cells.size(); i += 2) {
            // y fills the upper and x the lower 32 bits. The step through uint32_t keeps a
            // negative x from spreading its sign over y: x = -1, y = 0 gives 0x00000000FFFFFFFF.
            const uint64_t key =
                (static_cast<uint64_t>(static_cast<uint32_t>(cells[i + 1])) << 32) | static_cast<uint32_t>(cells[i]);
            if (!seen.insert(key).second) continue;
            chain.cells.push_back(cells[i]);
            chain.cells.push_back(cells[i + 1]);
        }
        return true;
    };
    if (!append(polygons[region.outline])) {
        chain.cells.clear();
        return chain;
    }
    for (size_t hole : region.holes) {
        // Counted in points, two numbers each. A hole that adds no new cell gets no start, so two
        // holes never begin at the same point.
        const int start = static_cast<int>(chain.cells.size() / 2);
        if (append(polygons[hole]) && static_cast<int>(chain.cells.size() / 2) > start)
            chain.holeStarts.push_back(start);
    }
    return chain;
}

// Draws each run of neighbouring points with the same copper tag as a chain of cells, stored as x,
// y pairs. A point that is not copper breaks the run, so the stretches on either side of it are
// not drawn.
std::vector<int32_t> CNCVector::RasterizeOutline(const MvVCalcBIB::Path& path, float scale) {
    std::vector<int32_t> out;
    const size_t a = path.size();
    if (a == 0) return out;
    try {
        out.reserve(2 * a + 1002);
        const double f = double(scale) / 25400.0;
        // Starting at a point that is not copper keeps a run across the end of the list in one
        // piece. If all points are copper, start stays a and the modulo makes the walk begin at 0.
        size_t start = a;
        for (size_t i = 0; i < a; ++i) {
            if (!IsCopper(path[i])) {
                start = i;
                break;
            }
        }
        bool inRun = false;
        uint32_t runTag = 0;
        int64_t px = 0, py = 0;
        auto write = [&out](int64_t x, int64_t y) {
            out.push_back(static_cast<int32_t>(x));
            out.push_back(static_cast<int32_t>(y));
        };
        // The step k = a visits the starting point again, which closes a ring that is copper all
        // round.
        for (size_t k = 0; k <= a; ++k) {
            const MvVCalcBIB::IntPoint& point = path[(start + k) % a];
            if (!IsCopper(point)) {
                inRun = false;
                continue;
            }
            // Rounds to the nearest cell, below zero too: at scale 4, 10,000 units are 1.57 cells
            // and give 2, -10,000 give -2.
            const int64_t cx = static_cast<int64_t>(std::floor(point.X * f + 0.5));
            const int64_t cy = static_cast<int64_t>(std::floor(point.Y * f + 0.5));
            // Another tag starts a new run, so no line is drawn across from one outline to the
            // next.
            if (inRun && point.Tag1 != runTag) inRun = false;
            if (!inRun) {
                write(cx, cy);
                inRun = true;
                runTag = point.Tag1;
                px = cx;
                py = cy;
                continue;
            }
            const int64_t dx = cx - px, dy = cy - py;
            // A 15-bit fixed-point line step from the previous cell to this
            // one, both written.
            if (std::llabs(dx) > std::llabs(dy)) {
                const int64_t step = dx > 0 ? 1 : -1;
                // For dx = 4 and dy = 2 the increment is 16,384, and y moves by 0, 0, 1, 1, 2 over
                // the five cells.
                const int64_t increment = dy * 32768 / std::llabs(dx);
                int64_t acc = 0;
                for (int64_t x = px;; x += step) {
                    write(x, py + (acc >> 15));
                    acc += increment;
                    if (x == cx) break;
                }
            } else {
                // dy is 0 here only when dx is 0 too. The 1 avoids a division by zero, and the
                // loop stops after the one cell.
                const int64_t along = dy == 0 ? 1 : dy;
                const int64_t step = along > 0 ? 1 : -1;
                const int64_t increment = dx * 32768 / std::llabs(along);
                int64_t acc = 0;
                for (int64_t y = py;; y += step) {
                    write(px + (acc >> 15), y);
                    acc += increment;
                    if (y == cy) break;
                }
            }
            // Taken from the rounded point and not from the last cell written, so truncation in
            // the increment does not add up from step to step.
            px = cx;
            py = cy;
        }
    } catch (const std::bad_alloc&) {
        out.clear();
        out.shrink_to_fit();
    }
    return out;
}

// Takes each region through rasterising, the Voronoi run and conversion to dots, one after
// another, and appends its chains to the layer's table. Old results are dropped first, so running
// out of memory leaves fewer paths, not stale ones.
ForcedInsulationStats ComputeForcedInsulation(CNCVector& layer, Length routeWidth, double rasterDpi,
                                              ToolpathProgress* host, std::atomic<uint8_t>* progress) {
    ForcedInsulationStats stats;
    ToolpathProgressRow row(host, progress, "Process FI", layer.FileTitle);
    layer.FiPaths.clear();
    layer.ClearForcedInsulation();
    try {
        layer.ForcedInsulationPaths = std::make_unique<std::vector<ForcedInsulationPath>>();
    } catch (const std::bad_alloc&) {
        // No table: the layer has no paths, the writers and drawing nothing.
    }
    const float reach = VoronoiEndExtension(routeWidth, rasterDpi);
    const float inverse = 1.0f / kForcedInsulationGrid;
    if (layer.ForcedInsulationPaths) {
        std::vector<ForcedInsulationPath>& table = *layer.ForcedInsulationPaths;
        const MvVCalcBIB::Paths& polygons = layer.PolyVector.PolyPaths3;
        std::vector<ForcedInsulationRegion> regions;
        try {
            regions = ForcedInsulationRegions(polygons);
        } catch (const std::bad_alloc&) {
            // No regions: the layer gets no paths.
        }
        for (const ForcedInsulationRegion& region : regions) {
            if (!BordersTwoOutlines(polygons, region)) continue;
            try {
                const ForcedInsulationChain chain = ForcedInsulationChainOf(polygons, region);
                if (chain.cells.size() < 8) continue;
                layer.FiPaths.push_back(polygons[region.outline]);
                for (size_t hole : region.holes) layer.FiPaths.push_back(polygons[hole]);
                TVoronoi voronoi(reach);
                voronoi.Compute(chain.cells.data(), static_cast<int>(chain.cells.size() / 2), chain.holeStarts);
                ++stats.polygons;
                stats.cells += voronoi.SiteCount();
                stats.edges += voronoi.AcceptedEdgeCount();
                std::vector<VoronoiChain>& chains = voronoi.Chains();
                // Takes the chains last to first; the decrement inside the test lets the unsigned
                // index reach 0 in the body and end there.
                for (size_t k = chains.size(); k-- > 0;) {
                    ForcedInsulationPath path;
                    path.points.reserve(chains[k].points.size());
                    for (const VoronoiPoint& p : chains[k].points)
                        path.points.push_back({static_cast<float>(p.x * inverse + layer.ForcedOriginX),
                                               static_cast<float>(p.y * inverse + layer.ForcedOriginY)});
                    table.push_back(std::move(path));
                }
            } catch (const std::bad_alloc&) {
                // This polygon adds what it had taken over; the next goes on.
            }
        }
        // In dots first; 3,000 dots at 1,000 per inch are stored as 3. A resolution of 0 or less
        // stores 0.
        double length = 0;
        for (const ForcedInsulationPath& path : table) length += PathLength(path);
        layer.ForcedInsulationLength = layer.DotsPerInch > 0 ? length / layer.DotsPerInch : 0;
    }
    DebugPrintf("PolyVector[%i]-voronoi : %i ms\n", layer.ToolNumber, row.ElapsedMs());
    row.Finish();
    return stats;
}

void CNCVector::ClearForcedInsulation() {
    ForcedInsulationPaths.reset();
    ForcedInsulationLength = 0;
}

int32_t CNCVector::GetForcedInsulationCount() const {
    return ForcedInsulationPaths ? static_cast<int32_t>(ForcedInsulationPaths->size()) : 0;
}
