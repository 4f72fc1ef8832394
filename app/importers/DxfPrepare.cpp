// The preparation pass of a loaded DXF drawing: end points and closed flags,
// then the joining of open paths of one layer whose ends touch (within
// 0.001 drawing units in X and in Y).  Later entities are joined into the
// nearest earlier one, in the order: end on start, start on end, start on
// start, end on end.  An index of the end points on a 0.001 grid finds the
// candidates, so a long chain joins in one linear pass.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "app/importers/DxfDrawing.h"

namespace {

constexpr double kTouch = 0.001;

bool Touch(const DxfPoint& a, const DxfPoint& b) { return std::fabs(a.x - b.x) < kTouch && std::fabs(a.y - b.y) < kTouch; }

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
    for (DxfEntity& e : entities) {
        if (e.primitives.empty()) continue;
        FillEnds(e);
        if (e.HasCircle())
            e.closed = true;
        else if (std::fabs(e.first.x - e.last.x) < kTouch && std::fabs(e.first.y - e.last.y) < kTouch &&
                 std::fabs(e.first.z - e.last.z) < kTouch)
            e.closed = true;
    }

    std::vector<char> alive(entities.size(), 1);
    EndIndex index;
    for (size_t i = 0; i < entities.size(); ++i)
        if (!entities[i].primitives.empty() && !entities[i].closed) {
            index.Add(entities[i].first, static_cast<int>(i));
            index.Add(entities[i].last, static_cast<int>(i));
        }

    bool joined = true;
    while (joined) {
        joined = false;
        for (int s = static_cast<int>(entities.size()) - 1; s >= 1; --s) {
            DxfEntity& es = entities[static_cast<size_t>(s)];
            if (!alive[static_cast<size_t>(s)] || es.closed || es.primitives.empty()) continue;
            if (Touch(es.first, es.last)) {
                es.closed = true;
                continue;
            }
            const int32_t layer = es.primitives.back().layer;
            // The nearest earlier open entity of the layer with an end on
            // one of s's ends.
            int best = -1;
            auto consider = [&](int n) {
                if (n >= s || n <= best || !alive[static_cast<size_t>(n)]) return;
                DxfEntity& en = entities[static_cast<size_t>(n)];
                if (en.closed || en.primitives.empty()) return;
                if (Touch(en.first, en.last)) {
                    en.closed = true;
                    return;
                }
                if (en.primitives.back().layer != layer) return;
                if (Touch(es.last, en.first) || Touch(es.first, en.last) || Touch(es.first, en.first) ||
                    Touch(es.last, en.last))
                    best = n;
            };
            index.Near(es.last, consider);
            index.Near(es.first, consider);
            if (best < 0) continue;

            DxfEntity& en = entities[static_cast<size_t>(best)];
            if (!(es.placement == en.placement)) {
                Bake(es);
                Bake(en);
            }
            if (Touch(es.last, en.first)) {
                Append(es, en);
                en = std::move(es);
            } else if (Touch(es.first, en.last)) {
                Append(en, es);
            } else if (Touch(es.first, en.first)) {
                Reverse(en);
                Append(en, es);
            } else {
                Reverse(es);
                Append(en, es);
            }
            es = DxfEntity{};
            alive[static_cast<size_t>(s)] = 0;
            FillEnds(en);
            if (Touch(en.first, en.last))
                en.closed = true;
            else {
                index.Add(en.first, best);
                index.Add(en.last, best);
            }
            joined = true;
        }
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
