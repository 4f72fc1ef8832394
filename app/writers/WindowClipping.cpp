// Segment and arc clipping against the machining window.

#include "app/writers/WindowClipping.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/geometry/CNCVector.h"
#include "app/geometry/PncProgram.h"
#include "app/toolpath/PolylineContour.h"
#include "app/writers/OutputTransform.h"
#include "app/writers/WorkAreaSelection.h"
#include "app/writers/WriterGlobals.h"

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
// Crossings nearer than this (inches) are one crossing.
constexpr double kSameCrossing = 1e-9;

bool Inside(const MachiningWindow& w, double x, double y) {
    // The border belongs to the window, and the limits must already be in order, as OrderedWindow
    // leaves them.
    return x >= w.x0 && x <= w.x1 && y >= w.y0 && y <= w.y1;
}

struct Crossing {
    double x, y;
    // ClipArcToWindow numbers the edges 0 bottom, 1 right, 2 top, 3 left; ClipSegmentToWindow does
    // not need the edge and passes 0.
    int edge;
};

void AddCrossing(std::vector<Crossing>& list, double x, double y, int edge) {
    // A segment through a corner meets two edges at one point. Without this test the diagonal from
    // (-1, -1) to (2, 2) over a 0..1 window would give four crossings, while ClipSegmentToWindow
    // handles two at most.
    for (const Crossing& c : list)
        if (std::fabs(c.x - x) <= kSameCrossing && std::fabs(c.y - y) <= kSameCrossing) return;
    list.push_back({x, y, edge});
}

double ZeroToTwoPi(double a) {
    // fmod keeps the sign, so -90 degrees stays -90 and needs a full turn added to become 270.
    a = std::fmod(a, kTwoPi);
    return a < 0 ? a + kTwoPi : a;
}

}  // namespace

MachiningWindow OrderedWindow(const MachiningWindow& window) {
    MachiningWindow w = window;
    if (w.x0 > w.x1) std::swap(w.x0, w.x1);
    if (w.y0 > w.y1) std::swap(w.y0, w.y1);
    return w;
}

bool BoxInsideWindow(const MachiningWindow& window, const double box[4]) {
    MachiningWindow w = OrderedWindow(window);
    // The box is low x, low y, high x, high y; touching the border from within still counts as
    // inside.
    return box[0] >= w.x0 && box[2] <= w.x1 && box[1] >= w.y0 && box[3] <= w.y1;
}

bool BoxMeetsWindow(const MachiningWindow& window, const double box[4]) {
    MachiningWindow w = OrderedWindow(window);
    return box[0] <= w.x1 && box[2] >= w.x0 && box[1] <= w.y1 && box[3] >= w.y0;
}

// Shortens the segment to its part inside the window, or returns false and leaves the ends as they
// were. The number of distinct points where it meets the border decides, together with which end
// lies inside.
bool ClipSegmentToWindow(const MachiningWindow& window, double& x1, double& y1, double& x2, double& y2) {
    MachiningWindow w = OrderedWindow(window);
    bool firstInside = Inside(w, x1, y1);
    bool secondInside = Inside(w, x2, y2);
    if (firstInside && secondInside) return true;
    double lowX = std::min(x1, x2), highX = std::max(x1, x2);
    double lowY = std::min(y1, y2), highY = std::max(y1, y2);
    std::vector<Crossing> crossings;
    // Vertical and horizontal segments are handled apart, since the line equation below would
    // divide by a zero run or a zero slope.
    if (x2 - x1 == 0) {
        for (double edge : {w.y0, w.y1})
            if (edge >= lowY && edge <= highY && x1 >= w.x0 && x1 <= w.x1) AddCrossing(crossings, x1, edge, 0);
    } else if (y2 - y1 == 0) {
        for (double edge : {w.x1, w.x0})
            if (edge >= lowX && edge <= highX && y1 >= w.y0 && y1 <= w.y1) AddCrossing(crossings, edge, y1, 0);
    } else {
        // The edges are met by the endless line, so a crossing must also lie within the segment
        // and the window. From (0.5, 0.5) to (2.5, 1.5) over a 0..1 window, m is 0.5 and b 0.25:
        // the top edge gives x = 1.5 and is rejected, the right edge gives y = 0.75 and is kept.
        double m = (y2 - y1) / (x2 - x1);
        double b = y1 - m * x1;
        for (double edge : {w.y0, w.y1}) {
            double x = (edge - b) / m;
            if (edge >= lowY && edge <= highY && x >= w.x0 && x <= w.x1) AddCrossing(crossings, x, edge, 0);
        }
        for (double edge : {w.x1, w.x0}) {
            double y = m * edge + b;
            if (edge >= lowX && edge <= highX && y >= w.y0 && y <= w.y1) AddCrossing(crossings, edge, y, 0);
        }
    }
    if (crossings.size() == 2) {
        x1 = crossings[0].x;
        y1 = crossings[0].y;
        x2 = crossings[1].x;
        y2 = crossings[1].y;
        return true;
    }
    if (crossings.size() == 1) {
        // The inside end stays and the other moves to the border. An end on the border counts as
        // inside, so a segment leaving the window from there shrinks to a point and still returns
        // true.
        if (firstInside) {
            x2 = crossings[0].x;
            y2 = crossings[0].y;
            return true;
        }
        if (secondInside) {
            x1 = crossings[0].x;
            y1 = crossings[0].y;
            return true;
        }
    }
    return false;
}

// Cuts the full circle at the four edges, pairs the crossings into arcs, and keeps what these
// share with the range a1 to a2, in radians. Fewer than two crossings give 0 pieces, also for a
// circle wholly inside the window, so 0 does not tell inside from outside.
int ClipArcToWindow(const MachiningWindow& window, double cx, double cy, double r, double a1, double a2,
                    std::vector<ArcPiece>& pieces) {
    pieces.clear();
    MachiningWindow w = OrderedWindow(window);
    if (w.x1 - w.x0 == 0 || w.y1 - w.y0 == 0) return 0;
    std::vector<Crossing> crossings;
    // Edges counter-clockwise from the lower left corner, each with its
    // solutions in running direction.
    for (int edge = 0; edge < 4; ++edge) {
        bool horizontal = edge == 0 || edge == 2;
        double fixed = edge == 0 ? w.y0 : edge == 1 ? w.x1 : edge == 2 ? w.y1 : w.x0;
        double offset = fixed - (horizontal ? cy : cx);
        // An edge line this far from the centre meets the circle half a chord to each side: radius
        // 5 and offset 3 give 4 * 16 = 64, so h is 4. A tangent edge gives 0 and is skipped.
        double discriminant = 4 * (r * r - offset * offset);
        if (discriminant <= 0) continue;
        double h = 0.5 * std::sqrt(discriminant);
        // The top edge runs right to left and the left edge downwards, so their solutions swap
        // order to keep the list counter-clockwise along the border.
        if (edge >= 2) h = -h;
        double centre = horizontal ? cx : cy;
        for (double free : {centre - h, centre + h}) {
            double x = horizontal ? free : fixed;
            double y = horizontal ? fixed : free;
            if (Inside(w, x, y)) crossings.push_back({x, y, edge});
        }
    }
    int n = static_cast<int>(crossings.size());
    if (n < 2) return 0;
    int start = 0;
    for (int i = 0; i < n; ++i) {
        // Two neighbouring crossings on one edge enclose a part of the circle beyond that edge, so
        // pairing begins at the second. With centre (5, 0), radius 2 and a 0..10 window, the
        // crossings are (3, 0) and (7, 0), and starting at (7, 0) gives the inner arc from 0 to
        // 180 degrees.
        if (crossings[i].edge == crossings[(i + 1) % n].edge) {
            start = (i + 1) % n;
            break;
        }
    }
    std::vector<bool> used(n, false);
    for (int k = 0; k < n; ++k) {
        int p = (start + k) % n, q = (start + k + 1) % n;
        if (used[p] || used[q] || p == q) continue;
        if (crossings[p].edge == crossings[q].edge && n > 2) continue;
        used[p] = used[q] = true;
        double aP = std::atan2(crossings[p].y - cy, crossings[p].x - cx);
        double aQ = std::atan2(crossings[q].y - cy, crossings[q].x - cx);
        double sweep = aQ - aP;
        aP = ZeroToTwoPi(aP);
        aQ = ZeroToTwoPi(aQ);
        double c1 = aP, c2 = aQ;
        if (n == 2 && crossings[p].edge != crossings[q].edge && !(sweep >= 0 && sweep <= std::numbers::pi))
            std::swap(c1, c2);
        // Keeps the start below the end when the arc passes angle 0: 270 to 90 degrees becomes 270
        // to 450.
        if (c1 > c2) c2 += kTwoPi;
        auto intersect = [&](double s1, double e1, double s2, double e2) {
            double s = std::max(s1, s2), e = std::min(e1, e2);
            if (e - s > 0) pieces.push_back({s, e, e - s > std::numbers::pi});
        };
        intersect(c1, c2, a1, a2);
        // The two ranges may lie a full turn apart, so shifted copies are compared too: 350 to 370
        // and 0 to 20 degrees share nothing until the second becomes 360 to 380, which leaves 360
        // to 370.
        intersect(c1, c2, a1 + kTwoPi, a2 + kTwoPi);
        intersect(c1 + kTwoPi, c2 + kTwoPi, a1, a2);
    }
    std::vector<ArcPiece> merged;
    for (const ArcPiece& piece : pieces) {
        if (!merged.empty() && std::fabs(piece.start - merged.back().end) <= 1e-10) {
            merged.back().end = std::max(merged.back().end, piece.end);
        } else {
            merged.push_back(piece);
        }
    }
    pieces = merged;
    return static_cast<int>(pieces.size());
}

// Sorts the pieces along the turned arc: the one starting nearest the arc's start goes first, the
// one ending nearest its end goes last, and the places between go to the start nearest the
// previous piece's end.
bool OrderArcPieces(double a1, double a2, double cx, double cy, double r, std::vector<ArcPiece>& pieces,
                    bool mirrored) {
    size_t n = pieces.size();
    if (n <= 1) return true;
    // Unless mirrored, angles change sign and start and end swap, so 0 to 90 degrees becomes 270
    // to 360.
    auto turned = [&](double a, double b) { return mirrored ? std::pair{a, b} : std::pair{kTwoPi - b, kTwoPi - a}; };
    auto at = [&](double angle, double& x, double& y) {
        x = cx + r * std::cos(angle);
        y = cy + r * std::sin(angle);
    };
    auto [arcA, arcB] = turned(a1, a2);
    double ax, ay, bx, by;
    at(arcA, ax, ay);
    at(arcB, bx, by);
    std::vector<double> sx(n), sy(n), ex(n), ey(n);
    for (size_t i = 0; i < n; ++i) {
        auto [s, e] = turned(pieces[i].start, pieces[i].end);
        at(s, sx[i], sy[i]);
        at(e, ex[i], ey[i]);
    }
    auto d2 = [](double x1, double y1, double x2, double y2) { return (x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2); };
    std::vector<size_t> order(n);
    std::vector<bool> placed(n, false);
    size_t first = 0, last = n;
    double best = 1e99;
    for (size_t i = 0; i < n; ++i)
        if (d2(sx[i], sy[i], ax, ay) < best) best = d2(sx[i], sy[i], ax, ay), first = i;
    placed[first] = true;
    order[0] = first;
    best = 1e99;
    for (size_t i = 0; i < n; ++i)
        if (!placed[i] && d2(ex[i], ey[i], bx, by) < best) best = d2(ex[i], ey[i], bx, by), last = i;
    if (last != n) {
        placed[last] = true;
        order[n - 1] = last;
    }
    for (size_t place = 1; place < n - 1; ++place) {
        size_t previous = order[place - 1], chosen = n;
        best = 1e99;
        for (size_t i = 0; i < n; ++i)
            if (!placed[i] && d2(sx[i], sy[i], ex[previous], ey[previous]) < best)
                best = d2(sx[i], sy[i], ex[previous], ey[previous]), chosen = i;
        if (chosen == n) break;
        placed[chosen] = true;
        order[place] = chosen;
    }
    std::vector<ArcPiece> sorted(n);
    // With mirrored set, the finished order is stored back to front.
    for (size_t place = 0; place < n; ++place) sorted[mirrored ? n - 1 - place : place] = pieces[order[place]];
    pieces = sorted;
    return true;
}

bool IsWorkAreaSelectionActive() {
    const TCNCSelect* select = WriterGlobals.WorkArea;
    return select && select->IsActive();
}

namespace {

struct SuspendedWorkRegions {
    int savedCount = 0;
    bool windowEnabled = false;
    const TCNCSelect* workArea = nullptr;
};

SuspendedWorkRegions suspendedRegions;

}  // namespace

bool SuspendWorkRegions() {
    SuspendedWorkRegions& saved = suspendedRegions;
    // What is already suspended is left alone, so a second call cannot overwrite the saved state
    // with the disabled one, and one ResumeWorkRegions undoes any number of calls.
    if (saved.savedCount > 0) return true;
    if (WriterGlobals.Window.enabled) {
        saved.windowEnabled = true;
        WriterGlobals.Window.enabled = false;
        ++saved.savedCount;
    }
    if (WriterGlobals.WorkArea) {
        saved.workArea = WriterGlobals.WorkArea;
        WriterGlobals.WorkArea = nullptr;
        ++saved.savedCount;
    }
    return saved.savedCount > 0;
}

bool ResumeWorkRegions() {
    SuspendedWorkRegions& saved = suspendedRegions;
    if (saved.savedCount == 0) return false;
    if (saved.windowEnabled) WriterGlobals.Window.enabled = true;
    // Only the pointer was kept, so the work area must outlive the suspension.
    if (saved.workArea) WriterGlobals.WorkArea = saved.workArea;
    saved = SuspendedWorkRegions();
    return true;
}

namespace {

// The layer point, rotated and in machine inches, inside the work area.
bool PointInWorkArea(const CNCVector& layer, const TCNCSelect& area, double x, double y) {
    return area.Contains(LayerPointOnBoard(layer, x, y));
}

}  // namespace

BoardPoint LayerPointOnBoard(const CNCVector& layer, double x, double y) {
    // x and y are copies, so rotating them in place leaves the caller's values alone.
    layer.RotatePoint(&x, &y);
    return {OutputXInch(layer, x), OutputYInch(layer, y)};
}

bool CNCVector::ContourInWorkArea(const ContourRecord& contour) const {
    const TCNCSelect* area = WriterGlobals.WorkArea;
    if (!area) return true;
    // A contour without elements is never inside.
    if (!contour.elements || contour.byteLength <= 0) return false;
    int offset = 0;
    StreamElement element;
    bool any = false;
    while (NextStreamElement(contour.elements, contour.byteLength, &offset, &element)) {
        double x1, y1, x2, y2;
        if (element.length == kLineElementBytes) {
            const LineRecord line = ReadLineElement(element.body);
            x1 = line.x1, y1 = line.y1, x2 = line.x2, y2 = line.y2;
        } else if (element.length == kArcElementBytes) {
            const ArcRecord arc = ReadArcElement(element.body);
            x1 = arc.startX, y1 = arc.startY, x2 = arc.endX, y2 = arc.endY;
            // A full circle's ends tell nothing of its extent: its centre counts too.
            if (arc.fullCircle && !PointInWorkArea(*this, *area, arc.centreX, arc.centreY)) return false;
        } else {
            // An element of another length ends the walk, and the elements read before it decide
            // the result.
            break;
        }
        any = true;
        if (!PointInWorkArea(*this, *area, x1, y1) || !PointInWorkArea(*this, *area, x2, y2)) return false;
    }
    return any;
}

bool CNCVector::ForcedPathInWorkArea(const ForcedInsulationPath& path) const {
    const TCNCSelect* area = WriterGlobals.WorkArea;
    if (!area) return true;
    if (path.points.empty()) return false;
    for (const ForcedInsulationPoint& p : path.points)
        if (!PointInWorkArea(*this, *area, p.x, p.y)) return false;
    return true;
}

bool CNCVector::PncPathInWorkArea(const PncPathRecord& path) const {
    const TCNCSelect* area = WriterGlobals.WorkArea;
    if (!area) return true;
    auto inside = [&](double x, double y) {
        // Scaling comes before the flip because TextFlipLine is applied to the scaled value: with
        // Resolution 1000 and a flip line at 2000, y = 0.5 becomes 500 and then 1500.
        x *= Resolution;
        y *= Resolution;
        if (TextFlip) y = TextFlipLine - y;
        return PointInWorkArea(*this, *area, x, y);
    };
    PncElement element;
    for (int32_t offset = 0, index = 0; NextPncElement(path, &offset, &index, &element);) {
        const bool line = element.kind == kPncLine;
        if (!inside(line ? element.line.x1 : element.arc.x1, line ? element.line.y1 : element.arc.y1) ||
            !inside(line ? element.line.x2 : element.arc.x2, line ? element.line.y2 : element.arc.y2))
            return false;
    }
    // A path that yields no elements gets here and counts as inside, unlike an empty contour or
    // forced path.
    return true;
}
