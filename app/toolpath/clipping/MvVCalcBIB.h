#pragma once
// The integer polygon engine under every tool path: boolean operations on
// polygons by a scan-beam sweep (MvVCalc), path cleaning, and offsetting
// (MvVCalcOffset).  Y grows downward in the sweep: the "bottom" of an edge is
// its end with the larger Y.  Output polygons have positive PathArea, holes
// negative.  Every point carries two tag words that the engine never compares
// but hands on: input vertices keep them, new vertices get derived ones.
// An engine or offsetter object belongs to one thread at a time; all of them
// give up with an empty result once ComputationCancelled is set.

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace MvVCalcBIB {

// ---------------------------------------------------------------- public surface

struct IntPoint {
    int32_t X = 0;
    int32_t Y = 0;
    uint32_t Tag1 = 0;  // provenance mark of the caller; crossings take the larger one
    int32_t Tag2 = 0;   // caller's record key; 0 on points the engine makes

    IntPoint() = default;
    IntPoint(int32_t x, int32_t y, uint32_t tag1 = 0, int32_t tag2 = 0) : X(x), Y(y), Tag1(tag1), Tag2(tag2) {}
    // Only X and Y take part in comparisons.
    friend bool operator==(const IntPoint& a, const IntPoint& b) { return a.X == b.X && a.Y == b.Y; }
    friend bool operator!=(const IntPoint& a, const IntPoint& b) { return !(a == b); }
};
using Path = std::vector<IntPoint>;  // closed paths do not repeat their first point
using Paths = std::vector<Path>;

struct IntBounds {  // inclusive; all zero when there is nothing to bound
    int32_t MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
};
struct DoublePoint {
    double X = 0, Y = 0;
};

enum PathRole : int32_t { RoleSubject = 0, RoleClip = 1 };
enum ClipOperation : int32_t { ClipIntersection = 0, ClipUnion = 1, ClipDifference = 2, ClipXor = 3 };
enum FillRule : int32_t { FillEvenOdd = 0, FillNonZero = 1, FillPositive = 2, FillNegative = 3 };
enum : uint32_t { OptReverseOutput = 1, OptStrictlySimple = 2, OptKeepCollinear = 4 };
enum JoinKind : int32_t { JoinSquare = 0, JoinRound = 1, JoinMiter = 2 };
enum EndKind : int32_t { EndPolygon = 0, EndRing = 1, EndButt = 2, EndSquare = 3, EndRound = 4 };

// Thrown only for misuse: an open clip path, or open paths without open-path clipping.
class clipperException : public std::exception {
public:
    explicit clipperException(std::string text) : text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

struct PolyNode;
using PolyNodes = std::vector<PolyNode*>;

// Single closed paths.
double PathArea(const Path& path);                            // signed; 0 below 3 points
bool Orientation(const Path& path);                           // PathArea >= 0
int PointInPolygon(const IntPoint& point, const Path& path);  // 1 in, 0 out, -1 on the boundary (even-odd)

// Cleaning, simplification, reversal.
void CleanPolygon(const Path& in, Path& out, double distance);
void CleanPolygonInPlace(Path& path, double distance);
void CleanPolygons(const Paths& in, Paths& out, double distance);
void CleanPolygonsInPlace(Paths& paths, double distance);
void SimplifyPolygon(const Path& in, Paths& out, FillRule fillRule);
void ReversePath(Path& path);
void ReversePaths(Paths& paths);

class MvVCalcBase;    // input half: AddPath, AddPaths, Clear, GetBounds
class MvVCalc;        // the clipper: MvVCalc(options), Execute(operation, solution, subject rule, clip rule)
class MvVCalcOffset;  // the offsetter: AddPath(s)(path, join, end), Execute(solution, delta), Reset

// ---------------------------------------------------------------- declarations

struct PolyNode {
    Path contour;
    PolyNodes children;  // not owned by the node: the tree's owner deletes them
    PolyNode* parent = nullptr;
    uint32_t index = 0;  // position in the parent's children
    bool open = false;
    JoinKind joinKind = JoinSquare;
    EndKind endKind = EndPolygon;
};

struct TEdge;
struct MinimumRecord;
struct OutRec;
struct OutPt;
struct Join;
struct IntersectNode;
struct RunStorage;

class MvVCalcBase {
public:
    MvVCalcBase();
    virtual ~MvVCalcBase();
    MvVCalcBase(const MvVCalcBase&) = delete;
    MvVCalcBase& operator=(const MvVCalcBase&) = delete;

    // False when the path was refused (too short, flat, or cancelled).
    bool AddPath(const Path& path, PathRole role, bool closed);
    bool AddPaths(const Paths& paths, PathRole role, bool closed);
    virtual void Clear();
    virtual void Reset();
    IntBounds GetBounds() const;

    // Set before adding paths to clip open subject paths; they come back as
    // open pieces among the solution's paths.
    bool OpenPathClipping = false;

protected:
    TEdge* FindNextMinimum(TEdge* e);
    TEdge* BuildBound(TEdge* e, bool forward);
    void InsertMinimum(TEdge* leftBound, TEdge* rightBound, int32_t y);
    void SortMinima();

    std::vector<MinimumRecord> minima_;  // kept sorted by descending Y once SortMinima ran
    size_t nextMinimum_ = 0;
    uint64_t minimumSequence_ = 0;
    bool minimaSorted_ = true;
    std::vector<std::pair<TEdge*, size_t>> edgeArrays_;  // one array of edges per accepted path, and its size
    size_t ringSize_ = 0;                                // edges of the path being added; bounds every walk around it
    bool keepCollinear_ = false;
    bool openPathAdded_ = false;
};

class MvVCalc : public virtual MvVCalcBase {
public:
    explicit MvVCalc(uint32_t options = 0);
    ~MvVCalc() override;

    // The solution is emptied and filled only on success.
    bool Execute(ClipOperation operation, Paths& solution, FillRule subjectFill, FillRule clipFill);
    void Reset() override;

    bool ReverseOutput = false;
    bool StrictlySimple = false;

protected:
    virtual bool RunSweep();

private:
    friend struct SweepAccess;
    // Output records and points.
    // partner: the other edge of a ring that starts at pt.
    OutPt* AppendOutPt(TEdge* e, const IntPoint& pt, const TEdge* partner = nullptr);
    OutRec* NewOutRec();
    OutPt* NewOutPt(int32_t index, const IntPoint& pt);
    OutPt* CopyOutPt(OutPt* op, bool after);
    void SetHoleFlag(const TEdge* e, const TEdge* partner, OutRec* rec);
    bool ResultCovers(int32_t subjectWinding, int32_t clipWinding) const;
    OutPt* StartPolygonAt(TEdge* e1, TEdge* e2, const IntPoint& pt);
    void ClosePolygonAt(TEdge* e1, TEdge* e2, const IntPoint& pt);
    void MergeOutRecs(TEdge* e1, TEdge* e2);
    OutRec* LowerOutRec(OutRec* r1, OutRec* r2);
    bool IsFirstLeftAncestor(OutRec* from, OutRec* target) const;
    OutRec* ResolveOutRec(int32_t index) const;
    void RecordJoin(OutPt* op1, OutPt* op2, const IntPoint& offset);
    void RecordPendingHorzJoin(OutPt* op, const IntPoint& offset);
    void JoinSharedEdges();
    bool JoinAt(Join& join, OutRec* r1, OutRec* r2);
    bool JoinHorizontals(OutPt* op1, OutPt* op1b, OutPt* op2, OutPt* op2b, const IntPoint& pt, bool discardLeft);
    bool TidyOutRec(OutRec* rec);
    void SplitAtTouchingVertices();
    void CollectResult(Paths& solution);
    void DisposeOutRecs();
    void FixRingOrientation(OutRec* rec);
    bool HoleByOrientation(const OutRec* rec) const;

    // Sweep.
    void ActivateMinima(int32_t botY);
    void ProcessHorizontalQueue(bool atTop);
    void ProcessHorizontal(TEdge* h, bool atTop);
    bool ProcessIntersections(int32_t botY, int32_t topY);
    void CollectCrossings(int32_t botY, int32_t topY);
    bool OrderCrossings();
    void ApplyCrossings();
    void AdvanceToScanLine(int32_t topY);
    void DoMaxima(TEdge* e);
    TEdge* UpdateEdgeIntoAEL(TEdge* e);
    void InsertActive(TEdge* e, TEdge* start);
    void ComputeWinding(TEdge* e);
    bool EdgeContributes(const TEdge* e) const;
    void CrossEdges(TEdge* e1, TEdge* e2, const IntPoint& pt, bool protect);
    void RemoveActive(TEdge* e);
    void RemoveSorted(TEdge* e);
    void PushSorted(TEdge* e);
    void CopyActiveToSorted();
    void SwapActive(TEdge* e1, TEdge* e2);
    void SwapSorted(TEdge* e1, TEdge* e2);
    void AddScanLine(int32_t y);
    bool PopScanLine(int32_t& y);
    FillRule FillOf(const TEdge* e) const;
    FillRule OtherFillOf(const TEdge* e) const;

    std::unique_ptr<RunStorage> run_;
    ClipOperation operation_ = ClipIntersection;
    FillRule subjectFill_ = FillEvenOdd;
    FillRule clipFill_ = FillEvenOdd;
    TEdge* activeEdges_ = nullptr;
    TEdge* sortedEdges_ = nullptr;
    bool running_ = false;
};

class MvVCalcOffset {
public:
    explicit MvVCalcOffset(double miterRatio = 2.0, double arcDeviation = 0.25);
    ~MvVCalcOffset();
    MvVCalcOffset(const MvVCalcOffset&) = delete;
    MvVCalcOffset& operator=(const MvVCalcOffset&) = delete;

    void AddPath(const Path& path, JoinKind joinKind, EndKind endKind);
    void AddPaths(const Paths& paths, JoinKind joinKind, EndKind endKind);
    // Replaces the solution by the offset of every stored path; positive
    // delta grows, negative shrinks (closed polygons only).
    void Execute(Paths& solution, double delta);
    void Reset();  // forgets the stored paths, keeps the settings
    // The raw offset outlines of the last run, before the union cleaned them.
    const Paths& OutputPaths() const { return outputPaths_; }

    double MaxMiterRatio;
    double ArcDeviation;  // largest chord-to-arc distance in coordinate units; <= 0 means 0.25

private:
    void OrientPaths();
    // The raw outlines of the stored paths (PathOffsetting), in blocks on
    // worker threads.
    void OffsetStoredPaths(double delta);
    // The union of one small group of outlines in the given engine.
    void UniteSmallGroup(MvVCalc& engine, const std::vector<uint32_t>& group, double delta, Paths& part) const;
    // The union of one large group of outlines, in strips (StripExecution).
    bool UniteLargeGroup(const std::vector<uint32_t>& group, double delta, Paths& part);

    Paths outputPaths_;
    size_t clampedPoints_ = 0;       // computed points beyond the 32-bit range in the last run
    IntPoint lowestVertex_{-1, -1};  // X: stored path index, Y: vertex index
    PolyNode store_;
};

}  // namespace MvVCalcBIB
