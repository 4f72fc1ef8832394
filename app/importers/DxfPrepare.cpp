// The preparation pass of a loaded DXF drawing: end points and closed flags,
// then the joining of open paths of one layer whose ends touch (within
// 0.001 drawing units in X and in Y).  Later entities are joined into the
// earlier one whose end lies nearest (of equal distances the nearest earlier
// entity), in the order: end on start, start on end, start on start, end on
// end.  An index of the open entities' end points on a 0.001 grid, with the
// entities at each distinct point ordered, finds the candidates: a long
// chain joins in one pass and many coincident pieces in N log N.
//
// A path closes on itself only when it reaches out of the touching distance:
// a piece shorter than that (plotters write thousands of them along round
// track ends and pour corners, in inch drawings above all) touches itself
// at both ends and stays open, so that it joins the paths around it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <vector>

#include "app/importers/DxfDrawing.h"

namespace {

constexpr double kTouch = 0.001;

bool Touch(const DxfPoint& a, const DxfPoint& b) { return std::fabs(a.x - b.x) < kTouch && std::fabs(a.y - b.y) < kTouch; }

// How far apart two touching points lie (the larger of the X and Y gaps).
double Gap(const DxfPoint& a, const DxfPoint& b) {
    return std::fmax(std::fabs(a.x - b.x), std::fabs(a.y - b.y));
}

// The box of a path's points (an arc by its ends and its middle), placed.
struct Span {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool any = false;
    void Add(const DxfPoint& p) {
        if (!any) {
            minX = maxX = p.x;
            minY = maxY = p.y;
            any = true;
            return;
        }
        minX = std::fmin(minX, p.x);
        maxX = std::fmax(maxX, p.x);
        minY = std::fmin(minY, p.y);
        maxY = std::fmax(maxY, p.y);
    }
    void Add(const Span& other) {
        if (!other.any) return;
        Add(DxfPoint{other.minX, other.minY, 0});
        Add(DxfPoint{other.maxX, other.maxY, 0});
    }
    // The path leaves the touching distance of its own points.
    bool Reaches() const { return any && (maxX - minX >= kTouch || maxY - minY >= kTouch); }
};

double Mod360(double a) {
    return a - 360.0 * std::floor(a / 360.0);
}

Span SpanOf(const DxfEntity& e) {
    Span span;
    for (const DxfPrimitive& p : e.primitives) {
        span.Add(DXF_CClass::StartOf(p, e.placement));
        if (p.kind != DxfKind::Arc) continue;
        span.Add(DXF_CClass::EndOf(p, e.placement));
        const double sweep = p.ccw ? Mod360(p.endAngle - p.startAngle) : Mod360(p.startAngle - p.endAngle);
        DxfPrimitive middle = p;
        middle.startAngle = p.ccw ? p.startAngle + sweep / 2 : p.startAngle - sweep / 2;
        span.Add(DXF_CClass::StartOf(middle, e.placement));
    }
    return span;
}

// A path whose ends touch is closed when it reaches beyond them; a point is
// closed.
bool ClosesOnItself(const DxfEntity& e, const Span& span) {
    return Touch(e.first, e.last) && (span.Reaches() || e.primitives.size() == 1);
}

int64_t Cell(double v) {
    const double c = std::floor(v / kTouch);
    if (!(c > -4.0e18)) return -(int64_t{1} << 62);
    if (!(c < 4.0e18)) return int64_t{1} << 62;
    return static_cast<int64_t>(c);
}

// The open entities of the layers by their end points: per cell of a 0.001
// grid, the distinct end points lying in it, each with the entities that
// start there and those that end there, ordered by index.  Entities that
// coincide (thousands of identical pieces) share one point, so finding the
// nearest earlier partner costs a logarithm, not a walk over all of them.
// Only open entities are held: one that closes, joins or changes its ends
// is taken out first.
class EndIndex {
public:
    struct Point {
        double x = 0, y = 0;
        std::set<int> starts, ends;
    };

    void Add(int32_t layer, const DxfEntity& e, int entity) {
        At(layer, e.first).starts.insert(entity);
        At(layer, e.last).ends.insert(entity);
    }
    void Remove(int32_t layer, const DxfEntity& e, int entity) {
        if (Point* point = Find(layer, e.first)) point->starts.erase(entity);
        if (Point* point = Find(layer, e.last)) point->ends.erase(entity);
    }
    // Every point of the layer in the cells around p, the point itself
    // among them.
    template <class Visit>
    void Near(int32_t layer, const DxfPoint& p, Visit&& visit) {
        const int64_t cx = Cell(p.x), cy = Cell(p.y);
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy) {
                const auto found = cells_.find(Key{layer, cx + dx, cy + dy});
                if (found == cells_.end()) continue;
                for (Point& point : found->second) visit(point);
            }
    }

private:
    struct Key {
        int32_t layer;
        int64_t cx, cy;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const {
            return static_cast<size_t>((static_cast<uint64_t>(k.cx) * 0x9E3779B97F4A7C15ull) ^
                                       (static_cast<uint64_t>(k.cy) + 0x632BE59BD9B4E019ull) ^
                                       (static_cast<uint64_t>(static_cast<uint32_t>(k.layer)) << 17));
        }
    };
    Point* Find(int32_t layer, const DxfPoint& p) {
        const auto found = cells_.find(Key{layer, Cell(p.x), Cell(p.y)});
        if (found == cells_.end()) return nullptr;
        for (Point& point : found->second)
            if (point.x == p.x && point.y == p.y) return &point;
        return nullptr;
    }
    Point& At(int32_t layer, const DxfPoint& p) {
        if (Point* point = Find(layer, p)) return *point;
        // Points are only added outside a walk over them (Near).
        std::vector<Point>& points = cells_[Key{layer, Cell(p.x), Cell(p.y)}];
        points.push_back(Point{p.x, p.y, {}, {}});
        return points.back();
    }
    std::unordered_map<Key, std::vector<Point>, KeyHash> cells_;
};

int32_t LayerOf(const DxfEntity& e) {
    return e.primitives.back().layer;
}

void FillEnds(DxfEntity& e) {
    e.first = DXF_CClass::StartOf(e.primitives.front(), e.placement);
    e.last = DXF_CClass::EndOf(e.primitives.back(), e.placement);
}

// Moves an entity's primitives into the drawing's own frame.
void Bake(DxfEntity& e) {
    if (e.placement == DxfPlacement{}) return;
    const double turn = e.placement.rotation - 360.0 * std::floor(e.placement.rotation / 360.0);
    for (DxfPrimitive& p : e.primitives) {
        p.p = DXF_CClass::TransformPoint(p.p, e.placement);
        if (p.kind == DxfKind::Arc && turn != 0) {
            p.startAngle += e.placement.rotation;
            p.endAngle += e.placement.rotation;
        }
    }
    e.placement = DxfPlacement{};
}

void Append(DxfEntity& into, DxfEntity& from) {
    into.primitives.insert(into.primitives.end(), std::make_move_iterator(from.primitives.begin()),
                           std::make_move_iterator(from.primitives.end()));
    from.primitives.clear();
}

}  // namespace

bool DXF_CClass::PrepareEntities() {
    std::vector<Span> spans(entities.size());
    std::vector<char> alive(entities.size(), 1);
    std::vector<char> indexed(entities.size(), 0);
    EndIndex index;
    auto unindex = [&](int i) {
        if (!indexed[static_cast<size_t>(i)]) return;
        const DxfEntity& e = entities[static_cast<size_t>(i)];
        index.Remove(LayerOf(e), e, i);
        indexed[static_cast<size_t>(i)] = 0;
    };
    auto reindex = [&](int i) {
        const DxfEntity& e = entities[static_cast<size_t>(i)];
        index.Add(LayerOf(e), e, i);
        indexed[static_cast<size_t>(i)] = 1;
    };
    auto close = [&](int i) {
        unindex(i);
        entities[static_cast<size_t>(i)].closed = true;
    };
    for (size_t i = 0; i < entities.size(); ++i) {
        DxfEntity& e = entities[i];
        if (e.primitives.empty()) continue;
        FillEnds(e);
        spans[i] = SpanOf(e);
        if (e.HasCircle()) {
            e.closed = true;
            continue;
        }
        reindex(static_cast<int>(i));
    }

    // An open entity of the layer with an end nearer to one of i's ends
    // than i's ends lie to each other: i is not closed before it joined.
    auto partnerNearer = [&](int i) {
        const DxfEntity& e = entities[static_cast<size_t>(i)];
        const double closing = Gap(e.first, e.last);
        bool found = false;
        for (const DxfPoint* end : {&e.first, &e.last})
            index.Near(LayerOf(e), *end, [&](EndIndex::Point& point) {
                const DxfPoint at{point.x, point.y, 0};
                if (found || !Touch(*end, at) || !(Gap(*end, at) < closing)) return;
                const size_t own = point.starts.count(i) + point.ends.count(i);
                found = point.starts.size() + point.ends.size() > own;
            });
        return found;
    };
    auto closes = [&](int i) {
        const DxfEntity& e = entities[static_cast<size_t>(i)];
        return ClosesOnItself(e, spans[static_cast<size_t>(i)]) && !partnerNearer(i);
    };
    for (size_t i = 0; i < entities.size(); ++i) {
        DxfEntity& e = entities[i];
        if (!e.primitives.empty() && !e.closed && std::fabs(e.first.z - e.last.z) < kTouch &&
            closes(static_cast<int>(i)))
            close(static_cast<int>(i));
    }

    bool joined = true;
    while (joined) {
        joined = false;
        for (int s = static_cast<int>(entities.size()) - 1; s >= 1; --s) {
            DxfEntity& es = entities[static_cast<size_t>(s)];
            if (!alive[static_cast<size_t>(s)] || es.closed || es.primitives.empty()) continue;
            if (closes(s)) {
                close(s);
                continue;
            }
            // The earlier open entity of the layer whose end lies nearest
            // one of s's ends (of equal gaps the nearest earlier one), and
            // how they meet: 0 end on start, 1 start on end, 2 start on
            // start, 3 end on end.  An earlier entity met on the way that
            // closes on itself is closed instead.
            int best = -1, how = -1;
            double bestGap = kTouch;
            auto offer = [&](const DxfPoint& mine, bool theirStarts, int k) {
                index.Near(LayerOf(es), mine, [&](EndIndex::Point& point) {
                    const DxfPoint at{point.x, point.y, 0};
                    if (!Touch(mine, at)) return;
                    const double gap = Gap(mine, at);
                    const std::set<int>& there = theirStarts ? point.starts : point.ends;
                    for (;;) {
                        const auto after = there.lower_bound(s);
                        if (after == there.begin()) return;
                        const int n = *std::prev(after);
                        if (closes(n)) {
                            close(n);
                            continue;
                        }
                        if (gap < bestGap || (gap == bestGap && (n > best || (n == best && k < how)))) {
                            best = n;
                            how = k;
                            bestGap = gap;
                        }
                        return;
                    }
                });
            };
            offer(es.last, true, 0);
            offer(es.first, false, 1);
            offer(es.first, true, 2);
            offer(es.last, false, 3);
            if (best < 0) continue;

            DxfEntity& en = entities[static_cast<size_t>(best)];
            unindex(s);
            unindex(best);
            if (!(es.placement == en.placement)) {
                Bake(es);
                Bake(en);
            }
            spans[static_cast<size_t>(best)].Add(spans[static_cast<size_t>(s)]);
            if (how == 0) {
                Append(es, en);
                en = std::move(es);
            } else if (how == 1) {
                Append(en, es);
            } else if (how == 2) {
                Reverse(en);
                Append(en, es);
            } else {
                Reverse(es);
                Append(en, es);
            }
            es = DxfEntity{};
            alive[static_cast<size_t>(s)] = 0;
            FillEnds(en);
            reindex(best);
            if (closes(best)) close(best);
            joined = true;
        }
    }
    // What stayed open because a piece lay nearer may close now.
    for (size_t i = 0; i < entities.size(); ++i) {
        DxfEntity& e = entities[i];
        if (alive[i] && !e.primitives.empty() && !e.closed && closes(static_cast<int>(i))) close(static_cast<int>(i));
    }

    size_t kept = 0;
    for (size_t i = 0; i < entities.size(); ++i)
        if (alive[i]) {
            if (kept != i) entities[kept] = std::move(entities[i]);
            ++kept;
        }
    entities.resize(kept);
    return true;
}
