// The clipping engine's run frame and its output side: output records and
// their point rings, joining along shared edges, tidying, the strictly-simple
// split and the delivery of the result.

#include <algorithm>
#include <cmath>

#include "app/toolpath/clipping/EngineTestHooks.h"
#include "app/toolpath/clipping/EngineTypes.h"

namespace MvVCalcBIB {

// RunSweep calls the hook just before a beam's first cancellation test, so a cancellation raised
// inside it can end the run at that very beam.
void (*TestHooks::ScanBeam)() = nullptr;

// ---------------------------------------------------------------- ring helpers

void ReverseRing(OutPt* pp) {
    // The old next is saved before the swap, because after it p->next already points backwards.
    // The head pointer held by the caller stays valid, only the direction of travel changes.
    if (!pp) return;
    OutPt* p = pp;
    do {
        OutPt* next = p->next;
        p->next = p->prev;
        p->prev = next;
        p = next;
    } while (p != pp);
}

// Trapezoid sum over the ring in next order. The points (0,0), (10,0), (10,10), (0,10) give -100
// and the same ring reversed gives +100. Coordinates are widened to 64 bits first, so sums and
// differences of 32-bit values cannot overflow. A null ring has area 0.
double RingArea(const OutRec* rec) {
    const OutPt* start = rec->points;
    if (!start) return 0;
    double sum = 0;
    const OutPt* p = start;
    do {
        sum += static_cast<double>(int64_t{p->prev->point.X} + p->point.X) *
               static_cast<double>(int64_t{p->prev->point.Y} - p->point.Y);
        p = p->next;
    } while (p != start);
    return 0.5 * sum;
}

int RingSize(const OutPt* op) {
    if (!op) return 0;
    int n = 0;
    const OutPt* p = op;
    do {
        ++n;
        p = p->next;
    } while (p != op);
    return n;
}

// Gives 1 inside, 0 outside and -1 on the boundary. The walk stops at the first edge that carries
// the point, since the parity no longer matters then.
int PointInRing(const IntPoint& pt, OutPt* start) {
    int inside = 0;
    OutPt* a = start;
    do {
        OutPt* b = a->next;
        if (PointOnEdgeOrFlip(a->point, b->point, pt, inside)) return -1;
        a = b;
    } while (a != start);
    return inside;
}

// The first vertex of a that is not on b's boundary decides. If all of them lie on it, a counts as
// inside, so the order of the arguments matters for rings that coincide.
bool RingInsideRing(OutPt* a, OutPt* b) {
    OutPt* op = a;
    do {
        const int where = PointInRing(op->point, b);
        if (where >= 0) return where == 1;
        op = op->next;
    } while (op != a);
    return true;
}

namespace {

// Absolute dx/dy, so a larger value means a flatter edge. Horizontals, and equal points too, get
// 1e40 and rank as flattest without a division by zero.
double AbsSlopeBetween(const IntPoint& a, const IntPoint& b) {
    if (a.Y == b.Y) return std::fabs(kHorizontal);
    return std::fabs(static_cast<double>(int64_t{b.X} - a.X) / static_cast<double>(int64_t{b.Y} - a.Y));
}

// Nearest point along the ring (either way) that differs from p.
const OutPt* NearestDistinct(const OutPt* p, bool forward) {
    // In a ring whose points are all equal the walk comes back to p, and p itself is returned.
    const OutPt* q = forward ? p->next : p->prev;
    while (q->point == p->point && q != p) q = forward ? q->next : q->prev;
    return q;
}

// Whether a region of the given winding count is filled under the rule.
bool FillCovers(FillRule rule, int32_t winding) {
    switch (rule) {
        case FillEvenOdd:
            return winding % 2 != 0;
        case FillNonZero:
            return winding != 0;
        case FillPositive:
            return winding > 0;
        case FillNegative:
            return winding < 0;
    }
    return false;
}

// Orders both spans, then intersects them. The comparison is strict: 0 to 10 and 10 to 20 give
// left = right = 10 and count as no overlap, because a shared point is no shared edge.
bool HorzOverlap(int64_t a1, int64_t a2, int64_t b1, int64_t b2, int64_t& left, int64_t& right) {
    if (a1 > a2) std::swap(a1, a2);
    if (b1 > b2) std::swap(b1, b2);
    left = std::max(a1, b1);
    right = std::min(a2, b2);
    return left < right;
}

}  // namespace

// True when one of the two edges at b1 is at least as flat as both edges at b2. A tie therefore
// goes to b1. Repeated points beside either vertex are stepped over, as they have no slope.
bool FirstBottomIsLower(const OutPt* b1, const OutPt* b2) {
    const double p1 = AbsSlopeBetween(b1->point, NearestDistinct(b1, false)->point);
    const double n1 = AbsSlopeBetween(b1->point, NearestDistinct(b1, true)->point);
    const double p2 = AbsSlopeBetween(b2->point, NearestDistinct(b2, false)->point);
    const double n2 = AbsSlopeBetween(b2->point, NearestDistinct(b2, true)->point);
    return (p1 >= p2 && p1 >= n2) || (n1 >= p2 && n1 >= n2);
}

// The bottom is the greatest Y and, among those, the smallest X. A vertex at the same place is
// remembered as a duplicate only if it is not adjacent to the current best, and a better point
// found later makes it void.
OutPt* BottomOutPt(OutPt* pp) {
    OutPt* duplicate = nullptr;
    OutPt* p = pp->next;
    while (p != pp) {
        if (p->point.Y > pp->point.Y) {
            pp = p;
            duplicate = nullptr;
        } else if (p->point.Y == pp->point.Y && p->point.X <= pp->point.X) {
            if (p->point.X < pp->point.X) {
                duplicate = nullptr;
                pp = p;
            } else if (p->next != pp && p->prev != pp) {
                duplicate = p;
            }
        }
        p = p->next;
    }
    if (duplicate) {
        // Several vertices share the lowest point: take the one whose
        // neighbouring edges are flattest.
        while (duplicate != p) {
            // The first loop ended with p on the best vertex, so p is the reference here, and the
            // walk over the duplicates is over when it comes round to p again.
            if (!FirstBottomIsLower(p, duplicate)) pp = duplicate;
            duplicate = duplicate->next;
            while (duplicate->point != pp->point) duplicate = duplicate->next;
        }
    }
    return pp;
}

// ---------------------------------------------------------------- engine frame

MvVCalc::MvVCalc(uint32_t options) : run_(std::make_unique<RunStorage>()) {
    ReverseOutput = (options & OptReverseOutput) != 0;
    StrictlySimple = (options & OptStrictlySimple) != 0;
    keepCollinear_ = (options & OptKeepCollinear) != 0;
    openPathAdded_ = false;
}

MvVCalc::~MvVCalc() {
    MvVCalcBase::Clear();
    DisposeOutRecs();
}

void MvVCalc::Reset() {
    MvVCalcBase::Reset();
    run_->scanLines.clear();
    activeEdges_ = nullptr;
    sortedEdges_ = nullptr;
    // The heap starts with the height of every local minimum. Equal heights are pushed more than
    // once, which PopScanLine allows for.
    for (const MinimumRecord& record : minima_) AddScanLine(record.y);
}

bool MvVCalc::Execute(ClipOperation operation, Paths& solution, FillRule subjectFill, FillRule clipFill) {
    // A call made while a run is under way is turned away before the guard exists. Otherwise the
    // guard would release the records of the outer run and clear its flag.
    if (running_) return false;
    if (!OpenPathClipping && openPathAdded_) {
        throw clipperException("Error: PolyTree struct is need for open path clipping.");
    }
    // The guard frees the output records and drops the running flag on every way out, exceptions
    // included. The result has to be copied into `solution` before it goes, since the points live
    // in the run's storage.
    struct RunningGuard {
        MvVCalc* engine;
        ~RunningGuard() {
            engine->DisposeOutRecs();
            engine->running_ = false;
        }
    } guard{this};
    running_ = true;
    solution.clear();
    subjectFill_ = subjectFill;
    clipFill_ = clipFill;
    operation_ = operation;
    const bool ok = RunSweep();
    if (ok) CollectResult(solution);
    return ok;
}

// Sweeps from the greatest Y to the smallest. A beam lies between botY and topY: minima at botY
// enter, horizontals there are handled, crossings inside the beam are worked off, and then the
// edges move to topY. That order matters, as each step works on the active edges the one before
// has left. With no local minimum at all the result is false.
bool MvVCalc::RunSweep() {
    if (IsComputationCancelled()) return false;
    bool ok = true;
    try {
        Reset();
        if (nextMinimum_ >= minima_.size()) return false;
        int32_t botY = 0;
        PopScanLine(botY);
        for (;;) {
            if (TestHooks::ScanBeam) TestHooks::ScanBeam();
            if (IsComputationCancelled()) throw clipperException("cancelled");
            ActivateMinima(botY);
            if (IsComputationCancelled()) throw clipperException("cancelled");
            // Cleared only after ActivateMinima, which can thus still see the entries gathered
            // since the previous clearing.
            run_->pendingHorzJoins.clear();
            if (IsComputationCancelled()) throw clipperException("cancelled");
            ProcessHorizontalQueue(false);
            if (IsComputationCancelled()) throw clipperException("cancelled");
            int32_t topY = 0;
            // Running out of scan lines here is a normal end and leaves ok true.
            if (!PopScanLine(topY)) break;
            if (IsComputationCancelled()) throw clipperException("cancelled");
            if (!ProcessIntersections(botY, topY)) {
                ok = false;
                break;
            }
            if (IsComputationCancelled()) throw clipperException("cancelled");
            AdvanceToScanLine(topY);
            if (IsComputationCancelled()) throw clipperException("cancelled");
            if (run_->scanLines.empty() && nextMinimum_ >= minima_.size()) break;
            botY = topY;
        }
    } catch (const std::exception&) {
        ok = false;
    }

    // The order of these passes matters. Joining reads hole flags from orientation, so the rings
    // must be oriented first. Joins leave repeated points and spikes, so tidying follows. The
    // split comes last and works on rings already free of repeated neighbours.
    if (ok) {
        for (OutRec* rec : run_->outRecs) {
            if (IsComputationCancelled()) break;
            if (rec->points && !rec->open) FixRingOrientation(rec);
        }
        if (!run_->joins.empty()) JoinSharedEdges();
        for (size_t i = 0; i < run_->outRecs.size(); ++i) {
            if (IsComputationCancelled()) break;
            OutRec* rec = run_->outRecs[i];
            if (rec->points && !rec->open && !TidyOutRec(rec)) break;
        }
        if (StrictlySimple) SplitAtTouchingVertices();
    }
    // The passes above just stop when cancelled, and this test turns their half-finished rings
    // into a failure, so that Execute does not collect them.
    if (IsComputationCancelled()) ok = false;
    // These lists hold raw pointers to output points and edges. They are emptied here because the
    // points are released when Execute ends, while the lists themselves are kept for the next run.
    run_->joins.clear();
    run_->pendingHorzJoins.clear();
    run_->crossings.clear();
    return ok;
}

// Outer rings run so that their area is positive, holes negative (the other
// way round with reversed output).
void MvVCalc::FixRingOrientation(OutRec* rec) {
    // An outer ring with area -100 and normal output compares false with false and is reversed to
    // +100. A hole with area -100 compares false with true and stays as it is.
    if ((RingArea(rec) > 0) == (rec->hole != ReverseOutput)) ReverseRing(rec->points);
}

// The reverse reading of FixRingOrientation: there the flag sets the direction, here the direction
// gives the flag. It holds only for rings that have already been oriented, or for pieces cut from
// them.
bool MvVCalc::HoleByOrientation(const OutRec* rec) const {
    return (RingArea(rec) < 0) != ReverseOutput;
}

void MvVCalc::AddScanLine(int32_t y) {
    std::vector<int32_t>& heap = run_->scanLines;
    heap.push_back(y);
    std::push_heap(heap.begin(), heap.end());
}

bool MvVCalc::PopScanLine(int32_t& y) {
    std::vector<int32_t>& heap = run_->scanLines;
    if (heap.empty()) return false;
    y = heap.front();
    // All copies of the height go at once, so a line is swept a single time. From 30, 30, 20 the
    // call yields 30 and leaves 20.
    do {
        std::pop_heap(heap.begin(), heap.end());
        heap.pop_back();
    } while (!heap.empty() && heap.front() == y);
    return true;
}

// ---------------------------------------------------------------- output records

OutRec* MvVCalc::NewOutRec() {
    OutRec* rec = run_->records.Make();
    // A record's index starts as its own position in outRecs. As long as the two agree the record
    // stands for itself; a merge later points the index at the record that absorbed it.
    rec->index = static_cast<int32_t>(run_->outRecs.size());
    run_->outRecs.push_back(rec);
    return rec;
}

// The new point has null links and belongs to no ring until the caller links it.
OutPt* MvVCalc::NewOutPt(int32_t index, const IntPoint& pt) {
    OutPt* op = run_->points.Make();
    op->index = index;
    op->point = pt;
    return op;
}

// Puts a twin of op next to it, leaving two neighbours at the same place. The joins cut the ring
// between such twins, so each side keeps its own end point.
OutPt* MvVCalc::CopyOutPt(OutPt* op, bool after) {
    OutPt* copy = NewOutPt(op->index, op->point);
    if (after) {
        copy->next = op->next;
        copy->prev = op;
        op->next->prev = copy;
        op->next = copy;
    } else {
        copy->prev = op->prev;
        copy->next = op;
        op->prev->next = copy;
        op->prev = copy;
    }
    return copy;
}

// Needed after a split, where the points of the new ring still carry the old record's number.
// After a merge the numbers may stay, because ResolveOutRec follows them.
void RenumberRing(OutRec* rec) {
    OutPt* op = rec->points;
    if (!op) return;
    do {
        op->index = rec->index;
        op = op->prev;
    } while (op != rec->points);
}

// Adds pt at the end of the ring that edge e is building, or starts a record if e has none.
// rec->points is the front, where left edges add, and its prev is the back, where right edges add.
// The partner matters only for a new closed record, whose hole flag is worked out here.
OutPt* MvVCalc::AppendOutPt(TEdge* e, const IntPoint& pt, const TEdge* partner) {
    OutPt* added;
    if (e->outputIndex < 0) {
        OutRec* rec = NewOutRec();
        rec->open = e->windingStep == 0;
        added = NewOutPt(rec->index, pt);
        added->next = added->prev = added;
        rec->points = added;
        if (!rec->open) SetHoleFlag(e, partner, rec);
        e->outputIndex = rec->index;
    } else {
        OutRec* rec = run_->outRecs[e->outputIndex];
        OutPt* op = rec->points;
        if (!op) throw clipperException("AppendOutPt: empty record");
        const bool toFront = e->side == SideLeft;
        // A point equal to the one already at that end is not added again. The existing point is
        // returned, so callers can still record a join with it.
        if (toFront && pt == op->point) return op;
        if (!toFront && pt == op->prev->point) return op->prev;
        added = NewOutPt(rec->index, pt);
        // Front and back are neighbours in the circle, so the same insertion between them serves
        // both ends. Only moving the head afterwards makes the point the new front.
        added->next = op;
        added->prev = op->prev;
        added->prev->next = added;
        op->prev = added;
        if (toFront) rec->points = added;
    }
    // A point at an edge end is that input vertex, tags and all.
    if (pt == e->bottom) {
        added->point = e->bottom;
    } else if (pt == e->top) {
        added->point = e->top;
    } else {
        added->point.Tag2 = 0;
    }
    return added;
}

// A ring starts at a local minimum of the result, so it is a hole exactly
// when the region just left of it is filled.  That region's winding counts
// come from the active edges to the left of both of the ring's edges: their
// order stays right where many edges meet at one point, while which output
// ring each of them bounds there is left to chance.
void MvVCalc::SetHoleFlag(const TEdge* e, const TEdge* partner, OutRec* rec) {
    int32_t subjectWinding = 0;
    int32_t clipWinding = 0;
    for (const TEdge* e2 = e->prevActive; e2; e2 = e2->prevActive) {
        // The nearest closed edge with output on the left gives firstLeft, and edges further left
        // no longer change it. The counts still need the whole walk.
        if (!rec->firstLeft && e2->outputIndex >= 0 && e2->windingStep != 0) {
            rec->firstLeft = run_->outRecs[e2->outputIndex];
        }
        if (e2 == partner) {
            // Only the edges left of the partner count: forget those between.
            subjectWinding = clipWinding = 0;
            continue;
        }
        (e2->role == RoleSubject ? subjectWinding : clipWinding) += e2->windingStep;
    }
    // For a nonzero union with one subject edge of step +1 on the left, the count is 1, the region
    // is filled and the ring is a hole. With +1 and -1 there it is 0, and the ring is an outer
    // one.
    if (ResultCovers(subjectWinding, clipWinding)) rec->hole = true;
}

bool MvVCalc::ResultCovers(int32_t subjectWinding, int32_t clipWinding) const {
    const bool subject = FillCovers(subjectFill_, subjectWinding);
    const bool clip = FillCovers(clipFill_, clipWinding);
    switch (operation_) {
        case ClipIntersection:
            return subject && clip;
        case ClipUnion:
            return subject || clip;
        case ClipDifference:
            return subject && !clip;
        case ClipXor:
            return subject != clip;
    }
    return false;
}

OutPt* MvVCalc::StartPolygonAt(TEdge* e1, TEdge* e2, const IntPoint& pt) {
    OutPt* result;
    TEdge* e;
    TEdge* prevE;
    // Y falls as the edges rise, so the larger dx/dy lies to the left: rising by 10, slope 1 moves
    // X by -10 and slope -1 by +10. Testing e2 for horizontal also settles the case of two
    // horizontals, where e1 becomes the left edge.
    if (IsHorizontal(e2) || e1->inverseSlope > e2->inverseSlope) {
        result = AppendOutPt(e1, pt, e2);
        e2->outputIndex = e1->outputIndex;
        e1->side = SideLeft;
        e2->side = SideRight;
        e = e1;
        // The partner may stand directly to the left in the active list. It is skipped, since a
        // join is sought with a neighbour outside this pair.
        prevE = e->prevActive == e2 ? e2->prevActive : e->prevActive;
    } else {
        result = AppendOutPt(e2, pt, e1);
        e1->outputIndex = e2->outputIndex;
        e1->side = SideRight;
        e2->side = SideLeft;
        e = e2;
        prevE = e->prevActive == e1 ? e1->prevActive : e->prevActive;
    }
    // A neighbour running along the new edge above pt shares that edge with
    // it; edges that end at pt share nothing.
    if (prevE && prevE->outputIndex >= 0 && prevE->top.Y < pt.Y && e->top.Y < pt.Y &&
        XAtY(prevE, pt.Y) == XAtY(e, pt.Y) && SameSlope(prevE, e) && e->windingStep != 0 && prevE->windingStep != 0) {
        // Both rings are still growing, so the shared edge is only noted. The neighbour gets a
        // point at pt as well, which gives the later join one point in each ring.
        OutPt* op2 = AppendOutPt(prevE, pt);
        RecordJoin(result, op2, e->top);
    }
    return result;
}

void MvVCalc::ClosePolygonAt(TEdge* e1, TEdge* e2, const IntPoint& pt) {
    // The rings are circular from their first point on, so when both edges build the same record
    // this one point completes it and no linking is needed. An open edge e2 has its own end to
    // finish and gets the point too.
    AppendOutPt(e1, pt);
    if (e2->windingStep == 0) AppendOutPt(e2, pt);
    if (e1->outputIndex == e2->outputIndex) {
        e1->outputIndex = kUnassigned;
        e2->outputIndex = kUnassigned;
    } else if (e1->outputIndex < e2->outputIndex) {
        // The lower index survives, as MergeOutRecs keeps the record of its first argument.
        MergeOutRecs(e1, e2);
    } else {
        MergeOutRecs(e2, e1);
    }
}

bool MvVCalc::IsFirstLeftAncestor(OutRec* from, OutRec* target) const {
    // The chain of firstLeft links is followed for at most one step more than there are records,
    // so a circular chain cannot hang the loop.
    size_t guard = run_->outRecs.size() + 1;
    for (OutRec* r = from->firstLeft; r && guard--; r = r->firstLeft) {
        if (r == target) return true;
    }
    return false;
}

// Picks the record that reaches furthest down, then furthest left, and compares slopes when both
// bottoms coincide. Bottom points are kept in the records between calls, so whoever changes a ring
// has to null the stored one. Both rings must have points.
OutRec* MvVCalc::LowerOutRec(OutRec* r1, OutRec* r2) {
    if (!r1->bottomPoint) r1->bottomPoint = BottomOutPt(r1->points);
    if (!r2->bottomPoint) r2->bottomPoint = BottomOutPt(r2->points);
    const OutPt* b1 = r1->bottomPoint;
    const OutPt* b2 = r2->bottomPoint;
    if (b1->point.Y != b2->point.Y) return b1->point.Y > b2->point.Y ? r1 : r2;
    if (b1->point.X != b2->point.X) return b1->point.X < b2->point.X ? r1 : r2;
    // A ring of a single point has no edges to compare and loses.
    if (b1->next == b1) return r2;
    if (b2->next == b2) return r1;
    return FirstBottomIsLower(b1, b2) ? r1 : r2;
}

void MvVCalc::MergeOutRecs(TEdge* e1, TEdge* e2) {
    OutRec* r1 = run_->outRecs[e1->outputIndex];
    OutRec* r2 = run_->outRecs[e2->outputIndex];
    if (!r1->points || !r2->points) throw clipperException("MergeOutRecs: empty record");
    // The decider is the record whose hole flag and firstLeft the merged ring takes. It must be
    // chosen before the links change, because LowerOutRec walks both rings as they are now.
    OutRec* decider;
    if (IsFirstLeftAncestor(r1, r2)) {
        decider = r2;
    } else if (IsFirstLeftAncestor(r2, r1)) {
        decider = r1;
    } else {
        decider = LowerOutRec(r1, r2);
    }

    OutPt* l1 = r1->points;
    OutPt* t1 = l1->prev;
    OutPt* l2 = r2->points;
    OutPt* t2 = l2->prev;
    int32_t side;
    // Let r1 run a b c and r2 run x y z, front first. Left with left gives z y x a b c, left with
    // right x y z a b c, right with right a b c z y x, and right with left a b c x y z. Two ends
    // of the same kind meet only if r2 is reversed first. The front moves only when e1 is a left
    // edge.
    if (e1->side == SideLeft) {
        if (e2->side == SideLeft) {
            ReverseRing(l2);
            l2->next = l1;
            l1->prev = l2;
            t1->next = t2;
            t2->prev = t1;
            r1->points = t2;
        } else {
            t2->next = l1;
            l1->prev = t2;
            l2->prev = t1;
            t1->next = l2;
            r1->points = l2;
        }
        side = SideLeft;
    } else {
        if (e2->side == SideRight) {
            ReverseRing(l2);
            t1->next = t2;
            t2->prev = t1;
            l2->next = l1;
            l1->prev = l2;
        } else {
            t1->next = l2;
            l2->prev = t1;
            l1->prev = t2;
            t2->next = l1;
        }
        side = SideRight;
    }

    r1->bottomPoint = nullptr;
    if (decider == r2) {
        // If r2 already hung below r1, copying its link would make r1 its own firstLeft.
        if (r2->firstLeft != r1) r1->firstLeft = r2->firstLeft;
        r1->hole = r2->hole;
    }
    r2->points = nullptr;
    r2->bottomPoint = nullptr;
    r2->firstLeft = r1;

    const int32_t kept = e1->outputIndex;
    const int32_t gone = e2->outputIndex;
    // Both edges give up their number before the search below, which would otherwise find e2
    // instead of the edge at the other end of r2. That edge takes over the kept number and e1's
    // side, since its end of r2 is now that end of the merged ring.
    e1->outputIndex = kUnassigned;
    e2->outputIndex = kUnassigned;
    for (TEdge* e = activeEdges_; e; e = e->nextActive) {
        if (e->outputIndex == gone) {
            e->outputIndex = kept;
            e->side = side;
            break;
        }
    }
    // Points and joins that still carry r2's number now lead to r1 through ResolveOutRec.
    r2->index = r1->index;
}

void MvVCalc::RecordJoin(OutPt* op1, OutPt* op2, const IntPoint& offset) {
    run_->joins.push_back(Join{op1, op2, offset});
}

// The second point is still unknown and stays null, so such an entry is not fit for
// JoinSharedEdges.
void MvVCalc::RecordPendingHorzJoin(OutPt* op, const IntPoint& offset) {
    run_->pendingHorzJoins.push_back(Join{op, nullptr, offset});
}

// Follows the indexes until a record names its own position. If 5 was merged into 3 and 3 into 1,
// index 5 leads over 3 to 1. The number of steps is bounded by the number of records.
OutRec* MvVCalc::ResolveOutRec(int32_t index) const {
    const std::vector<OutRec*>& recs = run_->outRecs;
    OutRec* rec = recs[index];
    size_t guard = recs.size();
    while (rec != recs[rec->index] && guard--) rec = recs[rec->index];
    return rec;
}

// ---------------------------------------------------------------- joins

void MvVCalc::JoinSharedEdges() {
    // Entries are read by index: joining never records new joins.
    for (size_t i = 0; i < run_->joins.size(); ++i) {
        Join& join = run_->joins[i];
        OutRec* r1 = ResolveOutRec(join.first->index);
        OutRec* r2 = ResolveOutRec(join.second->index);
        if (!r1->points || !r2->points) continue;

        // The decider is settled before JoinAt, which relinks the points and may turn two rings
        // into one, after which they could no longer be compared.
        OutRec* decider;
        if (r1 == r2) {
            decider = r1;
        } else if (IsFirstLeftAncestor(r1, r2)) {
            decider = r2;
        } else if (IsFirstLeftAncestor(r2, r1)) {
            decider = r1;
        } else {
            decider = LowerOutRec(r1, r2);
        }
        if (!JoinAt(join, r1, r2)) continue;

        if (r1 == r2) {
            // The ring was split in two.
            r1->points = join.first;
            r1->bottomPoint = nullptr;
            r2 = NewOutRec();
            r2->points = join.second;
            // Only the new ring is renumbered, as the points left in r1 still resolve to r1.
            RenumberRing(r2);
            if (RingInsideRing(r2->points, r1->points)) {
                r2->firstLeft = r1;
            } else if (RingInsideRing(r1->points, r2->points)) {
                // r1 turned out to be the inner piece: r2 takes its old place in the nesting and
                // r1 hangs below r2. The old link has to be copied before it is overwritten.
                r2->firstLeft = r1->firstLeft;
                r1->firstLeft = r2;
            } else {
                r2->firstLeft = r1->firstLeft;
            }
            // Rings were oriented before joining, so each piece of a split
            // already runs its own way (a loop closing a hole backwards).
            // Nesting by vertex tests is no guide here: the pieces touch
            // and may lie on each other's boundary.
            r1->hole = HoleByOrientation(r1);
            r2->hole = HoleByOrientation(r2);
        } else {
            // Two rings became one.
            r2->points = nullptr;
            r2->bottomPoint = nullptr;
            r2->index = r1->index;
            r1->hole = decider->hole;
            if (decider == r2) r1->firstLeft = r2->firstLeft;
            r2->firstLeft = r1;
        }
    }
}

// Tries to splice the rings at the join's two points and returns false, with no ring changed, when
// they do not fit. On success join.first and join.second are updated; after a split the caller
// takes them as the heads of the two pieces. An offset at the height of op1 marks a join along a
// horizontal.
bool MvVCalc::JoinAt(Join& join, OutRec* r1, OutRec* r2) {
    OutPt* op1 = join.first;
    OutPt* op2 = join.second;
    const IntPoint off = join.offset;
    const bool horizontal = op1->point.Y == off.Y;
    OutPt* op1b;
    OutPt* op2b;

    // Twins of op1 and op2 are made, then op1 is tied to op2 and op1b to op2b. If the points were
    // in one ring, this leaves two, one through op1 and one through op1b. If they were in two
    // rings, the same links make one. reverse1 tells on which side of op1 the cut falls.
    auto link = [&](bool reverse1) {
        if (reverse1) {
            op1b = CopyOutPt(op1, false);
            op2b = CopyOutPt(op2, true);
            op1->prev = op2;
            op2->next = op1;
            op1b->next = op2b;
            op2b->prev = op1b;
        } else {
            op1b = CopyOutPt(op1, true);
            op2b = CopyOutPt(op2, false);
            op1->next = op2;
            op2->prev = op1;
            op1b->prev = op2b;
            op2b->next = op1b;
        }
        join.first = op1;
        join.second = op1b;
        return true;
    };

    if (horizontal && off == op1->point && off == op2->point) {
        // One ring touching itself at a vertex is split there.  Two rings
        // that touch stay apart: splicing them would interleave their sides.
        if (r1 != r2) return false;
        op1b = op1->next;
        while (op1b != op1 && op1b->point == off) op1b = op1b->next;
        // Looks whether the ring leaves the vertex downwards. The two visits must leave in
        // different directions, one down and one not, or the splice is refused.
        const bool reverse1 = op1b->point.Y > off.Y;
        op2b = op2->next;
        while (op2b != op2 && op2b->point == off) op2b = op2b->next;
        const bool reverse2 = op2b->point.Y > off.Y;
        if (reverse1 == reverse2) return false;
        return link(reverse1);
    }

    if (horizontal) {
        // The two points lie somewhere on overlapping horizontal runs.
        op1b = op1;
        while (op1->prev->point.Y == op1->point.Y && op1->prev != op1b && op1->prev != op2) op1 = op1->prev;
        while (op1b->next->point.Y == op1b->point.Y && op1b->next != op1 && op1b->next != op2) op1b = op1b->next;
        // The run was stretched from op1 both ways without passing the other point. If its ends
        // meet, or it runs into op2, no side of the ring is left to join.
        if (op1b->next == op1 || op1b->next == op2) return false;  // a flat ring
        op2b = op2;
        while (op2->prev->point.Y == op2->point.Y && op2->prev != op2b && op2->prev != op1b) op2 = op2->prev;
        while (op2b->next->point.Y == op2b->point.Y && op2b->next != op2 && op2b->next != op1) op2b = op2b->next;
        if (op2b->next == op2 || op2b->next == op1) return false;

        int64_t left, right;
        if (!HorzOverlap(op1->point.X, op1b->point.X, op2->point.X, op2b->point.X, left, right)) return false;

        // Discarding one side leaves a spike that tidying removes; op1 and
        // op2 must not be caught on that side, other joins may need them.
        IntPoint pt;
        bool discardLeft;
        // The cut is placed at a run end that lies in the overlap, op1 and op2 being tried first.
        // With op1 at X 10, op1b at 0, op2 at 4 and op2b at 20, the overlap is 4 to 10; op1 lies
        // in it, so the cut is at 10 and the left side is discarded.
        if (op1->point.X >= left && op1->point.X <= right) {
            pt = op1->point;
            discardLeft = op1->point.X > op1b->point.X;
        } else if (op2->point.X >= left && op2->point.X <= right) {
            pt = op2->point;
            discardLeft = op2->point.X > op2b->point.X;
        } else if (op1b->point.X >= left && op1b->point.X <= right) {
            pt = op1b->point;
            discardLeft = op1b->point.X > op1->point.X;
        } else {
            pt = op2b->point;
            discardLeft = op2b->point.X > op2->point.X;
        }
        // The caller reads the ring heads from the join, so it gets the starts of the stretched
        // runs. JoinHorizontals moves only its own copies of these pointers.
        join.first = op1;
        join.second = op2;
        return JoinHorizontals(op1, op1b, op2, op2b, pt, discardLeft);
    }

    // Collinear edges rising from a common bottom point.
    op1b = op1->next;
    while (op1b->point == op1->point && op1b != op1) op1b = op1b->next;
    // The edge wanted rises from op1 towards the offset. With op1 at (5,10) and the offset at
    // (5,0), a next point (5,4) fits, while (9,12) lies lower, so the prev side is tried instead.
    // If neither side fits there is no shared edge.
    const bool reverse1 = op1b->point.Y > op1->point.Y || !Collinear(op1->point, op1b->point, off);
    if (reverse1) {
        op1b = op1->prev;
        while (op1b->point == op1->point && op1b != op1) op1b = op1b->prev;
        if (op1b->point.Y > op1->point.Y || !Collinear(op1->point, op1b->point, off)) return false;
    }
    op2b = op2->next;
    while (op2b->point == op2->point && op2b != op2) op2b = op2b->next;
    const bool reverse2 = op2b->point.Y > op2->point.Y || !Collinear(op2->point, op2b->point, off);
    if (reverse2) {
        op2b = op2->prev;
        while (op2b->point == op2->point && op2b != op2) op2b = op2b->prev;
        if (op2b->point.Y > op2->point.Y || !Collinear(op2->point, op2b->point, off)) return false;
    }
    // Refuses rings that collapse to one place and edges that end in the same point. Within one
    // ring the two edges must also run in opposite directions, or the cross links would not give
    // two proper rings.
    if (op1b == op1 || op2b == op2 || op1b == op2b || (r1 == r2 && reverse1 == reverse2)) return false;
    return link(reverse1);
}

bool MvVCalc::JoinHorizontals(OutPt* op1, OutPt* op1b, OutPt* op2, OutPt* op2b, const IntPoint& pt, bool discardLeft) {
    const bool leftToRight1 = !(op1->point.X > op1b->point.X);
    const bool leftToRight2 = !(op2->point.X > op2b->point.X);
    // Two regions lie on opposite sides of a shared border, so their runs must have opposite
    // directions. Runs going the same way are refused.
    if (leftToRight1 == leftToRight2) return false;

    // Places a copy beside `op` at pt, on the side that is kept.
    auto splice = [&](OutPt*& op, OutPt*& opb, bool leftToRight) {
        if (leftToRight) {
            // Goes along the run to the last point not beyond pt, stopping where the ring leaves
            // the height or turns back.
            while (op->next->point.X <= pt.X && op->next->point.X >= op->point.X && op->next->point.Y == pt.Y) {
                op = op->next;
            }
            if (discardLeft && op->point.X != pt.X) op = op->next;
            // Afterwards op and opb are neighbours, both at pt. For a run from 0 to 10 with pt at
            // 6 and the right side discarded, op stays at 0, its copy is moved to 6 and copied
            // again, so the ring reads 0, 6, 6, 10 and the cut falls between the two sixes.
            opb = CopyOutPt(op, !discardLeft);
            if (opb->point != pt) {
                op = opb;
                op->point = pt;
                opb = CopyOutPt(op, !discardLeft);
            }
        } else {
            while (op->next->point.X >= pt.X && op->next->point.X <= op->point.X && op->next->point.Y == pt.Y) {
                op = op->next;
            }
            if (!discardLeft && op->point.X != pt.X) op = op->next;
            opb = CopyOutPt(op, discardLeft);
            if (opb->point != pt) {
                op = opb;
                op->point = pt;
                opb = CopyOutPt(op, discardLeft);
            }
        }
    };
    splice(op1, op1b, leftToRight1);
    splice(op2, op2b, leftToRight2);

    // The condition holds exactly when splice put op1b in front of op1, so the link between those
    // two is the one replaced.
    if (leftToRight1 == discardLeft) {
        op1->prev = op2;
        op2->next = op1;
        op1b->next = op2b;
        op2b->prev = op1b;
    } else {
        op1->next = op2;
        op2->prev = op1;
        op1b->prev = op2b;
        op2b->next = op1b;
    }
    return true;
}

// ---------------------------------------------------------------- final passes

bool MvVCalc::TidyOutRec(OutRec* rec) {
    // Removes repeated points, spikes and, unless they are to be kept, points in the middle of
    // straight edges. False means cancelled; a ring that vanishes still counts as success and is
    // left with null points.
    rec->bottomPoint = nullptr;
    OutPt* pp = rec->points;
    OutPt* lastGood = nullptr;
    for (;;) {
        if (IsComputationCancelled()) {
            rec->points = pp;
            return false;
        }
        // One or two points enclose nothing, so the record is emptied and the later passes skip
        // it.
        if (pp->prev == pp || pp->prev == pp->next) {
            rec->points = nullptr;
            return true;
        }
        // Even when collinear points are kept, spikes go: between (0,0) and (5,0) the point (10,0)
        // is collinear but does not lie between them.
        if (pp->point == pp->next->point || pp->point == pp->prev->point ||
            (Collinear(pp->prev->point, pp->point, pp->next->point) &&
             (!keepCollinear_ || !LiesBetween(pp->prev->point, pp->point, pp->next->point)))) {
            // A removal gives the neighbours new edges, so the walk steps back and needs another
            // full round without a removal before it may end.
            lastGood = nullptr;
            pp->prev->next = pp->next;
            pp->next->prev = pp->prev;
            pp = pp->prev;
        } else if (pp == lastGood) {
            rec->points = pp;
            return true;
        } else {
            if (!lastGood) lastGood = pp;
            pp = pp->next;
        }
    }
}

namespace {

// Whether two points of the ring are equal: only then can the ring touch
// itself at a vertex.  Sorting makes this n log n, where the split's search
// for the touching pairs is quadratic in the ring's size.
bool RingRepeatsAPoint(const OutPt* start) {
    // Only X and Y are compared, so points that differ in their tags alone count as equal.
    std::vector<std::pair<int32_t, int32_t>> points;
    const OutPt* p = start;
    do {
        points.emplace_back(p->point.X, p->point.Y);
        p = p->next;
    } while (p != start);
    std::sort(points.begin(), points.end());
    return std::adjacent_find(points.begin(), points.end()) != points.end();
}

}  // namespace

void MvVCalc::SplitAtTouchingVertices() {
    std::vector<OutRec*>& recs = run_->outRecs;
    // The size is read anew each time, so records added by a split are visited later and split
    // further if they still touch themselves.
    for (size_t i = 0; i < recs.size(); ++i) {
        if (IsComputationCancelled()) return;
        OutRec* rec = recs[i];
        OutPt* op = rec->points;
        if (!op || rec->open || !RingRepeatsAPoint(op)) continue;
        do {
            if (IsComputationCancelled()) return;
            for (OutPt* op2 = op->next; op2 != rec->points; op2 = op2->next) {
                // Neighbouring equal points are passed over, because cutting there would leave a
                // piece with a single point.
                if (op2->point != op->point || op2->next == op || op2->prev == op) continue;
                // In the ring A P B C P D, with op and op2 the two P, op3 is A and op4 is C.
                // Relinking gives P B C for op and P D A for op2.
                OutPt* op3 = op->prev;
                OutPt* op4 = op2->prev;
                op->prev = op4;
                op4->next = op;
                op2->prev = op3;
                op3->next = op2;

                // The old head may now belong to the other piece, as A does in that ring. Both
                // loops end at rec->points, so it has to be a point of the ring they walk.
                rec->points = op;
                OutRec* rec2 = NewOutRec();  // may move recs' storage; rec stays valid
                rec2->points = op2;
                RenumberRing(rec2);
                // Nesting sets the flags: a piece inside the other is of the opposite kind, and
                // pieces lying side by side are of the same kind. When rec is the inner one, rec2
                // inherits its kind and its firstLeft.
                if (RingInsideRing(rec2->points, rec->points)) {
                    rec2->hole = !rec->hole;
                    rec2->firstLeft = rec;
                } else if (RingInsideRing(rec->points, rec2->points)) {
                    rec2->hole = rec->hole;
                    rec->hole = !rec2->hole;
                    rec2->firstLeft = rec->firstLeft;
                    rec->firstLeft = rec2;
                } else {
                    rec2->hole = rec->hole;
                    rec2->firstLeft = rec->firstLeft;
                }
                // The search starts again right after op, on the shortened ring, as the same
                // vertex may be touched more than twice.
                op2 = op;
            }
            op = op->next;
        } while (op != rec->points);
    }
}

void MvVCalc::CollectResult(Paths& solution) {
    solution.reserve(run_->outRecs.size());
    for (OutRec* rec : run_->outRecs) {
        if (!rec->points) continue;
        // Points are written from the back along prev. The usual shoelace sum over the written
        // path therefore equals RingArea, positive for outer rings unless the output is reversed.
        OutPt* p = rec->points->prev;
        const int n = RingSize(p);
        if (n < (rec->open ? 2 : 3)) continue;  // a closed ring of two points encloses nothing
        Path path(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            path[i] = p->point;
            p = p->prev;
        }
        solution.push_back(std::move(path));
    }
}

void MvVCalc::DisposeOutRecs() {
    // The pointers go before the storage they point into. Any OutPt or OutRec still held elsewhere
    // is invalid from here on.
    run_->outRecs.clear();
    run_->points.Release();
    run_->records.Release();
}

}  // namespace MvVCalcBIB
