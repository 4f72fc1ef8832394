#include "app/toolpath/LpdGroupMerge.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/core/ComputationCancelled.h"
#include "app/core/HeapSettings.h"
#include "app/core/WorkerSlots.h"
#include "app/toolpath/LpdJobList.h"

using namespace MvVCalcBIB;

std::atomic<int> LpdWorkerThreads{0};

namespace {

// Sets whose boxes cover more tiles than this are cut at the tile borders.
constexpr int kSpreadTiles = 4;
// Jobs below which their realisation stays on the calling thread.
constexpr size_t kParallelJobs = 64;
// A union of more tiles than this (with the usual 6,000 points a tile,
// about 100 MB of points) unites them in rounds of a thirty-second of its
// points; see UnionOf.
constexpr int kRoundedUnionTiles = 1024;
constexpr size_t kUnionRounds = 32;

struct Box {
    int64_t minX, minY, maxX, maxY;
    bool Meets(const Box& o) const { return minX <= o.maxX && o.minX <= maxX && minY <= o.maxY && o.minY <= maxY; }
};

Box BoxOf(const Path& path) {
    Box box{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
    for (const IntPoint& p : path) {
        box.minX = std::min<int64_t>(box.minX, p.X);
        box.minY = std::min<int64_t>(box.minY, p.Y);
        box.maxX = std::max<int64_t>(box.maxX, p.X);
        box.maxY = std::max<int64_t>(box.maxY, p.Y);
    }
    return box;
}

Box BoxOf(const Paths& paths) {
    Box box{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
    for (const Path& path : paths) {
        if (path.empty()) continue;
        Box b = BoxOf(path);
        box.minX = std::min(box.minX, b.minX);
        box.minY = std::min(box.minY, b.minY);
        box.maxX = std::max(box.maxX, b.maxX);
        box.maxY = std::max(box.maxY, b.maxY);
    }
    return box;
}

size_t PointCount(const Paths& paths) {
    size_t n = 0;
    for (const Path& path : paths) n += path.size();
    return n;
}

// One engine run over subject and clip sets, both FillPositive; empty when
// the engine gave up.
Paths Run(ClipOperation operation, const Paths& subject, const Paths& clip) {
    MvVCalc engine;
    engine.AddPaths(subject, RoleSubject, true);
    if (!clip.empty()) engine.AddPaths(clip, RoleClip, true);
    Paths out;
    if (!engine.Execute(operation, out, FillPositive, FillPositive)) out.clear();
    return out;
}

Paths UniteAll(std::vector<Paths>& sets) {
    MvVCalc engine;
    for (const Paths& set : sets) engine.AddPaths(set, RoleSubject, true);
    Paths out;
    if (!engine.Execute(ClipUnion, out, FillPositive, FillPositive)) out.clear();
    return out;
}

// The rings of `b` whose boxes meet a box of `a`, found through a grid of
// cells over b's boxes; touchedA and touchedB are set for every meeting pair.
void MarkMeetingRings(const std::vector<Box>& a, const std::vector<Box>& b, std::vector<char>& touchedA,
                      std::vector<char>& touchedB) {
    touchedA.assign(a.size(), 0);
    touchedB.assign(b.size(), 0);
    if (a.empty() || b.empty()) return;
    Box all{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
    double extent = 0;
    for (const Box& box : b) {
        all.minX = std::min(all.minX, box.minX);
        all.minY = std::min(all.minY, box.minY);
        all.maxX = std::max(all.maxX, box.maxX);
        all.maxY = std::max(all.maxY, box.maxY);
        extent += static_cast<double>(box.maxX - box.minX) + static_cast<double>(box.maxY - box.minY);
    }
    constexpr int64_t kMaxCells = 1024;
    const double spanX = static_cast<double>(all.maxX - all.minX) + 1;
    const double spanY = static_cast<double>(all.maxY - all.minY) + 1;
    // About two cells a ring at most, so that the grid costs no more than the rings.
    const double fewest = std::sqrt(spanX * spanY / (2.0 * static_cast<double>(b.size()) + 16));
    double cell = std::max({extent / static_cast<double>(b.size()), fewest, spanX / kMaxCells, spanY / kMaxCells, 1.0});
    const int64_t cellsX = std::clamp<int64_t>(static_cast<int64_t>(spanX / cell) + 1, 1, kMaxCells);
    const int64_t cellsY = std::clamp<int64_t>(static_cast<int64_t>(spanY / cell) + 1, 1, kMaxCells);
    auto cellX = [&](int64_t x) {
        return std::clamp<int64_t>(static_cast<int64_t>((x - all.minX) / cell), 0, cellsX - 1);
    };
    auto cellY = [&](int64_t y) {
        return std::clamp<int64_t>(static_cast<int64_t>((y - all.minY) / cell), 0, cellsY - 1);
    };
    // Rings covering many cells are kept aside and checked against every ring.
    constexpr int64_t kBigRingCells = 256;
    // The rings of each cell in one array, in ascending order: counted in a
    // first pass over b, then placed, each cell's start moving on to its
    // end, so that cell c's rings lie from cellStart[c - 1] (0 for the first
    // cell) to cellStart[c].
    std::vector<size_t> cellStart(static_cast<size_t>(cellsX * cellsY) + 1, 0);
    std::vector<uint32_t> cellRings;
    std::vector<uint32_t> big;
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t j = 0; j < b.size(); ++j) {
            const int64_t x0 = cellX(b[j].minX), x1 = cellX(b[j].maxX), y0 = cellY(b[j].minY), y1 = cellY(b[j].maxY);
            if ((x1 - x0 + 1) * (y1 - y0 + 1) > kBigRingCells) {
                if (pass == 0) big.push_back(static_cast<uint32_t>(j));
                continue;
            }
            for (int64_t y = y0; y <= y1; ++y) {
                for (int64_t x = x0; x <= x1; ++x) {
                    const auto c = static_cast<size_t>(y * cellsX + x);
                    if (pass == 0) {
                        ++cellStart[c + 1];
                    } else {
                        cellRings[cellStart[c]++] = static_cast<uint32_t>(j);
                    }
                }
            }
        }
        if (pass == 0) {
            for (size_t c = 1; c < cellStart.size(); ++c) cellStart[c] += cellStart[c - 1];
            cellRings.resize(cellStart.back());
        }
    }
    std::vector<size_t> seen(b.size(), SIZE_MAX);
    for (size_t i = 0; i < a.size(); ++i) {
        const Box& box = a[i];
        for (uint32_t j : big) {
            if (box.Meets(b[j])) touchedA[i] = touchedB[j] = 1;
        }
        if (!box.Meets(all)) continue;
        const int64_t x0 = cellX(box.minX), x1 = cellX(box.maxX), y0 = cellY(box.minY), y1 = cellY(box.maxY);
        for (int64_t y = y0; y <= y1; ++y) {
            for (int64_t x = x0; x <= x1; ++x) {
                const auto c = static_cast<size_t>(y * cellsX + x);
                for (size_t k = c == 0 ? 0 : cellStart[c - 1]; k < cellStart[c]; ++k) {
                    const uint32_t j = cellRings[k];
                    if (seen[j] == i) continue;
                    seen[j] = i;
                    if (box.Meets(b[j])) touchedA[i] = touchedB[j] = 1;
                }
            }
        }
    }
}

// The sets a union takes, each read once: their count, and of set i its
// points, whether it holds no paths, its box, and the set itself.
class SetSource {
public:
    virtual ~SetSource() = default;
    virtual size_t Count() const = 0;
    virtual size_t Points(size_t i) const = 0;
    virtual bool Empty(size_t i) const = 0;
    virtual Box BoxOf(size_t i) const = 0;
    // The sets are placed: from now on only Take is asked.
    virtual void Placed() {}
    // Every set has been taken.
    virtual void AllTaken() {}
    // Once per set, from any thread.
    virtual Paths Take(size_t i) = 0;
};

class SetVector : public SetSource {
public:
    explicit SetVector(std::vector<Paths>& sets) : sets_(sets) {}
    size_t Count() const override { return sets_.size(); }
    size_t Points(size_t i) const override { return PointCount(sets_[i]); }
    bool Empty(size_t i) const override { return sets_[i].empty(); }
    Box BoxOf(size_t i) const override { return ::BoxOf(sets_[i]); }
    Paths Take(size_t i) override { return std::move(sets_[i]); }

private:
    std::vector<Paths>& sets_;
};

// A group's jobs: plain ones read back from the list, the others realised.
class RealisedJobs : public SetSource {
public:
    RealisedJobs(LpdJobList& jobs, std::vector<Paths>& others) : jobs_(jobs), others_(others) {}
    size_t Count() const override { return jobs_.Size(); }
    size_t Points(size_t i) const override { return jobs_.IsPlain(i) ? jobs_.PlainPoints(i) : PointCount(Other(i)); }
    bool Empty(size_t i) const override { return jobs_.IsPlain(i) ? jobs_.PlainEmpty(i) : Other(i).empty(); }
    Box BoxOf(size_t i) const override {
        if (!jobs_.IsPlain(i)) return ::BoxOf(Other(i));
        if (jobs_.PlainPoints(i) == 0) return Box{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
        int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
        jobs_.PlainBox(i, minX, minY, maxX, maxY);
        return Box{minX, minY, maxX, maxY};
    }
    void Placed() override { jobs_.ReleaseExtents(); }
    void AllTaken() override {
        jobs_ = LpdJobList();
        std::vector<Paths>().swap(others_);
    }
    Paths Take(size_t i) override { return jobs_.IsPlain(i) ? jobs_.TakePlain(i) : std::move(Other(i)); }

private:
    Paths& Other(size_t i) const { return others_[jobs_.OtherIndex(i)]; }
    LpdJobList& jobs_;
    std::vector<Paths>& others_;
};

Paths CoverageCuts(const Path& path, double coverageDelta) {
    // Areas of winding -2 or below: the negative-fill union A of the path,
    // then the negative-fill union of the path with A added.
    MvVCalc engine;
    engine.AddPath(path, RoleSubject, true);
    Paths once;
    if (!engine.Execute(ClipUnion, once, FillNegative, FillPositive) || once.empty()) return {};
    engine.AddPaths(once, RoleSubject, true);
    Paths twice;
    if (!engine.Execute(ClipUnion, twice, FillNegative, FillPositive)) return {};
    Paths cuts;
    for (const Path& area : twice) {
        MvVCalcOffset offsetter(2.0, 635);
        offsetter.AddPath(area, JoinRound, EndPolygon);
        Paths grown;
        offsetter.Execute(grown, coverageDelta);
        for (Path& p : grown) {
            ReversePath(p);
            cuts.push_back(std::move(p));
        }
    }
    return cuts;
}

}  // namespace

void ParallelFor(size_t count, const std::function<void(size_t)>& body, size_t minParallel) {
    mivra::workers::ParallelFor(count, body, minParallel, LpdWorkerThreads.load(std::memory_order_relaxed));
}

Paths RealiseLpdJob(const LpdJob& job) {
    Paths out;
    switch (job.kind) {
        case LpdJob::Kind::kPlain:
            return job.paths;
        case LpdJob::Kind::kOffset: {
            if (job.paths.empty()) return {};
            Paths cuts;
            if (job.doubleCoverage) cuts = CoverageCuts(job.paths[0], job.coverageDelta);
            MvVCalcOffset offsetter(2.0, job.arcDeviation);
            offsetter.AddPath(job.paths[0], JoinRound, EndPolygon);
            offsetter.Execute(out, job.delta);
            if (!cuts.empty()) {
                // The cuts act on this shape alone, so the job stays a proper set.
                MvVCalc engine;
                engine.AddPaths(out, RoleSubject, true);
                engine.AddPaths(cuts, RoleSubject, true);
                if (!engine.Execute(ClipUnion, out, FillPositive, FillPositive)) out.clear();
            }
            break;
        }
        case LpdJob::Kind::kComposite:
            for (const LpdJobPart& part : job.parts) {
                Paths piece = RealiseLpdJob(part.job);
                if (part.subtract) {
                    out = MergeSets(std::move(out), std::move(piece), true);
                } else {
                    out = MergeSets(std::move(out), std::move(piece), false);
                }
            }
            break;
    }
    if (IsComputationCancelled()) out.clear();
    return out;
}

Paths MergeSets(Paths a, Paths b, bool difference) {
    // b whole, moved rather than copied: on a layer's first merge it is all
    // of the layer's polygons.
    if (a.empty()) return difference ? Paths{} : std::move(b);
    if (b.empty()) return a;
    std::vector<char> touchedA, touchedB;
    {
        // The boxes go before the rings are sorted out and the engine runs.
        std::vector<Box> boxesA, boxesB;
        boxesA.reserve(a.size());
        boxesB.reserve(b.size());
        for (const Path& p : a) boxesA.push_back(BoxOf(p));
        for (const Path& p : b) boxesB.push_back(BoxOf(p));
        MarkMeetingRings(boxesA, boxesB, touchedA, touchedB);
    }
    // Room for the rings passed through and as many merged ones as rings go
    // in, so that the result is not grown by doubling.
    Paths result, subject, clip;
    result.reserve(a.size() + (difference ? 0 : b.size()));
    for (size_t i = 0; i < a.size(); ++i) (touchedA[i] ? subject : result).push_back(std::move(a[i]));
    for (size_t j = 0; j < b.size(); ++j) {
        if (touchedB[j]) {
            (difference ? clip : subject).push_back(std::move(b[j]));
        } else if (!difference) {
            result.push_back(std::move(b[j]));
        }
    }
    if (subject.empty()) return result;
    Paths merged = Run(difference ? ClipDifference : ClipUnion, subject, clip);
    result.reserve(result.size() + merged.size());
    for (Path& p : merged) result.push_back(std::move(p));
    return result;
}

namespace {

// A list of rings with the box of each: the rings of a band of the union
// (below) come in such chunks.  A ring taken into a merge is left empty
// (the unions hold no empty rings).
struct RingChunk {
    // A ring's box, in the points' own 32-bit units.
    struct RingBox {
        int32_t minX, minY, maxX, maxY;
        Box Wide() const { return Box{minX, minY, maxX, maxY}; }
    };
    Paths rings;
    std::vector<RingBox> boxes;
};

RingChunk ChunkOf(Paths rings) {
    RingChunk chunk;
    chunk.boxes.reserve(rings.size());
    for (const Path& ring : rings) {
        if (ring.empty()) {
            chunk.boxes.push_back({});
            continue;
        }
        const Box box = BoxOf(ring);
        chunk.boxes.push_back({static_cast<int32_t>(box.minX), static_cast<int32_t>(box.minY),
                               static_cast<int32_t>(box.maxX), static_cast<int32_t>(box.maxY)});
    }
    chunk.rings = std::move(rings);
    return chunk;
}

// The rings of a part of the union, in order: a merge hands its two parts'
// chunks on as they are and adds a chunk of the rings it made, so that no
// merge copies the rings it passes through, nor their boxes.  (Lists made
// anew at every level, each on a worker thread in a heap of its own while
// the lists they replaced were freed in another's, kept a level's worth of
// lists resident at each level.)
using Band = std::vector<RingChunk>;

// The box around the band's rings; false when it holds none.
bool BandBox(const Band& band, Box& all) {
    all = Box{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
    bool any = false;
    for (const RingChunk& chunk : band) {
        for (size_t i = 0; i < chunk.rings.size(); ++i) {
            if (chunk.rings[i].empty()) continue;
            const Box box = chunk.boxes[i].Wide();
            all.minX = std::min(all.minX, box.minX);
            all.minY = std::min(all.minY, box.minY);
            all.maxX = std::max(all.maxX, box.maxX);
            all.maxY = std::max(all.maxY, box.maxY);
            any = true;
        }
    }
    return any;
}

// The union of two bands, as MergeSets unites two sets: the rings of each
// that meet the other's are united, in their order, and the others pass.
// Only rings that meet the other band's box can meet one of its rings.
Band MergeBands(Band a, Band b) {
    Box boxA, boxB;
    if (!BandBox(a, boxA)) return b;
    if (!BandBox(b, boxB)) return a;
    std::vector<Path*> ringsA, ringsB;
    std::vector<Box> boxesA, boxesB;
    auto near = [](Band& band, const Box& other, std::vector<Path*>& rings, std::vector<Box>& boxes) {
        for (RingChunk& chunk : band) {
            for (size_t i = 0; i < chunk.rings.size(); ++i) {
                if (chunk.rings[i].empty()) continue;
                const Box box = chunk.boxes[i].Wide();
                if (!box.Meets(other)) continue;
                rings.push_back(&chunk.rings[i]);
                boxes.push_back(box);
            }
        }
    };
    near(a, boxB, ringsA, boxesA);
    near(b, boxA, ringsB, boxesB);
    std::vector<char> touchedA, touchedB;
    MarkMeetingRings(boxesA, boxesB, touchedA, touchedB);
    Paths subject;
    for (size_t i = 0; i < ringsA.size(); ++i)
        if (touchedA[i]) subject.push_back(std::move(*ringsA[i]));
    for (size_t j = 0; j < ringsB.size(); ++j)
        if (touchedB[j]) subject.push_back(std::move(*ringsB[j]));
    Band out = std::move(a);
    for (RingChunk& chunk : b) out.push_back(std::move(chunk));
    if (!subject.empty()) out.push_back(ChunkOf(Run(ClipUnion, subject, {})));
    return out;
}

// The rings of a band in one list, in order.
Paths Flatten(Band band) {
    size_t rings = 0;
    for (const RingChunk& chunk : band)
        for (const Path& ring : chunk.rings) rings += ring.empty() ? 0 : 1;
    Paths out;
    out.reserve(rings);
    for (RingChunk& chunk : band) {
        for (Path& ring : chunk.rings)
            if (!ring.empty()) out.push_back(std::move(ring));
        chunk = RingChunk();
    }
    return out;
}

Paths UnionOf(SetSource& sets, size_t pointsPerTile) {
    size_t points = 0;
    for (size_t i = 0; i < sets.Count(); ++i) points += sets.Points(i);
    if (points <= 3 * pointsPerTile) {
        std::vector<Paths> all(sets.Count());
        for (size_t i = 0; i < all.size(); ++i) all[i] = sets.Take(i);
        return UniteAll(all);
    }

    // Tiles over the sets' boxes, each set in the tile of its box's centre.
    // The boxes are asked again where they are needed rather than kept (a
    // large group's jobs keep theirs).
    Box all{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
    for (size_t i = 0; i < sets.Count(); ++i) {
        if (sets.Empty(i)) continue;
        const Box b = sets.BoxOf(i);
        all.minX = std::min(all.minX, b.minX);
        all.minY = std::min(all.minY, b.minY);
        all.maxX = std::max(all.maxX, b.maxX);
        all.maxY = std::max(all.maxY, b.maxY);
    }
    const double width = static_cast<double>(all.maxX - all.minX) + 1;
    const double height = static_cast<double>(all.maxY - all.minY) + 1;
    const double tiles =
        std::ceil(static_cast<double>(points) / static_cast<double>(std::max<size_t>(pointsPerTile, 1)));
    const int tilesX = std::clamp(static_cast<int>(std::lround(std::sqrt(tiles * width / height))), 1, 256);
    const int tilesY = std::clamp(static_cast<int>(std::ceil(tiles / tilesX)), 1, 256);
    // A large union is made in rounds (below); it starts with what earlier
    // steps left free in the worker threads' heaps given back, since the
    // tiles' unions take the place of the sets they free only in part.
    const bool rounds = tilesX * tilesY > kRoundedUnionTiles;
    if (rounds) mivra::GiveBackFreeHeapMemory();
    // The sets of each tile, by index, then the pieces of spread sets that
    // fall in it; and its points.
    std::vector<std::vector<uint32_t>> tileSets(static_cast<size_t>(tilesX * tilesY));
    std::vector<std::vector<Paths>> tilePieces(tileSets.size());
    std::vector<size_t> tilePoints(tileSets.size());
    // Tile borders, whole units: column k spans borderX[k] .. borderX[k + 1].
    std::vector<int64_t> borderX(static_cast<size_t>(tilesX) + 1), borderY(static_cast<size_t>(tilesY) + 1);
    for (int k = 0; k <= tilesX; ++k)
        borderX[static_cast<size_t>(k)] = all.minX + static_cast<int64_t>(std::floor(k * width / tilesX));
    for (int k = 0; k <= tilesY; ++k)
        borderY[static_cast<size_t>(k)] = all.minY + static_cast<int64_t>(std::floor(k * height / tilesY));
    auto column = [&](double x) {
        return std::clamp(static_cast<int>((x - static_cast<double>(all.minX)) / width * tilesX), 0, tilesX - 1);
    };
    auto row = [&](double y) {
        return std::clamp(static_cast<int>((y - static_cast<double>(all.minY)) / height * tilesY), 0, tilesY - 1);
    };
    std::vector<size_t> spread;
    for (size_t i = 0; i < sets.Count(); ++i) {
        if (sets.Empty(i)) continue;
        const Box b = sets.BoxOf(i);
        const int c0 = column(static_cast<double>(b.minX)), c1 = column(static_cast<double>(b.maxX));
        const int r0 = row(static_cast<double>(b.minY)), r1 = row(static_cast<double>(b.maxY));
        if ((c1 - c0 + 1) * (r1 - r0 + 1) > kSpreadTiles) {
            spread.push_back(i);
            continue;
        }
        const double cx = (static_cast<double>(b.minX) + static_cast<double>(b.maxX)) / 2;
        const double cy = (static_cast<double>(b.minY) + static_cast<double>(b.maxY)) / 2;
        const auto tile = static_cast<size_t>(row(cy) * tilesX + column(cx));
        tileSets[tile].push_back(static_cast<uint32_t>(i));
        tilePoints[tile] += sets.Points(i);
    }
    // A set that spreads over many tiles (a copper pour) is cut at the tile
    // borders, halving the range each time, so that no tile union and no
    // merge carries the whole of it; its pieces join again along the seams.
    // Each spread set's pieces are kept apart and join their tiles in the
    // sets' order, so the tiles' contents never depend on the threads.
    std::vector<std::vector<std::pair<size_t, Paths>>> spreadPieces(spread.size());
    // The open sides of a range lie at the set's own box: the cut reaches past
    // them, so that rounding at the borders loses nothing.
    std::function<void(std::vector<std::pair<size_t, Paths>>&, Paths, int, int, int, int, bool, bool, bool, bool)> cut =
        [&](std::vector<std::pair<size_t, Paths>>& pieces, Paths piece, int c0, int c1, int r0, int r1, bool openLeft,
            bool openRight, bool openTop, bool openBottom) {
            if (piece.empty()) return;
            if (c1 - c0 == 1 && r1 - r0 == 1) {
                pieces.emplace_back(static_cast<size_t>(r0 * tilesX + c0), std::move(piece));
                return;
            }
            auto rectangle = [&](int a0, int a1, int b0, int b1) {
                const auto x0 = static_cast<int32_t>(borderX[static_cast<size_t>(a0)]);
                const auto x1 = static_cast<int32_t>(borderX[static_cast<size_t>(a1)]);
                const auto y0 = static_cast<int32_t>(borderY[static_cast<size_t>(b0)]);
                const auto y1 = static_cast<int32_t>(borderY[static_cast<size_t>(b1)]);
                return Paths{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
            };
            auto widen = [](Paths r, bool left, bool right, bool top, bool bottom) {
                constexpr int32_t kFar = 2000000000;
                if (left) r[0][0].X = r[0][3].X = -kFar;
                if (right) r[0][1].X = r[0][2].X = kFar;
                if (top) r[0][0].Y = r[0][1].Y = -kFar;
                if (bottom) r[0][2].Y = r[0][3].Y = kFar;
                return r;
            };
            auto part = [&](int a0, int a1, int b0, int b1, bool l, bool r, bool t, bool b) {
                cut(pieces, Run(ClipIntersection, piece, widen(rectangle(a0, a1, b0, b1), l, r, t, b)), a0, a1, b0, b1,
                    l, r, t, b);
            };
            if (c1 - c0 >= r1 - r0) {
                const int mid = (c0 + c1) / 2;
                part(c0, mid, r0, r1, openLeft, false, openTop, openBottom);
                part(mid, c1, r0, r1, false, openRight, openTop, openBottom);
            } else {
                const int mid = (r0 + r1) / 2;
                part(c0, c1, r0, mid, openLeft, openRight, openTop, false);
                part(c0, c1, mid, r1, openLeft, openRight, false, openBottom);
            }
        };
    ParallelFor(spread.size(), [&](size_t k) {
        const size_t i = spread[k];
        const Box b = sets.BoxOf(i);
        const int c0 = column(static_cast<double>(b.minX)), c1 = column(static_cast<double>(b.maxX)) + 1;
        const int r0 = row(static_cast<double>(b.minY)), r1 = row(static_cast<double>(b.maxY)) + 1;
        cut(spreadPieces[k], sets.Take(i), c0, c1, r0, r1, true, true, true, true);
    });
    sets.Placed();
    for (auto& pieces : spreadPieces) {
        for (auto& [tile, piece] : pieces) {
            tilePoints[tile] += PointCount(piece);
            tilePieces[tile].push_back(std::move(piece));
        }
    }
    // Each thread allocates from a heap arena of its own, so the memory that
    // the tiles' sets free goes back to the arena of the thread that made
    // them (this one, as a rule), while the tiles' unions take new memory in
    // the helpers' arenas: the freed sets and the unions would both stay
    // resident.  In a large union the tiles are therefore united in rounds,
    // and this thread copies each round's unions into its own arena, where
    // they take up the memory the round's sets freed; the helpers' arenas
    // take their freed copies up again in the next round, so that they keep
    // about a round's unions (3 % of the whole) resident beside the rest.
    // The end of the round that starts at tile `first`.
    auto roundEnd = [&](size_t first) {
        if (!rounds) return tileSets.size();
        size_t end = first, roundPoints = 0;
        do {
            roundPoints += tilePoints[end];
            ++end;
        } while (end < tileSets.size() && roundPoints < points / kUnionRounds);
        return end;
    };
    std::vector<RingChunk> grid(tileSets.size());
    for (size_t first = 0, end = 0; first < tileSets.size(); first = end) {
        end = roundEnd(first);
        ParallelFor(end - first, [&](size_t k) {
            const size_t t = first + k;
            std::vector<Paths> tile;
            tile.reserve(tileSets[t].size() + tilePieces[t].size());
            for (uint32_t i : tileSets[t]) tile.push_back(sets.Take(i));
            for (Paths& piece : tilePieces[t]) tile.push_back(std::move(piece));
            std::vector<uint32_t>().swap(tileSets[t]);
            std::vector<Paths>().swap(tilePieces[t]);
            grid[t] = ChunkOf(UniteAll(tile));
        });
        if (rounds)
            for (size_t t = first; t < end; ++t) grid[t] = RingChunk(grid[t]);
    }
    sets.AllTaken();
    if (IsComputationCancelled()) return {};

    // Neighbours along a row first, so that rows become bands; then bands
    // pairwise, whose merges meet only along their seams.
    std::vector<Band> bands(grid.size());
    for (size_t t = 0; t < grid.size(); ++t) bands[t].push_back(std::move(grid[t]));
    std::vector<RingChunk>().swap(grid);
    int columns = tilesX;
    int rows = tilesY;
    while (columns > 1) {
        const int merged = (columns + 1) / 2;
        std::vector<Band> next(static_cast<size_t>(merged * rows));
        ParallelFor(next.size(), [&](size_t k) {
            const int row = static_cast<int>(k) / merged;
            const int column = static_cast<int>(k) % merged;
            Band& left = bands[static_cast<size_t>(row * columns + 2 * column)];
            if (2 * column + 1 < columns) {
                next[k] =
                    MergeBands(std::move(left), std::move(bands[static_cast<size_t>(row * columns + 2 * column + 1)]));
            } else {
                next[k] = std::move(left);
            }
        });
        bands = std::move(next);
        columns = merged;
    }
    while (rows > 1) {
        const int merged = (rows + 1) / 2;
        std::vector<Band> next(static_cast<size_t>(merged));
        ParallelFor(next.size(), [&](size_t k) {
            if (2 * k + 1 < static_cast<size_t>(rows)) {
                next[k] = MergeBands(std::move(bands[2 * k]), std::move(bands[2 * k + 1]));
            } else {
                next[k] = std::move(bands[2 * k]);
            }
        });
        bands = std::move(next);
        rows = merged;
    }
    if (IsComputationCancelled()) return {};
    // The rounds' memory left free in the worker threads' heaps goes back
    // before the one list of the union's rings is made.
    if (rounds) mivra::GiveBackFreeHeapMemory();
    return Flatten(std::move(bands[0]));
}

}  // namespace

Paths UnionOfSets(std::vector<Paths> sets, size_t pointsPerTile) {
    SetVector source(sets);
    return UnionOf(source, pointsPerTile);
}

Paths UniteJobs(LpdJobList jobs) {
    std::vector<LpdJob>& others = jobs.Others();
    std::vector<Paths> realised(others.size());
    ParallelFor(
        others.size(),
        [&](size_t k) {
            LpdJob job = std::move(others[k]);
            realised[k] = job.kind == LpdJob::Kind::kPlain ? std::move(job.paths) : RealiseLpdJob(job);
        },
        kParallelJobs);
    std::vector<LpdJob>().swap(others);
    if (IsComputationCancelled()) return {};
    RealisedJobs sets(jobs, realised);
    return UnionOf(sets, kUnionTilePoints);
}
