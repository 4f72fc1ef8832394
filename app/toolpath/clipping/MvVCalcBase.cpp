// Input half of the clipping engine: paths become rings of edges, split into
// bounds that rise from local minima.

#include <algorithm>
#include <utility>

#include "app/toolpath/clipping/EngineTypes.h"

namespace MvVCalcBIB {
namespace {

// Exchanges the two ends of a horizontal edge (X and the tag words; Y is equal).
void SwapHorizontalEnds(TEdge* e) {
    std::swap(e->bottom.X, e->top.X);
    std::swap(e->bottom.Tag1, e->top.Tag1);
    std::swap(e->bottom.Tag2, e->top.Tag2);
    // The sign flips with the ends, so extentX stays top.X minus bottom.X. The edge's current
    // point is not exchanged.
    e->extentX = -e->extentX;
    e->inverseSlope = kHorizontal;
}

// Orders the two path vertices so that bottom has the larger Y; a horizontal keeps path direction.
// From (0,10) to (5,0), bottom is (0,10), extentX 5, extentY -10 and inverseSlope -0.5. A larger
// inverse slope therefore leans further left on the way up. Needs current to be set on both this
// edge and its successor.
void SetEnds(TEdge* e, PathRole role) {
    const IntPoint& own = e->current;
    const IntPoint& next = e->nextInPath->current;
    if (own.Y >= next.Y) {
        e->bottom = own;
        e->top = next;
    } else {
        e->top = own;
        e->bottom = next;
    }
    // Widened to 64 bits first, since the difference of two int32_t coordinates can overflow 32
    // bits.
    e->extentX = int64_t{e->top.X} - e->bottom.X;
    e->extentY = int64_t{e->top.Y} - e->bottom.Y;
    e->inverseSlope = e->extentY == 0 ? kHorizontal : static_cast<double>(e->extentX) / static_cast<double>(e->extentY);
    e->role = role;
}

// Joins the two neighbours around e. The edge itself stays in its array and is freed with it.
void Unlink(TEdge* e) {
    e->prevInPath->nextInPath = e->nextInPath;
    e->nextInPath->prevInPath = e->prevInPath;
}

}  // namespace

MvVCalcBase::MvVCalcBase() = default;

MvVCalcBase::~MvVCalcBase() {
    MvVCalcBase::Clear();
}

// The minima point into the edge arrays, so both are dropped together. Option flags and the
// running sequence number survive.
void MvVCalcBase::Clear() {
    for (const auto& array : edgeArrays_) delete[] array.first;
    edgeArrays_.clear();
    minima_.clear();
    nextMinimum_ = 0;
    minimaSorted_ = true;
    openPathAdded_ = false;
}

// True as soon as one path is accepted; refused ones are skipped without undoing the others.
bool MvVCalcBase::AddPaths(const Paths& paths, PathRole role, bool closed) {
    bool accepted = false;
    for (const Path& path : paths) {
        if (AddPath(path, role, closed)) accepted = true;
    }
    return accepted;
}

// Turns the vertices into a ring of edges, thins it out, then walks the ring from minimum to
// minimum and records a pair of bounds for each. Nothing is stored in the engine until the path
// has passed every refusal test.
bool MvVCalcBase::AddPath(const Path& path, PathRole role, bool closed) {
    if (IsComputationCancelled()) return false;
    if (OpenPathClipping && !closed && role == RoleClip) throw clipperException("AddPath: Open paths must be subject.");

    // Index of the last vertex kept, signed so that an empty path gives -1 and is refused below. A
    // closed path A,B,C,A goes from 3 to 2, leaving three edges.
    int64_t h = static_cast<int64_t>(path.size()) - 1;
    if (closed) {
        while (h > 0 && path[h] == path[0]) --h;
    }
    while (h > 0 && path[h] == path[h - 1]) --h;
    if ((closed && h < 2) || (!closed && h < 1)) return false;

    const size_t n = static_cast<size_t>(h) + 1;
    // Held by the smart pointer so that the early returns below free the edges.
    std::unique_ptr<TEdge[]> edges(new TEdge[n]);
    for (size_t i = 0; i < n; ++i) {
        edges[i].nextInPath = &edges[(i + 1) % n];
        edges[i].prevInPath = &edges[(i + n - 1) % n];
        edges[i].current = path[i];
        edges[i].outputIndex = kUnassigned;
    }

    // Drop repeated vertices and, on closed paths, straight-through ones.  An
    // open path keeps its two ends even when they coincide.
    TEdge* start = &edges[0];
    // Marks where the current lap began. Each removal moves it, so the loop ends only after a full
    // lap that removes nothing.
    TEdge* stop = start;
    TEdge* e = start;
    for (;;) {
        if (e->current == e->nextInPath->current && (closed || e->nextInPath != start)) {
            if (e == e->nextInPath) break;
            if (e == start) start = e->nextInPath;
            TEdge* next = e->nextInPath;
            Unlink(e);
            e = next;
            stop = e;
            continue;
        }
        if (e->prevInPath == e->nextInPath) break;
        if (closed && Collinear(e->prevInPath->current, e->current, e->nextInPath->current) &&
            (!keepCollinear_ || !LiesBetween(e->prevInPath->current, e->current, e->nextInPath->current))) {
            if (e == start) start = e->nextInPath;
            TEdge* prev = e->prevInPath;
            Unlink(e);
            // Steps back, because removing e gave the previous vertex a new neighbour and it may
            // now be collinear itself.
            e = prev;
            stop = e;
            continue;
        }
        e = e->nextInPath;
        if (e == stop || (!closed && e->nextInPath == start)) break;
    }
    // A closed ring down to two edges encloses nothing, and an open path needs two distinct ring
    // members.
    if ((!closed && e == e->nextInPath) || (closed && e->prevInPath == e->nextInPath)) return false;

    // The edge from the last vertex back to the first is not part of an open path; the mark keeps
    // it out of every bound.
    if (!closed) start->prevInPath->outputIndex = kSkipped;

    bool flat = true;
    size_t ringSize = 0;
    e = start;
    do {
        SetEnds(e, role);
        e = e->nextInPath;
        ++ringSize;
        if (e->current.Y != start->current.Y) flat = false;
    } while (e != start);

    if (flat && closed) return false;

    // Stored before the release, so a throwing emplace_back still leaves an owner. The size is n,
    // not ringSize, because unlinked edges remain in the array.
    edgeArrays_.emplace_back(edges.get(), n);
    edges.release();  // owned by the engine from here on
    if (!closed) openPathAdded_ = true;
    ringSize_ = ringSize;

    if (flat) {
        // One horizontal run (or a zigzag along one line): a single right
        // bound whose edges each start where the previous one ended.
        start->side = SideRight;
        // Open paths carry a winding step of 0, so they never change a winding count.
        start->windingStep = 0;
        for (e = start;; e = e->nextInPath) {
            if (e->bottom.X != e->prevInPath->top.X) SwapHorizontalEnds(e);
            if (e->nextInPath->outputIndex == kSkipped) break;
            e->nextInBound = e->nextInPath;
        }
        InsertMinimum(nullptr, start, start->bottom.Y);
        return true;
    }

    e = start;
    // A zero-length closing edge of an open path would stall the search.
    if (!closed && e->prevInPath->bottom == e->prevInPath->top) e = e->nextInPath;
    TEdge* firstMinimum = nullptr;
    // Ends when the search returns to the first minimum; the guard stops it if that never happens.
    for (size_t guard = 0; guard <= ringSize; ++guard) {
        e = FindNextMinimum(e);
        if (e == firstMinimum) break;
        if (!firstMinimum) firstMinimum = e;

        // Read now because e is overwritten by BuildBound below.
        const int32_t y = e->bottom.Y;
        TEdge* leftBound;
        TEdge* rightBound;
        bool leftForward;
        // Both edges share the bottom point, and the smaller inverse slope leans further right.
        // With tops at (5,0) and (-5,0) over (0,10), the slopes are -0.5 and 0.5, so the first is
        // the right bound.
        if (e->inverseSlope < e->prevInPath->inverseSlope) {
            leftBound = e->prevInPath;
            rightBound = e;
            leftForward = false;
        } else {
            leftBound = e;
            rightBound = e->prevInPath;
            leftForward = true;
        }
        leftBound->side = SideLeft;
        rightBound->side = SideRight;
        if (!closed) {
            leftBound->windingStep = 0;
        } else {
            // The sign records path direction: -1 when the path comes down the left bound and goes
            // up the right one, 1 otherwise. The right bound gets the opposite sign.
            leftBound->windingStep = leftBound->nextInPath == rightBound ? -1 : 1;
        }
        rightBound->windingStep = -leftBound->windingStep;

        e = BuildBound(leftBound, leftForward);
        TEdge* e2 = BuildBound(rightBound, !leftForward);
        // A bound headed by the closing edge is dropped, leaving a minimum with one side.
        if (leftBound->outputIndex == kSkipped) {
            leftBound = nullptr;
        } else if (rightBound->outputIndex == kSkipped) {
            rightBound = nullptr;
        }
        InsertMinimum(leftBound, rightBound, y);
        // The search goes on from the end of whichever bound ran forward, so it keeps moving along
        // nextInPath.
        if (!leftForward) e = e2;
    }
    return true;
}

// Finds an edge that starts, in path order, at a bottom point shared with its predecessor. For a
// flat bottom it picks the left end: if the edge before the run ends at X 0 and the one after
// starts at X 10, the first horizontal is returned, which puts the run in the right bound.
TEdge* MvVCalcBase::FindNextMinimum(TEdge* e) {
    for (size_t guard = 0; guard <= 4 * ringSize_ + 4; ++guard) {
        while (e->bottom != e->prevInPath->bottom || e->current == e->top) e = e->nextInPath;
        if (!IsHorizontal(e) && !IsHorizontal(e->prevInPath)) return e;
        while (IsHorizontal(e->prevInPath)) e = e->prevInPath;
        TEdge* firstHorizontal = e;
        while (IsHorizontal(e)) e = e->nextInPath;
        if (e->top.Y == e->prevInPath->bottom.Y) continue;  // only an intermediate horizontal
        return firstHorizontal->prevInPath->bottom.X < e->bottom.X ? firstHorizontal : e;
    }
    return e;
}

// Chains edges upward from e through nextInBound, following the path or running against it, and
// returns the first edge past the bound. Horizontals are turned so that each starts where the edge
// before it ended.
TEdge* MvVCalcBase::BuildBound(TEdge* e, bool forward) {
    auto onward = [forward](TEdge* x) { return forward ? x->nextInPath : x->prevInPath; };
    auto behind = [forward](TEdge* x) { return forward ? x->prevInPath : x->nextInPath; };

    TEdge* result = e;
    if (e->outputIndex != kSkipped) {
        if (IsHorizontal(e)) {
            // The bound starts at the end that touches the edge behind it.
            TEdge* b = behind(e);
            if (IsHorizontal(b)) {
                if (b->bottom.X != e->bottom.X && b->top.X != e->bottom.X) SwapHorizontalEnds(e);
            } else if (b->bottom.X != e->bottom.X) {
                SwapHorizontalEnds(e);
            }
        }
        TEdge* r = e;
        size_t guard = 0;
        // Climbs while the next edge starts at the height where this one ends; a peak or the
        // closing edge stops it.
        while (r->top.Y == onward(r)->bottom.Y && onward(r)->outputIndex != kSkipped && guard++ < ringSize_) {
            r = onward(r);
        }
        if (IsHorizontal(r) && onward(r)->outputIndex != kSkipped) {
            // A horizontal at the top joins this bound only when the bound
            // arrives at its left end.
            TEdge* h = r;
            guard = 0;
            while (IsHorizontal(behind(h)) && guard++ < ringSize_) h = behind(h);
            TEdge* b = behind(h);
            const int32_t beyondTopX = onward(r)->top.X;
            // The bound on the far side runs the same test the opposite way, so just one of them
            // takes the run. Arriving at X 10 with the far top at X 30 keeps it, while the other
            // bound sees 30 against 10 and gives it up. On equal X the forward bound wins.
            if (b->top.X == beyondTopX) {
                if (!forward) r = b;
            } else if (b->top.X > beyondTopX) {
                r = b;
            }
        }
        TEdge* x = e;
        for (guard = 0; x != r && guard <= ringSize_; ++guard, x = onward(x)) {
            x->nextInBound = onward(x);
            if (IsHorizontal(x) && x != e && x->bottom.X != behind(x)->top.X) SwapHorizontalEnds(x);
        }
        // The loop stops before r, so the last edge is turned here.
        if (IsHorizontal(r) && r != e && r->bottom.X != behind(r)->top.X) SwapHorizontalEnds(r);
        result = onward(r);
    }

    if (result->outputIndex != kSkipped) return result;

    // The bound ran into the closing edge of an open path; what lies beyond
    // it (apart from horizontals at its top) starts a bound of its own.
    TEdge* s = result;
    TEdge* x = s;
    size_t guard = 0;
    while (x->top.Y == onward(x)->bottom.Y && guard++ < ringSize_) x = onward(x);
    while (x != s && IsHorizontal(x)) x = behind(x);
    // Nothing rises beyond the closing edge, so the search simply resumes behind it.
    if (x == s) return onward(s);
    TEdge* beyond = onward(s);
    beyond->windingStep = 0;
    beyond->side = SideRight;
    const int32_t y = beyond->bottom.Y;
    TEdge* next = BuildBound(beyond, forward);
    InsertMinimum(nullptr, beyond, y);
    return next;
}

void MvVCalcBase::InsertMinimum(TEdge* leftBound, TEdge* rightBound, int32_t y) {
    MinimumRecord record;
    record.y = y;
    record.leftBound = leftBound;
    record.rightBound = rightBound;
    // Unique and rising, which lets SortMinima break ties.
    record.sequence = ++minimumSequence_;
    minima_.push_back(record);
    minimaSorted_ = false;
}

// Larger Y comes first, as the sweep climbs towards smaller Y. At equal Y the later insertion
// wins, which makes the order fully determined although std::sort is not stable.
void MvVCalcBase::SortMinima() {
    if (minimaSorted_) return;
    std::sort(minima_.begin(), minima_.end(), [](const MinimumRecord& a, const MinimumRecord& b) {
        return a.y != b.y ? a.y > b.y : a.sequence > b.sequence;
    });
    minimaSorted_ = true;
}

// Must run before each sweep: it rewinds to the first minimum and puts the head edge of each bound
// back at its bottom with no output record.
void MvVCalcBase::Reset() {
    SortMinima();
    nextMinimum_ = 0;
    // A cancelled or failed run may leave list links behind; a new run starts clean.
    for (const auto& [edges, count] : edgeArrays_) {
        for (size_t i = 0; i < count; ++i) {
            edges[i].nextActive = edges[i].prevActive = nullptr;
            edges[i].nextSorted = edges[i].prevSorted = nullptr;
        }
    }
    for (MinimumRecord& record : minima_) {
        if (TEdge* e = record.leftBound) {
            e->current = e->bottom;
            e->side = SideLeft;
            e->outputIndex = kUnassigned;
        }
        if (TEdge* e = record.rightBound) {
            e->current = e->bottom;
            e->side = SideRight;
            // This cannot wipe a closing edge's mark, because AddPath nulls any bound headed by
            // one.
            e->outputIndex = kUnassigned;
        }
    }
}

// Reads the bounds rather than the input, so refused paths do not count, and works whether or not
// the minima are sorted.
IntBounds MvVCalcBase::GetBounds() const {
    IntBounds bounds;
    bool first = true;
    auto widenX = [&](int32_t x) {
        bounds.MinX = std::min(bounds.MinX, x);
        bounds.MaxX = std::max(bounds.MaxX, x);
    };
    for (const MinimumRecord& record : minima_) {
        for (const TEdge* e : {record.leftBound, record.rightBound}) {
            if (!e) continue;
            if (first) {
                bounds = {e->bottom.X, e->bottom.Y, e->bottom.X, e->bottom.Y};
                first = false;
            }
            // Y never grows along a bound, so its first bottom and last top give the Y range,
            // while X has to be checked at every vertex.
            bounds.MaxY = std::max(bounds.MaxY, e->bottom.Y);
            for (; e->nextInBound; e = e->nextInBound) widenX(e->bottom.X);
            widenX(e->bottom.X);
            widenX(e->top.X);
            bounds.MinY = std::min(bounds.MinY, e->top.Y);
        }
    }
    return bounds;
}

}  // namespace MvVCalcBIB
