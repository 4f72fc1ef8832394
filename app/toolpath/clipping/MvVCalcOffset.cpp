// Polygon offsetter: raw offset outlines vertex by vertex, then a union in the
// clipping engine removes their loops and overlaps.

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

#include "app/core/DebugLog.h"
#include "app/toolpath/clipping/EngineTypes.h"
#include "app/toolpath/clipping/StripExecution.h"

namespace MvVCalcBIB {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoOverPi = static_cast<double>(2.0L / std::numbers::pi_v<long double>);
// Beyond any 32-bit coordinate span: larger distances give the same result.
constexpr double kMaxDistance = 4294967296.0;
// Arc steps per half turn at most.  Real settings stay far below (a radius of
// 2^32 units at deviation 0.25 needs 3e5); a tiny deviation would otherwise
// ask for billions of points.
constexpr double kMaxStepsPerTurn = 65536.0;

DoublePoint UnitNormal(const IntPoint& a, const IntPoint& b) {
    if (a == b) return {};
    const double dx = static_cast<double>(int64_t{b.X} - a.X);
    const double dy = static_cast<double>(int64_t{b.Y} - a.Y);
    const double f = 1.0 / std::sqrt(dx * dx + dy * dy);
    return {dy * f, -dx * f};
}

DoublePoint Negated(const DoublePoint& p) {
    return {-p.X, -p.Y};
}

// Splits at most this many times in a row; deeper ranges stay one group.
constexpr int kMaxSplitDepth = 64;

// The outlines (by index) in groups that lie apart: a vertical or horizontal
// gap of at least one unit separates the boxes of any two groups, so no edge
// of one meets an edge of the other and each group can be united alone.
// Outlines that touch stay together, since the union joins them.  Groups come
// in the order of their first outline, each in outline order; empty outlines
// are left out.
std::vector<std::vector<uint32_t>> GroupsApart(const Paths& paths) {
    struct Box {
        int32_t min[2];  // X, Y
        int32_t max[2];
    };
    std::vector<Box> boxes(paths.size());
    std::vector<uint32_t> order;
    order.reserve(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        if (paths[i].empty()) continue;
        Box& b = boxes[i];
        b = {{paths[i][0].X, paths[i][0].Y}, {paths[i][0].X, paths[i][0].Y}};
        for (const IntPoint& p : paths[i]) {
            b.min[0] = std::min(b.min[0], p.X);
            b.min[1] = std::min(b.min[1], p.Y);
            b.max[0] = std::max(b.max[0], p.X);
            b.max[1] = std::max(b.max[1], p.Y);
        }
        order.push_back(static_cast<uint32_t>(i));
    }

    // Each range is cut at the gaps along one axis; a range that has none
    // there is tried along the other axis once, then kept as a group.
    struct Range {
        size_t begin, end;
        int axis;
        bool otherTried;
        int depth;
    };
    std::vector<Range> pending = {{0, order.size(), 0, false, 0}};
    std::vector<std::vector<uint32_t>> groups;
    while (!pending.empty()) {
        const Range r = pending.back();
        pending.pop_back();
        const auto first = order.begin() + static_cast<ptrdiff_t>(r.begin);
        const auto last = order.begin() + static_cast<ptrdiff_t>(r.end);
        bool split = false;
        if (r.end - r.begin > 1 && r.depth < kMaxSplitDepth) {
            const int a = r.axis;
            std::sort(first, last, [&](uint32_t i, uint32_t j) { return boxes[i].min[a] < boxes[j].min[a]; });
            size_t start = r.begin;
            int32_t reach = boxes[order[r.begin]].max[a];
            for (size_t k = r.begin + 1; k <= r.end; ++k) {
                if (k < r.end && boxes[order[k]].min[a] <= reach) {
                    reach = std::max(reach, boxes[order[k]].max[a]);
                    continue;
                }
                if (k == r.end && start == r.begin) break;  // no gap along this axis
                pending.push_back({start, k, 1 - a, false, r.depth + 1});
                split = true;
                if (k < r.end) {
                    start = k;
                    reach = boxes[order[k]].max[a];
                }
            }
            if (!split && !r.otherTried) {
                pending.push_back({r.begin, r.end, 1 - a, true, r.depth});
                continue;
            }
        }
        if (split) continue;
        std::vector<uint32_t>& group = groups.emplace_back(first, last);
        std::sort(group.begin(), group.end());
    }
    std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.front() < b.front(); });
    return groups;
}

}  // namespace

MvVCalcOffset::MvVCalcOffset(double miterRatio, double arcDeviation)
    : MaxMiterRatio(miterRatio), ArcDeviation(arcDeviation) {}

MvVCalcOffset::~MvVCalcOffset() {
    Reset();
}

void MvVCalcOffset::Reset() {
    for (PolyNode* node : store_.children) delete node;
    store_.children.clear();
    lowestVertex_ = IntPoint(-1, -1);
}

void MvVCalcOffset::AddPaths(const Paths& paths, JoinKind joinKind, EndKind endKind) {
    for (const Path& path : paths) AddPath(path, joinKind, endKind);
}

void MvVCalcOffset::AddPath(const Path& path, JoinKind joinKind, EndKind endKind) {
    if (path.empty()) return;
    size_t h = path.size() - 1;
    if (endKind == EndPolygon || endKind == EndRing) {
        while (h > 0 && path[h] == path[0]) --h;
    }
    auto node = std::make_unique<PolyNode>();
    node->joinKind = joinKind;
    node->endKind = endKind;
    Path& contour = node->contour;
    contour.reserve(h + 1);
    contour.push_back(path[0]);
    size_t lowest = 0;  // largest Y, then smallest X
    for (size_t i = 1; i <= h; ++i) {
        if (path[i] == contour.back()) continue;
        contour.push_back(path[i]);
        if (path[i].Y > contour[lowest].Y || (path[i].Y == contour[lowest].Y && path[i].X < contour[lowest].X)) {
            lowest = contour.size() - 1;
        }
    }
    if (endKind == EndPolygon && contour.size() < 3) return;

    const auto index = static_cast<int32_t>(store_.children.size());
    node->parent = &store_;
    node->index = static_cast<uint32_t>(index);
    store_.children.push_back(node.get());
    PolyNode* stored = node.release();
    if (endKind != EndPolygon) return;

    const IntPoint& candidate = stored->contour[lowest];
    if (lowestVertex_.X < 0) {
        lowestVertex_ = IntPoint(index, static_cast<int32_t>(lowest));
        return;
    }
    const IntPoint& current = store_.children[lowestVertex_.X]->contour[lowestVertex_.Y];
    if (candidate.Y > current.Y || (candidate.Y == current.Y && candidate.X < current.X)) {
        lowestVertex_ = IntPoint(index, static_cast<int32_t>(lowest));
    }
}

// The closed polygon with the lowest vertex must be an outer one: when it
// runs the wrong way, every closed polygon is turned around.
void MvVCalcOffset::OrientPaths() {
    const bool flip = lowestVertex_.X >= 0 && !Orientation(store_.children[lowestVertex_.X]->contour);
    for (PolyNode* node : store_.children) {
        if (flip && node->endKind == EndPolygon) {
            ReversePath(node->contour);
        } else if (node->endKind == EndRing && Orientation(node->contour) == flip) {
            ReversePath(node->contour);
        }
    }
}

void MvVCalcOffset::Execute(Paths& solution, double delta) {
    solution.clear();
    if (!std::isfinite(delta)) {
        DebugPrintf("MvVCalcOffset: offset distance %g refused\n", delta);
        return;
    }
    if (std::fabs(delta) > kMaxDistance) delta = delta > 0 ? kMaxDistance : -kMaxDistance;

    OrientPaths();
    if (IsComputationCancelled()) return;
    clampedPoints_ = 0;
    OffsetStoredPaths(delta);
    if (clampedPoints_ > 0) {
        DebugPrintf("MvVCalcOffset: %zu offset points clamped to the coordinate range\n", clampedPoints_);
    }
    if (IsComputationCancelled()) return;

    // The union runs once per group of outlines that lie apart: each run
    // then sweeps only its own edges, and the results are the same as one
    // union of everything.
    MvVCalc engine;
    Paths part;
    for (const std::vector<uint32_t>& group : GroupsApart(outputPaths_)) {
        size_t points = 0;
        for (const uint32_t i : group) points += outputPaths_[i].size();
        if (points >= 2 * StripPoints.load(std::memory_order_relaxed)) {
            // A large group unites in strips on worker threads.
            if (!UniteLargeGroup(group, delta, part)) break;
            solution.insert(solution.end(), std::make_move_iterator(part.begin()),
                            std::make_move_iterator(part.end()));
            continue;
        }
        engine.Clear();
        for (const uint32_t i : group) engine.AddPath(outputPaths_[i], RoleSubject, true);
        if (IsComputationCancelled()) break;
        if (delta > 0) {
            engine.Execute(ClipUnion, part, FillPositive, FillPositive);
        } else {
            // Shrinking: unite the reversed outlines inside a frame, then drop the frame.
            const IntBounds r = engine.GetBounds();
            const int32_t left = Clamp32(int64_t{r.MinX} - 10);
            const int32_t right = Clamp32(int64_t{r.MaxX} + 10);
            const int32_t top = Clamp32(int64_t{r.MinY} - 10);
            const int32_t bottom = Clamp32(int64_t{r.MaxY} + 10);
            engine.AddPath(Path{{left, bottom}, {right, bottom}, {right, top}, {left, top}}, RoleSubject, true);
            if (IsComputationCancelled()) break;
            engine.ReverseOutput = true;
            engine.Execute(ClipUnion, part, FillNegative, FillNegative);
            if (!part.empty()) part.erase(part.begin());
        }
        solution.insert(solution.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
    // A cancelled run delivers nothing, never a half-made result.
    if (IsComputationCancelled()) solution.clear();
}

bool MvVCalcOffset::UniteLargeGroup(const std::vector<uint32_t>& group, double delta, Paths& part) {
    Paths outlines;
    outlines.reserve(group.size() + 1);
    for (const uint32_t i : group) outlines.push_back(outputPaths_[i]);
    if (delta > 0) return ExecuteInStrips(ClipUnion, outlines, {}, FillPositive, FillPositive, part);
    // Shrinking: the reversed outlines inside a frame, as above; the frame
    // is the ring that spans the frame's box.
    IntBounds r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const Path& path : outlines)
        for (const IntPoint& p : path) {
            r.MinX = std::min(r.MinX, p.X), r.MinY = std::min(r.MinY, p.Y);
            r.MaxX = std::max(r.MaxX, p.X), r.MaxY = std::max(r.MaxY, p.Y);
        }
    const int32_t left = Clamp32(int64_t{r.MinX} - 10);
    const int32_t right = Clamp32(int64_t{r.MaxX} + 10);
    const int32_t top = Clamp32(int64_t{r.MinY} - 10);
    const int32_t bottom = Clamp32(int64_t{r.MaxY} + 10);
    outlines.push_back(Path{{left, bottom}, {right, bottom}, {right, top}, {left, top}});
    if (!ExecuteInStrips(ClipUnion, outlines, {}, FillNegative, FillNegative, part, OptReverseOutput)) return false;
    for (auto ring = part.begin(); ring != part.end(); ++ring) {
        const auto [minX, maxX] = std::minmax_element(ring->begin(), ring->end(),
                                                      [](const IntPoint& a, const IntPoint& b) { return a.X < b.X; });
        const auto [minY, maxY] = std::minmax_element(ring->begin(), ring->end(),
                                                      [](const IntPoint& a, const IntPoint& b) { return a.Y < b.Y; });
        if (minX->X == left && maxX->X == right && minY->Y == top && maxY->Y == bottom) {
            part.erase(ring);
            break;
        }
    }
    return true;
}

void MvVCalcOffset::OffsetStoredPaths(double delta) {
    outputPaths_.clear();
    delta_ = delta;
    if (delta > -1e-20 && delta < 1e-20) {
        outputPaths_.reserve(store_.children.size());
        for (const PolyNode* node : store_.children) {
            if (node->endKind == EndPolygon) outputPaths_.push_back(node->contour);
        }
        return;
    }

    miterThreshold_ = MaxMiterRatio > 2 ? 2 / (MaxMiterRatio * MaxMiterRatio) : 0.5;
    const double absDelta = std::fabs(delta);
    double y = 0.25;
    if (ArcDeviation > 0) y = 0.25 * absDelta >= ArcDeviation ? ArcDeviation : 0.25 * absDelta;
    // Round joins take four times the steps that the deviation alone would allow.
    double steps = kPi / std::acos(1 - y / absDelta);
    if (absDelta * kPi < steps) steps = absDelta * kPi;
    if (!(steps <= kMaxStepsPerTurn)) steps = kMaxStepsPerTurn;
    const double theta = (kPi / 2) / steps;
    stepSine_ = std::sin(theta);
    stepCosine_ = std::cos(theta);
    stepsPerRadian_ = steps * kTwoOverPi;
    if (delta < 0) stepSine_ = -stepSine_;

    outputPaths_.reserve(store_.children.size() * 2);
    for (const PolyNode* node : store_.children) {
        sourcePath_ = node->contour;
        const auto n = static_cast<int32_t>(sourcePath_.size());
        if (n == 0 || (delta <= 0 && (n < 3 || node->endKind != EndPolygon))) continue;
        outputPath_.clear();

        if (n == 1) {
            if (node->joinKind == JoinRound) {
                double x = 1, yv = 0;
                for (double i = 1; i <= 4 * steps; ++i) {
                    AddOffsetPoint(0, x, yv);
                    const double x2 = x;
                    x = x * stepCosine_ - stepSine_ * yv;
                    yv = x2 * stepSine_ + yv * stepCosine_;
                }
            } else {
                double x = -1, yv = -1;
                for (int i = 0; i < 4; ++i) {
                    AddOffsetPoint(0, x, yv);
                    if (x < 0) {
                        x = 1;
                    } else if (yv < 0) {
                        yv = 1;
                    } else {
                        x = -1;
                    }
                }
            }
            outputPaths_.push_back(outputPath_);
            continue;
        }

        normals_.resize(n);
        for (int32_t j = 0; j < n - 1; ++j) normals_[j] = UnitNormal(sourcePath_[j], sourcePath_[j + 1]);
        const bool closed = node->endKind == EndPolygon || node->endKind == EndRing;
        normals_[n - 1] = closed ? UnitNormal(sourcePath_[n - 1], sourcePath_[0]) : normals_[n - 2];

        if (node->endKind == EndPolygon) {
            int32_t k = n - 1;
            for (int32_t j = 0; j < n; ++j) OffsetVertex(j, k, node->joinKind);
            outputPaths_.push_back(outputPath_);
        } else if (node->endKind == EndRing) {
            int32_t k = n - 1;
            for (int32_t j = 0; j < n; ++j) OffsetVertex(j, k, node->joinKind);
            outputPaths_.push_back(outputPath_);
            outputPath_.clear();
            // The other side, walked backwards with the normals turned around.
            const DoublePoint last = normals_[n - 1];
            for (int32_t j = n - 1; j > 0; --j) normals_[j] = Negated(normals_[j - 1]);
            normals_[0] = Negated(last);
            k = 0;
            for (int32_t j = n - 1; j >= 0; --j) OffsetVertex(j, k, node->joinKind);
            outputPaths_.push_back(outputPath_);
        } else {
            const bool butt = node->endKind == EndButt;
            const bool square = node->endKind == EndSquare;
            int32_t k = 0;
            for (int32_t j = 1; j < n - 1; ++j) OffsetVertex(j, k, node->joinKind);
            const int32_t far = n - 1;
            if (butt) {
                AddOffsetPoint(far, normals_[far].X, normals_[far].Y);
                AddOffsetPoint(far, -normals_[far].X, -normals_[far].Y);
            } else {
                turnSine_ = 0;
                normals_[far] = Negated(normals_[far]);
                if (square) {
                    SquareJoin(far, n - 2);
                } else {
                    RoundJoin(far, n - 2);
                }
            }
            for (int32_t j = n - 1; j > 0; --j) normals_[j] = Negated(normals_[j - 1]);
            normals_[0] = Negated(normals_[1]);
            k = n - 1;
            for (int32_t j = n - 2; j > 0; --j) OffsetVertex(j, k, node->joinKind);
            if (butt) {
                AddOffsetPoint(0, -normals_[0].X, -normals_[0].Y);
                AddOffsetPoint(0, normals_[0].X, normals_[0].Y);
            } else {
                turnSine_ = 0;
                if (square) {
                    SquareJoin(0, 1);
                } else {
                    RoundJoin(0, 1);
                }
            }
            outputPaths_.push_back(outputPath_);
        }
        if (IsComputationCancelled()) return;
    }
}

void MvVCalcOffset::AddOffsetPoint(int32_t j, double nx, double ny) {
    const IntPoint& p = sourcePath_[j];
    const double x = p.X + nx * delta_;
    const double y = p.Y + ny * delta_;
    constexpr double kLow = -2147483648.5, kHigh = 2147483647.5;
    if (!(x > kLow && x < kHigh && y > kLow && y < kHigh)) ++clampedPoints_;
    outputPath_.emplace_back(Round32(x), Round32(y));
}

void MvVCalcOffset::OffsetVertex(int32_t j, int32_t& k, JoinKind joinKind) {
    const DoublePoint nj = normals_[j];
    const DoublePoint nk = normals_[k];
    double s = nk.X * nj.Y - nj.X * nk.Y;
    if (s > -0.00005 && s < 0.00005) {
        const double c = nj.X * nk.X + nk.Y * nj.Y;
        if (c > 0) return;  // straight on: no point, and k stays
        s = 0;              // the path doubles back: a full join at the tip
    } else if (s > 1) {
        s = 1;
    } else if (s < -1) {
        s = -1;
    }
    turnSine_ = s;

    if (s * delta_ < 0) {
        if (s * delta_ > -1 && nj.X * nk.X + nk.Y * nj.Y > 0) {
            // A concave corner so slight that its loop would be under one
            // unit wide: rounded, the loop becomes a spike to the source
            // vertex that the union cannot remove, and the outline would
            // reach into the shape.  One point on the incoming offset line
            // stands for it; the next vertex starts from this one's edge.
            AddOffsetPoint(j, nk.X, nk.Y);
        } else {
            // Concave for this direction: the loop left here vanishes in the union.
            AddOffsetPoint(j, nk.X, nk.Y);
            outputPath_.push_back(sourcePath_[j]);
            AddOffsetPoint(j, nj.X, nj.Y);
        }
    } else {
        switch (joinKind) {
            case JoinSquare:
                SquareJoin(j, k);
                break;
            case JoinRound:
                RoundJoin(j, k);
                break;
            case JoinMiter: {
                const double r = 1 + (nj.X * nk.X + nj.Y * nk.Y);
                if (r >= miterThreshold_) {
                    MiterJoin(j, k, r);
                } else {
                    SquareJoin(j, k);
                }
                break;
            }
        }
    }
    k = j;
}

void MvVCalcOffset::SquareJoin(int32_t j, int32_t k) {
    const DoublePoint nj = normals_[j];
    const DoublePoint nk = normals_[k];
    const double t = std::tan(std::atan2(turnSine_, nk.X * nj.X + nk.Y * nj.Y) * 0.25);
    AddOffsetPoint(j, nk.X - nk.Y * t, nk.Y + nk.X * t);
    AddOffsetPoint(j, nj.X + nj.Y * t, nj.Y - nj.X * t);
}

void MvVCalcOffset::MiterJoin(int32_t j, int32_t k, double r) {
    const double q = 1 / r;
    AddOffsetPoint(j, (normals_[j].X + normals_[k].X) * q, (normals_[j].Y + normals_[k].Y) * q);
}

void MvVCalcOffset::RoundJoin(int32_t j, int32_t k) {
    const DoublePoint nj = normals_[j];
    const DoublePoint nk = normals_[k];
    const double a = std::atan2(turnSine_, nk.X * nj.X + nk.Y * nj.Y);
    const int64_t steps = Round64(std::fabs(a) * stepsPerRadian_);
    double x = nk.X, y = nk.Y;
    for (int64_t i = 0; i < steps; ++i) {
        AddOffsetPoint(j, x, y);
        const double x2 = x;
        x = x * stepCosine_ - stepSine_ * y;
        y = x2 * stepSine_ + y * stepCosine_;
    }
    AddOffsetPoint(j, nj.X, nj.Y);
}

}  // namespace MvVCalcBIB
