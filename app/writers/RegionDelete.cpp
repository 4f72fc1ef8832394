#include "app/writers/RegionDelete.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/gerber/Aperture.h"
#include "app/gerber/ApertureShapeType.h"
#include "app/gerber/GerberObject.h"
#include "app/gerber/GerberShape.h"
#include "app/writers/DrillData.h"
#include "app/writers/ElementViewPoints.h"
#include "app/writers/GerberShapePolygons.h"

namespace {

// The rectangle with its corners ordered; edges inclusive.
class OrderedRectangle {
public:
    explicit OrderedRectangle(const ViewRectangle& r)
        : minX_(std::min(r.x1, r.x2)),
          maxX_(std::max(r.x1, r.x2)),
          minY_(std::min(r.y1, r.y2)),
          maxY_(std::max(r.y1, r.y2)) {}
    bool Holds(BoardPoint p) const { return p.x >= minX_ && p.x <= maxX_ && p.y >= minY_ && p.y <= maxY_; }
    bool HoldsAll(const std::vector<BoardPoint>& points) const {
        return std::all_of(points.begin(), points.end(), [&](BoardPoint p) { return Holds(p); });
    }

private:
    double minX_, maxX_, minY_, maxY_;
};

uint8_t MarkOf(bool inside, bool exclude) {
    return inside != exclude ? 1 : 0;
}

// The points that must lie inside for a record outside regions to count as
// inside, by the rows of the mark table applied in order (the last row that
// applies decides); false when no row applies (the mark stays).
bool TestedPoints(const ElementViewPoints& view, const GerberShape& e, std::vector<BoardPoint>& points) {
    points.clear();
    bool decided = false;
    const bool special = IsShapeOfItsOwn(e.shapeType);
    auto envelope = [&](double x1, double y1, double x2, double y2) {
        points = {view.At(x1 - e.width / 2, y1 - e.height / 2), view.At(x2 + e.width / 2, y2 + e.height / 2)};
    };
    if (e.kind != kObjectArc) {
        const bool stroke = e.a != e.c || e.b != e.d;
        if (stroke && !special) {
            if (e.shapeType == ApertureShapeType::kRectangle) {
                envelope(e.a, e.b, e.c, e.d);
            } else {
                points = {view.At(e.a, e.b), view.At(e.c, e.d)};
            }
            decided = true;
        } else if (!stroke && !special) {
            BoardPoint first, second;
            view.FlashLine(e, &first, &second);
            points = {first, second};
            switch (HoleKindOf(e)) {
                case HoleKind::kNone:
                    break;
                case HoleKind::kRound:
                    points = {view.At(e.a, e.b)};
                    break;
                case HoleKind::kRectangular:
                    points = view.HoleRectangle(e);
                    break;
            }
            decided = true;
        }
    } else {
        points = {view.OnArc(e, e.c), view.OnArc(e, e.d)};
        decided = true;
    }
    const double cx = e.a + e.offsetX, cy = e.b + e.offsetY;
    switch (e.shapeType) {
        case ApertureShapeType::kMacroCircle:
        case ApertureShapeType::kThermal:
        case ApertureShapeType::kMoire:
            points = {view.At(cx, cy)};
            return true;
        case ApertureShapeType::kRectangle:
            // An arc's envelope is taken between its end points on the circle.
            if (e.kind == kObjectArc) {
                const double x1 = e.a + e.radius * std::cos(e.c), y1 = e.b + e.radius * std::sin(e.c);
                const double x2 = e.a + e.radius * std::cos(e.d), y2 = e.b + e.radius * std::sin(e.d);
                envelope(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
            } else {
                envelope(e.a, e.b, e.c, e.d);
            }
            return true;
        case ApertureShapeType::kPolygon:
            points = {view.At(e.a, e.b)};
            return true;
        case ApertureShapeType::kMacroPolygon: {
            const LayerContour corners = PolygonContour(e);
            points.clear();
            for (size_t k = 0; k + 1 < corners.size(); k += 2) points.push_back(view.At(corners[k], corners[k + 1]));
            return true;
        }
        case ApertureShapeType::kOutline:
            // Every point of the outline: an element is inside only whole.
            if (!e.outlinePoints || e.outlinePointCount <= 0) return false;
            points.clear();
            for (int32_t k = 0; k < e.outlinePointCount; ++k)
                points.push_back(view.At(e.a + e.outlinePoints[2 * k], e.b + e.outlinePoints[2 * k + 1]));
            return true;
        case ApertureShapeType::kLine:
            points.clear();
            for (int k = 0; k < 4; ++k) points.push_back(view.At(e.a + e.cornerX[k], e.b + e.cornerY[k]));
            return true;
        case ApertureShapeType::kNoAperture:
        case ApertureShapeType::kUnknown:
        case ApertureShapeType::kCircle:
        case ApertureShapeType::kObround:
            return decided;
    }
    return decided;
}

// The mark byte of a record held in a Tarray, written only when it changes.
void SetMarkAt(Tarray& list, int index, size_t markOffset, uint8_t mark) {
    uint8_t old = 0;
    if (!list.GetPartAt(index, markOffset, &old, 1) || old == mark) return;
    list.SetPartAt(index, markOffset, &mark, 1);
}

class ListLock {
public:
    explicit ListLock(Tarray& list) : list_(list) { list_.Lock(); }
    ~ListLock() { list_.Unlock(); }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;

private:
    Tarray& list_;
};

const size_t kShapeMark = offsetof(GerberShape, deleted);

// The positions (ascending) of an element list's records whose delete mark
// is 1, as the last pass that read or wrote every mark left them, kept
// apart from the records so that a delete or an undo need not read every
// record.  It holds only while the list has not changed since (its change
// counter and count are as they were); otherwise the marks are read from the
// records.  Marks are 0 or 1.
struct RecordMarkIndex {
    const Tarray* list = nullptr;
    int stamp = 0;
    int count = 0;
    std::vector<int32_t> marked;
};

// The indexes of the lists marked last, the most recent first; the mutex
// is held by every function that uses them, before the list's own lock.
constexpr size_t kIndexedLists = 8;
std::mutex markIndexMutex;

RecordMarkIndex& MarkIndexOf(const Tarray& list) {
    static std::vector<RecordMarkIndex> indexes;
    auto found = std::find_if(indexes.begin(), indexes.end(), [&](const auto& index) { return index.list == &list; });
    if (found == indexes.end()) {
        if (indexes.size() < kIndexedLists) indexes.emplace_back();
        found = indexes.end() - 1;
        *found = RecordMarkIndex{};
    }
    std::rotate(indexes.begin(), found, found + 1);
    return indexes.front();
}

// Ties the index to the list as it stands now, or leaves it unusable when
// the pass that filled it did not see every record.
void IndexMarksOf(RecordMarkIndex& index, const Tarray& list, bool whole) {
    index.list = whole ? &list : nullptr;
    index.stamp = list.ChangeCounter();
    index.count = list.Count();
    if (!whole) index.marked.clear();
}

// Whether every record at the positions is marked 1.
bool AllMarked(const Tarray& list, const std::vector<int32_t>& positions) {
    return std::all_of(positions.begin(), positions.end(), [&](int32_t i) {
        uint8_t mark = 0;
        return list.GetPartAt(i, kShapeMark, &mark, 1) && mark == 1;
    });
}

// Whether the index still tells where the list's marks are set.
bool IndexHolds(const RecordMarkIndex& index, const Tarray& list) {
    return index.list == &list && index.stamp == list.ChangeCounter() && index.count == list.Count();
}
const size_t kHoleMark = offsetof(DrillHole, Deleted);

}  // namespace

int HitTestView(CNCVector& layer, const ViewRectangle& rectangle, bool exclude) {
    Tarray* list = layer.ArrayVectorInfo;
    if (!list || list->Count() == 0) return 0;
    const std::lock_guard<std::mutex> indexes(markIndexMutex);
    ListLock lock(*list);
    const OrderedRectangle box(rectangle);
    const ElementViewPoints view(layer);
    std::vector<BoardPoint> outline, points;
    int outlineBegin = -1;
    // Every record's mark after this pass, for the layer's mark index.
    std::vector<uint8_t> marks(static_cast<size_t>(list->Count()), 0);
    auto mark = [&](int k, uint8_t value) {
        SetMarkAt(*list, k, kShapeMark, value);
        marks[static_cast<size_t>(k)] = value;
    };
    // Settles the pending outline over the records begin .. last.
    auto settle = [&](int last) {
        if (outlineBegin >= 0 && outline.size() >= 2) {
            const uint8_t value = MarkOf(box.HoldsAll(outline), exclude);
            for (int k = outlineBegin; k <= last; ++k) mark(k, value);
        }
        outline.clear();
        outlineBegin = -1;
    };
    int visited = 0;
    for (int i = 0; i < list->Count(); ++i) {
        GerberShape e;
        if (!list->GetAt(i, &e)) break;
        ++visited;
        marks[static_cast<size_t>(i)] = e.deleted;
        if (e.regionState != kOutsideRegion) {
            if (e.regionState == kRegionFirst && !outline.empty()) settle(i - 1);
            if (outlineBegin < 0) outlineBegin = i;
            if (e.kind != kObjectArc) {
                if (outline.empty()) outline.push_back(view.At(e.a, e.b));
                outline.push_back(view.At(e.c, e.d));
            } else if (e.c != e.d) {
                view.AppendRegionArc(e, true, outline);
            }
            if (outline.size() >= 2 && outline.back().x == outline.front().x && outline.back().y == outline.front().y)
                settle(i);
            continue;
        }
        settle(i - 1);
        if (TestedPoints(view, e, points)) {
            mark(i, MarkOf(box.HoldsAll(points), exclude));
        }
    }
    settle(list->Count() - 1);
    RecordMarkIndex& index = MarkIndexOf(*list);
    index.marked.clear();
    for (int i = 0; i < visited; ++i)
        if (marks[static_cast<size_t>(i)] == 1) index.marked.push_back(i);
    IndexMarksOf(index, *list, visited == list->Count());
    return visited;
}

int HitTestViewHoles(TDrill& drill, const CNCVector* layer, const ViewRectangle& rectangle, bool exclude) {
    Tarray* holes = drill.Holes();
    if (!holes) return 0;
    ListLock lock(*holes);
    const OrderedRectangle box(rectangle);
    auto place = [&](double x, double y) {
        if (layer && layer->Rotated) {
            const double r = layer->Resolution;
            const double dx = x * r - layer->RotCentreX, dy = y * r - layer->RotCentreY;
            x = (layer->RotCentreX + dx * layer->RotCos + dy * layer->RotSin) / r;
            y = (layer->RotCentreY + dy * layer->RotCos - dx * layer->RotSin) / r;
        }
        return BoardPoint{x, -y};
    };
    for (int i = 0; i < holes->Count(); ++i) {
        DrillHole hole;
        if (!holes->GetAt(i, &hole)) break;
        const bool inside = box.Holds(place(hole.X, hole.Y)) && box.Holds(place(hole.EndX, hole.EndY));
        SetMarkAt(*holes, i, kHoleMark, MarkOf(inside, exclude));
    }
    return 1;
}

namespace {

// Clears every mark of the list, with the index mutex held.
void ClearMarksOf(Tarray& list) {
    ListLock lock(list);
    RecordMarkIndex& index = MarkIndexOf(list);
    if (IndexHolds(index, list)) {
        for (const int32_t i : index.marked) SetMarkAt(list, i, kShapeMark, 0);
    } else {
        for (int i = list.Count() - 1; i >= 0; --i) SetMarkAt(list, i, kShapeMark, 0);
    }
    index.marked.clear();
    IndexMarksOf(index, list, true);
}

}  // namespace

void ClearRecordMarks(CNCVector& layer) {
    Tarray* list = layer.ArrayVectorInfo;
    if (!list) return;
    const std::lock_guard<std::mutex> indexes(markIndexMutex);
    ClearMarksOf(*list);
}

void ClearHoleDeleteMarks(TDrill& drill) {
    Tarray* holes = drill.Holes();
    if (!holes) return;
    ListLock lock(*holes);
    for (int i = holes->Count() - 1; i >= 0; --i) SetMarkAt(*holes, i, kHoleMark, 0);
}

// ---- history -----------------------------------------------------------------

// What one push removed: positions in the array before the push (ascending),
// keys, records and the pool slots they held (an undo puts each record back
// into its own slot, so the list's pool does not grow with undos).
struct RegionDeleteHistory::Step {
    std::vector<int32_t> positions;
    std::vector<int32_t> slots;
    std::vector<uint64_t> keys;
    std::vector<unsigned char> records;
};

namespace {

// The list a push or undo works on: the hole list of a drill layer or the
// element list of a Gerber layer, with the offset of the record's mark.
Tarray* ListOf(CNCVector& layer, TDrill* drill) {
    return drill ? drill->Holes() : layer.ArrayVectorInfo;
}

size_t MarkOffsetOf(const TDrill* drill) {
    return drill ? kHoleMark : kShapeMark;
}

}  // namespace

RegionDeleteHistory::RegionDeleteHistory() = default;
RegionDeleteHistory::~RegionDeleteHistory() = default;

void RegionDeleteHistory::ClearEditHistory() {
    steps_.clear();
}

size_t RegionDeleteHistory::HeldBytes() const {
    size_t total = 0;
    for (const auto& step : steps_)
        total += (step->positions.capacity() + step->slots.capacity()) * sizeof(int32_t) +
                 step->keys.capacity() * sizeof(uint64_t) + step->records.capacity();
    return total;
}

int RegionDeleteHistory::PushRegionDelete(CNCVector& layer, TDrill* drill) {
    Tarray* list = ListOf(layer, drill);
    if (!list) return -1;
    auto step = std::make_unique<Step>();
    {
        const std::lock_guard<std::mutex> indexes(markIndexMutex);
        ListLock lock(*list);
        const size_t size = static_cast<size_t>(list->RecordSize());
        // Each record passes through one small buffer, so that the step's
        // memory is written once, not cleared first.
        std::vector<unsigned char> record(size);
        auto take = [&](int i) {
            step->positions.push_back(i);
            step->slots.push_back(list->PoolSlotAt(i));
            step->keys.push_back(list->KeyAt(i));
            list->GetAt(i, record.data());
            step->records.insert(step->records.end(), record.begin(), record.end());
        };
        RecordMarkIndex* index = drill ? nullptr : &MarkIndexOf(*list);
        if (index && IndexHolds(*index, *list) && AllMarked(*list, index->marked)) {
            // Room for all of them at once: no copying as the step grows.
            const size_t marked = index->marked.size();
            step->positions.reserve(marked);
            step->slots.reserve(marked);
            step->keys.reserve(marked);
            step->records.reserve(marked * size);
            for (const int32_t i : index->marked) take(i);
        } else {
            for (int i = 0; i < list->Count(); ++i) {
                uint8_t mark = 0;
                if (!list->GetPartAt(i, MarkOffsetOf(drill), &mark, 1)) break;
                if (mark == 1) take(i);
            }
        }
        if (!list->DeleteIndices(step->positions.data(), static_cast<int>(step->positions.size()))) return -1;
        // Marks are 0 or 1, and every record marked 1 is gone.
        if (index) {
            index->marked.clear();
            IndexMarksOf(*index, *list, true);
        }
    }
    const int deleted = static_cast<int>(step->positions.size());
    if (static_cast<int>(steps_.size()) == kMaxSteps) steps_.erase(steps_.begin());
    steps_.push_back(std::move(step));
    removed_ += deleted;
    if (deleted > 0) {
        ++editCount_;
        ++changeCounter_;
    }
    return deleted;
}

bool RegionDeleteHistory::UndoRegionDelete(CNCVector& layer, TDrill* drill) {
    if (steps_.empty()) return false;
    Tarray* list = ListOf(layer, drill);
    Step& step = *steps_.back();
    const std::lock_guard<std::mutex> indexes(markIndexMutex);
    if (list && !step.positions.empty()) {
        ListLock lock(*list);
        // The records come back unmarked; with the marks of the rest known,
        // only those are cleared, else every record is.
        const size_t size = static_cast<size_t>(list->RecordSize()), offset = MarkOffsetOf(drill);
        for (size_t at = offset; at < step.records.size(); at += size) step.records[at] = 0;
        RecordMarkIndex* index = drill ? nullptr : &MarkIndexOf(*list);
        const bool known = index && IndexHolds(*index, *list);
        if (known)
            for (const int32_t i : index->marked) SetMarkAt(*list, i, kShapeMark, 0);
        if (!list->InsertAtIndices(step.positions.data(), step.records.data(), step.keys.data(),
                                   static_cast<int>(step.positions.size()), step.slots.data())) {
            return false;
        }
        if (known) {
            index->marked.clear();
            IndexMarksOf(*index, *list, true);
        }
    }
    if (drill) {
        ClearHoleDeleteMarks(*drill);
    } else if (layer.ArrayVectorInfo) {
        ClearMarksOf(*layer.ArrayVectorInfo);
    }
    removed_ -= static_cast<int64_t>(step.positions.size());
    steps_.pop_back();
    ++changeCounter_;
    return true;
}
