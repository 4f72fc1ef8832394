#pragma once
// Records of the clipping engine shared by its source files: input edges,
// local minima, output rings and the per-run storage.  Not for callers.

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "app/core/ComputationCancelled.h"
#include "app/toolpath/clipping/MvVCalcBIB.h"

namespace MvVCalcBIB {

// Inverse slope stored for horizontal edges; only a marker, compared by size.
constexpr double kHorizontal = -1.0e40;
constexpr int32_t kUnassigned = -1;
constexpr int32_t kSkipped = -2;  // the edge that closes an open path; never used

enum EdgeSide : int32_t { SideUnset = 0, SideLeft = 1, SideRight = 2 };

// Fields read on every scan line come first, so that a walk over the active
// edges touches two cache lines per edge.
struct TEdge {
    TEdge* nextActive = nullptr;  // active edge list, left to right
    TEdge* prevActive = nullptr;
    TEdge* nextSorted = nullptr;  // sorted edge list: horizontal queue, or crossing work list
    TEdge* prevSorted = nullptr;
    TEdge* nextInBound = nullptr;  // next edge up the same bound; null at its top
    double inverseSlope = 0;       // dx/dy; kHorizontal for horizontal edges
    IntPoint current;              // where the edge meets the current scan line
    IntPoint top;                  // end with the smaller Y
    IntPoint bottom;               // end with the larger Y
    int64_t extentX = 0;           // top minus bottom, wide so that no input can overflow
    int64_t extentY = 0;
    int32_t outputIndex = kUnassigned;
    int32_t side = SideUnset;
    int32_t windingStep = 0;
    int32_t windingCount = 0;
    int32_t otherWindingCount = 0;
    PathRole role = RoleSubject;
    TEdge* nextInPath = nullptr;
    TEdge* prevInPath = nullptr;
};

struct MinimumRecord {
    int32_t y = 0;
    TEdge* leftBound = nullptr;
    TEdge* rightBound = nullptr;
    uint64_t sequence = 0;  // order of insertion; among equal Y the newest comes first
};

struct OutPt {
    int32_t index = 0;  // owning record; the cleaning ring uses it as the kept mark
    IntPoint point;
    OutPt* next = nullptr;
    OutPt* prev = nullptr;
};

struct OutRec {
    int32_t index = 0;
    bool hole = false;
    bool open = false;
    OutRec* firstLeft = nullptr;
    OutPt* points = nullptr;
    OutPt* bottomPoint = nullptr;
};

struct Join {
    OutPt* first = nullptr;
    OutPt* second = nullptr;
    IntPoint offset;
};

struct IntersectNode {
    TEdge* first = nullptr;
    TEdge* second = nullptr;
    IntPoint point;
};

// Objects handed out one by one and released together at the end of a run.
// Blocks are kept for the next run of the same engine.
// A block is raw storage: each object is made when it is handed out, so a
// short run pays for the objects it uses, not for a whole block.
template <typename T>
class RunArena {
    static_assert(std::is_trivially_destructible_v<T>, "objects are dropped without their destructors");

public:
    T* Make() {
        if (inUse_ == 0 || used_ == kBlock) {
            if (inUse_ == blocks_.size()) blocks_.emplace_back(new Block);
            ++inUse_;
            used_ = 0;
        }
        void* place = blocks_[inUse_ - 1]->bytes + sizeof(T) * used_++;
        return ::new (place) T{};
    }
    // Everything handed out becomes invalid; a little memory stays for the next run.
    void Release() {
        if (blocks_.size() > kKeptBlocks) blocks_.resize(kKeptBlocks);
        inUse_ = 0;
        used_ = 0;
    }

private:
    static constexpr size_t kBlock = 1024;
    static constexpr size_t kKeptBlocks = 16;
    struct Block {
        alignas(T) unsigned char bytes[sizeof(T) * kBlock];
    };
    std::vector<std::unique_ptr<Block>> blocks_;
    size_t inUse_ = 0;
    size_t used_ = 0;
};

struct RunStorage {
    RunArena<OutPt> points;
    RunArena<OutRec> records;
    std::vector<OutRec*> outRecs;
    std::vector<Join> joins;
    std::vector<Join> pendingHorzJoins;
    std::vector<IntersectNode> crossings;
    std::vector<TEdge*> intermediateEdges;  // scratch of one scan line
    std::vector<int32_t> scanLines;         // max-heap; duplicates dropped when taken
};

// Halves away from zero, clamped to the 64-bit range (NaN gives 0).
inline int64_t Round64(double v) {
    constexpr double kLimit = 9.2e18;
    if (v >= 0) return v >= kLimit ? static_cast<int64_t>(kLimit) : static_cast<int64_t>(v + 0.5);
    if (v < 0) return v <= -kLimit ? -static_cast<int64_t>(kLimit) : static_cast<int64_t>(v - 0.5);
    return 0;
}
inline int32_t Clamp32(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}
inline int32_t Round32(double v) {
    return Clamp32(Round64(v));
}

inline bool IsHorizontal(const TEdge* e) {
    return e->extentY == 0;
}

// X of the edge at height y (may lie outside the edge for y outside its span).
inline int64_t XAtY(const TEdge* e, int64_t y) {
    if (y == e->top.Y) return e->top.X;
    return e->bottom.X + Round64(e->inverseSlope * static_cast<double>(y - e->bottom.Y));
}

inline bool SameSlope(const TEdge* a, const TEdge* b) {
    return static_cast<__int128>(a->extentY) * b->extentX == static_cast<__int128>(a->extentX) * b->extentY;
}

inline bool Collinear(const IntPoint& p1, const IntPoint& p2, const IntPoint& p3) {
    const int64_t a = int64_t{p1.Y} - p2.Y, b = int64_t{p2.X} - p3.X;
    const int64_t c = int64_t{p1.X} - p2.X, d = int64_t{p2.Y} - p3.Y;
    return static_cast<__int128>(a) * b == static_cast<__int128>(c) * d;
}

// p2 strictly between p1 and p3 on their common line.
inline bool LiesBetween(const IntPoint& p1, const IntPoint& p2, const IntPoint& p3) {
    if (p1 == p3 || p1 == p2 || p3 == p2) return false;
    if (p1.X != p3.X) return (p2.X > p1.X) == (p2.X < p3.X);
    return (p2.Y > p1.Y) == (p2.Y < p3.Y);
}

// One edge a-b of the even-odd point-in-polygon walk for point p: flips the
// parity in `inside`; true when p lies on the edge.
inline bool PointOnEdgeOrFlip(const IntPoint& a, const IntPoint& b, const IntPoint& p, int& inside) {
    if (b.Y == p.Y) {
        if (b.X == p.X) return true;
        if (a.Y == p.Y && (b.X > p.X) == (a.X < p.X)) return true;
    }
    if ((a.Y < p.Y) == (b.Y < p.Y)) return false;
    if (a.X < p.X && b.X <= p.X) return false;
    if (a.X >= p.X && b.X > p.X) {
        inside = 1 - inside;
        return false;
    }
    const double d = static_cast<double>(int64_t{a.X} - p.X) * static_cast<double>(int64_t{b.Y} - p.Y) -
                     static_cast<double>(int64_t{b.X} - p.X) * static_cast<double>(int64_t{a.Y} - p.Y);
    if (d == 0) return true;
    if ((d > 0) == (b.Y > a.Y)) inside = 1 - inside;
    return false;
}

inline uint32_t LargerTag(uint32_t a, uint32_t b) {
    return a > b ? a : b;
}

// Ring helpers.
void ReverseRing(OutPt* pp);
double RingArea(const OutRec* rec);
int RingSize(const OutPt* op);
bool RingInsideRing(OutPt* a, OutPt* b);
int PointInRing(const IntPoint& pt, OutPt* start);
OutPt* BottomOutPt(OutPt* pp);
bool FirstBottomIsLower(const OutPt* b1, const OutPt* b2);
void RenumberRing(OutRec* rec);

}  // namespace MvVCalcBIB
