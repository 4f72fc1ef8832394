// Block insertions, expanded once the whole drawing is read.  What every
// block holds with its own insertions expanded is counted first, over the
// blocks model space reaches (sums saturate, so no count of a file can
// overflow); a block met again while it is being counted inserts itself.
// Only a drawing within the bounds is built, so memory and time follow
// what the drawing keeps, never what its insertions would expand to.  Both
// walks keep their own stacks: a chain of nested blocks as deep as a file
// can hold needs no deeper recursion.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/core/DebugLog.h"
#include "app/importers/DxfDrawing.h"

// The helpers live in a namespace of their own: the unity build puts this
// source beside others with file-local helpers.
namespace dxf_expansion {
namespace {

constexpr int64_t kSaturated = int64_t{1} << 62;

int64_t Add(int64_t a, int64_t b) {
    return std::min(a + b, kSaturated);  // both at most kSaturated: no overflow
}

int64_t Times(int64_t a, int64_t b) {
    if (a == 0 || b == 0) return 0;
    return a > kSaturated / b ? kSaturated : std::min(a * b, kSaturated);
}

std::string CountText(int64_t count) {
    return count >= kSaturated ? "more than " + std::to_string(kSaturated - 1) : std::to_string(count);
}

// The columns and rows an array places the block at (a spacing of 0 puts
// them all on one place).
int64_t Columns(const DxfInsertion& i) {
    return i.columnSpacing != 0 ? i.columns : 1;
}
int64_t Rows(const DxfInsertion& i) {
    return i.rowSpacing != 0 ? i.rows : 1;
}

// What a block holds once its insertions are expanded.  Copies of blocks
// that insert others cost a walk of their own; those of the other blocks
// each place at least one entity and are bounded with the entities.
struct Expansion {
    int64_t entities = 0;
    int64_t primitives = 0;
    int64_t copies = 0;  // copies of blocks with insertions that place entities
};

// Where a copy lies: a point X of its block goes to R(angle) X + shift.
struct Frame {
    double angle = 0, c = 1, s = 0;
    DxfPoint shift;
};

void Turn(Frame& frame, double angle) {
    frame.angle = angle;
    const double w = angle - 360.0 * std::floor(angle / 360.0);
    frame.c = w == 0 ? 1 : std::cos(angle * std::numbers::pi / 180);
    frame.s = w == 0 ? 0 : std::sin(angle * std::numbers::pi / 180);
}

// The frame of copy `copy` of an insertion made in a list whose own frame
// is `outer`: the block's base point lands on the insertion point, moved
// by the copy's column and row along the turned axes.
Frame CopyFrame(const Frame& outer, const DxfInsertion& insertion, const DxfPoint& base, int64_t copy) {
    Frame turn;
    Turn(turn, insertion.angle);
    const int64_t columns = Columns(insertion);
    const double ox = static_cast<double>(copy % columns) * insertion.columnSpacing;
    const double oy = static_cast<double>(copy / columns) * insertion.rowSpacing;
    const double ux = insertion.at.x + (turn.c * ox - turn.s * oy) - (turn.c * base.x - turn.s * base.y);
    const double uy = insertion.at.y + (turn.s * ox + turn.c * oy) - (turn.s * base.x + turn.c * base.y);
    Frame frame;
    Turn(frame, outer.angle + insertion.angle);
    frame.shift = {outer.c * ux - outer.s * uy + outer.shift.x, outer.s * ux + outer.c * uy + outer.shift.y,
                   insertion.at.z - base.z + outer.shift.z};
    return frame;
}

}  // namespace
}  // namespace dxf_expansion

int64_t DxfInsertion::Copies() const {
    return dxf_expansion::Times(dxf_expansion::Columns(*this), dxf_expansion::Rows(*this));
}

void DXF_CClass::ExpandInsertions() {
    using namespace dxf_expansion;
    // Model space is list 0, a block the list of its id.
    auto entitiesOf = [this](int32_t id) -> const std::vector<DxfEntity>& {
        return id == 0 ? entities : blocks[id].entities;
    };
    auto insertionsOf = [this](int32_t id) -> const std::vector<DxfInsertion>& {
        return id == 0 ? insertions_ : blocks[id].insertions;
    };
    std::unordered_map<std::string, int32_t> ids;
    for (size_t i = 0; i < blockNames.size(); ++i) ids.emplace(blockNames[i], static_cast<int32_t>(i) + 1);
    // The block an insertion names; 0 for a name never defined, which
    // places nothing, -1 for a block whose base point is no usable number,
    // whose insertions are left out.
    auto blockOf = [&](const DxfInsertion& insertion) -> int32_t {
        const auto id = ids.find(insertion.block);
        if (id == ids.end()) return 0;
        const auto block = blocks.find(id->second);
        if (block == blocks.end()) return 0;
        return DxfUsable(block->second.base) ? id->second : -1;
    };
    auto primitivesOf = [&](int32_t id) {
        int64_t count = 0;
        for (const DxfEntity& entity : entitiesOf(id)) count += static_cast<int64_t>(entity.primitives.size());
        return count;
    };

    // Counting: a block's expansion once all the blocks it inserts are
    // counted.
    enum class Mark { kCounting, kCounted };
    std::map<int32_t, Mark> marks;
    std::map<int32_t, Expansion> expansions;
    struct Visit {
        int32_t id;
        size_t next;
    };
    std::vector<Visit> visits{{0, 0}};
    marks[0] = Mark::kCounting;
    while (!visits.empty() && refusal.empty()) {
        const Visit visit = visits.back();
        const std::vector<DxfInsertion>& list = insertionsOf(visit.id);
        if (visit.next < list.size()) {
            ++visits.back().next;
            const int32_t child = blockOf(list[visit.next]);
            if (child <= 0) continue;
            const auto mark = marks.find(child);
            if (mark == marks.end()) {
                marks[child] = Mark::kCounting;
                visits.push_back({child, 0});
            } else if (mark->second == Mark::kCounting) {
                // The blocks from the one met again to this one insert each other.
                std::string through;
                auto at = std::find_if(visits.begin(), visits.end(), [&](const Visit& v) { return v.id == child; });
                for (++at; at != visits.end(); ++at)
                    through += (through.empty() ? " through \"" : ", \"") + blockNames[at->id - 1] + "\"";
                refusal = "its block \"" + blockNames[child - 1] + "\" inserts itself" + through;
            }
            continue;
        }
        Expansion expansion{static_cast<int64_t>(entitiesOf(visit.id).size()), primitivesOf(visit.id), 0};
        for (const DxfInsertion& insertion : list) {
            const int32_t child = blockOf(insertion);
            unusableEntities += child < 0 ? 1 : 0;
            if (child <= 0) continue;
            const Expansion& inner = expansions[child];
            const int64_t copies = insertion.Copies();
            expansion.entities = Add(expansion.entities, Times(copies, inner.entities));
            expansion.primitives = Add(expansion.primitives, Times(copies, inner.primitives));
            if (inner.entities > 0 && !blocks[child].insertions.empty())
                expansion.copies = Add(expansion.copies, Times(copies, Add(1, inner.copies)));
        }
        expansions[visit.id] = expansion;
        marks[visit.id] = Mark::kCounted;
        visits.pop_back();
    }
    const Expansion all = refusal.empty() ? expansions[0] : Expansion{};
    const int64_t inserted = all.entities - static_cast<int64_t>(entities.size());
    const int64_t insertedPrimitives = all.primitives - primitivesOf(0);
    const int64_t primitives = Add(primitiveTotal_, insertedPrimitives);
    auto beyondBounds = [&]() -> std::string {
        const std::string most = " a drawing may hold";
        if (inserted > kDxfMaxInsertedEntities)
            return "its block insertions expand it to " + CountText(all.entities) + " entities, more than the " +
                   std::to_string(kDxfMaxInsertedEntities) + most;
        if (all.copies > kDxfMaxInsertedEntities)
            return "its block insertions make " + CountText(all.copies) + " block copies, more than the " +
                   std::to_string(kDxfMaxInsertedEntities) + most;
        if (primitives > kDxfMaxPrimitives)
            return "its block insertions expand it to " + CountText(primitives) + " primitives, more than the " +
                   std::to_string(kDxfMaxPrimitives) + most;
        return {};
    };
    if (refusal.empty()) refusal = beyondBounds();
    if (!refusal.empty()) {
        DebugPrintf("OpenDXF: refused: %s\r\n", refusal.c_str());
        entities.clear();
        blocks.clear();
        insertions_.clear();
        return;
    }
    if (insertions_.empty()) return;

    // Building: model space's own entities and the copies of its
    // insertions in the order of the file, each copy's insertions expanded
    // where they stand.
    std::vector<DxfEntity> own = std::move(entities);
    entities.clear();
    entities.reserve(static_cast<size_t>(all.entities));
    struct Walk {
        int32_t id;
        Frame frame;
        size_t entity = 0, insertion = 0;
        int64_t copy = 0;
    };
    std::vector<Walk> walks{{0, Frame{}}};
    while (!walks.empty()) {
        Walk& walk = walks.back();
        const std::vector<DxfInsertion>& list = walk.id == 0 ? insertions_ : blocks[walk.id].insertions;
        const size_t held = walk.id == 0 ? own.size() : blocks[walk.id].entities.size();
        if (walk.insertion < list.size() && list[walk.insertion].before <= walk.entity) {
            const DxfInsertion& insertion = list[walk.insertion];
            const int32_t child = blockOf(insertion);
            const int64_t copies = child > 0 && expansions[child].entities > 0 ? insertion.Copies() : 0;
            if (walk.copy < copies) {
                const Frame frame = CopyFrame(walk.frame, insertion, blocks[child].base, walk.copy++);
                walks.push_back({child, frame});
            } else {
                ++walk.insertion;
                walk.copy = 0;
            }
            continue;
        }
        if (walk.entity < held) {
            if (walk.id == 0) {
                entities.push_back(std::move(own[walk.entity]));
            } else {
                DxfEntity copy = blocks[walk.id].entities[walk.entity];
                copy.placement.translation = walk.frame.shift;
                copy.placement.rotation = walk.frame.angle;
                copy.placement.base = {};
                entities.push_back(std::move(copy));
            }
            ++walk.entity;
            continue;
        }
        walks.pop_back();
    }
    primitiveTotal_ = Add(primitiveTotal_, insertedPrimitives);
    // Expanded once: model space now holds the copies.
    insertions_.clear();
}
