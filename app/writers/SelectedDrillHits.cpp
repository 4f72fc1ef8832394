/*
 * Marks the drill holes that fall in selection rectangles, then counts, resizes, deletes or
 * unmarks them. The mark is stored in the hole records themselves, so a marking call must come
 * before the calls that work on marked holes, and it lasts until it is cleared or the hole is
 * deleted. Holes and tool entries are matched by the key made from their diameter, not by tool
 * number. Resizing and deleting therefore update both lists, so that tool numbers in the holes
 * follow the entries.
 */
#include "app/writers/SelectedDrillHits.h"

#include <set>
#include <vector>

#include "app/core/Tarray.h"
#include "app/core/ToolKey.h"
#include "app/geometry/CNCVector.h"
#include "app/writers/DrillHits.h"
#include "app/writers/WindowClipping.h"

namespace {

bool HasHoles(const TDrill* drill) {
    return drill && drill->Holes();
}

bool Marked(const DrillHole& hole) {
    return hole.Selected != 0;
}

// Both fields change together; Marked reads only the first, while ClearHoleMarks looks at both.
void SetMark(DrillHole& hole, bool on) {
    hole.Selected = on ? 1 : 0;
    hole.SelectionMark = on ? 1 : 0;
}

// The tool entries by drill tool key (the first entry of a key wins).
std::map<int64_t, DrillToolEntry> ToolsByKey(Tarray& tools, int32_t* largestIndex) {
    std::map<int64_t, DrillToolEntry> byKey;
    std::vector<unsigned char> bytes(kDrillToolEntrySize);
    for (int i = 0; i < tools.Count(); ++i) {
        if (!tools.GetAt(i, bytes.data())) continue;
        const DrillToolEntry entry = LoadDrillToolEntry(bytes.data());
        byKey.emplace(DrillToolKey(entry.HoleDiameter), entry);
        // Entries dropped as duplicates of a key still raise the maximum, so a number built from
        // it clashes with none that was read.
        if (largestIndex && entry.ToolIndex > *largestIndex) *largestIndex = entry.ToolIndex;
    }
    return byKey;
}

void PutTool(Tarray& tools, const DrillToolEntry& entry) {
    std::vector<unsigned char> bytes(kDrillToolEntrySize);
    StoreDrillToolEntry(entry, bytes.data());
    // The list key is the tool number plus one: tool 6 is put under key 7.
    tools.Put(bytes.data(), static_cast<uint64_t>(entry.ToolIndex) + 1);
}

// Walks the hole list in order under its lock; `visit` returns whether the
// record changed and is written back.
template <typename Visit>
void WalkHoles(Tarray& holes, Visit visit) {
    holes.Lock();
    for (int i = 0; i < holes.Count(); ++i) {
        DrillHole hole{};
        if (!holes.GetAt(i, &hole)) break;
        // The visitor edits a copy, so its changes are lost unless it returns true.
        if (visit(hole)) holes.SetAt(i, &hole);
    }
    holes.Unlock();
}

}  // namespace

bool HoleInSelectionRect(const DrillHole& hole, const TRectSelect& rectangles, const HolePlacement& place) {
    if (rectangles.Contains(place(hole.X, hole.Y))) return true;
    // One end inside is enough for a slot; a slot that crosses a rectangle with both ends outside
    // is not selected.
    return hole.Slot && rectangles.Contains(place(hole.EndX, hole.EndY));
}

namespace {

HolePlacement OutputPlacement(const CNCVector& layer) {
    // The layer is captured by reference, so the placement must not outlive it. With Resolution
    // 1000 and PositionX 500, x = 2 becomes 2500.
    return [&layer](double x, double y) {
        return LayerPointOnBoard(layer, x * layer.Resolution + layer.PositionX, y * layer.Resolution + layer.PositionY);
    };
}

}  // namespace

bool HoleInSelectionRect(const CNCVector& layer, const DrillHole& hole, const TRectSelect& rectangles) {
    return HoleInSelectionRect(hole, rectangles, OutputPlacement(layer));
}

// Marks add up over calls: holes outside the rectangles keep theirs, and a hole already marked is
// counted again.
int MarkSelectedHoles(TDrill* drill, const TRectSelect& rectangles, const HolePlacement& place) {
    if (!HasHoles(drill)) return 0;
    int marked = 0;
    WalkHoles(*drill->Holes(), [&](DrillHole& hole) {
        if (!HoleInSelectionRect(hole, rectangles, place)) return false;
        SetMark(hole, true);
        ++marked;
        return true;
    });
    return marked;
}

int MarkSelectedHoles(CNCVector& layer, TDrill* drill, const TRectSelect& rectangles) {
    if (!HasHoles(drill)) return 0;
    // The flag is not restored afterwards; without a hole list the layer stays untouched.
    layer.BottomSide = false;
    return MarkSelectedHoles(drill, rectangles, OutputPlacement(layer));
}

int CollectSelectedHoleSizes(CNCVector& layer, TDrill* drill, std::map<int64_t, SelectedHoleSize>* sizes) {
    if (!HasHoles(drill)) return 0;
    layer.BottomSide = false;
    int count = 0;
    WalkHoles(*drill->Holes(), [&](DrillHole& hole) {
        if (!Marked(hole)) return false;
        ++count;
        if (sizes) {
            // A new size starts at 0 and is then counted, so three marked holes of one key give
            // one entry with count 3. Counts already in the caller's map are added to.
            auto [entry, made] = sizes->try_emplace(DrillToolKey(hole.Diameter), SelectedHoleSize{hole.Diameter, 0});
            ++entry->second.count;
        }
        return false;
    });
    return count;
}

bool ClearHoleMarks(TDrill* drill) {
    if (!HasHoles(drill)) return false;
    bool any = false;
    WalkHoles(*drill->Holes(), [&](DrillHole& hole) {
        if (!Marked(hole) && hole.SelectionMark == 0) return false;
        SetMark(hole, false);
        any = true;
        return true;
    });
    return any;
}

int ChangeSelectedHoles(TDrill* drill, double newDiameter) {
    if (!HasHoles(drill) || !drill->Tools()) return 0;
    Tarray& tools = *drill->Tools();
    int32_t largest = 0;
    std::map<int64_t, DrillToolEntry> known = ToolsByKey(tools, &largest);
    // Copied before any new tool is made, so the new entry can never be among those removed below.
    std::map<int64_t, DrillToolEntry> orphans = known;
    const int64_t newKey = DrillToolKey(newDiameter);
    int changed = 0;
    WalkHoles(*drill->Holes(), [&](DrillHole& hole) {
        const bool marked = Marked(hole);
        if (marked) {
            // The tool is made only when the first marked hole is met, and only if its size is
            // missing. With a largest number of 5 it becomes tool 6; later holes find it in the
            // map.
            if (changed == 0 && known.find(newKey) == known.end()) {
                DrillToolEntry made{};
                made.HoleDiameter = newDiameter;
                made.Tool.Diameter = newDiameter;
                made.Tool.Type = kToolTypeDrill;
                made.ToolIndex = largest + 1;
                made.Marker = 1;
                PutTool(tools, made);
                known.emplace(newKey, made);
            }
            hole.Diameter = newDiameter;
            hole.ToolIndex = known.at(newKey).ToolIndex;
            ++changed;
        }
        // Runs for unmarked holes too, and after the resize, so the old size survives only if
        // another hole still has it. If one of two 0.8 holes becomes 1.0, the 0.8 tool stays; if
        // both do, it goes.
        orphans.erase(DrillToolKey(hole.Diameter));
        return marked;
    });
    // A tool no hole uses any more goes: the last entry of its size.
    std::vector<unsigned char> bytes(kDrillToolEntrySize);
    for (const auto& [key, entry] : orphans) {
        for (int i = tools.Count() - 1; i >= 0; --i) {
            if (!tools.GetAt(i, bytes.data()) || DrillToolKey(LoadDrillToolEntry(bytes.data()).HoleDiameter) != key)
                continue;
            tools.DeleteAt(i);
            break;
        }
    }
    return changed;
}

int DeleteSelectedHoles(TDrill* drill) {
    if (!HasHoles(drill) || !drill->Tools()) return 0;
    Tarray& holes = *drill->Holes();
    Tarray& tools = *drill->Tools();
    // The entries are saved here because the tool list is emptied before it is rebuilt.
    const std::map<int64_t, DrillToolEntry> byKey = ToolsByKey(tools, nullptr);
    std::set<int64_t> remaining;
    int deleted = 0;
    holes.Lock();
    // Going backwards, a deletion does not shift the positions still to be visited.
    for (int i = holes.Count() - 1; i >= 0; --i) {
        DrillHole hole{};
        if (!holes.GetAt(i, &hole)) continue;
        if (Marked(hole)) {
            holes.DeleteAt(i);
            ++deleted;
        } else {
            remaining.insert(DrillToolKey(hole.Diameter));
        }
    }
    holes.Unlock();
    // The tools of the remaining sizes, numbered by diameter; the holes follow.
    std::map<int64_t, int32_t> numbers;
    tools.Lock();
    tools.Clear();
    int32_t i = 0;
    for (int64_t key : remaining) {
        const auto found = byKey.find(key);
        if (found != byKey.end()) {
            DrillToolEntry entry = found->second;
            entry.ToolIndex = i + 1;
            PutTool(tools, entry);
            numbers[key] = entry.ToolIndex;
        }
        // Counts sizes without a tool entry as well, so numbers can have gaps: of three sizes with
        // the middle one lacking an entry, the tools become 1 and 3.
        ++i;
    }
    tools.Unlock();
    WalkHoles(holes, [&](DrillHole& hole) {
        const auto found = numbers.find(DrillToolKey(hole.Diameter));
        // Holes whose size has no tool entry keep their old number.
        if (found == numbers.end() || hole.ToolIndex == found->second) return false;
        hole.ToolIndex = found->second;
        return true;
    });
    return deleted;
}
