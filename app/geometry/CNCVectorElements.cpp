// Vectorisation of a vector layer's chains into streams of line elements.

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/core/Tarray.h"
#include "app/core/TrackedHeap.h"
#include "app/geometry/CNCVector.h"

namespace {

// Turns each point chain of the layer into a packed stream of line elements and files it as a
// contour under the chain's own key. ChainToElements splits a chain into runs of equal steps,
// AddRun merges neighbouring runs in a small window, and AddLineElement writes the survivors to
// the element buffer. Window, buffer, counters and last line are shared members, so chains are
// converted one after another, and the window must be flushed before the buffer is copied into the
// contour.
constexpr int kLineElementTotal = kElementHeaderBytes + kLineElementBytes;

// Count is in points with both ends included, so a run of n points covers n - 1 steps.
// Neighbouring runs share their joint point.
struct Run {
    ChainPoint start;
    ChainPoint end;
    ChainPoint step;
    int32_t count;
};

}  // namespace

void CNCVector::BuildContours() {
    if (ContourList) return;
    ContourList = new Tarray(sizeof(ContourRecord), 1, ChainList->Count() + 1);
    ChainList->Lock();
    if (ResetElements()) {
        // The list is already locked here, hence the false.
        for (int i = 0; i < ChainList->Count(); ++i) ChainToElements(false, ChainList->KeyAt(i));
        FreeElements();
    }
    ChainList->Unlock();
}

void CNCVector::ChainToElements(bool lock, uint64_t chainKey) {
    if (lock) ChainList->Lock();
    ChainRecord chain;
    if (ChainList->Get(&chain, chainKey) && chain.count > 0) {
        ClearElements();
        CurrentChainPoints = chain.points;
        const int n = chain.count;
        // Points are visited against the order they were stored in: an open
        // chain from its last point, a closed one from its first point and
        // then backwards round.
        Run run{};
        for (int i = 0; i < n; ++i) {
            // With n = 4 a closed chain is visited as 0, 3, 2, 1 and an open one as 3, 2, 1, 0. No
            // run leads back to the first point of a closed chain; the contour's closed flag
            // carries that.
            const int index = chain.closed ? (i == 0 ? 0 : n - i) : n - 1 - i;
            const ChainPoint p = chain.points[index];
            if (run.count == 0) {
                run = {p, p, {0, 0}, 1};
            } else if (run.count == 1) {
                run.end = p;
                run.step = {p.x - run.start.x, p.y - run.start.y};
                run.count = 2;
            } else if (p.x - run.end.x == run.step.x && p.y - run.end.y == run.step.y) {
                run.end = p;
                ++run.count;
            } else {
                AddRun(run.start.x, run.start.y, run.end.x, run.end.y, run.count);
                // The new run starts at the old end, so it already has two points: (0,0), (1,0),
                // (2,0), (2,1) gives a run of 3 up to (2,0), then one of 2 from there.
                run = {run.end, p, {p.x - run.end.x, p.y - run.end.y}, 2};
            }
        }
        // A one-point chain passes a run of no length, which AddLineElement drops, so it gets no
        // contour.
        if (run.count >= 1) AddRun(run.start.x, run.start.y, run.end.x, run.end.y, run.count);
        FlushRunWindow();

        if (ElementCount > 0 && ContourList) {
            auto* elements = static_cast<uint8_t*>(TrackedAlloc(static_cast<int>(ElementBytesUsed)));
            if (elements) {
                std::memcpy(elements, ElementBuffer, ElementBytesUsed);
                ContourRecord contour{};
                contour.elementCount = ElementCount;
                contour.elements = elements;
                contour.minX = chain.minX;
                contour.minY = chain.minY;
                contour.maxX = chain.maxX;
                contour.maxY = chain.maxY;
                contour.closed = chain.closed;
                contour.oriented = chain.oriented;
                contour.byteLength = static_cast<int32_t>(ElementBytesUsed);
                contour.lastElementOffset = LastElementOffset;
                contour.state.on = 1;
                // If the list refuses the record, nothing else owns the copied block.
                if (!ContourList->Put(&contour, chainKey)) TrackedFree(&elements);
            }
        }
        ClearCounts();
    }
    if (lock) ChainList->Unlock();
}

void CNCVector::AddRun(int32_t startX, int32_t startY, int32_t endX, int32_t endY, int32_t pointCount) {
    const LineRecord added{static_cast<double>(startX), static_cast<double>(startY), static_cast<double>(endX),
                           static_cast<double>(endY), pointCount};
    if (RunCount == 0) {
        RunWindow[0] = added;
        RunCount = 1;
        return;
    }
    LineRecord& last = RunWindow[RunCount - 1];
    const double ldx = std::trunc(last.x2 - last.x1);
    const double ldy = std::trunc(last.y2 - last.y1);
    const double dx = added.x2 - added.x1;
    const double dy = added.y2 - added.y1;
    const int32_t lastCount = last.pointCount;

    // A run that only ends where the last one ends.
    if ((ldx == 0 && dx == 0 && added.y2 == last.y2) || (ldy == 0 && dy == 0 && added.x2 == last.x2)) {
        last.x2 = added.x2;
        last.y2 = added.y2;
        return;
    }
    // A one-pixel sideways step after a short horizontal or vertical run is
    // taken into that run.
    if (lastCount < 4 && ((ldy == 0 && dx == 0 && std::abs(dy) == 1) || (ldx == 0 && dy == 0 && std::abs(dx) == 1))) {
        // (0,0)-(2,0) followed by a step to (2,1) becomes (0,0)-(2,1). The point count stays 3,
        // and as the run is now slanted it takes in no second sideways step.
        last.x2 = added.x2;
        last.y2 = added.y2;
        return;
    }
    if (lastCount > 0 && pointCount > 0 && ldx / lastCount == dx / pointCount && ldy / lastCount == dy / pointCount) {
        last.x2 = added.x2;
        last.y2 = added.y2;
        // The joint belongs to both runs and counts once: 3 and 3 points make 5.
        last.pointCount += pointCount - 1;
        return;
    }
    RunWindow[RunCount++] = added;
    // The newest run may still take in a step, so the two oldest are compared only once a third
    // stands behind them. In a staircase, (0,0)-(2,1) and (2,1)-(4,2) become (0,0)-(4,2) with 3 +
    // 2 = 5 points.
    while (RunCount >= 3) {
        LineRecord& a = RunWindow[0];
        const LineRecord& b = RunWindow[1];
        const int32_t k = a.pointCount - 1;
        if (k != 0 && std::trunc(a.x2 - a.x1) == std::trunc(b.x2 - b.x1) &&
            std::trunc(a.y2 - a.y1) == std::trunc(b.y2 - b.y1)) {
            a.x2 = b.x2;
            a.y2 = b.y2;
            a.pointCount += k;
            for (int i = 1; i + 1 < RunCount; ++i) RunWindow[i] = RunWindow[i + 1];
            --RunCount;
            return;
        }
        AddLineElement(a);
        for (int i = 0; i + 1 < RunCount; ++i) RunWindow[i] = RunWindow[i + 1];
        --RunCount;
    }
}

void CNCVector::FlushRunWindow() {
    // Oldest first, to keep the path's order.
    for (int i = 0; i < RunCount; ++i) AddLineElement(RunWindow[i]);
    RunCount = 0;
}

// False means only that the buffer could not grow; a run without length counts as done.
bool CNCVector::AddLineElement(const LineRecord& run) {
    if (run.x1 == run.x2 && run.y1 == run.y2) return true;
    if (ElementBytesUsed + kLineElementTotal > ElementCapacity && !GrowElementBuffer()) return false;
    // A horizontal or vertical line that goes straight on from the last one
    // extends it; one that turns back does not.
    auto forward = [](double a, double b, double c) { return (b - a) * (c - b) > 0; };
    const LineRecord& l = LastLine;
    if (LastIsLine && ElementCount > 0 && l.x2 == run.x1 && l.y2 == run.y1 &&
        ((l.x1 == l.x2 && l.x2 == run.x2 && forward(l.y1, l.y2, run.y2)) ||
         (l.y1 == l.y2 && l.y2 == run.y2 && forward(l.x1, l.x2, run.x2)))) {
        LastLine.x2 = run.x2;
        LastLine.y2 = run.y2;
        LastLine.pointCount += run.pointCount;
        // Rewritten in place, so neither the byte total nor the element count changes.
        WriteLineElement(ElementBuffer + LastElementOffset, LastLine);
        return true;
    }
    // Taken before the byte total moves on, so that a later extension finds this element.
    LastElementOffset = static_cast<int32_t>(ElementBytesUsed);
    WriteLineElement(ElementBuffer + ElementBytesUsed, run);
    ElementBytesUsed += kLineElementTotal;
    LastLine = run;
    LastIsLine = 1;
    ++ElementCount;
    return true;
}
