// The scan-beam sweep of the clipping engine: from the largest Y to the
// smallest, bounds start at local minima, cross each other inside a beam and
// end at maxima; winding counts decide which edges bound the result.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "app/toolpath/clipping/EngineTypes.h"

namespace MvVCalcBIB {
namespace {

// Cancellation leaves the sweep as an exception, so the long loops below can poll it without
// passing a status back up through their callers.
void ThrowIfCancelled() {
    if (IsComputationCancelled()) throw clipperException("cancelled");
}

// Winding count as the fill rule sees it: 0 and 1 mean "at the border of filled".
int32_t WindingUnder(FillRule rule, int32_t count) {
    // FillPositive keeps the sign and FillNegative mirrors it, so a count on the unfilled side
    // stays below zero and is not taken for a border. A count of -1 becomes -1 under FillPositive
    // but 1 under FillNegative, and also 1 under the two rules that ignore direction.
    switch (rule) {
        case FillPositive:
            return count;
        case FillNegative:
            return -count;
        default:
            return std::abs(count);
    }
}

// Whether a region with other-role winding count v lies inside the other role.
bool InsideOther(FillRule g, int32_t v) {
    // Even-odd and nonzero share one test because ComputeWinding and CrossEdges keep an even-odd
    // count of the other role as a 0/1 toggle instead of a sum.
    switch (g) {
        case FillEvenOdd:
        case FillNonZero:
            return v != 0;
        case FillPositive:
            return v > 0;
        default:
            return v < 0;
    }
}

// The ends of a span may come in either order. An end strictly inside the other span passes both
// ways: 5 against 0 and 10 compares true with true, against 10 and 0 false with false. Two equal
// spans 0 to 10 have no end strictly inside each other, hence the last two tests.
bool HorzSpansOverlap(int64_t a1, int64_t a2, int64_t b1, int64_t b2) {
    return ((a1 > b1) == (a1 < b2)) || ((a2 > b1) == (a2 < b2)) || ((b1 > a1) == (b1 < a2)) ||
           ((b2 > a1) == (b2 < a2)) || (a1 == b1 && a2 == b2) || (a1 == b2 && a2 == b1);
}

// The crossing of two edges, clamped into the beam from above.  False when the
// edges are parallel; the point is then the lower of their bottoms.
bool CrossingPoint(const TEdge* e1, const TEdge* e2, IntPoint& ip) {
    const double d1 = e1->inverseSlope;
    const double d2 = e2->inverseSlope;
    // Equal slopes would make the divisor of q below zero. CollectCrossings accepts the false
    // result when the two edges differ by a single unit of X at the top of the beam, and then uses
    // this point as the crossing.
    if (d1 == d2 || SameSlope(e1, e2)) {
        ip = e2->bottom.Y > e1->bottom.Y ? e2->bottom : e1->bottom;
        return false;
    }
    int64_t x;
    int64_t y;
    // A vertical edge fixes X exactly, so the other line is solved for Y. With the vertical at X
    // 10 and an edge from (0, 100) with inverse slope -0.5, b2 is 100 and Y is 10 / -0.5 + 100 =
    // 80.
    if (e1->extentX == 0) {
        x = e1->bottom.X;
        if (IsHorizontal(e2)) {
            y = e2->bottom.Y;
        } else {
            const double b2 = e2->bottom.Y - e2->bottom.X / d2;
            y = Round64(static_cast<double>(x) / d2 + b2);
        }
    } else if (e2->extentX == 0) {
        x = e2->bottom.X;
        if (IsHorizontal(e1)) {
            y = e1->bottom.Y;
        } else {
            const double b1 = e1->bottom.Y - e1->bottom.X / d1;
            y = Round64(static_cast<double>(x) / d1 + b1);
        }
    } else {
        // Both lines are written as X = Y * d + b, since inverseSlope is the change of X per unit
        // of Y. Edges from (0, 100) with d -1 and from (100, 100) with d 1 give b1 = 100, b2 = 0
        // and q = -100 / -2 = 50, so they meet at (50, 50).
        const double b1 = e1->bottom.X - e1->bottom.Y * d1;
        const double b2 = e2->bottom.X - e2->bottom.Y * d2;
        const double q = (b2 - b1) / (d1 - d2);
        y = Round64(q);
        // X is taken from the steeper edge, the one with the smaller inverse slope, because an
        // error in q is multiplied by that slope.
        x = std::fabs(d1) < std::fabs(d2) ? Round64(d1 * q + b1) : Round64(d2 * q + b2);
    }
    ip = IntPoint();
    ip.Tag1 = LargerTag(e1->bottom.Tag1, e2->bottom.Tag1);
    // Y falls toward the top, so a smaller Y than either top lies past the end of an edge. The
    // crossing is then moved down to the lower of the two tops and X is recomputed there. The
    // bottom of the beam is not checked here; CollectCrossings does that.
    if (y < e1->top.Y || y < e2->top.Y) {
        y = std::max(e1->top.Y, e2->top.Y);
        x = std::fabs(d1) < std::fabs(d2) ? XAtY(e1, y) : XAtY(e2, y);
        ip.Tag1 = LargerTag(e1->top.Tag1, e2->top.Tag1);
    }
    ip.X = Clamp32(x);
    ip.Y = Clamp32(y);
    return true;
}

// Finds the edge that meets e at a local maximum: a neighbour in the path with the same top whose
// bound also ends there. Both directions are tried because the partner may come before or after e
// in the path. A partner that is skipped, or not horizontal and off the active list, gives null,
// and callers then end e by itself.
TEdge* MaximaPartner(TEdge* e) {
    TEdge* r = nullptr;
    if (e->nextInPath->top == e->top && !e->nextInPath->nextInBound) {
        r = e->nextInPath;
    } else if (e->prevInPath->top == e->top && !e->prevInPath->nextInBound) {
        r = e->prevInPath;
    }
    if (r && (r->outputIndex == kSkipped || (r->nextActive == r->prevActive && !IsHorizontal(r)))) return nullptr;
    return r;
}

void SwapSides(TEdge* a, TEdge* b) {
    std::swap(a->side, b->side);
}
void SwapOutputIndexes(TEdge* a, TEdge* b) {
    std::swap(a->outputIndex, b->outputIndex);
}

// Whether e goes left of a when both start at the same scan line.
bool Precedes(const TEdge* e, const TEdge* a) {
    // Edges through the same point are compared at the top of the one that ends first, so neither
    // is evaluated beyond its end. If e ends at Y 50 and a at Y 20, e's top X is set against a's X
    // at Y 50. Full ties give false, which puts a new edge to the right of an equal one.
    if (e->current.X != a->current.X) return e->current.X < a->current.X;
    if (e->top.Y > a->top.Y) return e->top.X < XAtY(a, e->top.Y);
    return a->top.X > XAtY(e, a->top.Y);
}

}  // namespace

FillRule MvVCalc::FillOf(const TEdge* e) const {
    return e->role == RoleSubject ? subjectFill_ : clipFill_;
}
FillRule MvVCalc::OtherFillOf(const TEdge* e) const {
    return e->role == RoleSubject ? clipFill_ : subjectFill_;
}

// ---------------------------------------------------------------- edge lists

void MvVCalc::InsertActive(TEdge* e, TEdge* start) {
    // Keeps the active list ordered from left to right. A null start searches from the head, and a
    // given start is a lower limit: e goes somewhere after it.
    if (!activeEdges_) {
        e->prevActive = e->nextActive = nullptr;
        activeEdges_ = e;
    } else if (!start && Precedes(e, activeEdges_)) {
        e->prevActive = nullptr;
        e->nextActive = activeEdges_;
        activeEdges_->prevActive = e;
        activeEdges_ = e;
    } else {
        // The start edge itself is not compared with e. ActivateMinima relies on this when it
        // passes the left bound as start, so that the right bound lands behind it even where both
        // have the same X.
        if (!start) start = activeEdges_;
        while (start->nextActive && !Precedes(e, start->nextActive)) start = start->nextActive;
        e->nextActive = start->nextActive;
        if (start->nextActive) start->nextActive->prevActive = e;
        e->prevActive = start;
        start->nextActive = e;
    }
}

void MvVCalc::RemoveActive(TEdge* e) {
    TEdge* prev = e->prevActive;
    TEdge* next = e->nextActive;
    // An edge without links that is not the head is already off the list, so removing it twice
    // does nothing. Clearing the links at the end is what lets this test, SwapActive and
    // MaximaPartner recognise such an edge.
    if (!prev && !next && e != activeEdges_) return;
    if (prev) {
        prev->nextActive = next;
    } else {
        activeEdges_ = next;
    }
    if (next) next->prevActive = prev;
    e->nextActive = e->prevActive = nullptr;
}

void MvVCalc::RemoveSorted(TEdge* e) {
    TEdge* prev = e->prevSorted;
    TEdge* next = e->nextSorted;
    if (!prev && !next && e != sortedEdges_) return;
    if (prev) {
        prev->nextSorted = next;
    } else {
        sortedEdges_ = next;
    }
    if (next) next->prevSorted = prev;
    e->nextSorted = e->prevSorted = nullptr;
}

// The sorted links serve two lists in turn: the queue of horizontals filled here, and the working
// order of edges in ProcessIntersections. The second overwrites the head, so the queue has to be
// drained before crossings are collected. Horizontals come out in reverse order of being pushed.
void MvVCalc::PushSorted(TEdge* e) {
    e->prevSorted = nullptr;
    e->nextSorted = sortedEdges_;
    if (sortedEdges_) sortedEdges_->prevSorted = e;
    sortedEdges_ = e;
}

// OrderCrossings needs the order at the bottom of the beam again, after the bubble passes of
// CollectCrossings have rearranged and cut the sorted list.
void MvVCalc::CopyActiveToSorted() {
    sortedEdges_ = activeEdges_;
    for (TEdge* e = activeEdges_; e; e = e->nextActive) {
        e->prevSorted = e->prevActive;
        e->nextSorted = e->nextActive;
    }
}

void MvVCalc::SwapActive(TEdge* e1, TEdge* e2) {
    // Equal links mean that both are null, so the edge has no neighbour to change places with.
    if (e1->nextActive == e1->prevActive || e2->nextActive == e2->prevActive) return;
    // Neighbours need branches of their own: the general exchange further down would copy a link
    // that points at the other edge and leave an edge linked to itself.
    if (e1->nextActive == e2) {
        TEdge* next = e2->nextActive;
        if (next) next->prevActive = e1;
        TEdge* prev = e1->prevActive;
        if (prev) prev->nextActive = e2;
        e2->prevActive = prev;
        e2->nextActive = e1;
        e1->prevActive = e2;
        e1->nextActive = next;
    } else if (e2->nextActive == e1) {
        TEdge* next = e1->nextActive;
        if (next) next->prevActive = e2;
        TEdge* prev = e2->prevActive;
        if (prev) prev->nextActive = e1;
        e1->prevActive = prev;
        e1->nextActive = e2;
        e2->prevActive = e1;
        e2->nextActive = next;
    } else {
        TEdge* next = e1->nextActive;
        TEdge* prev = e1->prevActive;
        e1->nextActive = e2->nextActive;
        if (e1->nextActive) e1->nextActive->prevActive = e1;
        e1->prevActive = e2->prevActive;
        if (e1->prevActive) e1->prevActive->nextActive = e1;
        e2->nextActive = next;
        if (e2->nextActive) e2->nextActive->prevActive = e2;
        e2->prevActive = prev;
        if (e2->prevActive) e2->prevActive->nextActive = e2;
    }
    // After the exchange at most one of the two can be first in the list. If neither is, the head
    // was a third edge and stays as it is.
    if (!e1->prevActive) {
        activeEdges_ = e1;
    } else if (!e2->prevActive) {
        activeEdges_ = e2;
    }
}

// Same exchange as SwapActive, on the sorted links. While crossings are collected and ordered only
// this list changes; the active list keeps the order of the beam's bottom until ApplyCrossings.
void MvVCalc::SwapSorted(TEdge* e1, TEdge* e2) {
    if (!e1->nextSorted && !e1->prevSorted) return;
    if (!e2->nextSorted && !e2->prevSorted) return;
    if (e1->nextSorted == e2) {
        TEdge* next = e2->nextSorted;
        if (next) next->prevSorted = e1;
        TEdge* prev = e1->prevSorted;
        if (prev) prev->nextSorted = e2;
        e2->prevSorted = prev;
        e2->nextSorted = e1;
        e1->prevSorted = e2;
        e1->nextSorted = next;
    } else if (e2->nextSorted == e1) {
        TEdge* next = e1->nextSorted;
        if (next) next->prevSorted = e2;
        TEdge* prev = e2->prevSorted;
        if (prev) prev->nextSorted = e1;
        e1->prevSorted = prev;
        e1->nextSorted = e2;
        e2->prevSorted = e1;
        e2->nextSorted = next;
    } else {
        TEdge* next = e1->nextSorted;
        TEdge* prev = e1->prevSorted;
        e1->nextSorted = e2->nextSorted;
        if (e1->nextSorted) e1->nextSorted->prevSorted = e1;
        e1->prevSorted = e2->prevSorted;
        if (e1->prevSorted) e1->prevSorted->nextSorted = e1;
        e2->nextSorted = next;
        if (e2->nextSorted) e2->nextSorted->prevSorted = e2;
        e2->prevSorted = prev;
        if (e2->prevSorted) e2->prevSorted->nextSorted = e2;
    }
    if (!e1->prevSorted) {
        sortedEdges_ = e1;
    } else if (!e2->prevSorted) {
        sortedEdges_ = e2;
    }
}

// Puts the next edge of the bound in e's place in the active list. Output index, side and winding
// counts move over because the bound goes on without a crossing. Afterwards e is off the list, so
// a caller that goes on working must use the returned edge.
TEdge* MvVCalc::UpdateEdgeIntoAEL(TEdge* e) {
    TEdge* n = e->nextInBound;
    if (!n) throw clipperException("UpdateEdgeIntoAEL: invalid call");
    n->outputIndex = e->outputIndex;
    TEdge* prev = e->prevActive;
    TEdge* next = e->nextActive;
    if (prev) {
        prev->nextActive = n;
    } else {
        activeEdges_ = n;
    }
    if (next) next->prevActive = n;
    n->side = e->side;
    n->windingStep = e->windingStep;
    n->windingCount = e->windingCount;
    n->otherWindingCount = e->otherWindingCount;
    n->current = n->bottom;
    n->prevActive = prev;
    n->nextActive = next;
    e->prevActive = e->nextActive = nullptr;
    // A horizontal ends on the scan line where it starts, so it adds no new one; callers put it
    // through horizontal processing instead.
    if (!IsHorizontal(n)) AddScanLine(n->top.Y);
    return n;
}

// ---------------------------------------------------------------- winding rules

void MvVCalc::ComputeWinding(TEdge* e) {
    // The counts are derived from the nearest closed edge of the same role to the left, so e must
    // already be in the active list and the edges to its left must have their counts.
    TEdge* p = e->prevActive;
    while (p && (p->role != e->role || p->windingStep == 0)) p = p->prevActive;
    TEdge* s;
    if (!p) {
        // Nothing of this role lies to the left, so the count is e's own step, or 1 for an open
        // edge. The other role is then counted from the head of the list.
        e->windingCount = e->windingStep == 0 ? 1 : e->windingStep;
        e->otherWindingCount = 0;
        s = activeEdges_;
    } else if (e->windingStep == 0 && operation_ != ClipUnion) {
        e->windingCount = 1;
        e->otherWindingCount = p->otherWindingCount;
        s = p->nextActive;
    } else if (FillOf(e) == FillEvenOdd) {
        if (e->windingStep == 0) {
            // An open edge lies inside when an even number of edges of p's
            // role lie left of p.
            bool inside = true;
            for (TEdge* x = p->prevActive; x; x = x->prevActive) {
                if (x->role == p->role && x->windingStep != 0) inside = !inside;
            }
            e->windingCount = inside ? 0 : 1;
        } else {
            // Under even-odd every closed edge is a border of its role, so no sum is needed;
            // EdgeContributes tests this count for open edges alone.
            e->windingCount = e->windingStep;
        }
        e->otherWindingCount = p->otherWindingCount;
        s = p->nextActive;
    } else {
        // windingCount holds the count on the side of the edge that is farther from zero. Steps 1,
        // 1, -1, -1 from left to right give 1, 2, 2, 1. The product is negative when p leads back
        // toward zero, as both edges with step -1 do here, and e then starts from the smaller
        // count on p's right.
        if (int64_t{p->windingCount} * p->windingStep < 0) {
            // p takes the winding count toward zero: e lies outside p.
            if (std::abs(p->windingCount) > 1) {
                e->windingCount =
                    p->windingStep * e->windingStep < 0 ? p->windingCount : p->windingCount + e->windingStep;
            } else {
                e->windingCount = e->windingStep == 0 ? 1 : e->windingStep;
            }
        } else if (e->windingStep == 0) {
            // Open edges reach this branch in a union only. One that lies inside p takes a count
            // one farther from zero: with 1 at p it gets 2, which EdgeContributes refuses, so the
            // part of a line covered by a filled area is left out.
            e->windingCount = p->windingCount < 0 ? p->windingCount - 1 : p->windingCount + 1;
        } else {
            e->windingCount = p->windingStep * e->windingStep < 0 ? p->windingCount : p->windingCount + e->windingStep;
        }
        e->otherWindingCount = p->otherWindingCount;
        s = p->nextActive;
    }
    // otherWindingCount starts from p's value, and the walk adds the edges between p and e. No
    // closed edge of e's own role can be among them, since p is the nearest one. Open edges do not
    // count: the toggle skips them and the sum adds their step of zero.
    if (OtherFillOf(e) == FillEvenOdd) {
        for (; s && s != e; s = s->nextActive) {
            if (s->windingStep != 0) e->otherWindingCount = e->otherWindingCount == 0 ? 1 : 0;
        }
    } else {
        for (; s && s != e; s = s->nextActive) e->otherWindingCount += s->windingStep;
    }
}

bool MvVCalc::EdgeContributes(const TEdge* e) const {
    const int32_t w = e->windingCount;
    // An edge borders its own role's area when one side is empty and the other has a count of one
    // in the rule's direction. An edge between counts 1 and 2 holds 2 and is dropped as interior.
    switch (FillOf(e)) {
        case FillEvenOdd:
            if (e->windingStep == 0 && w != 1) return false;
            break;
        case FillNonZero:
            if (std::abs(w) != 1) return false;
            break;
        case FillPositive:
            if (w != 1) return false;
            break;
        case FillNegative:
            if (w != -1) return false;
            break;
    }
    const FillRule g = OtherFillOf(e);
    const int32_t v = e->otherWindingCount;
    // The edge is a border of its own role by now; the operation decides by whether it lies inside
    // the other role.
    switch (operation_) {
        case ClipIntersection:
            return InsideOther(g, v);
        case ClipUnion:
            return !InsideOther(g, v);
        case ClipDifference:
            // Subject edges bound a difference where they run outside the clip, and clip edges
            // where they run inside the subject, since there they become the edge of the part cut
            // away.
            if (e->role == RoleSubject) return !InsideOther(g, v);
            return InsideOther(g, v);
        case ClipXor:
            if (e->windingStep == 0) return !InsideOther(g, v);
            return true;
    }
    return true;
}

// ---------------------------------------------------------------- crossings

void MvVCalc::CrossEdges(TEdge* e1, TEdge* e2, const IntPoint& pt, bool protect) {
    // e1 lies left of e2 below pt.
    const bool e1Stops = !protect && !e1->nextInBound && e1->top == pt;
    // An edge stops when its bound ends at pt. Callers pass protect when they call SwapActive on
    // the pair straight afterwards, so neither edge may be taken off the list in here.
    const bool e2Stops = !protect && !e2->nextInBound && e2->top == pt;
    const bool e1Builds = e1->outputIndex >= 0;
    const bool e2Builds = e2->outputIndex >= 0;

    // Open edges have step zero and change no winding count. A crossing with a closed edge can
    // only start or end the output of the line.
    if (e1->windingStep == 0 || e2->windingStep == 0) {
        if (e1->windingStep == 0 && e2->windingStep == 0) {
            if ((e1Stops || e2Stops) && e1Builds && e2Builds) ClosePolygonAt(e1, e2, pt);
        } else if (e1->role == e2->role && e1->windingStep != e2->windingStep && operation_ == ClipUnion) {
            if (e1->windingStep == 0) {
                if (e2Builds) {
                    AppendOutPt(e1, pt);
                    // e1Builds was read before the point was added. A line that already had output
                    // ends at this crossing, while one that had none keeps what begins here.
                    if (e1Builds) e1->outputIndex = kUnassigned;
                }
            } else if (e1Builds) {
                AppendOutPt(e2, pt);
                if (e2Builds) e2->outputIndex = kUnassigned;
            }
        } else if (e1->role != e2->role) {
            // A count of 1 in size means that the closed edge borders its own area, so the line
            // passes in or out there. In a union that border matters only where it is not covered
            // by the other role.
            if (e1->windingStep == 0 && std::abs(e2->windingCount) == 1 &&
                (operation_ != ClipUnion || e2->otherWindingCount == 0)) {
                AppendOutPt(e1, pt);
                if (e1Builds) e1->outputIndex = kUnassigned;
            } else if (e2->windingStep == 0 && std::abs(e1->windingCount) == 1 &&
                       (operation_ != ClipUnion || e1->otherWindingCount == 0)) {
                AppendOutPt(e2, pt);
                if (e2Builds) e2->outputIndex = kUnassigned;
            }
        }
        for (TEdge* e : {e1, e2}) {
            if (!(e == e1 ? e1Stops : e2Stops)) continue;
            if (e->outputIndex >= 0) throw clipperException("Error intersecting polylines");
            RemoveActive(e);
        }
        return;
    }

    if (e1->role == e2->role) {
        if (FillOf(e1) == FillEvenOdd) {
            std::swap(e1->windingCount, e2->windingCount);
        } else {
            // Above pt the edges have changed places, so e1 gains e2's step and e2 loses e1's. A
            // result of zero would name the side nearer to zero, so the sign is flipped instead:
            // steps 1 and -1 with counts 1 and 1 become -1 and -1, the reversed area between them.
            e1->windingCount =
                e1->windingCount + e2->windingStep == 0 ? -e1->windingCount : e1->windingCount + e2->windingStep;
            e2->windingCount =
                e2->windingCount - e1->windingStep == 0 ? -e2->windingCount : e2->windingCount - e1->windingStep;
        }
    } else {
        // Each edge has moved to the far side of an edge of the other role, so the other count
        // changes by that edge's step, or toggles under even-odd.
        if (FillOf(e2) != FillEvenOdd) {
            e1->otherWindingCount += e2->windingStep;
        } else {
            e1->otherWindingCount = e1->otherWindingCount == 0 ? 1 : 0;
        }
        if (FillOf(e1) != FillEvenOdd) {
            e2->otherWindingCount -= e1->windingStep;
        } else {
            e2->otherWindingCount = e2->otherWindingCount == 0 ? 1 : 0;
        }
    }

    // These counts describe the edges above pt, since the updates are done. Whether the edges
    // bounded the result below pt is told by e1Builds and e2Builds.
    const int32_t w1 = WindingUnder(FillOf(e1), e1->windingCount);
    const int32_t w2 = WindingUnder(FillOf(e2), e2->windingCount);
    const bool border1 = w1 == 0 || w1 == 1;
    const bool border2 = w2 == 0 || w2 == 1;

    if (e1Builds && e2Builds) {
        // The area between the two edges ends at pt if an edge stops, if one of them is no longer
        // a border, or if the roles differ outside an xor.
        if (e1Stops || e2Stops || !border1 || !border2 || (e1->role != e2->role && operation_ != ClipXor)) {
            ClosePolygonAt(e1, e2, pt);
        } else {
            // Otherwise two output outlines touch at pt and both go on. Sides and output indexes
            // change places so that each outline follows the edge that now runs on its side.
            AppendOutPt(e1, pt);
            AppendOutPt(e2, pt);
            SwapSides(e1, e2);
            SwapOutputIndexes(e1, e2);
        }
    } else if (e1Builds) {
        // Output passes to the edge that takes over the border. The other edge has no output, so
        // the exchange also leaves e1 without any. If e2 is no border above pt, nothing changes
        // hands.
        if (border2) {
            AppendOutPt(e1, pt);
            SwapSides(e1, e2);
            SwapOutputIndexes(e1, e2);
        }
    } else if (e2Builds) {
        if (border1) {
            AppendOutPt(e2, pt);
            SwapSides(e1, e2);
            SwapOutputIndexes(e1, e2);
        }
    } else if (border1 && border2 && !e1Stops && !e2Stops) {
        // Neither edge bounds the result below pt, so a new polygon may start here. For edges of
        // one role the other role's counts decide, by the same conditions per operation as in
        // EdgeContributes.
        const int32_t o1 = WindingUnder(OtherFillOf(e1), e1->otherWindingCount);
        const int32_t o2 = WindingUnder(OtherFillOf(e2), e2->otherWindingCount);
        if (e1->role != e2->role) {
            StartPolygonAt(e1, e2, pt);
        } else if (w1 == 1 && w2 == 1) {
            bool start = false;
            switch (operation_) {
                case ClipIntersection:
                    start = o1 > 0 && o2 > 0;
                    break;
                case ClipUnion:
                    start = o1 <= 0 && o2 <= 0;
                    break;
                case ClipDifference:
                    start =
                        (e1->role == RoleClip && o1 > 0 && o2 > 0) || (e1->role == RoleSubject && o1 <= 0 && o2 <= 0);
                    break;
                case ClipXor:
                    start = true;
                    break;
            }
            if (start) StartPolygonAt(e1, e2, pt);
        } else {
            SwapSides(e1, e2);
        }
    }

    // When one edge ends here while it still has output, the edge that goes on takes the output
    // over; removing the first would leave the outline with no edge to extend it.
    if (e1Stops != e2Stops && ((e1Stops && e1->outputIndex >= 0) || (e2Stops && e2->outputIndex >= 0))) {
        SwapSides(e1, e2);
        SwapOutputIndexes(e1, e2);
    }
    if (e1Stops) RemoveActive(e1);
    if (e2Stops) RemoveActive(e2);
}

// Handles the crossings of one beam in three steps: collect them, put them in an order that can be
// carried out, apply them. Returns false, with nothing applied, when no such order is found.
bool MvVCalc::ProcessIntersections(int32_t botY, int32_t topY) {
    if (!activeEdges_) return true;
    try {
        CollectCrossings(botY, topY);
        const size_t n = run_->crossings.size();
        if (n == 0) return true;
        // A single crossing comes from one exchange of two neighbours in the active order, so it
        // can be applied as it is.
        if (n > 1 && !OrderCrossings()) {
            sortedEdges_ = nullptr;
            run_->crossings.clear();
            return false;
        }
        ApplyCrossings();
    } catch (const std::exception&) {
        // The sorted list may be half rearranged at this point. It is dropped so that its edges
        // are not taken for queued horizontals, and callers get one message whatever the cause.
        sortedEdges_ = nullptr;
        run_->crossings.clear();
        throw clipperException("ProcessIntersections error");
    }
    sortedEdges_ = nullptr;
    return true;
}

// Crossings are appended, so the list must be empty on entry; ProcessIntersections leaves it empty
// on each of its ways out.
void MvVCalc::CollectCrossings(int32_t botY, int32_t topY) {
    // One walk copies the active list, moves every edge to the top of the
    // beam and sees whether any two neighbours changed order; most beams have
    // no crossing and need no bubble pass.
    sortedEdges_ = activeEdges_;
    bool inverted = false;
    int32_t previousX = 0;
    for (TEdge* e = activeEdges_; e; e = e->nextActive) {
        e->prevSorted = e->prevActive;
        e->nextSorted = e->nextActive;
        e->current.X = Clamp32(XAtY(e, topY));
        // Equal X at the top means that the edges meet on the scan line without having changed
        // order, which is no crossing of this beam.
        if (e->prevActive && e->current.X < previousX) inverted = true;
        previousX = e->current.X;
    }
    if (!inverted) {
        sortedEdges_ = nullptr;
        return;
    }

    // Bubble passes over the edges ordered by X at the top of the beam: each
    // exchange of two neighbours is one crossing inside the beam.
    bool modified;
    do {
        ThrowIfCancelled();
        modified = false;
        TEdge* e = sortedEdges_;
        while (e->nextSorted) {
            TEdge* n = e->nextSorted;
            if (e->current.X > n->current.X) {
                IntPoint pt;
                // Rounding can put two parallel edges in the wrong order by one unit; a wider gap
                // contradicts their slopes. The sum is done in 64 bits because X may be the
                // largest 32-bit value.
                if (!CrossingPoint(e, n, pt) && e->current.X > int64_t{n->current.X} + 1) {
                    throw clipperException("Intersection error");
                }
                // A crossing rounded to below the beam is moved up to its bottom, with X taken
                // from the steeper edge, which shifts least when Y changes.
                if (pt.Y > botY) {
                    pt.Y = botY;
                    pt.X = Clamp32(std::fabs(e->inverseSlope) > std::fabs(n->inverseSlope) ? XAtY(n, botY)
                                                                                           : XAtY(e, botY));
                }
                // The left edge is stored first, as CrossEdges expects.
                run_->crossings.push_back(IntersectNode{e, n, pt});
                SwapSorted(e, n);
                modified = true;
            } else {
                e = n;
            }
        }
        // Each pass carries the edge with the largest X to the end, where it is cut off. With 30,
        // 10, 20 at the top, the first pass records two crossings and leaves 10, 20, 30; the
        // second looks at 10 and 20, finds nothing and ends the loop.
        if (!e->prevSorted) break;
        e->prevSorted->nextSorted = nullptr;
    } while (modified);
    sortedEdges_ = nullptr;
}

bool MvVCalc::OrderCrossings() {
    CopyActiveToSorted();
    std::vector<IntersectNode>& list = run_->crossings;
    // Larger Y comes first, in the direction of the sweep. Crossings with equal Y come in no
    // particular order, which the loop below has to sort out.
    std::sort(list.begin(), list.end(),
              [](const IntersectNode& a, const IntersectNode& b) { return a.point.Y > b.point.Y; });
    auto adjacent = [](const IntersectNode& c) {
        return c.first->nextSorted == c.second || c.first->prevSorted == c.second;
    };
    // Every crossing must exchange two neighbours; bring a later one forward
    // when the next in line does not.
    const size_t n = list.size();
    for (size_t i = 0; i < n; ++i) {
        // Three edges A, B, C through one point give the crossings AB, AC and BC. If AC comes
        // first it is no exchange of neighbours, so AB is moved ahead of it; the order then runs
        // BAC, BCA, CBA. The crossing put off takes the later place and is tried again there.
        if (!adjacent(list[i])) {
            size_t j = i + 1;
            while (j < n && !adjacent(list[j])) ++j;
            if (j == n) return false;
            std::swap(list[i], list[j]);
        }
        SwapSorted(list[i].first, list[i].second);
    }
    return true;
}

void MvVCalc::ApplyCrossings() {
    for (const IntersectNode& c : run_->crossings) {
        ThrowIfCancelled();
        // CrossEdges comes before the exchange because it takes the first edge as the left one.
        // The active list now goes through the same exchanges that OrderCrossings tried on the
        // sorted list.
        CrossEdges(c.first, c.second, c.point, true);
        SwapActive(c.first, c.second);
    }
    run_->crossings.clear();
}

// ---------------------------------------------------------------- scan lines

void MvVCalc::ActivateMinima(int32_t botY) {
    // The loop stops at the first record with another Y, so minima_ must be in sweep order.
    // nextMinimum_ moves on before the record is used, and no record is taken twice.
    while (nextMinimum_ < minima_.size() && minima_[nextMinimum_].y == botY) {
        ThrowIfCancelled();
        const MinimumRecord& record = minima_[nextMinimum_++];
        TEdge* lb = record.leftBound;
        TEdge* rb = record.rightBound;
        OutPt* op1 = nullptr;
        // A record may have one bound alone. Its output then starts as a single point instead of a
        // polygon between two edges.
        if (!lb) {
            InsertActive(rb, nullptr);
            ComputeWinding(rb);
            if (EdgeContributes(rb)) op1 = AppendOutPt(rb, rb->bottom);
        } else if (!rb) {
            InsertActive(lb, nullptr);
            ComputeWinding(lb);
            if (EdgeContributes(lb)) op1 = AppendOutPt(lb, lb->bottom);
            AddScanLine(lb->top.Y);
        } else {
            InsertActive(lb, nullptr);
            InsertActive(rb, lb);
            ComputeWinding(lb);
            // rb gets the counts it would have directly to the right of lb, since the two enclose
            // the same new area. Edges that lie between them are allowed for at the end of the
            // loop.
            rb->windingCount = lb->windingCount;
            rb->otherWindingCount = lb->otherWindingCount;
            if (EdgeContributes(lb)) op1 = StartPolygonAt(lb, rb, lb->bottom);
            AddScanLine(lb->top.Y);
        }
        if (rb) {
            if (IsHorizontal(rb)) {
                // A horizontal right bound ends on this very scan line, so it is queued for
                // ProcessHorizontalQueue instead of asking for a scan line at its top.
                PushSorted(rb);
            } else {
                AddScanLine(rb->top.Y);
            }
        }
        if (!lb || !rb) continue;

        // Output polygons sharing an edge are joined after the sweep.
        if (op1 && IsHorizontal(rb) && rb->windingStep != 0) {
            for (size_t i = 0; i < run_->pendingHorzJoins.size(); ++i) {
                ThrowIfCancelled();
                const Join pending = run_->pendingHorzJoins[i];
                // Only X is compared, so the pending entries have to be horizontals on the present
                // scan line.
                if (HorzSpansOverlap(pending.first->point.X, pending.offset.X, rb->bottom.X, rb->top.X)) {
                    RecordJoin(pending.first, op1, pending.offset);
                }
            }
        }
        TEdge* p = lb->prevActive;
        // An output edge that passes through the start of lb with the same slope shares a stretch
        // of border with it. A point is added to that edge's outline too, so that the join has a
        // point on both.
        if (op1 && lb->outputIndex >= 0 && p && p->current.X == lb->bottom.X && p->outputIndex >= 0 &&
            SameSlope(p, lb) && lb->windingStep != 0 && p->windingStep != 0) {
            OutPt* op2 = AppendOutPt(p, lb->bottom);
            RecordJoin(op1, op2, lb->top);
        }
        if (lb->nextActive == rb) continue;
        TEdge* q = rb->prevActive;
        if (op1 && rb->outputIndex >= 0 && q && q->outputIndex >= 0 && SameSlope(q, rb) && rb->windingStep != 0 &&
            q->windingStep != 0) {
            OutPt* op2 = AppendOutPt(q, rb->bottom);
            RecordJoin(op1, op2, rb->top);
        }
        // The edges between lb and rb now lie inside the new area. Crossing them with rb as the
        // left edge corrects both counts without moving anything. With lb at step 1 and count 1,
        // and an edge e of step 1 and count 1 between, e becomes 1 - (-1) = 2 and rb becomes 1 + 1
        // = 2. The next edge is read first because CrossEdges may remove e.
        for (TEdge* e = lb->nextActive; e && e != rb;) {
            ThrowIfCancelled();
            TEdge* next = e->nextActive;
            CrossEdges(rb, e, lb->current, false);
            e = next;
        }
    }
}

void MvVCalc::ProcessHorizontalQueue(bool atTop) {
    while (sortedEdges_) {
        ThrowIfCancelled();
        TEdge* h = sortedEdges_;
        // The edge leaves the queue before it is processed, so the loop goes on even though
        // ProcessHorizontal may replace it in the active list.
        RemoveSorted(h);
        ProcessHorizontal(h, atTop);
    }
}

// Moves h along its scan line through the active list, crossing and passing each edge up to its
// end, then goes on with directly following horizontals. After that the bound either continues
// upward with its next edge or ends at a maximum.
void MvVCalc::ProcessHorizontal(TEdge* h, bool atTop) {
    bool leftToRight = false;
    int64_t leftX = 0;
    int64_t rightX = 0;
    // Both lambdas read h by reference. The range must be worked out again whenever h is replaced,
    // since the next horizontal may run the other way.
    auto direction = [&] {
        leftToRight = h->top.X > h->bottom.X;
        leftX = std::min(h->top.X, h->bottom.X);
        rightX = std::max(h->top.X, h->bottom.X);
    };
    // At the top of a beam a contributing horizontal may meet one at the
    // bottom of the next beam; remember where its output stands.
    auto pendingJoin = [&] {
        if (h->outputIndex < 0 || h->windingStep == 0 || !atTop) return;
        OutPt* op = run_->outRecs[h->outputIndex]->points;
        if (!op) return;
        // The outline's first point belongs to the left side; for the right side the latest point
        // is the one before it in the ring.
        if (h->side != SideLeft) op = op->prev;
        RecordPendingHorzJoin(op, op->point == h->top ? h->bottom : h->top);
    };
    direction();

    // A maximum can be reached only at the end of a run of horizontals, so the partner is looked
    // up for the last of them.
    TEdge* last = h;
    while (last->nextInBound && IsHorizontal(last->nextInBound)) last = last->nextInBound;
    TEdge* pair = last->nextInBound ? nullptr : MaximaPartner(last);

    for (;;) {
        ThrowIfCancelled();
        const bool isLast = h == last;
        TEdge* e = leftToRight ? h->nextActive : h->prevActive;
        while (e) {
            // Edges that leave above the end of an intermediate horizontal stay right of its successor.
            if (e->current.X == h->top.X && h->nextInBound && e->inverseSlope < h->nextInBound->inverseSlope) break;
            // The next edge is read before the exchange: once h and e have changed places, e's
            // neighbour in this direction is h itself.
            TEdge* en = leftToRight ? e->nextActive : e->prevActive;
            if ((leftToRight && e->current.X <= rightX) || (!leftToRight && e->current.X >= leftX)) {
                pendingJoin();
                // The partner is reached on the last horizontal. Crossing without protect ends
                // both edges, closes the polygon if they have output, and takes them off the list.
                // An index left on the partner means that the outline was not closed.
                if (e == pair && isLast) {
                    if (leftToRight) {
                        CrossEdges(h, e, e->top, false);
                    } else {
                        CrossEdges(e, h, e->top, false);
                    }
                    if (pair->outputIndex >= 0) throw clipperException("ProcessHorizontal error");
                    return;
                }
                // The crossing takes X from the edge passed and Y from the horizontal. The left
                // edge goes first into CrossEdges, so the order of the arguments follows the
                // direction.
                const IntPoint pt(e->current.X, h->current.Y, LargerTag(h->current.Tag1, e->current.Tag1), 0);
                if (leftToRight) {
                    CrossEdges(h, e, pt, true);
                } else {
                    CrossEdges(e, h, pt, true);
                }
                SwapActive(h, e);
            } else if ((leftToRight && e->current.X >= rightX) || (!leftToRight && e->current.X <= leftX)) {
                break;
            }
            e = en;
            ThrowIfCancelled();
        }
        pendingJoin();
        if (h->nextInBound && IsHorizontal(h->nextInBound)) {
            h = UpdateEdgeIntoAEL(h);
            if (h->outputIndex >= 0) AppendOutPt(h, h->bottom);
            direction();
        } else {
            break;
        }
    }

    if (h->nextInBound) {
        if (h->outputIndex < 0) {
            UpdateEdgeIntoAEL(h);
            return;
        }
        // The end point is added while h is still the old edge; the output index then moves to the
        // next edge of the bound.
        OutPt* op1 = AppendOutPt(h, h->top);
        h = UpdateEdgeIntoAEL(h);
        if (h->windingStep == 0) return;
        for (TEdge* n : {h->prevActive, h->nextActive}) {
            // A neighbour through the same point with the same slope shares a border with the new
            // edge. Comparing its current Y with its top leaves out edges that do not rise above
            // this scan line.
            if (n && n->current == h->bottom && n->windingStep != 0 && n->outputIndex >= 0 && n->current.Y > n->top.Y &&
                SameSlope(h, n)) {
                OutPt* op2 = AppendOutPt(n, h->bottom);
                RecordJoin(op1, op2, h->top);
                break;
            }
        }
    } else if (pair) {
        // The walk ended without meeting the partner. With output on it, the crossing closes the
        // polygon; without, both edges are simply taken off.
        if (pair->outputIndex >= 0) {
            if (leftToRight) {
                CrossEdges(h, pair, h->top, false);
            } else {
                CrossEdges(pair, h, h->top, false);
            }
            if (pair->outputIndex >= 0) throw clipperException("ProcessHorizontal error");
        } else {
            RemoveActive(h);
            RemoveActive(pair);
        }
    } else {
        // No partner is left to close with, so the output, if there is one, ends at the last point
        // of h.
        if (h->outputIndex >= 0) AppendOutPt(h, h->top);
        RemoveActive(h);
    }
}

// Brings the active edges to the top of the beam. Maxima are closed first, horizontals that begin
// here are queued and processed, and last the bounds that continue upward get their next edge.
void MvVCalc::AdvanceToScanLine(int32_t topY) {
    // Edges that continue their bound at this scan line, in list order.  The
    // horizontal processing below moves only horizontals and maxima past
    // other edges, so this stays their order in the active list.
    std::vector<TEdge*>& intermediate = run_->intermediateEdges;
    intermediate.clear();
    TEdge* e = activeEdges_;
    while (e) {
        ThrowIfCancelled();
        bool atMaximum = e->top.Y == topY && !e->nextInBound;
        if (atMaximum) {
            TEdge* partner = MaximaPartner(e);
            // A maximum whose partner is horizontal is left for ProcessHorizontal, which moves
            // that partner along the scan line until it meets e.
            atMaximum = !partner || !IsHorizontal(partner);
        }
        if (atMaximum) {
            // DoMaxima removes e and may change the edges to its right, so the walk resumes from
            // the left neighbour, or from the new head if there was none.
            TEdge* p = e->prevActive;
            DoMaxima(e);
            e = p ? p->nextActive : activeEdges_;
            continue;
        }
        if (e->top.Y == topY && e->nextInBound && IsHorizontal(e->nextInBound)) {
            e = UpdateEdgeIntoAEL(e);
            if (e->outputIndex >= 0) AppendOutPt(e, e->bottom);
            PushSorted(e);
        } else {
            e->current.X = Clamp32(XAtY(e, topY));
            e->current.Y = topY;
            if (e->top.Y == topY && e->nextInBound) intermediate.push_back(e);
        }
        if (StrictlySimple) {
            // Two output edges through one point: record it so that the
            // touching rings can be separated.
            TEdge* p = e->prevActive;
            // The walk goes from left to right, so p already stands on this scan line and the two
            // X values can be compared.
            if (e->outputIndex >= 0 && e->windingStep != 0 && p && p->outputIndex >= 0 &&
                p->current.X == e->current.X && p->windingStep != 0) {
                OutPt* op = AppendOutPt(p, e->current);
                OutPt* op2 = AppendOutPt(e, e->current);
                RecordJoin(op, op2, e->current);
            }
        }
        e = e->nextActive;
    }

    // The queue is drained while the intermediate edges are still in the list themselves. The loop
    // below replaces them, and their stored pointers would then name edges that are no longer
    // active.
    ProcessHorizontalQueue(true);

    // Intermediate vertices: bounds continue with their next edge.
    for (TEdge* edge : intermediate) {
        ThrowIfCancelled();
        e = edge;
        // The vertex is added before the edge is replaced. Without output there is nothing to
        // join, and a null op skips the search for neighbours.
        OutPt* op = e->outputIndex >= 0 ? AppendOutPt(e, e->top) : nullptr;
        e = UpdateEdgeIntoAEL(e);
        if (!op || e->windingStep == 0) continue;
        for (TEdge* n : {e->prevActive, e->nextActive}) {
            if (n && n->current == e->bottom && n->outputIndex >= 0 && n->current.Y > n->top.Y && SameSlope(e, n) &&
                n->windingStep != 0) {
                OutPt* op2 = AppendOutPt(n, e->bottom);
                RecordJoin(op, op2, e->top);
                break;
            }
        }
    }
}

void MvVCalc::DoMaxima(TEdge* e) {
    TEdge* pair = MaximaPartner(e);
    if (!pair) {
        if (e->outputIndex >= 0) AppendOutPt(e, e->top);
        RemoveActive(e);
        return;
    }
    // e is moved to the right until it stands beside its partner. Each exchange brings a new right
    // neighbour, so that is read again from e. These crossings are protected because e must stay
    // in the list for the next one.
    for (TEdge* next = e->nextActive; next && next != pair; next = e->nextActive) {
        ThrowIfCancelled();
        CrossEdges(e, next, e->top, true);
        SwapActive(e, next);
    }
    if (e->outputIndex == kUnassigned && pair->outputIndex == kUnassigned) {
        RemoveActive(e);
        RemoveActive(pair);
    } else if (e->outputIndex >= 0 && pair->outputIndex >= 0) {
        // Both edges end at this point, so the unprotected crossing closes their polygon and
        // removes them.
        CrossEdges(e, pair, e->top, false);
    } else if (OpenPathClipping && e->windingStep == 0) {
        if (e->outputIndex >= 0) {
            AppendOutPt(e, e->top);
            e->outputIndex = kUnassigned;
        }
        RemoveActive(e);
        if (pair->outputIndex >= 0) {
            AppendOutPt(pair, e->top);
            pair->outputIndex = kUnassigned;
        }
        RemoveActive(pair);
    } else {
        // Two closed edges that meet at a maximum must both have output or both have none;
        // anything else means that the outlines no longer fit the winding counts.
        throw clipperException("DoMaxima error");
    }
}

}  // namespace MvVCalcBIB
