// The vector-text program of a layer: the tool header, then every stroke
// path of the text in nearest-next order from the origin, whole or clipped
// to the machining window.  Strokes are inches; every point becomes layer
// dots (scaled, reflected while TextFlip is set, turned with the layer)
// before it goes to a move writer.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "app/core/Tarray.h"
#include "app/core/ToolKey.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/PncProgram.h"
#include "app/writers/ContourMoves.h"
#include "app/writers/OperationProfile.h"
#include "app/writers/ProgramFrame.h"
#include "app/writers/WindowClipping.h"
#include "app/writers/WriterGlobals.h"

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
// Chords of a clipped arc stay within this of the arc (dots), and an arc
// gets at most this many.
constexpr double kChordToleranceDots = 0.1;
constexpr int kMaximumChords = 10000;

double Depth() {
    return -GetOperationDepth(-1);
}

bool Known(double value) {
    return value != UnknownCoordinate;
}

// The element angle of a point about a centre.
double ElementAngle(double x, double y, double centreX, double centreY) {
    return -std::atan2(y - centreY, x - centreX);
}

// The chords of an arc stroke (inches), from its start to its end: the
// element angle runs from the start angle to the end angle (so a reversed
// stroke, its angles exchanged, runs the same way back); a full circle goes
// once round.
std::vector<PncLine> ArcChords(const PncArc& arc, double dotsPerInch) {
    double sweep = arc.endAngle - arc.startAngle;
    if (arc.fullCircle || !(std::fabs(sweep) <= kTwoPi)) sweep = sweep < 0 ? -kTwoPi : kTwoPi;
    const double r = std::fabs(arc.radius);
    const double rDots = r * dotsPerInch;
    int n = 1;
    if (rDots > kChordToleranceDots) {
        const double step = 2 * std::acos(1 - kChordToleranceDots / rDots);
        n = static_cast<int>(std::ceil(std::fabs(sweep) / step));
    }
    n = std::clamp(n, 1, kMaximumChords);
    std::vector<PncLine> chords;
    double x = arc.x1, y = arc.y1;
    for (int i = 1; i <= n; ++i) {
        double nx, ny;
        if (i == n && !arc.fullCircle) {
            nx = arc.x2, ny = arc.y2;
        } else if (i == n) {
            nx = arc.x1, ny = arc.y1;
        } else {
            const double a = arc.startAngle + sweep * i / n;
            nx = arc.centreX + r * std::cos(a);
            ny = arc.centreY - r * std::sin(a);
        }
        chords.push_back({x, y, nx, ny});
        x = nx, y = ny;
    }
    return chords;
}

}  // namespace

void CNCVector::SetTextFlip(bool flip) {
    TextFlip = flip && PncProgram && PncProgram->Mirror != 0 && LayerSide == 1 ? 1 : 0;
    if (TextFlip) TextFlipLine = (PncProgram->LowestY + PncProgram->HighestY) * Resolution;
}

void CNCVector::PncPointToDots(double* x, double* y) const {
    *x *= Resolution;
    *y *= Resolution;
    if (TextFlip) *y = TextFlipLine - *y;
    RotatePoint(x, y);
}

bool CNCVector::WritePncGCode(int side, int32_t tool, int32_t slot) {
    if (!PncProgram || slot != 0) return false;
    BottomSide = side != 0;
    Tarray* list = PncProgram->Paths();
    if (!list) return false;
    // The order works on a copy of the list (element bytes shared: a
    // reversed path is reversed in the stored text too).
    std::vector<PncPathRecord> paths;
    list->Lock();
    for (int i = 0; i < list->Count(); ++i) {
        PncPathRecord record{};
        if (list->GetAt(i, &record)) paths.push_back(record);
    }
    list->Unlock();
    SetTextFlip(true);
    WriteToolHeader(tool, 0);
    JobToolSettings& job = GetToolStores().job;
    const double plunge = PlungeRateOrDefault(job.slots.tool[0].PlungeRate);
    const double feed = FeedRateOrDefault(job.slots.tool[0].FeedRate);

    // Nearest next from the origin, in unrotated dots: each path's first
    // point, and an open path's last point (cut backwards); the list is
    // searched from its end and ties keep the earlier find.
    double toolX = 0, toolY = 0;
    int32_t written = 0;
    while (!paths.empty()) {
        double best = 1e90;
        size_t chosen = 0;
        bool reversed = false;
        for (size_t i = paths.size(); i-- > 0;) {
            double x, y;
            if (PathRecordStartPoint(paths[i], &x, &y, Resolution)) {
                const double d = (x - toolX) * (x - toolX) + (y - toolY) * (y - toolY);
                if (d < best) best = d, chosen = i, reversed = false;
            }
            if (!paths[i].closed && PathCursorPoint(paths[i], &x, &y, Resolution)) {
                const double d = (x - toolX) * (x - toolX) + (y - toolY) * (y - toolY);
                if (d < best) best = d, chosen = i, reversed = true;
            }
        }
        PncPathRecord path = paths[chosen];
        double x = 0, y = 0;
        const bool atStart = path.closed || reversed;
        if (atStart ? PathRecordStartPoint(path, &x, &y, Resolution) : PathCursorPoint(path, &x, &y, Resolution))
            toolX = x, toolY = y;
        written += WritePncPath(path, reversed, feed, plunge);
        paths.erase(paths.begin() + static_cast<std::ptrdiff_t>(chosen));
    }
    return written > 0;
}

int32_t CNCVector::WritePncPath(PncPathRecord& path, bool reversed, double feed, double plunge) {
    if (IsWorkAreaSelectionActive() && !PncPathInWorkArea(path)) return 0;
    if (reversed && !ReversePathBuffer(path)) return 0;
    if (WriterGlobals.Window.enabled) return WriteClippedPncPath(path, feed, plunge);
    return WriteWholePncPath(path, feed, plunge);
}

int32_t CNCVector::WriteWholePncPath(const PncPathRecord& path, double feed, double plunge) {
    const double rapid = GetRapidHeight(-1);
    int32_t counted = 0;
    double firstX = 0, firstY = 0;
    PncElement e;
    for (int32_t offset = 0, index = 0; NextPncElement(path, &offset, &index, &e);) {
        const bool line = e.kind == kPncLine;
        double sx = line ? e.line.x1 : e.arc.x1, sy = line ? e.line.y1 : e.arc.y1;
        PncPointToDots(&sx, &sy);
        if (index == 1) {
            firstX = sx, firstY = sy;
            WriteRapidMove(sx, sy, rapid);
            WriteFeedMove(sx, sy, Depth(), PlungeRateOrDefault(plunge));
        }
        if (line) {
            double ex = e.line.x2, ey = e.line.y2;
            PncPointToDots(&ex, &ey);
            WriteFeedMove(ex, ey, Depth(), FeedRateOrDefault(feed));
        } else {
            PncArc a = e.arc;
            double ex = a.x2, ey = a.y2, cx = a.centreX, cy = a.centreY;
            PncPointToDots(&ex, &ey);
            PncPointToDots(&cx, &cy);
            double startAngle = a.startAngle, endAngle = a.endAngle;
            if (Rotated && a.fullCircle) {
                startAngle = ElementAngle(sx, sy, cx, cy);
                endAngle = ElementAngle(ex, ey, cx, cy);
            } else if (Rotated) {
                startAngle += RotAngle;
                endAngle += RotAngle;
            }
            // The direction is the program's side, whatever the stroke.
            WriteArcMove(a.fullCircle, BottomSide != 0, sx, sy, ex, ey, cx, cy, startAngle, endAngle, feed, true);
        }
        ++counted;
    }
    const GCodeWriterState& state = WriterGlobals.State;
    if (counted > 0 && path.closed && (state.LastX != firstX || state.LastY != firstY))
        WriteFeedMove(firstX, firstY, Depth(), FeedRateOrDefault(feed));
    WriteRapidMove(state.LastX, state.LastY, rapid);
    return counted;
}

int32_t CNCVector::WriteClippedPncPath(const PncPathRecord& path, double feed, double plunge) {
    const GCodeWriterState& state = WriterGlobals.State;
    bool penDown = false;
    int32_t counted = 0;
    auto cut = [&](PncLine stroke) {
        PncPointToDots(&stroke.x1, &stroke.y1);
        PncPointToDots(&stroke.x2, &stroke.y2);
        if (CutClippedSegment(*this, stroke.x1, stroke.y1, stroke.x2, stroke.y2, penDown, feed, plunge, false))
            ++counted;
    };
    PncElement e;
    for (int32_t offset = 0, index = 0; NextPncElement(path, &offset, &index, &e);) {
        if (e.kind == kPncLine) {
            cut(e.line);
        } else {
            // An arc under the window is cut as chords, each clipped as a line.
            for (const PncLine& chord : ArcChords(e.arc, Resolution)) cut(chord);
        }
    }
    if (Known(state.LastX) && Known(state.LastY)) LiftToolInPlace(*this);
    return counted;
}
