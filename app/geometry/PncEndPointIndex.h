#pragma once
// The start and end points of the vector program's strokes, in square cells
// of twice the meeting distance, so that two points that meet lie in the same
// or neighbouring cells.  All ends are added first, then sealed: the ends
// sorted by cell into one array, each occupied cell a run of it, and each
// cell given the list of its occupied neighbours.  A search starts from the
// cell of an indexed end (every point a join searches from is one), so it
// reads the cell's run and its neighbours' runs and no table of empty cells;
// cells lie in the order of their x, then y, so a search that follows a
// chain along the plane reads memory in order.  Ends are never moved to
// other cells: a stroke's ends change only while it is the one growing, and
// a growing stroke is never a candidate again.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class PncEndPointIndex {
public:
    static constexpr double kCell = 2e-4;

    // Room for `ends` ends, so that adding them copies nothing.
    void Reserve(size_t ends);
    // `end` is 2 x stroke for its start, 2 x stroke + 1 for its end; points
    // that are not finite are left out.
    void Add(int32_t end, double x, double y);
    // `ends` is one more than the largest `end` added.
    void Seal(int32_t ends);
    // The cell of an end added before Seal; -1 for one left out.
    int32_t CellOf(int32_t end) const { return end < static_cast<int32_t>(cellOfEnd_.size()) ? cellOfEnd_[end] : -1; }

    // Walks the strokes with an end in `cell` or next to it, each cell's in
    // rising stroke order (a stroke may come twice).  dead(stroke) drops the
    // entry for good; visit(stroke) returns true to end the walk of that
    // cell, the strokes after it there being larger.
    template <typename Visit, typename Dead>
    void Near(int32_t cell, Visit visit, Dead dead) {
        if (cell < 0) return;
        VisitCell(cells_[static_cast<size_t>(cell)], visit, dead);
        for (int32_t k = neighbourBegin_[static_cast<size_t>(cell)]; k < neighbourBegin_[static_cast<size_t>(cell) + 1];
             ++k)
            VisitCell(cells_[static_cast<size_t>(neighbours_[static_cast<size_t>(k)])], visit, dead);
    }

private:
    struct Entry {
        double cx, cy;
        int32_t end;
    };
    struct Cell {
        int32_t begin;  // into strokes_
        int32_t count;  // live entries from begin
    };

    // The entries walked before the one that ends the walk are compacted
    // towards it (the cell's run starts later), so a walk costs the entries
    // it drops plus those it keeps, not the whole run.
    template <typename Visit, typename Dead>
    void VisitCell(Cell& cell, Visit& visit, Dead& dead) {
        int32_t* first = strokes_.data() + cell.begin;
        int32_t* last = first + cell.count;
        int32_t* kept = first;
        int32_t* at = first;
        for (; at != last; ++at) {
            if (dead(*at)) continue;
            *kept++ = *at;
            if (visit(*at)) {
                ++at;
                break;
            }
        }
        const int32_t keptCount = static_cast<int32_t>(kept - first);
        const int32_t dropped = static_cast<int32_t>(at - first) - keptCount;
        if (dropped == 0) return;
        std::memmove(first + dropped, first, static_cast<size_t>(keptCount) * sizeof(int32_t));
        cell.begin += dropped;
        cell.count -= dropped;
    }

    std::vector<Entry> entries_;  // until sealed
    std::vector<int32_t> strokes_;
    std::vector<Cell> cells_;
    std::vector<int32_t> neighbourBegin_;  // cells + 1
    std::vector<int32_t> neighbours_;
    std::vector<int32_t> cellOfEnd_;
};
