// One contour of a layer as G-code: whole, clipped to the machining window,
// or not at all; and one rub-out polyline the same ways.
//
// Contours hold layer dots before rotation; every point is rotated with the
// layer before it goes to a move writer.  Arc angles follow the element
// rule a = -atan2(y - centre y, x - centre x), which is also the output
// angle of an unmirrored (top-side) program.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "app/core/GcodeBuffer.h"
#include "app/core/MachineOperation.h"
#include "app/geometry/CNCVector.h"
#include "app/toolpath/PolylineContour.h"
#include "app/writers/ContourMoves.h"
#include "app/writers/EntryPointDrill.h"
#include "app/writers/OperationProfile.h"
#include "app/writers/OutputTransform.h"
#include "app/writers/WindowClipping.h"
#include "app/writers/WorkAreaSelection.h"

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
// Clipped lines closer than this (dots) to the tool continue its cut.
constexpr double kJoinDots = 0.5;

// The saved tool position can hold the UnknownCoordinate marker, so this is asked before LastX or
// LastY is used as a place to move to.
bool Known(double value) {
    return value != UnknownCoordinate;
}

// The cutting Z is the operation depth with its sign turned: a depth of 2 gives Z -2.
double Depth() {
    return -GetOperationDepth(-1);
}

double RapidHeight() {
    return GetRapidHeight(-1);
}

// The minus sign makes angles grow from +x towards -y in layer dots: with the centre at (0, 0),
// the point (0, -100) has the angle pi/2 and (0, 100) has -pi/2. The result lies within -pi to pi,
// so callers that need 0 to 2 pi must wrap it themselves.
double ElementAngle(double x, double y, double centreX, double centreY) {
    return -std::atan2(y - centreY, x - centreX);
}

// The arc element with the layer rotation applied to its points and angles.
ArcRecord RotatedArc(const CNCVector& layer, ArcRecord arc) {
    if (!layer.Rotated) return arc;
    layer.RotatePoint(&arc.startX, &arc.startY);
    layer.RotatePoint(&arc.endX, &arc.endY);
    layer.RotatePoint(&arc.centreX, &arc.centreY);
    // A full circle takes its angles afresh from the rotated points, while a partial arc keeps its
    // stored angles and adds the layer's turn. The sums are not wrapped here and may pass 2 pi.
    if (arc.fullCircle) {
        arc.startAngle = ElementAngle(arc.startX, arc.startY, arc.centreX, arc.centreY);
        arc.endAngle = ElementAngle(arc.endX, arc.endY, arc.centreX, arc.centreY);
    } else {
        arc.startAngle += layer.RotAngle;
        arc.endAngle += layer.RotAngle;
    }
    return arc;
}

// An arc element's end points stand for path points that lie up to a
// twentieth of a dot inside its circle, so they are not equally far from
// the centre.  The centre is moved onto their bisector (the nearest such
// point) so that the written arc runs exactly from the element's start to
// its end.
void WriteArcElementMove(CNCVector& layer, const ArcRecord& arc, double feed) {
    // Mirroring reverses the sense of a turn, so the same element gives opposite flags on the two
    // sides.
    bool direction = layer.BottomSide ? arc.counterClockwise != 0 : arc.counterClockwise == 0;
    double centreX = arc.centreX, centreY = arc.centreY;
    double chordX = arc.endX - arc.startX, chordY = arc.endY - arc.startY;
    double chord = std::hypot(chordX, chordY);
    // The unit normal of the chord carries the centre's distance from the chord, and the part
    // along the chord is dropped. For a start (0, 0), end (10, 0) and centre (5.2, 4) the normal
    // is (0, 1), along is 4 and the centre becomes (5, 4). A full circle or a zero chord has no
    // usable bisector and keeps its centre; the chord test also prevents a division by zero.
    if (!arc.fullCircle && chord > 0) {
        double midX = (arc.startX + arc.endX) / 2, midY = (arc.startY + arc.endY) / 2;
        double nx = -chordY / chord, ny = chordX / chord;
        double along = (centreX - midX) * nx + (centreY - midY) * ny;
        centreX = midX + along * nx;
        centreY = midY + along * ny;
    }
    layer.WriteArcMove(arc.fullCircle != 0, direction, arc.startX, arc.startY, arc.endX, arc.endY, centreX, centreY,
                       arc.startAngle, arc.endAngle, feed, arc.largeArc == 0);
}

// Lift in place (when the tool is elsewhere or below the rapid height),
// rapid to the point and plunge.
void Approach(CNCVector& layer, double x, double y, double plunge, bool registerPoint) {
    // This is a reference to the shared state, so it shows the tool position as it is at the time
    // of each read, not a copy from the start of the call.
    const GCodeWriterState& state = WriterGlobals.State;
    double rapid = RapidHeight();
    // The lift goes straight up at the old position before any sideways move, so the tool is not
    // dragged through the material. With an unknown position there is no place to lift at, and the
    // rapid below comes first.
    if (Known(state.LastX) && Known(state.LastY) && (state.LastX != x || state.LastY != y || state.LastZ != rapid))
        layer.WriteRapidMove(state.LastX, state.LastY, rapid);
    layer.WriteRapidMove(x, y, rapid);
    layer.WriteFeedMove(x, y, Depth(), PlungeRateOrDefault(plunge));
    if (registerPoint) AddEntryPoint(OutputXInch(layer, x), OutputYInch(layer, y));
}

// Does nothing while the tool position is unknown. The contour and rub-out writers finish with
// this, so the next path starts from the rapid height.
void LiftInPlace(CNCVector& layer) {
    const GCodeWriterState& state = WriterGlobals.State;
    if (Known(state.LastX) && Known(state.LastY)) layer.WriteRapidMove(state.LastX, state.LastY, RapidHeight());
}

enum class Route { Whole, Clipped, Skip };

// How a thing with this box (dots) is written: skipped outside the work
// area (inWorkArea is asked only while a selection is active), whole or
// clipped by the machining window.
template <typename InWorkArea>
Route ChooseRoute(const CNCVector& layer, double minX, double minY, double maxX, double maxY,
                  const InWorkArea& inWorkArea) {
    const MachiningWindow& window = WriterGlobals.Window;
    const bool selection = IsWorkAreaSelectionActive();
    if (selection && !inWorkArea()) return Route::Skip;
    // The work area is asked before the window, so a contour outside an active selection is
    // skipped even when no window is enabled.
    if (!window.enabled) return Route::Whole;
    double box[4];
    OutputBoxInch(layer, minX, minY, maxX, maxY, box);
    // The inside test comes first, so clipping is left for boxes that cross the window's edge.
    if (BoxInsideWindow(window, box)) return Route::Whole;
    return BoxMeetsWindow(window, box) ? Route::Clipped : Route::Skip;
}

// The clipped part of the segment in dots; false when none is inside.
bool ClipInDots(CNCVector& layer, double& x1, double& y1, double& x2, double& y2) {
    // The window is compared in output inches, so the ends are converted, clipped and converted
    // back to layer dots. The arguments are overwritten only after a successful clip; on false the
    // caller still has its own values.
    double ox1 = OutputXInch(layer, x1), oy1 = OutputYInch(layer, y1);
    double ox2 = OutputXInch(layer, x2), oy2 = OutputYInch(layer, y2);
    if (!ClipSegmentToWindow(WriterGlobals.Window, ox1, oy1, ox2, oy2)) return false;
    x1 = LayerXFromOutput(layer, ox1);
    y1 = LayerYFromOutput(layer, oy1);
    x2 = LayerXFromOutput(layer, ox2);
    y2 = LayerYFromOutput(layer, oy2);
    return true;
}

// A polyline's points (dots) with an offset added and the layer rotation.
std::vector<double> PreparedPoints(const CNCVector& layer, const PolylineContour& polyline, double dx, double dy) {
    std::vector<double> points(static_cast<size_t>(polyline.pointCount) * 2);
    for (int32_t i = 0; i < polyline.pointCount; ++i) {
        // The offset is added before the rotation, so it turns with the layer. Adding it
        // afterwards would shift the path in a fixed direction whatever the layer's angle.
        double x = polyline.points[2 * i] + dx, y = polyline.points[2 * i + 1] + dy;
        layer.RotatePoint(&x, &y);
        points[2 * i] = x;
        points[2 * i + 1] = y;
    }
    return points;
}

// A prepared polyline (at least one point) written whole: rapid, plunge,
// feeds, lift in place.
void WritePointsWhole(CNCVector& layer, const std::vector<double>& points, double feed, double plunge) {
    // Unlike Approach, this does not lift at the old position first, so it relies on the previous
    // path having ended with a lift.
    layer.WriteRapidMove(points[0], points[1], RapidHeight());
    layer.WriteFeedMove(points[0], points[1], Depth(), PlungeRateOrDefault(plunge));
    // Points lie as x, y pairs, and index 2 is the second point because the plunge already stands
    // on the first. A single point gives a plunge and a lift without a feed between them.
    for (size_t i = 2; i + 1 < points.size(); i += 2)
        layer.WriteFeedMove(points[i], points[i + 1], Depth(), FeedRateOrDefault(feed));
    LiftInPlace(layer);
}

// The window part of a prepared polyline: a run per stretch inside, each
// with its own approach.  The count of segments written.
int WriteClippedPoints(CNCVector& layer, const std::vector<double>& points, double feed, double plunge) {
    bool penDown = false;
    int written = 0;
    for (size_t i = 2; i + 1 < points.size(); i += 2) {
        double x1 = points[i - 2], y1 = points[i - 1], x2 = points[i], y2 = points[i + 1];
        if (!ClipInDots(layer, x1, y1, x2, y2)) {
            penDown = false;
            continue;
        }
        if (!penDown) {
            // Rub-out runs pass false and leave the entry point list alone, while the contour
            // writers register theirs.
            Approach(layer, x1, y1, plunge, false);
            penDown = true;
        }
        layer.WriteFeedMove(x2, y2, Depth(), FeedRateOrDefault(feed));
        ++written;
    }
    return written;
}

}  // namespace

// True means that at least one element or clipped piece was written; a skipped contour gives false
// without a move.
bool CNCVector::WriteContour(const ContourRecord& contour, double feed, double plunge) {
    // Bounds are truncated to whole dots: one dot more on each side.
    switch (ChooseRoute(*this, contour.minX - 1.0, contour.minY - 1.0, contour.maxX + 1.0, contour.maxY + 1.0,
                        [&] { return ContourInWorkArea(contour); })) {
        case Route::Whole:
            return WriteWholeContour(contour, feed, plunge);
        case Route::Clipped:
            return WriteClippedContour(contour, feed, plunge);
        case Route::Skip:
            break;
    }
    return false;
}

bool CNCVector::WriteWholeContour(const ContourRecord& contour, double feed, double plunge) {
    // In mode 2 a contour that is not on is refused before any move is written, so the tool stays
    // where it was.
    if (Mode == 2 && !contour.state.on) return false;
    int counted = 0;
    double firstX = 0, firstY = 0;
    int offset = 0;
    StreamElement element;
    for (int index = 0; NextStreamElement(contour.elements, contour.byteLength, &offset, &element); ++index) {
        bool isLine = element.length == kLineElementBytes;
        // The element's length alone tells a line from an arc. Any other length ends the reading,
        // but what was already written is still closed and lifted below.
        if (!isLine && element.length != kArcElementBytes) break;
        LineRecord line{};
        ArcRecord arc{};
        double startX, startY;
        if (isLine) {
            line = ReadLineElement(element.body);
            RotatePoint(&line.x1, &line.y1);
            RotatePoint(&line.x2, &line.y2);
            startX = line.x1;
            startY = line.y1;
        } else {
            arc = RotatedArc(*this, ReadArcElement(element.body));
            startX = arc.startX;
            startY = arc.startY;
        }
        // Only the first element gets an approach. Later ones are cut from wherever the tool
        // stands, so the elements must follow each other end to start.
        if (index == 0) {
            firstX = startX;
            firstY = startY;
            Approach(*this, startX, startY, plunge, true);
        }
        if (isLine) {
            WriteFeedMove(line.x2, line.y2, Depth(), FeedRateOrDefault(feed));
        } else {
            WriteArcElementMove(*this, arc, feed);
        }
        ++counted;
    }
    const GCodeWriterState& state = WriterGlobals.State;
    // The closing feed is written only when the tool ended more than 1e-9 dots from the first
    // point on either axis, so rounding from the rotation does not add a move of almost no length.
    if (counted > 0 && contour.closed && (state.LastX != firstX || state.LastY != firstY) &&
        (std::fabs(state.LastX - firstX) > 1e-9 || std::fabs(state.LastY - firstY) > 1e-9))
        WriteFeedMove(firstX, firstY, Depth(), FeedRateOrDefault(feed));
    double extraMil = WriterGlobals.Programs.ExtraPathMil;
    if (counted > 0 && contour.closed && WriterGlobals.Profile.CurrentOperation == kOperationCut && extraMil >= 1.0) {
        char comment[64];
        int length = 0;
        if (WriterGlobals.Format.IncludeN) {
            // The number is advanced before it is printed, and the shared counter keeps the new
            // value for the blocks that follow.
            WriterGlobals.State.LineNumber += WriterGlobals.Format.StepN;
            length = std::snprintf(comment, sizeof comment, "N%i ", WriterGlobals.State.LineNumber);
        }
        length += std::snprintf(comment + length, sizeof comment - static_cast<size_t>(length),
                                " (ExtraPath %.1f mil) \r\n", extraMil);
        AppendGcodeBuffer(comment, length);
        // Mils become inches by 0.001 and dots by Resolution: 20 mil at 1000 dots per inch is a
        // limit of 20 dots.
        double limit = 0.001 * extraMil * Resolution;
        double done = 0;
        int at = 0;
        // The overrun cuts the contour's opening lines a second time, reading the stream again
        // with its own offset. It ends at the limit, at the end of the stream or at the first
        // element that is not a line, so a contour that begins with an arc gets no overrun.
        while (done < limit && NextStreamElement(contour.elements, contour.byteLength, &at, &element) &&
               element.length == kLineElementBytes) {
            LineRecord line = ReadLineElement(element.body);
            double d = std::hypot(line.x2 - line.x1, line.y2 - line.y1);
            // The line that would pass the limit is shortened. With a limit of 20, a first line of
            // 12 is cut whole; of a second line of 30 the remaining 8 are cut, ending at 8/30 of
            // its length. Here d is above zero because done is still below the limit, so the
            // division is defined.
            if (done + d > limit) {
                double r = limit - done;
                if (r <= d) {
                    line.x2 = line.x1 + (line.x2 - line.x1) * r / d;
                    line.y2 = line.y1 + (line.y2 - line.y1) * r / d;
                }
                done = limit;
            } else {
                done += d;
            }
            // Lengths are measured before the rotation, which does not change them. Only the end
            // is rotated, because the tool already stands at the line's start.
            RotatePoint(&line.x2, &line.y2);
            WriteFeedMove(line.x2, line.y2, Depth(), FeedRateOrDefault(feed));
        }
    }
    LiftInPlace(*this);
    return counted > 0;
}

bool CNCVector::WriteClippedContour(const ContourRecord& contour, double feed, double plunge) {
    if (Mode == 2 && !contour.state.on) return false;
    const GCodeWriterState& state = WriterGlobals.State;
    bool penDown = false;
    int counted = 0;
    // Both axes are compared separately with the live tool position, so the answer changes after
    // each written move.
    auto nearTool = [&](double x, double y) {
        return std::fabs(state.LastX - x) <= kJoinDots && std::fabs(state.LastY - y) <= kJoinDots;
    };
    int offset = 0;
    StreamElement element;
    bool stop = false;
    while (!stop && NextStreamElement(contour.elements, contour.byteLength, &offset, &element)) {
        if (element.length == kLineElementBytes) {
            LineRecord line = ReadLineElement(element.body);
            RotatePoint(&line.x1, &line.y1);
            RotatePoint(&line.x2, &line.y2);
            // The segment helper shares penDown by reference, which lets a line continue a cut
            // begun by an arc and the other way round.
            if (CutClippedSegment(*this, line.x1, line.y1, line.x2, line.y2, penDown, feed, plunge, true)) ++counted;
            continue;
        }
        if (element.length != kArcElementBytes) break;
        ArcRecord arc = ReadArcElement(element.body);
        // Adding a turn before fmod brings negative angles into 0 to 2 pi: -pi/2 becomes 3 pi/2.
        double a1 = std::fmod(arc.startAngle + kTwoPi, kTwoPi);
        double a2 = std::fmod(arc.endAngle + kTwoPi, kTwoPi);
        // Counter-clockwise arcs are turned round by exchanging points and angles, so the angle
        // work below handles a single sense.
        if (arc.counterClockwise) {
            std::swap(arc.startX, arc.endX);
            std::swap(arc.startY, arc.endY);
            std::swap(a1, a2);
            arc.counterClockwise = 0;
        }
        // A large arc must span at least half a turn. From 270 to 180 degrees the difference is
        // -90, so the end becomes 540 and the span 270.
        if (arc.largeArc && a2 - a1 < std::numbers::pi) a2 += kTwoPi;
        if (Rotated) {
            RotatePoint(&arc.startX, &arc.startY);
            RotatePoint(&arc.endX, &arc.endY);
            RotatePoint(&arc.centreX, &arc.centreY);
            if (arc.fullCircle) {
                a1 = ElementAngle(arc.startX, arc.startY, arc.centreX, arc.centreY);
                a2 = ElementAngle(arc.endX, arc.endY, arc.centreX, arc.centreY);
            } else {
                // Wrapping after the rotation can lose the extra turn added above, so the large
                // arc test is made again.
                a1 = std::fmod(a1 + RotAngle + kTwoPi, kTwoPi);
                a2 = std::fmod(a2 + RotAngle + kTwoPi, kTwoPi);
                if (arc.largeArc && a2 - a1 < std::numbers::pi) a2 += kTwoPi;
            }
        }
        double cx = OutputXInch(*this, arc.centreX), cy = OutputYInch(*this, arc.centreY);
        double r = arc.radius / Resolution;
        double square[4] = {cx - r, cy - r, cx + r, cy + r};
        // When the square round the whole circle is inside the window, no part of the arc can need
        // clipping.
        if (BoxInsideWindow(WriterGlobals.Window, square)) {
            // The element is read again because arc may have been turned round and its angles are
            // held apart in a1 and a2; this copy keeps the stored direction.
            ArcRecord whole = RotatedArc(*this, ReadArcElement(element.body));
            if (!penDown) {
                Approach(*this, whole.startX, whole.startY, plunge, true);
                penDown = true;
            }
            WriteArcElementMove(*this, whole, feed);
            ++counted;
            continue;
        }
        // A clipped full circle spans one turn from its start angle, and nothing after it is read
        // from the stream.
        if (arc.fullCircle) {
            a2 = a1 + kTwoPi;
            stop = true;
        }
        // Mirroring negates the angles, and exchanging them keeps the start below the end: 30 to
        // 90 degrees becomes 270 to 330.
        if (BottomSide) {
            double b1 = kTwoPi - a2, b2 = kTwoPi - a1;
            a1 = b1;
            a2 = b2;
        }
        // A small arc across the zero angle needs its end one turn on: 350 to 20 degrees becomes
        // 350 to 380.
        if (!arc.largeArc && a1 - a2 > std::numbers::pi) a2 += kTwoPi;
        std::vector<ArcPiece> pieces;
        ClipArcToWindow(WriterGlobals.Window, cx, cy, r, a1, a2, pieces);
        OrderArcPieces(a1, a2, cx, cy, r, pieces, BottomSide != 0);
        size_t n = pieces.size();
        for (size_t k = 0; k < n; ++k) {
            ArcPiece piece = pieces[BottomSide ? n - 1 - k : k];
            double s = piece.start, e = piece.end;
            // The cosines and sines below need plain angles in layer dots. Bottom-side angles were
            // already negated above, so only top-side ones are turned here. With a radius of 100
            // about (0, 0), a top-side piece from 0 to 90 degrees becomes 270 to 360, running from
            // (0, -100) to (100, 0).
            if (!BottomSide) {
                double t = kTwoPi - e;
                e = kTwoPi - s;
                s = t;
            }
            double p1x = arc.centreX + arc.radius * std::cos(s), p1y = arc.centreY + arc.radius * std::sin(s);
            double p2x = arc.centreX + arc.radius * std::cos(e), p2y = arc.centreY + arc.radius * std::sin(e);
            bool exchanged = false;
            // When only the far end is at the tool, the piece is cut backwards from there, which
            // saves a lift and a plunge. The angles must be exchanged along with the points.
            if (!nearTool(p1x, p1y) && nearTool(p2x, p2y)) {
                std::swap(p1x, p2x);
                std::swap(p1y, p2y);
                std::swap(s, e);
                exchanged = true;
            }
            if (!nearTool(p1x, p1y)) penDown = false;
            if (!penDown) {
                Approach(*this, p1x, p1y, plunge, true);
                penDown = true;
            }
            // Before any exchange a piece runs from the arc's end angle back to its start, so the
            // flag is the opposite of the one WriteArcElementMove gives for the same arc. An
            // exchange turns it once more.
            bool direction = BottomSide ? !exchanged : exchanged;
            WriteArcMove(false, direction, p1x, p1y, p2x, p2y, arc.centreX, arc.centreY, s, e, feed, !piece.large);
            ++counted;
        }
    }
    LiftInPlace(*this);
    return counted > 0;
}

void CNCVector::WriteRuboutPath(const PolylineContour& path, double feed, double plunge) {
    if (path.pointCount <= 0 || !path.points) return;
    WritePointsWhole(*this, PreparedPoints(*this, path, RuboutOffsetX, RuboutOffsetY), feed, plunge);
}

void CNCVector::WriteClippedRuboutPolyline(const PolylineContour& path, double feed, double plunge) {
    if (path.pointCount <= 0 || !path.points) return;
    WriteClippedPoints(*this, PreparedPoints(*this, path, RuboutOffsetX, RuboutOffsetY), feed, plunge);
    // The lift follows even when no segment was inside the window.
    LiftInPlace(*this);
}

void CNCVector::WriteRuboutPathWindowed(const PolylineContour& path, double feed, double plunge) {
    const MachiningWindow& window = WriterGlobals.Window;
    if (!window.enabled) {
        WriteRuboutPath(path, feed, plunge);
        return;
    }
    // The box of the points themselves: the stored bounds hold the path
    // origin of the layer that made the list, which need not be this one.
    if (path.pointCount <= 0 || !path.points) return;
    // The first point seeds all four limits, which is why the empty path has to be turned away
    // before this.
    double minX = path.points[0], maxX = minX, minY = path.points[1], maxY = minY;
    for (int32_t i = 1; i < path.pointCount; ++i) {
        minX = std::min(minX, path.points[2 * i]), maxX = std::max(maxX, path.points[2 * i]);
        minY = std::min(minY, path.points[2 * i + 1]), maxY = std::max(maxY, path.points[2 * i + 1]);
    }
    double box[4];
    // The offsets are added here because the points are written with them; without them the box
    // would describe another place than the cut.
    OutputBoxInch(*this, minX + RuboutOffsetX, minY + RuboutOffsetY, maxX + RuboutOffsetX, maxY + RuboutOffsetY, box);
    if (BoxInsideWindow(window, box)) {
        WriteRuboutPath(path, feed, plunge);
    } else if (BoxMeetsWindow(window, box)) {
        WriteClippedRuboutPolyline(path, feed, plunge);
    }
}

// Gives callers outside this unit the lift that must follow their last CutClippedSegment, which
// leaves the tool down.
void LiftToolInPlace(CNCVector& layer) {
    LiftInPlace(layer);
}

// Cuts one segment and carries the pen state between calls through penDown. False means nothing
// was inside the window, and the next call then makes a new approach.
bool CutClippedSegment(CNCVector& layer, double x1, double y1, double x2, double y2, bool& penDown, double feed,
                       double plunge, bool registerPoint) {
    if (!ClipInDots(layer, x1, y1, x2, y2)) {
        penDown = false;
        return false;
    }
    const GCodeWriterState& state = WriterGlobals.State;
    auto nearTool = [&](double x, double y) {
        return std::fabs(state.LastX - x) <= kJoinDots && std::fabs(state.LastY - y) <= kJoinDots;
    };
    // With the tool at (10, 0), a segment from (20, 0) to (10.3, 0) has its end within half a dot,
    // so it is cut from 10.3 to 20 without lifting.
    if (!nearTool(x1, y1) && nearTool(x2, y2)) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // A start that is still away from the tool forces a new approach, even after a cut that left
    // the tool down.
    if (!nearTool(x1, y1)) penDown = false;
    if (!penDown) {
        Approach(layer, x1, y1, plunge, registerPoint);
        penDown = true;
    }
    layer.WriteFeedMove(x2, y2, Depth(), FeedRateOrDefault(feed));
    return true;
}
