// What the writers read of a layer's contours (their ends and lengths), the
// layer rotation, and the direction and entry point of a contour.
//
// Element streams hold lines (kind 40) and arcs (kind 88) only; a walk that
// meets another kind stops there.  Points are layer dots.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "app/core/Tarray.h"
#include "app/core/TrackedHeap.h"
#include "app/geometry/CNCVector.h"
#include "app/writers/SegmentFoot.h"

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kOneDegree = 0.017453292519943295;

// The element at `offset` when it lies wholly inside the stream.
bool ElementAt(const ContourRecord& contour, int32_t offset, StreamElement* element) {
    // The offset is copied into a local because NextStreamElement moves the offset it is given.
    // The caller's value stays as it was, and a contour without elements is refused before the
    // stream is read.
    if (!contour.elements || contour.elementCount < 1 || offset < 0) return false;
    int at = offset;
    return NextStreamElement(contour.elements, contour.byteLength, &at, element);
}

// Lines and arcs both open their body with start x, start y, end x, end y as four doubles, so one
// reader serves both kinds. The bytes are copied with memcpy because a body follows a two-byte
// header and need not be aligned for a double. On false, x and y are left unset.
bool ElementStart(const StreamElement& element, double* x, double* y) {
    if (element.length != kLineElementBytes && element.length != kArcElementBytes) return false;
    std::memcpy(x, element.body, 8);
    std::memcpy(y, element.body + 8, 8);
    return true;
}

bool ElementEnd(const StreamElement& element, double* x, double* y) {
    if (element.length != kLineElementBytes && element.length != kArcElementBytes) return false;
    std::memcpy(x, element.body + 16, 8);
    std::memcpy(y, element.body + 24, 8);
    return true;
}

// Brings a finite angle into -pi to pi, both ends included, one turn at a time: 3*pi/2 becomes
// -pi/2. An infinite angle would never leave the loop.
double NormalisedAngle(double angle) {
    while (angle > std::numbers::pi) angle -= kTwoPi;
    while (angle < -std::numbers::pi) angle += kTwoPi;
    return angle;
}

}  // namespace

bool CNCVector::GetFirstElementStart(const ContourRecord& contour, double* x, double* y) {
    StreamElement element;
    return ElementAt(contour, 0, &element) && ElementStart(element, x, y);
}

// Relies on lastElementOffset instead of walking the stream, so whatever reorders or resizes a
// stream must update that field, as ReverseChain, RotateChainBuffer and SplitChainAt do.
bool CNCVector::GetLastElementEnd(const ContourRecord& contour, double* x, double* y) {
    StreamElement element;
    return ElementAt(contour, contour.lastElementOffset, &element) && ElementEnd(element, x, y);
}

// Adds up lengths until the count is used up, the stream ends or another kind turns up. What was
// summed by then is still returned; a null stream gives 0.
double CNCVector::ElementListLength(int32_t count, const uint8_t* elements, int32_t byteLength, bool closed) {
    double length = 0;
    double firstX = 0, firstY = 0, lastX = 0, lastY = 0;
    int offset = 0;
    StreamElement element;
    for (int32_t i = 0; i < count && elements && NextStreamElement(elements, byteLength, &offset, &element); ++i) {
        if (element.length == kLineElementBytes) {
            LineRecord line = ReadLineElement(element.body);
            length += std::hypot(line.x2 - line.x1, line.y2 - line.y1);
        } else if (element.length == kArcElementBytes) {
            ArcRecord arc = ReadArcElement(element.body);
            // Element angles fall along a counter-clockwise arc (the angle
            // of layer coordinates grows, the element angle shrinks).
            double sweep = arc.counterClockwise ? arc.startAngle - arc.endAngle : arc.endAngle - arc.startAngle;
            // Brings the sweep into one turn. A counter-clockwise arc from 0.5 to 5.5 gives -5,
            // which becomes 1.283 after adding a turn. The second subtraction handles angles
            // stored more than two turns apart.
            if (sweep > kTwoPi) sweep -= kTwoPi;
            if (sweep > kTwoPi) sweep -= kTwoPi;
            if (sweep < 0) sweep += kTwoPi;
            // Equal start and end angles would give a sweep of 0, so the flag decides: a full
            // circle of radius 10 counts as 62.83.
            if (arc.fullCircle) sweep = kTwoPi;
            length += arc.radius * sweep;
        } else {
            break;
        }
        if (i == 0) ElementStart(element, &firstX, &firstY);
        ElementEnd(element, &lastX, &lastY);
    }
    // The closing gap is not stored as an element. Lines (0,0)-(10,0) and (10,0)-(10,10) in a
    // closed contour give 20 plus 14.14. A single element, such as a full circle, gets no closing
    // stretch.
    if (closed && count > 1) length += std::hypot(firstX - lastX, firstY - lastY);
    return length;
}

double CNCVector::TotalPathLength() const {
    if (!ContourList) return 0;
    double total = 0;
    // The list stays locked for the whole walk, and nothing between here and Unlock returns, so
    // the two calls stay paired.
    ContourList->Lock();
    for (int i = 0; i < ContourList->Count(); ++i) {
        ContourRecord contour{};
        if (!ContourList->GetAt(i, &contour)) continue;
        // Only in mode 2 are contours that are switched off left out; in other modes they count
        // too.
        if (Mode == 2 && !contour.state.on) continue;
        total += ElementListLength(contour.elementCount, contour.elements, contour.byteLength, contour.closed);
    }
    ContourList->Unlock();
    return total;
}

bool CNCVector::UpdateRotation(double angle, double centreX, double centreY) {
    // The added constant is 1000 full turns, which makes ordinary negative angles positive before
    // fmod: -pi/2 becomes 3*pi/2. Zero bypasses this so that it stays exactly 0 and no rounding
    // residue can turn Rotated on.
    RotAngle = angle == 0 ? 0 : std::fmod(angle + 6283.185307179586, kTwoPi);
    Rotated = std::fabs(RotAngle) > 1e-10;
    RotCos = std::cos(RotAngle);
    RotSin = std::sin(RotAngle);
    // Two centres are kept: this one relative to the layer position, and RotCentre2 in the
    // coordinates that RotatePoint and UnrotatePoint work on.
    RotCentreX = centreX - PositionX;
    RotCentreY = centreY - PositionY;
    // With a program loaded the centre is rounded to a whole dot, halves going down: 2.5 becomes 2
    // and 2.6 becomes 3.
    RotCentre2X = ProgramLoaded ? std::ceil(centreX - 0.5) : centreX;
    RotCentre2Y = ProgramLoaded ? std::ceil(centreY - 0.5) : centreY;
    return true;
}

void CNCVector::SetRotation(double angle, double centreX, double centreY) {
    UpdateRotation(angle, centreX, centreY);
}

// A positive angle lowers the coordinate angle: at a quarter turn about (0,0), the point (1,0)
// goes to (0,-1). UnrotatePoint flips the sine terms and takes it back to (1,0).
void CNCVector::RotatePoint(double* x, double* y) const {
    if (!Rotated) return;
    // Both differences are taken before either output is written, since the new y also needs the
    // old x.
    double dx = *x - RotCentre2X, dy = *y - RotCentre2Y;
    *x = RotCentre2X + dx * RotCos + dy * RotSin;
    *y = RotCentre2Y + dy * RotCos - dx * RotSin;
}

void CNCVector::UnrotatePoint(double* x, double* y) const {
    if (!Rotated) return;
    double dx = *x - RotCentre2X, dy = *y - RotCentre2Y;
    *x = RotCentre2X + dx * RotCos - dy * RotSin;
    *y = RotCentre2Y + dy * RotCos + dx * RotSin;
}

// Writes the elements last to first into a new block and turns each one round, so the path is the
// same but runs the other way. A failed allocation returns before the contour is touched.
bool CNCVector::ReverseChain(ContourRecord& contour) {
    if (!contour.elements || contour.byteLength <= 0) return false;
    auto* reversed = static_cast<uint8_t*>(TrackedAlloc(static_cast<size_t>(contour.byteLength)));
    if (!reversed) return false;
    std::vector<int> starts;
    int offset = 0;
    StreamElement element;
    // The stream can only be walked forwards, so the start of each element, header included, is
    // noted first and the list is then read backwards.
    while (NextStreamElement(contour.elements, contour.byteLength, &offset, &element))
        starts.push_back(static_cast<int>(element.body - contour.elements) - kElementHeaderBytes);
    int written = 0, last = 0;
    for (size_t k = starts.size(); k-- > 0;) {
        int from = starts[k];
        int at = from;
        NextStreamElement(contour.elements, contour.byteLength, &at, &element);
        int size = at - from;
        uint8_t* to = reversed + written;
        std::memcpy(to, contour.elements + from, static_cast<size_t>(size));
        // Both halves are read from the source element and not from the copy, so the swap needs no
        // temporary.
        if (element.length == kLineElementBytes) {
            // Start and end swap; the count and spare bytes stay.
            std::memcpy(to + 2, element.body + 16, 16);
            std::memcpy(to + 18, element.body, 16);
        } else if (element.length == kArcElementBytes) {
            ArcRecord arc = ReadArcElement(element.body);
            std::swap(arc.startX, arc.endX);
            std::swap(arc.startY, arc.endY);
            std::swap(arc.startAngle, arc.endAngle);
            // Keeps the end angle at or above the start angle. A clockwise arc from 1 to 2 becomes
            // a counter-clockwise one from 2 to 1, stored as 2 to 7.28; ElementListLength gets
            // -5.28, adds a turn and finds the same sweep of 1.
            if (arc.startAngle > arc.endAngle) arc.endAngle += kTwoPi;
            arc.counterClockwise = arc.counterClockwise == 0 ? 1 : 0;
            WriteArcElement(to, arc);
            std::memcpy(to + 2 + 73, element.body + 73, 7);  // spare bytes as they were
        }
        last = written;
        written += size;
    }
    if (written < contour.byteLength)
        std::memset(reversed + written, 0, static_cast<size_t>(contour.byteLength - written));
    contour.elements = reversed;
    // The length shrinks to the elements actually walked, so trailing bytes that form no element
    // drop out of the stream.
    contour.byteLength = written;
    contour.lastElementOffset = last;
    contour.state.reversed = contour.state.reversed ? 0 : 1;
    return true;
}

// Makes the element at byteOffset the first one by swapping the two parts of the stream in place.
// The offset must be the start of an element, which is not checked here. Offset 0 is refused, as
// there is nothing to move. With three lines of 42 bytes and offset 42, A B C becomes B C A and
// lastElementOffset becomes 84.
bool CNCVector::RotateChainBuffer(ContourRecord& contour, int32_t byteOffset) {
    if (byteOffset <= 0 || byteOffset >= contour.byteLength || !contour.elements) return false;
    auto* scratch = static_cast<uint8_t*>(TrackedAlloc(static_cast<size_t>(contour.byteLength)));
    if (!scratch) return false;
    size_t tail = static_cast<size_t>(contour.byteLength - byteOffset);
    std::memcpy(scratch, contour.elements + byteOffset, tail);
    std::memcpy(scratch + tail, contour.elements, static_cast<size_t>(byteOffset));
    std::memcpy(contour.elements, scratch, static_cast<size_t>(contour.byteLength));
    TrackedFree(&scratch);
    // The element that stood before the new first one now ends the stream.
    int at = 0, last = 0;
    // Each read moves `at` past the element, so `previous` holds where that element began; after
    // the loop `last` is the start of the final one.
    StreamElement e;
    for (int previous = 0; NextStreamElement(contour.elements, contour.byteLength, &at, &e); previous = at)
        last = previous;
    contour.lastElementOffset = last;
    return true;
}

bool CNCVector::RotateChainToElement(ContourRecord& contour, int32_t byteOffset) {
    // Every element from byteOffset to the end, then those before it: the
    // same bytes, so the stream stays whole only when the walk covers it.
    int at = 0;
    StreamElement e;
    int covered = 0;
    while (NextStreamElement(contour.elements, contour.byteLength, &at, &e)) covered = at;
    if (covered != contour.byteLength) return false;
    return RotateChainBuffer(contour, byteOffset);
}

// Picks a new first element for a closed contour by its direction after layer rotation. The first
// pass looks for a line heading towards +90 degrees, the second for an arc whose start angle is
// near 0. Arcs are tried only if no line was chosen. False also means that the present first
// element was kept.
bool CNCVector::AutoEntryPoints(ContourRecord& contour) const {
    if (!contour.closed || !contour.elements) return false;
    for (int pass = 0; pass < 2; ++pass) {
        // Without a first element of the pass's kind the best deviation
        // stays 0, so only an exact heading can replace it.
        double bestDeviation = 0;
        int bestIndex = 0, bestOffset = 0;
        int offset = 0, index = 0;
        StreamElement element;
        // `at` trails `offset` and marks the start of the current element. It is updated in the
        // loop header, so the `continue` statements below still advance it.
        for (int at = 0; NextStreamElement(contour.elements, contour.byteLength, &offset, &element);
             ++index, at = offset) {
            bool line = element.length == kLineElementBytes;
            bool arc = element.length == kArcElementBytes;
            if ((pass == 0 && !line) || (pass == 1 && !arc)) continue;
            double deviation;
            if (line) {
                LineRecord l = ReadLineElement(element.body);
                RotatePoint(&l.x1, &l.y1);
                RotatePoint(&l.x2, &l.y2);
                double a = NormalisedAngle(std::atan2(l.y2 - l.y1, l.x2 - l.x1));
                // In a square that starts with a line heading 0, the bar is 1.571; a second line
                // heading 90 degrees has deviation 0 and is chosen at offset 42.
                deviation = std::fabs(std::numbers::pi / 2 - a);
            } else {
                ArcRecord a = ReadArcElement(element.body);
                // Element angles run against coordinate angles, and RotatePoint lowers the
                // coordinate angle, so the rotation is added here.
                double angle = a.startAngle + (Rotated ? RotAngle : 0);
                if (a.fullCircle) {
                    RotatePoint(&a.startX, &a.startY);
                    RotatePoint(&a.centreX, &a.centreY);
                    // A full circle takes its angle from the rotated points, negated to match
                    // element angles. The rotation is already in those points and must not be
                    // added again.
                    angle = -std::atan2(a.startY - a.centreY, a.startX - a.centreX);
                }
                deviation = std::fabs(NormalisedAngle(angle));
            }
            // The first element only sets the bar, because choosing it would change nothing.
            if (index == 0) {
                bestDeviation = deviation;
                continue;
            }
            // On a tie the later element wins, until one within a degree ends the search.
            if (deviation <= bestDeviation) {
                bestDeviation = deviation;
                bestIndex = index;
                bestOffset = at;
                if (bestDeviation < kOneDegree) break;
            }
        }
        if (bestIndex > 0 && bestOffset > 0) return RotateChainToElement(contour, bestOffset);
    }
    return false;
}

bool CNCVector::FindContourAt(double canvasX, double canvasY, double* foundX, double* foundY, bool apply) {
    if (!ContourList) return false;
    ScreenToWorld(&canvasX, &canvasY);
    return SetEntryPointAt(apply, canvasX, canvasY, foundX, foundY);
}

// Searches the switched-on, closed contours for an entry near the point and stops at the first
// that answers. Without `apply` it only reports whether one is in reach; with it, the stream is
// rotated or split and the found point is handed back.
bool CNCVector::SetEntryPointAt(bool apply, double x, double y, double* foundX, double* foundY) {
    if (!ContourList) return false;
    // Half the second tool width, or per contour the width of its tool.
    double reach = CutToolWidth / 2;
    bool answer = false;
    ContourList->Lock();
    for (int i = 0; i < ContourList->Count() && !answer; ++i) {
        ContourRecord contour{};
        if (!ContourList->GetAt(i, &contour) || !contour.state.on) continue;
        double r = ScaleMode == 1 && contour.state.toolCode == 0 ? PathToolWidth / 2 : reach;
        int32_t margin = static_cast<int32_t>(std::floor(r));
        int32_t px = static_cast<int32_t>(std::trunc(x)), py = static_cast<int32_t>(std::trunc(y));
        // The box corners may be stored in either order, hence min and max. The box is only a
        // cheap first test, widened by the whole dots of the reach: a reach of 2.5 widens it by 2.
        int32_t x0 = std::min(contour.minX, contour.maxX) - margin, x1 = std::max(contour.minX, contour.maxX) + margin;
        int32_t y0 = std::min(contour.minY, contour.maxY) - margin, y1 = std::max(contour.minY, contour.maxY) + margin;
        if (px < x0 || px > x1 || py < y0 || py > y1 || !contour.closed) continue;
        // An element start within reach is the entry; failing that, the
        // nearest point of a line within reach, where the line is split.
        double best = 1e300;
        int bestOffset = -1;
        bool startInReach = false;
        double lineBest = 1e300;
        int lineOffset = -1;
        double footX = 0, footY = 0;
        int offset = 0;
        StreamElement element;
        for (int at = 0; NextStreamElement(contour.elements, contour.byteLength, &offset, &element); at = offset) {
            double cx, cy;
            if (element.length == kArcElementBytes && ViewFlipped) {
                ElementEnd(element, &cx, &cy);
            } else if (!ElementStart(element, &cx, &cy)) {
                break;
            }
            double d = (cx - x) * (cx - x) + (cy - y) * (cy - y);
            // Squared distances are compared, which spares a square root per element.
            if (d <= r * r) {
                startInReach = true;
                if (!apply) break;
                if (d < best) {
                    best = d;
                    bestOffset = at;
                    if (foundX) *foundX = cx;
                    if (foundY) *foundY = cy;
                }
                continue;
            }
            // Once a start is in reach, points on lines no longer matter, so the foot is not
            // worked out.
            if (startInReach || element.length != kLineElementBytes) continue;
            LineRecord line = ReadLineElement(element.body);
            SegmentFoot foot = FootOnSegment(x, y, line.x1, line.y1, line.x2, line.y2);
            // Written as negated comparisons so that a NaN distance is rejected as well.
            if (!foot.beside || !(foot.distance <= r) || !(foot.distance < lineBest)) continue;
            lineBest = foot.distance;
            lineOffset = at;
            // For a line (0,0)-(100,0) and a point (30,2), the share along is 0.3 and the foot
            // (30,0). A line without length uses its start instead of dividing by zero.
            double along = foot.length > 0 ? foot.along / foot.length : 0;
            footX = line.x1 + along * (line.x2 - line.x1);
            footY = line.y1 + along * (line.y2 - line.y1);
        }
        if (!apply) {
            answer = startInReach || lineOffset >= 0;
            continue;
        }
        if (startInReach) {
            // A start at offset 0 already leads the stream, so there is nothing to rotate and the
            // search goes on to the next contour.
            if (bestOffset > 0 && RotateChainBuffer(contour, bestOffset)) {
                // `contour` is a local record, so its changed fields reach the list only through
                // SetAt.
                ContourList->SetAt(i, &contour);
                answer = true;
            }
        } else if (lineOffset >= 0 && SplitChainAt(contour, lineOffset, footX, footY)) {
            ContourList->SetAt(i, &contour);
            if (foundX) *foundX = footX;
            if (foundY) *foundY = footY;
            answer = true;
        }
    }
    ContourList->Unlock();
    return answer;
}

// Cuts a line in two at the point and makes the point the start of the stream. Lines A B C with B
// cut give B2 C A B1: 126 bytes become 168, and the last element starts at 126. The order joins C
// to A, so it suits closed contours, which is all SetEntryPointAt passes.
bool CNCVector::SplitChainAt(ContourRecord& contour, int32_t lineOffset, double x, double y) {
    StreamElement element;
    if (!ElementAt(contour, lineOffset, &element) || element.length != kLineElementBytes) return false;
    const LineRecord line = ReadLineElement(element.body);
    constexpr int kLineBytes = kElementHeaderBytes + kLineElementBytes;
    const int32_t behind = lineOffset + kLineBytes;
    if (behind > contour.byteLength) return false;
    const int32_t bytes = contour.byteLength + kLineBytes;
    auto* block = static_cast<uint8_t*>(TrackedAlloc(static_cast<size_t>(bytes)));
    if (!block) return false;
    // From the point to the line's end, the elements behind the line, those
    // in front of it, then from the line's start to the point.
    auto piece = [](uint8_t* at, double ax, double ay, double bx, double by) {
        LineRecord part{ax, ay, bx, by, 0};
        // Each part gets a point count worked out from its own length, as the count of the whole
        // line fits neither.
        part.pointCount = LineElementLength(part);
        WriteLineElement(at, part);
    };
    uint8_t* to = block;
    piece(to, x, y, line.x2, line.y2);
    to += kLineBytes;
    std::memcpy(to, contour.elements + behind, static_cast<size_t>(contour.byteLength - behind));
    to += contour.byteLength - behind;
    std::memcpy(to, contour.elements, static_cast<size_t>(lineOffset));
    to += lineOffset;
    piece(to, line.x1, line.y1, x, y);
    // The old block is freed only now because the copies above read from it. The early returns
    // leave the contour unchanged.
    TrackedFree(&contour.elements);
    contour.elements = block;
    contour.byteLength = bytes;
    // The last element is always the line piece written at the end, so its offset follows from the
    // size without a walk.
    contour.lastElementOffset = bytes - kLineBytes;
    contour.elementCount += 1;
    return true;
}
