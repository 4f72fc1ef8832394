#pragma once
// The region delete of the Gerber view: a rectangle marks every element of a
// layer that lies wholly inside it (or, excluding, every element that does
// not), and a push deletes the marked elements with an undo step.
//
// A layer is a Gerber layer (the shape records of its element list) or a
// drill layer (the holes of its TDrill).  The rectangle is in the layer's
// view form: inches with Y up, a record point (x, y) in dots being
// (x / R, -y / R) after the layer's rotation, a hole (x, y) being (x, -y).
// Corners may come in any order; points on the edges count as inside.
//
// The history keeps per step what its push removed (positions and records),
// never a whole copy: an undo gives back the identical array with every mark
// cleared.  Outline points of a shape record belong to the Gerber layer the
// list was read from, so a delete frees none and an undo restores records
// whose points are still there.

#include <cstdint>
#include <memory>
#include <vector>

class CNCVector;
class TDrill;
class Tarray;

struct ViewRectangle {
    double x1, y1, x2, y2;  // inches, in the order of the drag
};

// Marks every record of the layer's element list by the mark rule (inside:
// 1, else 0; exclude: the opposite); region outlines are marked whole.  The
// number of records visited; 0 without records.
int HitTestView(CNCVector& layer, const ViewRectangle& rectangle, bool exclude);
// The same for a drill layer's holes (a slot is inside when both ends are);
// `layer` (may be null) gives the rotation.  1, or 0 without a hole list.
int HitTestViewHoles(TDrill& drill, const CNCVector* layer, const ViewRectangle& rectangle, bool exclude);

// Clears every mark of the element list or the hole list.
void ClearRecordMarks(CNCVector& layer);
void ClearHoleDeleteMarks(TDrill& drill);

// A layer's region-delete history: at most 32 steps.  The change counter
// rises with every push that deleted something and every undo (the browser
// repaints and resets it); the edit count rises with every push that deleted
// something and never falls.  The removed count is the records deleted and
// not given back: undos lower it, while steps that leave the history (the
// oldest beyond 32, or all of them cleared) keep their records removed; the
// layer differs from its file exactly while it is above 0.
class RegionDeleteHistory {
public:
    static constexpr int kMaxSteps = 32;

    RegionDeleteHistory();
    ~RegionDeleteHistory();
    RegionDeleteHistory(const RegionDeleteHistory&) = delete;
    RegionDeleteHistory& operator=(const RegionDeleteHistory&) = delete;

    // Deletes the records (holes of `drill` when given, else the layer's
    // elements) marked 1, keeping them in a new step; the oldest step goes
    // when 32 are held.  A push that deletes nothing still adds a step.
    // The number deleted, or -1 when there is no list or memory is refused
    // (nothing changed).
    int PushRegionDelete(CNCVector& layer, TDrill* drill);
    // Puts the last step's records back at their places and clears every
    // mark; false when there is no step.
    bool UndoRegionDelete(CNCVector& layer, TDrill* drill);
    void ClearEditHistory();

    int StepCount() const { return static_cast<int>(steps_.size()); }
    bool HasEditHistory() const { return changeCounter_ > 0; }
    void ResetEditHistoryCount() { changeCounter_ = 0; }
    int32_t ChangeCounter() const { return changeCounter_; }
    int32_t EditCount() const { return editCount_; }
    int64_t RemovedCount() const { return removed_; }
    bool DiffersFromFile() const { return removed_ > 0; }
    // Bytes the steps hold.
    size_t HeldBytes() const;

private:
    struct Step;
    std::vector<std::unique_ptr<Step>> steps_;
    int32_t changeCounter_ = 0;
    int32_t editCount_ = 0;
    int64_t removed_ = 0;
};
