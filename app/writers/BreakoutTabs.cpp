// Breakout tabs of a cut-out layer: placing a tab (finding the contour, its
// tab point and the two cut points, and opening the contour between them),
// the tab-free backup of the contours, and the tab list (rebuilding,
// applying, picking, deleting).
//
// Lengths are layer dots and tab records inches, at the layer's Resolution
// (the unit the stored tab positions are read back with).  Contour elements
// are the layer's streams: a 16-bit length word (40 a line, 88 an arc) and
// its body.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "app/core/DebugLog.h"
#include "app/core/Tarray.h"
#include "app/core/TrackedHeap.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/CanvasService.h"
#include "app/writers/BreakoutTabWidth.h"
#include "app/writers/WriterGlobals.h"

namespace {

constexpr int kLineBytes = kElementHeaderBytes + kLineElementBytes;  // 42
constexpr int kArcBytes = kElementHeaderBytes + kArcElementBytes;    // 90

// The GUI thread is the program's first thread: static objects are made on it.
const std::thread::id kGuiThread = std::this_thread::get_id();

double Round(double v) {
    return std::floor(v + 0.5);
}

struct Point {
    double x, y;
};

// Start and end of the element at `offset` (lines and arcs).
bool ElementEnds(const uint8_t* elements, int32_t offset, Point* start, Point* end) {
    // Copied bytewise because elements are packed without padding, so a length word may sit at an
    // unaligned address. For another length both points stay as the caller set them.
    uint16_t length;
    std::memcpy(&length, elements + offset, 2);
    const uint8_t* body = elements + offset + kElementHeaderBytes;
    if (length == kLineElementBytes) {
        const LineRecord line = ReadLineElement(body);
        *start = {line.x1, line.y1};
        *end = {line.x2, line.y2};
        return true;
    }
    if (length == kArcElementBytes) {
        const ArcRecord arc = ReadArcElement(body);
        *start = {arc.startX, arc.startY};
        *end = {arc.endX, arc.endY};
        return true;
    }
    return false;
}

// A contour's element stream being built: tracked bytes when taken.
class ElementWriter {
public:
    void Line(Point a, Point b) {
        const LineRecord line{a.x, a.y, b.x, b.y, 0};
        LineRecord withLength = line;
        // A line's pointCount holds its length in whole dots, so a shortened line needs a new
        // value and can't keep that of the line it was cut from.
        withLength.pointCount = CNCVector::LineElementLength(line);
        lastOffset_ = static_cast<int32_t>(bytes_.size());
        bytes_.resize(bytes_.size() + kLineBytes);
        WriteLineElement(bytes_.data() + lastOffset_, withLength);
        ++count_;
    }
    // Elements [first, end) of a stream with its offset table; an empty
    // or negative byte span is skipped with a logged beep.
    void Range(const uint8_t* elements, const std::vector<int32_t>& offsets, int32_t first, int32_t end) {
        if (first >= end) return;
        // The table needs an entry at `end` as well, which for the last element is the stream's
        // total length.
        const int32_t from = offsets[static_cast<size_t>(first)], to = offsets[static_cast<size_t>(end)];
        if (to - from <= 0) {
            LoggedBeep(0);
            return;
        }
        const size_t at = bytes_.size();
        bytes_.insert(bytes_.end(), elements + from, elements + to);
        lastOffset_ = static_cast<int32_t>(at) + offsets[static_cast<size_t>(end - 1)] - from;
        count_ += end - first;
    }
    // Moves the stream into the record (open); false when memory is refused.
    bool Into(ContourRecord& record) const {
        // At least one byte is asked for, so an empty stream still gets a block. The new pointer
        // overwrites the one in the record without freeing it; the caller must free the old stream
        // itself.
        auto* block = static_cast<uint8_t*>(TrackedAlloc(static_cast<int>(std::max<size_t>(bytes_.size(), 1))));
        if (!block) return false;
        std::memcpy(block, bytes_.data(), bytes_.size());
        record.elements = block;
        record.elementCount = count_;
        record.byteLength = static_cast<int32_t>(bytes_.size());
        record.lastElementOffset = lastOffset_;
        record.closed = 0;
        return true;
    }

private:
    std::vector<uint8_t> bytes_;
    int32_t count_ = 0;
    int32_t lastOffset_ = 0;
};

// The key under which the second piece of an opened contour goes: the
// negated rounded first cut, or the next free key below it when the list
// holds that one, so that no contour is replaced.
uint64_t PieceKey(const Tarray& list, double x, double y) {
    // A first cut at (100, 200) gives the halves -100 and -200, hence the key 0xFFFFFF9CFFFFFF38.
    // The rounded coordinates must fit an int32.
    const uint32_t hi = static_cast<uint32_t>(-static_cast<int32_t>(Round(x)));
    const uint32_t lo = static_cast<uint32_t>(-static_cast<int32_t>(Round(y)));
    uint64_t key = (static_cast<uint64_t>(hi) << 32) | lo;
    while (list.Find(key) >= 0) --key;
    return key;
}

}  // namespace

double BreakoutTabWidthInch() {
    // A NaN setting fails the comparison too and gives the default.
    const double width = WriterGlobals.Programs.BreakoutTabSize;
    return width >= 0.001 ? width : kDefaultBreakoutTabWidth;
}

int32_t CNCVector::LineElementLength(const LineRecord& line) {
    return static_cast<int32_t>(Round(std::hypot(line.x2 - line.x1, line.y2 - line.y1)));
}

// Finds the distance from p to the segment from the three squared lengths alone and leaves them in
// LastSegmentTest, where FindTabCuts reads them before the next call overwrites them. For p (3, 4)
// and a segment from (0, 0) to (10, 0): t = (10 + (25 - 65) / 10) / 2 = 3, and the distance is
// sqrt(25 - 9) = 4. The tolerance itself no longer counts as a hit.
bool CNCVector::SegmentDistanceTest(double px, double py, double ax, double ay, double bx, double by,
                                    double tolerance) {
    SegmentTestValues& v = LastSegmentTest;
    v.startDistance2 = (px - ax) * (px - ax) + (py - ay) * (py - ay);
    v.endDistance2 = (px - bx) * (px - bx) + (py - by) * (py - by);
    v.length2 = (ax - bx) * (ax - bx) + (ay - by) * (ay - by);
    v.length = std::sqrt(v.length2);
    v.distance = 0;
    if (v.length > 1e-8) {
        const double t = (v.length + (v.startDistance2 - v.endDistance2) / v.length) / 2;
        // A foot of the perpendicular beyond either end is a miss however near that end is;
        // FindTabCuts tests the end points separately.
        if (t > v.length || !(t >= 0)) return false;
        const double q = v.startDistance2 - t * t;
        // For a point on the line, rounding can push q slightly below zero; down to -1e-6 that is
        // taken as distance 0.
        if (q >= 0) {
            v.distance = std::sqrt(q);
        } else if (std::fabs(q) >= 1e-6) {
            return false;
        }
    } else {
        // A segment without length is treated as its start point.
        v.distance = std::sqrt(v.startDistance2);
    }
    return v.distance < tolerance;
}

bool CNCVector::AddBreakoutTab(int32_t toolCode, double tabX, double tabY, double firstX, double firstY, double secondX,
                               double secondY) {
    const double dpi = Resolution > 0 ? Resolution : 1000;
    BreakoutTab tab;
    tab.tabX = tabX / dpi;
    tab.tabY = tabY / dpi;
    tab.firstX = firstX / dpi;
    tab.firstY = firstY / dpi;
    tab.secondX = secondX / dpi;
    tab.secondY = secondY / dpi;
    // The middle lies halfway between the cuts, so on a bent contour it can differ from the tab
    // point.
    tab.middleX = (tab.firstX + tab.secondX) / 2;
    tab.middleY = (tab.firstY + tab.secondY) / 2;
    tab.toolCode = toolCode;
    BreakoutTabs.push_back(tab);
    return true;
}

bool CNCVector::SaveContoursForTabs() {
    if (!ContourList) return false;
    // The first tab makes the backup, while the contours are still whole. Later calls must keep
    // it, since by then the list holds cut contours.
    if (ContourBackup) return true;
    ContourList->Lock();
    const int count = ContourList->Count();
    ContourBackup = new Tarray(sizeof(ContourRecord), 1, count + 10);
    bool failed = false;
    for (int i = 0; i < count; ++i) {
        ContourRecord record{};
        if (!ContourList->GetAt(i, &record)) {
            failed = true;
            continue;
        }
        // The index counts from 1, as 0 or less means no counterpart in the backup.
        // RebuildBreakoutTabs uses it to find the saved contour again.
        if (record.state.backupIndex != i + 1) {
            record.state.backupIndex = i + 1;
            ContourList->SetAt(i, &record);
        }
        ContourRecord copy = record;
        // The elements are duplicated because CutContourForTab frees the live stream; a shared
        // pointer would leave the backup dangling.
        copy.elements = record.elements ? static_cast<uint8_t*>(DupBytes(record.elements, record.byteLength)) : nullptr;
        if ((record.elements && !copy.elements) || !ContourBackup->Put(&copy, ContourList->KeyAt(i))) {
            TrackedFree(&copy.elements);
            failed = true;
        }
    }
    ContourList->Unlock();
    // Numbers the saved records by their place in the backup, once they are all in it.
    for (int i = 0; i < ContourBackup->Count(); ++i) {
        ContourRecord record{};
        if (!ContourBackup->GetAt(i, &record)) continue;
        record.state.backupIndex = i + 1;
        ContourBackup->SetAt(i, &record);
    }
    if (failed) {
        FreeIsolationList();
        return false;
    }
    return true;
}

// Works in two stages: finds the contour point nearest to (x, y), then walks the elements from
// there for the two cut points around it. Results go to LastTabCut and the element offsets to
// `offsets`. CutContourForTab resets the count beforehand and needs both afterwards. False also
// for a stream whose lengths don't add up.
bool CNCVector::FindTabCuts(const ContourRecord& contour, std::vector<int32_t>& offsets, double width, double tolerance,
                            double x, double y) {
    const int32_t n = contour.elementCount;
    offsets.assign(static_cast<size_t>(n) + 2, 0);
    int32_t offset = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (offset + kElementHeaderBytes > contour.byteLength) return false;
        offsets[static_cast<size_t>(i)] = offset;
        uint16_t length;
        std::memcpy(&length, contour.elements + offset, 2);
        if (length == kLineElementBytes)
            offset += kLineBytes;
        else if (length == kArcElementBytes)
            offset += kArcBytes;
        else
            return false;
        if (offset > contour.byteLength) return false;
    }
    // The entry past the last element marks the end of the stream, so a range up to n can be
    // copied without a special case.
    offsets[static_cast<size_t>(n)] = offset;
    // Arcs are refused here, so neither the tab point nor a cut can land on one.
    auto lineAt = [&](int32_t i, LineRecord* line) {
        const int32_t at = offsets[static_cast<size_t>(i)];
        uint16_t length;
        std::memcpy(&length, contour.elements + at, 2);
        if (length != kLineElementBytes) return false;
        *line = ReadLineElement(contour.elements + at + kElementHeaderBytes);
        return true;
    };

    // The tab point: the nearest point of a line within the tolerance.
    TabCutResult& result = LastTabCut;
    bool found = false;
    double best = 0;
    for (int32_t i = 0; i < n; ++i) {
        LineRecord line;
        if (!lineAt(i, &line)) continue;
        auto offer = [&](double cx, double cy, double distance) {
            // Only a strictly smaller distance wins, so of two equal candidates the earlier
            // element keeps the tab.
            if (found && !(distance < best)) return;
            found = true;
            best = distance;
            result.tabX = cx;
            result.tabY = cy;
            result.tabElement = i;
        };
        bool onLine = false;
        if (SegmentDistanceTest(x, y, line.x1, line.y1, line.x2, line.y2, tolerance)) {
            const SegmentTestValues& v = LastSegmentTest;
            if (v.length > 1e-11) {
                // The same foot as in SegmentDistanceTest in another form: with its numbers (25 +
                // 100 - 65) / 20 = 3, measured from the line's start.
                const double t = (v.startDistance2 + v.length2 - v.endDistance2) / (2 * v.length);
                if (t >= 0 && v.distance <= tolerance) {
                    offer(line.x1 + t * (line.x2 - line.x1) / v.length, line.y1 + t * (line.y2 - line.y1) / v.length,
                          v.distance);
                    onLine = true;
                }
            }
        }
        // Catches a point just outside a corner, whose foot falls beyond both adjoining lines
        // although the corner is within the tolerance.
        if (!onLine) {
            const double d1 = std::hypot(x - line.x1, y - line.y1), d2 = std::hypot(x - line.x2, y - line.y2);
            if (d1 <= tolerance) offer(line.x1, line.y1, d1);
            if (d2 <= tolerance) offer(line.x2, line.y2, d2);
        }
    }
    if (!found) return false;
    result.count = 0;
    result.backward = 0;

    // The width comes in inches and is turned into dots here. Anything below 0.001, such as the -1
    // from AddBreakoutTabAt, selects the setting.
    const double tabWidth = (width < 0.001 ? BreakoutTabWidthInch() : width) * (Resolution > 0 ? Resolution : 1000);
    const bool dual = ScaleMode == 1;
    const double toolWidth = dual && contour.state.toolCode == 0 ? PathToolWidth : CutToolWidth;
    // The tool's width is added because it cuts half its width past each end of the opening. A
    // 30-dot tool and a 20-dot tab give a radius of 25, so on a straight line the cuts lie 50
    // apart and 20 dots remain.
    double radius = (toolWidth + tabWidth) / 2;
    if (dual && ScaleX != 0) radius /= ScaleX;

    const bool closed = contour.closed != 0;
    double cx = result.tabX, cy = result.tabY;
    // Cut points of the circle with line element i; true once two are found.
    auto cutsOn = [&](int32_t i, int* made) {
        *made = 0;
        LineRecord line;
        if (!lineAt(i, &line)) return false;
        const double ax = line.x1 - cx, ay = line.y1 - cy, bx = line.x2 - cx, by = line.y2 - cy;
        const double length = std::hypot(line.x2 - line.x1, line.y2 - line.y1);
        // The closing line added by CutContourForTab has no length when the contour already ends
        // at its start; it can't be cut and would divide by zero.
        if (!(length > 1e-13)) return false;
        // Solves s * s + b * s + |a|^2 - radius^2 = 0 for the distance s along the line. With the
        // centre 40 dots along a 100-dot line and radius 25, b is -80 and d is 2500, so s is 65,
        // then 15. The farther cut comes first, which CutContourForTab counts on.
        const double b = (bx * bx + by * by - length * length - (ax * ax + ay * ay)) / length;
        const double d = b * b - 4 * (ax * ax + ay * ay - radius * radius);
        if (d < 0) return false;
        for (double s : {(-b + std::sqrt(d)) / 2, (-b - std::sqrt(d)) / 2}) {
            if (!(s >= 0 && s <= length)) continue;
            result.cuts[result.count] = {line.x1 + s * (line.x2 - line.x1) / length,
                                         line.y1 + s * (line.y2 - line.y1) / length, i};
            ++*made;
            if (++result.count == 2) return true;
        }
        return false;
    };
    // One pass of at most n elements from `start` in direction `step`.
    auto pass = [&](int32_t start, int step, bool stopAtOne) {
        // A closed contour wraps round, an open one ends the pass at its first or last element.
        for (int32_t k = 0; k < n; ++k) {
            int32_t i = start + step * k;
            if (!closed && (i < 0 || i >= n)) return false;
            // The remainder of a negative number is negative in C++, hence the second step: with n
            // = 5, element -1 becomes 4.
            i = ((i % n) + n) % n;
            int made = 0;
            if (cutsOn(i, &made)) return true;
            if (stopAtOne && made == 1) return false;
        }
        return false;
    };

    // On a long straight line both cuts usually lie on the tab element and this pass ends at once.
    // Otherwise it walks back until one cut is found.
    if (pass(result.tabElement, -1, true)) return true;
    if (result.count == 1) {
        const TabCutResult::Cut first = result.cuts[0];
        if (first.element == result.tabElement) {
            LineRecord line;
            lineAt(first.element, &line);
            // Set when the cut lies between the line's start and the tab point, so that the gap
            // runs forwards from it.
            result.backward = std::hypot(first.x - line.x1, first.y - line.y1) <
                              std::hypot(result.tabX - line.x1, result.tabY - line.y1);
        }
        // The second cut is sought from the first one, at twice the radius. The gap then measures
        // its full width in a straight line even when it spans a corner.
        radius *= 2;
        cx = first.x;
        cy = first.y;
        // A cut past the tab point on the tab's own line has the other end of the gap behind it,
        // so the search goes back; in the other cases it goes forward over the tab point.
        const bool behind = first.element == result.tabElement && !result.backward;
        if (pass(behind ? first.element - 1 : first.element + 1, behind ? -1 : +1, false)) return true;
    } else if (pass(closed ? result.tabElement + 1 : 0, +1, false)) {
        return true;
    }
    return result.count >= 2;
}

// Opens one contour at a tab and records the tab. A closed contour becomes one open stream that
// runs from the second cut all the way round to the first; an open contour is split into two
// records. With `testOnly` it stops once the cuts are known, before the list or the backup
// changes.
bool CNCVector::CutContourForTab(int32_t index, const ContourRecord& contour, double width, bool testOnly,
                                 BreakoutTabRef* out, double tolerance, double x, double y) {
    if (contour.elementCount <= 0 || !contour.elements) return false;
    ContourRecord copy = contour;
    LastTabCut.count = 0;
    std::vector<int32_t> offsets;
    std::vector<uint8_t> working;
    const bool closed = contour.closed != 0;
    if (closed) {
        // The closing line from the last element's end to the first's start.
        Point lastStart{}, lastEnd{}, firstStart{}, firstEnd{};
        if (ElementEnds(contour.elements, contour.lastElementOffset, &lastStart, &lastEnd) &&
            ElementEnds(contour.elements, 0, &firstStart, &firstEnd)) {
            // The closing line is implicit in a closed record. It is written out as an extra
            // element of a local copy, so that a tab can sit on it too; the record's own block
            // stays as it is.
            working.assign(contour.elements, contour.elements + contour.byteLength);
            working.resize(working.size() + kLineBytes);
            LineRecord line{lastEnd.x, lastEnd.y, firstStart.x, firstStart.y, 0};
            line.pointCount = LineElementLength(line);
            WriteLineElement(working.data() + contour.byteLength, line);
            copy.elements = working.data();
            copy.elementCount += 1;
            copy.byteLength += kLineBytes;
        }
    }
    if (!FindTabCuts(copy, offsets, width, tolerance, x, y)) return false;
    if (testOnly) return true;

    TabCutResult cut = LastTabCut;
    // Two cuts on one line arrive with the farther one first. The swap puts the cut nearer the
    // line's start in front, as the streams below expect.
    if (cut.cuts[0].element == cut.cuts[1].element) std::swap(cut.cuts[0], cut.cuts[1]);
    // Has to run before a stream is freed or replaced, so that the backup holds this contour
    // uncut.
    SaveContoursForTabs();
    // The record as the backup left it (its backup index).
    ContourRecord current = contour;
    ContourList->GetAt(index, &current);

    auto start = [&](int32_t element) {
        Point s{}, e{};
        ElementEnds(copy.elements, offsets[static_cast<size_t>(element)], &s, &e);
        return s;
    };
    auto end = [&](int32_t element) {
        Point s{}, e{};
        ElementEnds(copy.elements, offsets[static_cast<size_t>(element)], &s, &e);
        return e;
    };
    const int32_t n = copy.elementCount;
    if (closed) {
        // Here the first cut found lies past the tab point and the second before it. Swapping them
        // keeps cuts[0] as the end of the remaining path and cuts[1] as its start.
        if (cut.cuts[0].element == cut.tabElement && !cut.backward && cut.cuts[1].element != cut.cuts[0].element)
            std::swap(cut.cuts[0], cut.cuts[1]);
        const int32_t e1 = cut.cuts[0].element, e2 = cut.cuts[1].element;
        ElementWriter stream;
        stream.Line({cut.cuts[1].x, cut.cuts[1].y}, end(e2));
        // With e2 below e1 the gap spans the stream's start and one range is enough. Otherwise the
        // path wraps: with n = 5 and both cuts on element 1 it takes the rest of 1, then 2 to 4,
        // then 0, then the beginning of 1.
        if (e2 < e1) {
            stream.Range(copy.elements, offsets, e2 + 1, e1);
        } else {
            stream.Range(copy.elements, offsets, e2 + 1, n);
            stream.Range(copy.elements, offsets, 0, e1);
        }
        stream.Line(start(e1), {cut.cuts[0].x, cut.cuts[0].y});
        ContourRecord opened = current;
        if (!stream.Into(opened)) return false;
        // The old stream goes only after the new one exists, so a refused allocation leaves the
        // list with a valid contour. The record's bounds stay those of the whole contour.
        TrackedFree(&current.elements);
        ContourList->SetAt(index, &opened);
    } else {
        // An open contour has no wrap, so the cut on the earlier element must come first: piece
        // two runs from the start to it, piece one from the other cut to the end.
        if (cut.cuts[1].element < cut.cuts[0].element) std::swap(cut.cuts[0], cut.cuts[1]);
        const int32_t e1 = cut.cuts[0].element, e2 = cut.cuts[1].element;
        ElementWriter one, two;
        one.Line({cut.cuts[1].x, cut.cuts[1].y}, end(e2));
        one.Range(copy.elements, offsets, e2 + 1, n);
        two.Range(copy.elements, offsets, 0, e1);
        two.Line(start(e1), {cut.cuts[0].x, cut.cuts[0].y});
        ContourRecord pieceOne = current, pieceTwo = current;
        if (!one.Into(pieceOne)) return false;
        if (!two.Into(pieceTwo)) {
            TrackedFree(&pieceOne.elements);
            return false;
        }
        TrackedFree(&current.elements);
        ContourList->SetAt(index, &pieceOne);
        // Both pieces are copies of `current` and carry the same backup index, so either leads
        // back to the one saved contour.
        ContourList->Put(&pieceTwo, PieceKey(*ContourList, cut.cuts[0].x, cut.cuts[0].y));
    }
    AddBreakoutTab(current.state.toolCode, cut.tabX, cut.tabY, cut.cuts[0].x, cut.cuts[0].y, cut.cuts[1].x,
                   cut.cuts[1].y);
    if (out) {
        out->tabIndex = static_cast<int32_t>(BreakoutTabs.size()) - 1;
        out->layer = this;
    }
    return true;
}

bool CNCVector::InsertBreakoutTab(double x, double y, double width, bool testOnly, BreakoutTabRef* out) {
    if (!ContourList) return false;
    ContourList->Lock();
    const bool dual = ScaleMode == 1;
    // The rounded position serves only the bounds test below; the cut itself is made with the
    // exact one.
    const double px = Round(x), py = Round(y);
    for (int i = 0; i < ContourList->Count(); ++i) {
        ContourRecord contour{};
        if (!ContourList->GetAt(i, &contour) || !contour.state.on) continue;
        const double toolWidth = dual && contour.state.toolCode == 0 ? PathToolWidth : CutToolWidth;
        double tolerance = toolWidth / 2;
        if (dual && ScaleX != 0) tolerance /= ScaleX;
        const double margin = Round(toolWidth / 2) + 1;
        // Min and max are taken afresh, so the test doesn't depend on which of the two bounds is
        // the greater.
        const double left = std::min(contour.minX, contour.maxX) - margin;
        const double right = std::max(contour.minX, contour.maxX) + margin;
        const double top = std::min(contour.minY, contour.maxY) - margin;
        const double bottom = std::max(contour.minY, contour.maxY) + margin;
        if (px < left || px > right || py < top || py > bottom) continue;
        // The first enabled contour that takes the tab ends the search. Leaving the loop here
        // matters, as splitting an open contour has just added a record to the list.
        if (CutContourForTab(i, contour, width, testOnly, out, tolerance, x, y)) {
            ContourList->Unlock();
            // Tabs are also applied on workers: only the GUI thread's
            // drawing has a batch to flush.
            if (std::this_thread::get_id() == kGuiThread) EndCanvasDrawing();
            return true;
        }
    }
    ContourList->Unlock();
    return false;
}

bool CNCVector::AddBreakoutTabAt(int32_t canvasX, int32_t canvasY, bool testOnly, BreakoutTabRef* out) {
    double x = canvasX, y = canvasY;
    ScreenToWorld(&x, &y);
    return InsertBreakoutTab(x, y, -1, testOnly, out);
}

// Puts the uncut contours back and cuts them again for the given tabs with the present width
// setting. Deleting a tab and applying a new width both come down to this.
bool CNCVector::RebuildBreakoutTabs(const std::vector<BreakoutTab>* tabs, bool* changed) {
    if (!tabs) return false;
    // Callers pass the layer's own BreakoutTabs, which the next line empties.
    const std::vector<BreakoutTab> copy = *tabs;
    BreakoutTabs.clear();
    if (!ContourBackup) return false;
    if (ContourList) {
        ContourList->Lock();
        for (int i = ContourList->Count() - 1; i >= 0; --i) {
            ContourRecord current{};
            if (!ContourList->GetAt(i, &current) || current.state.backupIndex <= 0) continue;
            ContourRecord saved{};
            const int k = current.state.backupIndex - 1;
            if (!ContourBackup->GetAt(k, &saved)) continue;
            // The user-visible state of a cut contour may have changed since the backup was made;
            // it is carried over, or the restore would undo it. `changed` is only ever set, so the
            // caller must clear it first.
            if (saved.state.on != current.state.on || saved.state.toolCode != current.state.toolCode) {
                if (changed) *changed = true;
                saved.state.on = current.state.on;
                saved.state.toolCode = current.state.toolCode;
                ContourBackup->SetAt(k, &saved);
            }
        }
        ContourList->Unlock();
    }
    FreeContourList();
    // Ownership of the backup passes to the live list. The null pointer makes the first insertion
    // below take a new backup of the uncut contours.
    ContourList = ContourBackup;
    ContourBackup = nullptr;
    const double dpi = Resolution > 0 ? Resolution : 1000;
    int inserted = 0;
    // Each success appends its tab to BreakoutTabs again, so a tab that no longer finds a contour
    // drops out of the list. With no tabs to insert the result is false although the contours were
    // restored.
    for (const BreakoutTab& tab : copy)
        if (InsertBreakoutTab(Round(tab.tabX * dpi), Round(tab.tabY * dpi), BreakoutTabWidthInch(), false, nullptr))
            ++inserted;
    return inserted > 0;
}

// Adds to the tabs already present and restores nothing, unlike RebuildBreakoutTabs. A position of
// 2.5 inches at Resolution 1000 is looked up at dot 2500.
void CNCVector::ApplyBreakoutTabs(const std::vector<BreakoutTab>* tabs) {
    if (!tabs) return;
    // A copy: the insertions append to the layer's own list, which may be
    // the one given.
    const std::vector<BreakoutTab> copy = *tabs;
    const double dpi = Resolution > 0 ? Resolution : 1000;
    for (size_t i = 0; i < copy.size(); ++i) {
        BreakoutTabRef ref;
        if (!InsertBreakoutTab(copy[i].tabX * dpi, copy[i].tabY * dpi, BreakoutTabWidthInch(), false, &ref))
            DebugPrintf("Tab[%i] failed!\n", static_cast<int>(i));
    }
}

bool CNCVector::ApplyTabSetupToAll() {
    if (BreakoutTabs.empty()) return false;
    bool changed = false;
    return RebuildBreakoutTabs(&BreakoutTabs, &changed);
}

bool CNCVector::RemoveBreakoutTabAt(int32_t canvasX, int32_t canvasY, bool* changed, bool testOnly,
                                    BreakoutTabRef* out) {
    double x = canvasX, y = canvasY;
    ScreenToWorld(&x, &y);
    if (BreakoutTabs.empty()) return false;
    const double dpi = Resolution > 0 ? Resolution : 1000;
    for (size_t i = 0; i < BreakoutTabs.size(); ++i) {
        const BreakoutTab& tab = BreakoutTabs[i];
        const double tolerance = (ScaleMode == 1 && tab.toolCode != 0 ? PathToolWidth : CutToolWidth) / 2;
        // The tab is hit along the straight line between its two cuts, which are stored in inches
        // and scaled back to dots here.
        if (!SegmentDistanceTest(x, y, tab.firstX * dpi, tab.firstY * dpi, tab.secondX * dpi, tab.secondY * dpi,
                                 tolerance))
            continue;
        if (out) {
            out->tabIndex = static_cast<int32_t>(i);
            out->layer = this;
        }
        if (!testOnly) {
            // The contour can't be mended in place, so the shortened list is rebuilt from the
            // backup. `tab` is invalid after the erase. The result is true even when no tab
            // remains to be inserted.
            BreakoutTabs.erase(BreakoutTabs.begin() + static_cast<std::ptrdiff_t>(i));
            RebuildBreakoutTabs(&BreakoutTabs, changed);
        }
        return true;
    }
    return false;
}

// Only with `queryOnly` is this a plain question. Otherwise it removes the tabs: the list is
// emptied, the cut contours are freed and the backup takes their place as it stands. True then
// means that contours were restored.
bool CNCVector::HasBreakoutTabs(bool queryOnly) {
    if (queryOnly) return !BreakoutTabs.empty();
    if (BreakoutTabs.empty()) return false;
    BreakoutTabs.clear();
    if (!ContourBackup) return false;
    FreeContourList();
    ContourList = ContourBackup;
    ContourBackup = nullptr;
    return true;
}

// Empties only the list; cut contours stay open and the backup stays in place.
bool CNCVector::ClearBreakoutTabs() {
    BreakoutTabs.clear();
    return true;
}
