// The preparation pass of a loaded DXF drawing: end points and closed flags,
// then the joining of open paths of one layer whose ends touch (within
// 0.001 drawing units in X and in Y).  Later entities are joined into the
// earlier one whose end lies nearest (of equal distances the nearest earlier
// entity), in the order: end on start, start on end, start on start, end on
// end.  An index of the end points on a 0.001 grid finds the candidates, so
// a long chain joins in one linear pass.
//
// A path closes on itself only when it reaches out of the touching distance:
// a piece shorter than that (plotters write thousands of them along round
// track ends and pour corners, in inch drawings above all) touches itself
// at both ends and stays open, so that it joins the paths around it.

#include <algorithm>
#include <cmath>
#include <cstdint>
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

uint64_t CellKey(int64_t cx, int64_t cy) {
    return static_cast<uint64_t>(cx) * 0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(cy) + 0x632BE59BD9B4E019ull);
}

// Entity indices by the grid cell of their end points; entries go stale as
// entities change and are checked when read.
class EndIndex {
public:
    void Add(const DxfPoint& p, int entity) { cells_[CellKey(Cell(p.x), Cell(p.y))].push_back(entity); }
    template <class Visit>
    void Near(const DxfPoint& p, Visit&& visit) const {
        const int64_t cx = Cell(p.x), cy = Cell(p.y);
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy) {
                const auto found = cells_.find(CellKey(cx + dx, cy + dy));
                if (found == cells_.end()) continue;
                for (int entity : found->second) visit(entity);
            }
    }

private:
    std::unordered_map<uint64_t, std::vector<int>> cells_;
};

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
    EndIndex index;
    for (size_t i = 0; i < entities.size(); ++i) {
        DxfEntity& e = entities[i];
        if (e.primitives.empty()) continue;
        FillEnds(e);
        spans[i] = SpanOf(e);
        if (e.HasCircle()) {
            e.closed = true;
            continue;
        }
        index.Add(e.first, static_cast<int>(i));
        index.Add(e.last, static_cast<int>(i));
    }

    // An open entity of the layer with an end nearer to one of i's ends
    // than i's ends lie to each other: i is not closed before it joined.
    auto partnerNearer = [&](int i) {
        const DxfEntity& e = entities[static_cast<size_t>(i)];
        const double closing = Gap(e.first, e.last);
        const int32_t layer = e.primitives.back().layer;
        bool found = false;
        auto visit = [&](int n) {
            if (found || n == i || !alive[static_cast<size_t>(n)]) return;
            const DxfEntity& en = entities[static_cast<size_t>(n)];
            if (en.closed || en.primitives.empty() || en.primitives.back().layer != layer) return;
            for (const DxfPoint* end : {&e.first, &e.last})
                for (const DxfPoint* other : {&en.first, &en.last})
                    if (Touch(*end, *other) && Gap(*end, *other) < closing) found = true;
        };
        index.Near(e.first, visit);
        index.Near(e.last, visit);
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
            e.closed = true;
    }

    bool joined = true;
    while (joined) {
        joined = false;
        for (int s = static_cast<int>(entities.size()) - 1; s >= 1; --s) {
            DxfEntity& es = entities[static_cast<size_t>(s)];
            if (!alive[static_cast<size_t>(s)] || es.closed || es.primitives.empty()) continue;
            if (closes(s)) {
                es.closed = true;
                continue;
            }
            const int32_t layer = es.primitives.back().layer;
            // The earlier open entity of the layer whose end lies nearest
            // one of s's ends, and how they meet: 0 end on start, 1 start on
            // end, 2 start on start, 3 end on end.
            int best = -1, how = -1;
            double bestGap = kTouch;
            auto consider = [&](int n) {
                if (n >= s || !alive[static_cast<size_t>(n)]) return;
                DxfEntity& en = entities[static_cast<size_t>(n)];
                if (en.closed || en.primitives.empty()) return;
                if (closes(n)) {
                    en.closed = true;
                    return;
                }
                if (en.primitives.back().layer != layer) return;
                const DxfPoint* pairs[4][2] = {
                    {&es.last, &en.first}, {&es.first, &en.last}, {&es.first, &en.first}, {&es.last, &en.last}};
                for (int k = 0; k < 4; ++k) {
                    if (!Touch(*pairs[k][0], *pairs[k][1])) continue;
                    const double gap = Gap(*pairs[k][0], *pairs[k][1]);
                    if (gap < bestGap || (gap == bestGap && (n > best || (n == best && k < how)))) {
                        best = n;
                        how = k;
                        bestGap = gap;
                    }
                }
            };
            index.Near(es.last, consider);
            index.Near(es.first, consider);
            if (best < 0) continue;

            DxfEntity& en = entities[static_cast<size_t>(best)];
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
            index.Add(en.first, best);
            index.Add(en.last, best);
            if (closes(best)) en.closed = true;
            joined = true;
        }
    }
    // What stayed open because a piece lay nearer may close now.
    for (size_t i = 0; i < entities.size(); ++i) {
        DxfEntity& e = entities[i];
        if (alive[i] && !e.primitives.empty() && !e.closed && closes(static_cast<int>(i))) e.closed = true;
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
