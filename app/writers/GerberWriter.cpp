// The Gerber writer's output state, its primitives (polarity, apertures,
// coordinates, arcs, regions), the body writer over a layer's shape records
// and the whole-file export.

#include "app/writers/GerberWriter.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>

#include "app/core/HugePages.h"
#include "app/core/ProgramVersion.h"
#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/VectorLayerHelpers.h"
#include "app/gerber/Aperture.h"
#include "app/gerber/GerberObject.h"
#include "app/gerber/GerberShape.h"
#include "app/writers/GcodeNumbers.h"
#include "platform/AtomicFileWrite.h"

namespace {

constexpr double kPi = std::numbers::pi;
// Far outside the int32 range, so no coordinate in file units equals it. Storing it as the last
// position makes the next point carry both X and Y.
constexpr double kUnknown = -1e20;

void AppendDCode(std::string& text, int dCode) {
    text += 'D';
    AppendZeroPadded(text, dCode, 2);
    text += "*\r\n";
}

// A double as an int32 by floor(value + 0.5), held inside the int32 range.
int32_t RoundToUnits(double value) {
    // Halves go upwards: 2.5 becomes 3 and -2.5 becomes -2.
    const double r = std::floor(value + 0.5);
    // The negated test catches NaN as well; r == r then tells a value that is too small from NaN,
    // which becomes 0. The limits are tested before the cast, which is undefined outside the
    // range.
    if (!(r > -2147483648.0)) return r == r ? INT32_MIN : 0;
    if (r > 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(r);
}

bool SamePoint(BoardPoint a, BoardPoint b) {
    // An exact comparison: points that differ by a rounding error are distinct. It works for
    // closing tests because equal inputs go through the same mapping.
    return a.x == b.x && a.y == b.y;
}

// A draw between two distinct points (a flash, or a draw of no length, is
// the shape itself).
bool IsStroke(const GerberShape& e) {
    return e.kind == kObjectDraw && (e.a != e.c || e.b != e.d);
}

}  // namespace

// ---- aperture table ---------------------------------------------------------

int32_t GerberApertureTable::Select(double size) {
    // Negative sizes and NaN count as 0, so the key below is computed from a real number.
    if (!(size > 0)) size = 0;
    // Sizes are told apart by hundredths of a dot: 12.344 and 12.336 both give key 1234 and share
    // one aperture, which keeps the size that was asked for first.
    const int64_t key = static_cast<int64_t>(std::floor(size * 100 + 0.5));
    auto found = entries_.find(key);
    if (found != entries_.end()) return found->second.dNumber;
    // Aperture numbers start at 10 because lower D codes are operations such as draw, move and
    // flash.
    const int32_t dNumber = 10 + Count();
    entries_.emplace(key, Entry{size, dNumber});
    return dNumber;
}

void GerberApertureTable::AppendDefinitions(std::string& out, double resolution, double apertureScale) const {
    for (const auto& [key, entry] : entries_) {
        out += "%ADD";
        AppendZeroPadded(out, entry.dNumber, 2);
        out += "C,";
        // Dots divided by dots per inch give inches: a size of 20 at resolution 1000 and scale 1
        // is written as 0.02000.
        AppendFixed(out, entry.size / resolution * apertureScale, 5);
        out += "*%\r\n";
    }
}

// ---- state and conversions ----------------------------------------------------

struct GerberWriter::PendingRegion {
    // Corners collected so far, already in board coordinates. An empty vector means that no region
    // is open.
    std::vector<BoardPoint> points;
    bool clear = false;
};

GerberWriter::GerberWriter(const CNCVector& layer, GerberApertureTable& table, const GerberExportPlacement& placement,
                           const TSurfaceTrans* correction)
    : layer_(layer), table_(table), correction_(correction) {
    originX_ = placement.OriginXInch;
    originY_ = placement.OriginYInch;
    // Percentages become factors, so 100 percent is 1.
    scaleX_ = placement.ScaleXPercent / 100;
    scaleY_ = placement.ScaleYPercent / 100;
}

void GerberWriter::SetExportMode(bool on, uint32_t flags) {
    exportMode_ = on;
    flags_ = flags;
}

std::string GerberWriter::TakeText() {
    std::string taken;
    // The swap hands the text over without copying it and leaves the writer's own text empty.
    taken.swap(text_);
    return taken;
}

void GerberWriter::GerberResetState() {
    // -1 matches neither dark nor clear, so the first polarity after a reset is written out.
    polarity_ = -1;
    regionState_ = -1;
    flash_ = -1;
    apertureSize_ = 0;
    lastX_ = lastY_ = kUnknown;
    // The reset also drops the text, so a caller that wants it must call TakeText first.
    text_.clear();
}

int32_t GerberWriter::GerberUnitsX(double x) const {
    // A unit is 0.00001 inch, matching the five decimals the file header declares. With origin 0.5
    // and scale 1, x = 1.5 becomes 100000.
    return RoundToUnits((x - originX_) * scaleX_ * 100000);
}
int32_t GerberWriter::GerberUnitsY(double y) const {
    return RoundToUnits((y - originY_) * scaleY_ * 100000);
}

double GerberWriter::ToBoardX(double x) const {
    // In export mode the layer's shifts and origin are left out; the placement's own origin and
    // scale come in later, in GerberUnitsX.
    if (exportMode_) return ((flags_ & kGerberExportMirrorX) ? -x : x) / layer_.Resolution;
    return (x + layer_.OutputShiftX + layer_.OriginX) / layer_.Resolution;
}

double GerberWriter::ToBoardY(double y) const {
    if (exportMode_) return ((flags_ & kGerberExportKeepY) ? y : -y) / layer_.Resolution;
    // Outside export mode y is measured up from the layer's bottom edge: at resolution 1000 and
    // height 4, with no shifts, layer y 1000 lands at 3.
    return layer_.LayerHeight - (layer_.OutputShiftY + y + layer_.OriginY) / layer_.Resolution;
}

void GerberWriter::TurnWithLayer(double* x, double* y) const {
    if (!layer_.Rotated) return;
    // Both differences are taken before *x is overwritten, since the new y needs the old x as
    // well.
    const double dx = *x - layer_.RotCentreX, dy = *y - layer_.RotCentreY;
    *x = layer_.RotCentreX + dx * layer_.RotCos + dy * layer_.RotSin;
    *y = layer_.RotCentreY + dy * layer_.RotCos - dx * layer_.RotSin;
}

BoardPoint GerberWriter::LayerToBoard(double x, double y) const {
    // The rotation centre is in layer dots, so the turn has to come before the mapping to the
    // board.
    TurnWithLayer(&x, &y);
    return ToBoard(x, y);
}

bool GerberWriter::KeepsSense() const {
    // Layer y grows downwards: the plain map turns the sense over once.
    const bool mirrorX = exportMode_ && (flags_ & kGerberExportMirrorX);
    const bool flipY = !exportMode_ || !(flags_ & kGerberExportKeepY);
    // Two mirrorings cancel out. The plain export flips y alone and reverses the sense; mirroring
    // x as well, or keeping y without mirroring x, preserves it.
    return mirrorX == flipY;
}

bool GerberWriter::CorrectionActive() const {
    return correction_ && correction_->Active;
}

BoardPoint GerberWriter::Corrected(BoardPoint point) const {
    // Callers check CorrectionActive first, because correction_ may be null. The point is passed
    // by value, so the caller's uncorrected one is untouched.
    correction_->Correct(point.x, point.y);
    return point;
}

// ---- primitives ---------------------------------------------------------------

void GerberWriter::GerberSetPolarity(bool dark) {
    const int wanted = dark ? 1 : 0;
    if (polarity_ == wanted) return;
    polarity_ = wanted;
    // Forgetting the position makes the next coordinate complete instead of leaning on one written
    // before the polarity change.
    lastX_ = lastY_ = kUnknown;
    text_ += dark ? "%LPD*%\r\n" : "%LPC*%\r\n";
}

void GerberWriter::GerberSetFlashAndPolarity(bool clear, bool flash) {
    // Decides whether the next GerberWriteCoordinate flashes (D03) or moves (D02).
    flash_ = flash ? 1 : 0;
    GerberSetPolarity(!clear);
}

void GerberWriter::GerberSelectAperture(double size) {
    if (!(size > 0)) size = 0;
    // Compares exact sizes, while the table groups by hundredths of a dot: two nearly equal sizes
    // may select the same number twice, which changes nothing in the image.
    if (size == apertureSize_) return;
    text_ += "G54";
    AppendDCode(text_, table_.Select(size));
    lastX_ = lastY_ = kUnknown;
    apertureSize_ = size;
}

void GerberWriter::EmitPoint(int32_t ux, int32_t uy, int dCode, bool bothAlways) {
    const bool changedX = ux != lastX_, changedY = uy != lastY_;
    // Equal flags mean that both coordinates changed or neither did. The second case still writes
    // both, so a draw of no length keeps a position; otherwise the unchanged coordinate is left
    // out.
    if (bothAlways || changedX == changedY) {
        text_ += 'X';
        AppendZeroPadded(text_, ux, 5);
        text_ += 'Y';
        AppendZeroPadded(text_, uy, 5);
    } else if (changedX) {
        text_ += 'X';
        AppendZeroPadded(text_, ux, 5);
    } else {
        text_ += 'Y';
        AppendZeroPadded(text_, uy, 5);
    }
    AppendDCode(text_, dCode);
    lastX_ = ux;
    lastY_ = uy;
}

void GerberWriter::WriteMove(BoardPoint point, int dCode) {
    if (CorrectionActive()) {
        // Keeps the uncorrected point, since GerberWriteDraw splits its line in uncorrected
        // coordinates.
        lastRaw_ = point;
        point = Corrected(point);
    }
    EmitPoint(GerberUnitsX(point.x), GerberUnitsY(point.y), dCode, false);
    // A flash holds for one coordinate; whatever follows is a move or a draw until flash_ is set
    // again.
    flash_ = 0;
}

void GerberWriter::GerberWriteCoordinate(BoardPoint point) {
    // Any value but 0 gives a flash, including the -1 that a reset leaves.
    const int dCode = flash_ != 0 ? 3 : 2;
    // A flash always carries both coordinates.
    if (dCode == 3) lastX_ = lastY_ = kUnknown;
    WriteMove(point, dCode);
}

void GerberWriter::GerberDrawTo(BoardPoint point) {
    WriteMove(point, 1);
}

void GerberWriter::GerberWriteDraw(BoardPoint point) {
    if (!CorrectionActive()) {
        GerberDrawTo(point);
        return;
    }
    // Inner points of the draw are written only where the correction bends
    // the line by 0.0001 inch or more.
    const BoardPoint start = lastRaw_;
    // `start` is a copy because every GerberDrawTo in the loop overwrites lastRaw_. A move must
    // have been written before, as the line begins where that one ended.
    const double dx = point.x - start.x, dy = point.y - start.y;
    // Test points lie about 0.04 inch apart: a line of 0.2 inch is cut in 5. Shorter lines get at
    // least one part and so no inner point.
    const int n = std::max(1, static_cast<int>(std::floor(std::hypot(dx, dy) / 0.04 + 0.5)));
    BoardPoint written = start;
    for (int k = 1; k < n; ++k) {
        const BoardPoint p{start.x + dx * k / n, start.y + dy * k / n};
        const BoardPoint next{start.x + dx * (k + 1) / n, start.y + dy * (k + 1) / n};
        // The middle point is measured against the corrected line from the last written point to
        // the next candidate. Starting from the last written point lets slow bending add up until
        // it counts.
        const BoardPoint a = Corrected(written), c = Corrected(p), b = Corrected(next);
        double distance;
        const double lx = b.x - a.x, ly = b.y - a.y, length = std::hypot(lx, ly);
        // With both ends practically in one place there is no line to measure from, and dividing
        // by its length would blow up, so the distance to their midpoint is used.
        if (length < 1e-5) {
            distance = std::hypot(c.x - (a.x + b.x) / 2, c.y - (a.y + b.y) / 2);
        } else {
            // Cross product over length: the distance of c from the line at right angles.
            distance = std::fabs((c.x - a.x) * ly - (c.y - a.y) * lx) / length;
        }
        if (distance >= 0.0001) {
            GerberDrawTo(p);
            written = p;
        }
    }
    GerberDrawTo(point);
}

// Draws with the selected aperture, counter-clockwise from `second` to `first` when startAtSecond
// is set and from `first` to `second` otherwise. Equal points ask for a full circle.
void GerberWriter::GerberWriteArcStroke(bool startAtSecond, BoardPoint centre, BoardPoint first, BoardPoint second) {
    const int dCode = flash_ != 0 ? 3 : 2;
    if (dCode == 3) lastX_ = lastY_ = kUnknown;
    const bool full = SamePoint(first, second);
    // Different x and y scales turn a circle into an ellipse, which an arc command cannot
    // describe, and a correction may bend it too; both cases fall back to chords.
    bool trueArc = scaleX_ == scaleY_ && !CorrectionActive();
    // Under a correction only full circles get a second chance. Four points of the rim must stay
    // within 0.0001 inch of the old radius around the corrected centre; if one fails, chords are
    // drawn.
    if (CorrectionActive() && full && scaleX_ == scaleY_) {
        const double r = std::hypot(second.x - centre.x, second.y - centre.y);
        const BoardPoint c = Corrected(centre);
        trueArc = true;
        const BoardPoint quadrants[4] = {
            {centre.x + r, centre.y}, {centre.x - r, centre.y}, {centre.x, centre.y + r}, {centre.x, centre.y - r}};
        for (const BoardPoint& q : quadrants) {
            const BoardPoint cq = Corrected(q);
            if (std::fabs(std::hypot(cq.x - c.x, cq.y - c.y) - r) > 0.0001) trueArc = false;
        }
        if (trueArc) {
            // The chord path corrects its points as it writes them, so these replace the originals
            // only when the arc command is used.
            second = Corrected(second);
            first = Corrected(first);
            centre = c;
        }
    }
    if (!trueArc) {
        WriteArcChords(startAtSecond, centre, first, second);
        return;
    }
    const BoardPoint from = startAtSecond ? second : first;
    const BoardPoint to = startAtSecond ? first : second;
    const int32_t fx = GerberUnitsX(from.x), fy = GerberUnitsY(from.y);
    const int32_t tx = GerberUnitsX(to.x), ty = GerberUnitsY(to.y);
    ++counts_.arcs;
    text_ += "G01";
    // Both coordinates are forced out, as the centre offsets below count from this start.
    EmitPoint(fx, fy, dCode, true);
    if (!full && fx == tx && fy == ty) {
        // Ends that meet in whole units would read as a full circle.
        flash_ = 0;
        return;
    }
    text_ += "G03X";
    AppendZeroPadded(text_, tx, 5);
    text_ += 'Y';
    AppendZeroPadded(text_, ty, 5);
    text_ += 'I';
    // The offset is taken between rounded units, so it fits the start point exactly as written.
    // The 64-bit step keeps the difference of two int32 values from overflowing.
    AppendZeroPadded(text_, static_cast<int64_t>(GerberUnitsX(centre.x)) - fx, 5);
    text_ += 'J';
    AppendZeroPadded(text_, static_cast<int64_t>(GerberUnitsY(centre.y)) - fy, 5);
    text_ += "D01*\r\n";
    lastX_ = tx;
    lastY_ = ty;
    flash_ = 0;
    // The arc mode would otherwise stay in force, and the straight draws that follow would be read
    // as arcs.
    text_ += "G01*\r\n";
}

void GerberWriter::WriteArcChords(bool startAtSecond, BoardPoint centre, BoardPoint first, BoardPoint second) {
    ++counts_.arcs;
    // Counter-clockwise from `second` to `first`.
    if (!startAtSecond) std::swap(first, second);
    const bool full = SamePoint(first, second);
    double r, a0, a1;
    if (full) {
        r = std::hypot(second.x - centre.x, second.y - centre.y);
        // A circle too small to have a direction becomes a dot at its centre.
        if (r < 1e-6) {
            GerberWriteCoordinate(centre);
            GerberWriteDraw(centre);
            return;
        }
        a0 = 0;
        a1 = 2 * kPi;
    } else {
        // The ends may lie at slightly different distances from the centre, so their mean is used.
        r = (std::hypot(second.x - centre.x, second.y - centre.y) +
             std::hypot(first.x - centre.x, first.y - centre.y)) /
            2;
        if (r <= 1e-6) {
            GerberWriteCoordinate(second);
            GerberWriteDraw(first);
            return;
        }
        auto angle = [&](BoardPoint p) {
            double a = std::atan2(p.y - centre.y, p.x - centre.x);
            return a < 0 ? a + 2 * kPi : a;
        };
        a0 = angle(second);
        a1 = angle(first);
        // Makes the sweep positive across the zero angle: from 350 to 10 degrees the end becomes
        // 370 and the sweep 20.
        if (a1 <= a0) a1 += 2 * kPi;
    }
    const double resolution = layer_.Resolution;
    // m is used as the chord count of a whole circle; the radius and the tolerance of 0.0001 inch
    // are both passed in dots.
    const int32_t m = ArcSegmentCount(499, ArcRadius(r * resolution), ChordTolerance(0.0001 * resolution));
    double f = (a1 - a0) / (2 * kPi);
    if (f >= 1.001) f -= 1;
    // f only sets the number of chords, while the sweep stays a1 - a0, so a tiny arc merely gets
    // more chords than it needs.
    if (f <= 0.001) f = 1;
    // With m = 60, a quarter circle gives 15 + 3 = 18 chords; the extra 3 keep short arcs from
    // collapsing to a single line.
    const int n = static_cast<int>(std::floor(m * f + 0.5)) + 3;
    auto at = [&](double a) { return BoardPoint{centre.x + r * std::cos(a), centre.y + r * std::sin(a)}; };
    GerberWriteCoordinate(full ? at(a0) : second);
    // The last chord of an open arc ends on the given point rather than on a computed one, so
    // strokes that share an end still meet there. The start is treated likewise.
    for (int k = 1; k <= n; ++k) GerberWriteDraw(k == n && !full ? first : at(a0 + k * (a1 - a0) / n));
}

void GerberWriter::GerberRegionFromPoints(bool clear, const std::vector<BoardPoint>& points) {
    // An active correction hands the uncorrected points to another region writer, so nothing below
    // applies it.
    if (CorrectionActive()) {
        WriteGerberRegion(clear, points.data(), static_cast<int>(points.size()));
        return;
    }
    // Fewer than three points have no area, and nothing is written for them, not even a polarity
    // change.
    if (points.size() < 3) return;
    GerberSetPolarity(!clear);
    regionState_ = clear ? 0 : 1;
    ++counts_.regions;
    text_ += "G36*\r\n";
    int32_t ux = GerberUnitsX(points[0].x), uy = GerberUnitsY(points[0].y);
    EmitPoint(ux, uy, 2, true);
    for (size_t k = 1; k < points.size(); ++k) {
        ux = GerberUnitsX(points[k].x);
        uy = GerberUnitsY(points[k].y);
        // Points closer than a unit can round to the same place; repeating it would add an edge of
        // no length. lastX_ and lastY_ hold the point before, set by EmitPoint.
        if (ux == lastX_ && uy == lastY_) continue;
        EmitPoint(ux, uy, 1, false);
    }
    // The move code before the region ends leaves the draw mode off for what follows.
    text_ += "D02*\r\nG37*\r\n";
}

// ---- the body -------------------------------------------------------------------

// Room for the text of `elements` elements at once, advised huge pages:
// a large body then neither moves as it grows (each move copies it into
// fresh memory) nor faults its pages in 4 KiB at a time.  Only a guess: a
// larger body still grows as a string does, and a refused reservation
// leaves the text to grow that way.
void GerberWriter::ReserveTextFor(int elements) {
    constexpr size_t kBytesPerElement = 48;
    // Holding the count at zero keeps a negative one from turning into a huge unsigned size.
    const size_t bytes = text_.size() + static_cast<size_t>(std::max(elements, 0)) * kBytesPerElement;
    if (bytes <= text_.capacity()) return;
    try {
        text_.reserve(bytes);
    } catch (const std::exception&) {
        return;
    }
    mivra::AdviseHugePages(text_.data(), text_.capacity());
}

// Writes the layer's records in list order and returns the number of elements handled, or what a
// fallback writer returned. Order matters, since later clear shapes erase earlier dark ones.
int GerberWriter::WriteGerber() {
    counts_ = {};
    const Tarray* list = layer_.ArrayVectorInfo;
    GerberResetState();
    // A layer without shape records is written from its PNC program or, failing that, from its
    // contours.
    if (!list || list->Count() == 0) return layer_.HasPncProgram() ? WritePncAsGerber() : WriteContoursAsGerber();
    if (CorrectionActive()) {
        const int written = WriteCorrectedGerberRegions();
        // Zero means that the corrected region writer produced nothing, and the layer is then
        // written element by element below.
        if (written != 0) return written;
    }
    PendingRegion pending;
    const int total = list->Count();
    ReserveTextFor(total);
    std::vector<GerberShape> flash;
    for (int i = 0; i < total; ++i) {
        GerberShape element;
        // A record that cannot be read ends the loop, but the region collected so far is still
        // flushed after it.
        if (!list->GetAt(i, &element)) break;
        if (element.deleted) continue;
        ++counts_.elements;
        if (element.regionState != kOutsideRegion) {
            WriteRegionPiece(element, pending);
            continue;
        }
        // An open region has to go out before the next element, or the two would change places in
        // the drawing order.
        FlushRegion(pending);
        // A macro flash whose primitives erase within it is written composed.
        if (element.kind == kObjectFlash && element.dCode != -1) {
            flash.assign(1, element);
            bool erases = element.exposureOff != 0;
            for (int j = i + 1; j < total; ++j) {
                GerberShape next;
                // Reads ahead without moving i, so a flash that erases nothing falls through and
                // its primitives are written one at a time by the outer loop.
                if (!list->GetAt(j, &next) || next.dCode != -1 || next.kind != kObjectFlash ||
                    next.regionState != kOutsideRegion || next.deleted) {
                    break;
                }
                erases = erases || next.exposureOff != 0;
                flash.push_back(next);
            }
            if (erases && flash.size() > 1) {
                WriteMacroFlash(flash);
                // The first primitive was counted already, hence the minus 1.
                counts_.elements += static_cast<int32_t>(flash.size()) - 1;
                // Stops on the last primitive, as the loop adds one more: four primitives starting
                // at 10 leave i at 13, and the next element is 14.
                i += static_cast<int>(flash.size()) - 1;
                continue;
            }
        }
        WriteElement(element);
    }
    FlushRegion(pending);
    return counts_.elements;
}

// Chooses by kind first and shape second: arcs, then outlines that sweep an area, then shapes with
// contours of their own, and last whatever a round aperture can draw.
void GerberWriter::WriteElement(const GerberShape& element) {
    if (element.exposureOff && element.dCode != -1 && element.kind == kObjectFlash) {
        // The first primitive of a flash erases nothing.
        return;
    }
    if (element.kind == kObjectArc) {
        if (SweepsItsOutline(element)) {
            WriteLayerContours(element.clear, ArcSweep(element, ChordToleranceDots()));
        } else {
            WriteArcElement(element);
        }
    } else if (element.shapeType == ApertureShapeType::kRectangle || (SweepsItsOutline(element) && IsStroke(element))) {
        // Rectangles, and obrounds drawn: the area the outline sweeps.
        WriteLayerContours(element.clear, OutlineSweep(element, ChordToleranceDots()));
    } else if (IsShapeOfItsOwn(element.shapeType)) {
        WriteShape(element);
    } else {
        // Left for here are round apertures, drawn or flashed, and obround flashes, which one
        // stroke of a round pen can make.
        WriteStrokeOrFlash(element);
    }
}

void GerberWriter::FlushRegion(PendingRegion& pending) {
    // A lone point is dropped. The vector is emptied in either case, so that the next piece opens
    // a new region.
    if (pending.points.size() > 1) GerberRegionFromPoints(pending.clear, pending.points);
    pending.points.clear();
}

// Adds one edge or arc of a region outline to the pending points. The region goes out when the
// outline returns to its first point, when another first piece arrives or when WriteGerber flushes
// it.
void GerberWriter::WriteRegionPiece(const GerberShape& e, PendingRegion& pending) {
    if (e.regionState == kRegionFirst && !pending.points.empty()) FlushRegion(pending);
    auto& points = pending.points;
    // Polarity comes from the piece that opens the region; later pieces do not change it.
    if (points.empty()) pending.clear = e.clear != 0;
    if (e.kind != kObjectArc) {
        // Only the opening piece adds its start. Later ones count on starting where the piece
        // before them ended.
        if (points.empty()) points.push_back(LayerToBoard(e.a, e.b));
        const BoardPoint end = LayerToBoard(e.c, e.d);
        points.push_back(end);
        // Writing the outline as soon as it closes lets several closed outlines in a row become
        // separate regions.
        if (points.size() > 1 && SamePoint(end, points.front())) FlushRegion(pending);
        return;
    }
    const bool upwards = e.interpolation == 1;
    auto at = [&](double angle) {
        return LayerToBoard(e.a + e.radius * std::cos(angle), e.b + e.radius * std::sin(angle));
    };
    // The record stores its angles in growing order of travel; any interpolation other than 1
    // walks them backwards, so that the arc joins onto the points already collected.
    const double from = upwards ? e.c : e.d, to = upwards ? e.d : e.c;
    if (points.empty()) points.push_back(at(from));
    const int32_t k = ArcSegmentCount(499, ArcRadius(e.radius), ChordTolerance(ArcTolerance.load()));
    if (k >= 1) {
        const double step = (to - from) / k;
        if (step == 0) return;
        for (int32_t j = 1; j < k; ++j) points.push_back(at(from + j * step));
    }
    // The end comes straight from its own angle rather than from summed steps, which gives the
    // closing test below an exact point.
    points.push_back(at(to));
    if (points.size() > 2 && SamePoint(points.back(), points.front())) FlushRegion(pending);
}

void GerberWriter::WriteArcElement(const GerberShape& e) {
    GerberSetPolarity(!e.clear);
    const double first = e.c;
    // The small allowance lets a turn that falls short by rounding count as full. p2 then copies
    // p1, because GerberWriteArcStroke recognises a full circle by equal points.
    const bool full = e.d - e.c >= 2 * kPi - 1e-9;
    const BoardPoint centre = LayerToBoard(e.a, e.b);
    const BoardPoint p1 = LayerToBoard(e.a + e.radius * std::cos(first), e.b + e.radius * std::sin(first));
    const BoardPoint p2 = full ? p1 : LayerToBoard(e.a + e.radius * std::cos(e.d), e.b + e.radius * std::sin(e.d));
    GerberSelectAperture(e.width);
    // The record runs with growing layer angle from its first to its second
    // angle; on the board that is counter-clockwise from the second point
    // unless the map keeps the sense.
    GerberWriteArcStroke(!KeepsSense(), centre, p1, p2);
}

void GerberWriter::WriteStrokeOrFlash(const GerberShape& e) {
    GerberSetFlashAndPolarity(e.clear != 0, e.kind == kObjectFlash);
    if (e.a != e.c || e.b != e.d) {
        // The pen is as wide as the narrower side.
        GerberSelectAperture(std::min(e.width, e.height));
        GerberWriteCoordinate(LayerToBoard(e.a, e.b));
        GerberWriteDraw(LayerToBoard(e.c, e.d));
        return;
    }
    const bool roundHole = e.innerCount == 1 && e.inner1 > 0;
    if (e.shapeType == ApertureShapeType::kCircle && e.width == e.height && roundHole && e.inner1 < e.width) {
        // An annular pad: a ring stroke, the hole left open.
        const double ring = (e.width - e.inner1) / 2, r = (e.width + e.inner1) / 4;
        // The pen covers the metal between hole and rim and runs along its middle. Width 60 with a
        // hole of 20 gives a pen of 20 at radius 20, painting from 10 to 30.
        if (ring > 0 && r > 0) {
            GerberSelectAperture(ring);
            // Without this the stroke would begin with a flash of the pen on the rim.
            flash_ = 0;
            const BoardPoint rim = LayerToBoard(e.a + r, e.b);
            GerberWriteArcStroke(false, LayerToBoard(e.a, e.b), rim, rim);
        }
        return;
    }
    // Holes that are not open fall through, and the pad is drawn solid.
    if (PadHoleApplies(e)) {
        WriteLayerContours(e.clear, PadWithHole(e, ChordToleranceDots()));
        return;
    }
    if (e.width != e.height) {
        const bool alongX = e.width > e.height;
        // Half the distance between the cap centres: a 60 x 20 obround uses a pen of 20 from -20
        // to +20, which covers 60 in all.
        const double half = std::fabs(e.width - e.height) / 2;
        GerberSelectAperture(std::min(e.width, e.height));
        GerberWriteCoordinate(LayerToBoard(e.a - (alongX ? half : 0), e.b - (alongX ? 0 : half)));
        GerberWriteDraw(LayerToBoard(e.a + (alongX ? half : 0), e.b + (alongX ? 0 : half)));
        return;
    }
    GerberSelectAperture(e.width);
    const BoardPoint at = LayerToBoard(e.a, e.b);
    GerberWriteCoordinate(at);
    // The draw of no length to the same point leaves a dot even when the coordinate before it was
    // a move rather than a flash.
    GerberWriteDraw(at);
}

void GerberWriter::WriteShape(const GerberShape& e) {
    GerberSetPolarity(!e.clear);
    const double cx = e.a + e.offsetX, cy = e.b + e.offsetY;
    switch (e.shapeType) {
        case ApertureShapeType::kMacroCircle: {
            GerberSelectAperture(e.width);
            const BoardPoint at = LayerToBoard(cx, cy);
            GerberWriteCoordinate(at);
            GerberWriteDraw(at);
            break;
        }
        case ApertureShapeType::kMoire: {
            const double thickness = MoireRingThickness(e), gap = MoireRingGap(e);
            // The same ring walk as in ShapePieces, with strokes of the ring's thickness in place
            // of contours; a change to one belongs in the other, or composed and plain flashes
            // would differ.
            double rho = (MoireOuterDiameter(e) - thickness) / 2;
            const int32_t rings = std::clamp(MoireRingCount(e), 0, kMaxMoireRings);
            for (int32_t i = 0; i < rings && rho > 0; ++i) {
                WriteFullCircle(cx, cy, rho, thickness);
                if (!(thickness + gap > 0)) break;
                rho -= thickness + gap;
            }
            // One region per bar: the bars cross at the centre, and a shared set would need a
            // cut-in between them.
            for (const auto& bar : MoireCrossHairs(e)) WriteLayerContours(e.clear, {bar});
            break;
        }
        case ApertureShapeType::kNoAperture:
        case ApertureShapeType::kUnknown:
        case ApertureShapeType::kCircle:
        case ApertureShapeType::kObround:
        case ApertureShapeType::kRectangle:
        case ApertureShapeType::kThermal:
        case ApertureShapeType::kPolygon:
        case ApertureShapeType::kMacroPolygon:
        case ApertureShapeType::kOutline:
        case ApertureShapeType::kLine:
            for (const auto& piece : ShapePieces(e, ChordToleranceDots())) WriteLayerContours(e.clear, {piece});
            break;
    }
}

void GerberWriter::WriteFullCircle(double cx, double cy, double radius, double aperture) {
    GerberSelectAperture(aperture);
    // The stroke must start with a move, whatever the element before left in flash_.
    flash_ = 0;
    const BoardPoint rim = LayerToBoard(cx + radius, cy);
    GerberWriteArcStroke(false, LayerToBoard(cx, cy), rim, rim);
}

double GerberWriter::ChordToleranceDots() const {
    // 0.0001 inch expressed in dots: 0.1 dot at a resolution of 1000.
    return 0.0001 * layer_.Resolution;
}

void GerberWriter::WriteLayerContours(bool clear, const LayerContours& contours) {
    // Contours after the first are joined to its first point by cut-ins
    // walked there and back: a hole (turning the other way) stays open and
    // nothing outside the set is touched.
    std::vector<BoardPoint> points;
    BoardPoint anchor{0, 0};
    for (const auto& contour : contours) {
        // Fewer than three points, that is six numbers, enclose nothing.
        if (contour.size() < 6) continue;
        const size_t start = points.size();
        for (size_t k = 0; k + 1 < contour.size(); k += 2) points.push_back(LayerToBoard(contour[k], contour[k + 1]));
        // Closes the contour, so that the way back to the anchor starts where the way in arrived.
        points.push_back(points[start]);
        // The first usable contour supplies the anchor, even when others before it were skipped.
        // An outline and a hole of 4 corners each give 5 + 5 + 1 = 11 points.
        if (start == 0) {
            anchor = points[0];
        } else {
            points.push_back(anchor);
        }
    }
    GerberRegionFromPoints(clear, points);
}

void GerberWriter::WriteMacroFlash(const std::vector<GerberShape>& primitives) {
    GerberSetPolarity(!primitives.front().clear);
    // The first primitive's polarity holds for the whole flash; exposure inside it has been
    // resolved by the composition, so it erases nothing drawn earlier on the layer.
    WriteLayerContours(primitives.front().clear, ComposeMacroFlash(primitives, ChordToleranceDots()));
}

// ---- the whole file ---------------------------------------------------------------

bool ExportGerberFile(const CNCVector& layer, const std::string& path, const std::string* title, uint32_t flags,
                      const GerberExportPlacement& placement, GerberWriteCounts* counts, int64_t* bytes,
                      const TSurfaceTrans* correction) {
    // Starts empty and fills as the body selects apertures, which is why the body is produced
    // before the definitions are added to the header.
    GerberApertureTable table;
    GerberWriter writer(layer, table, placement, correction);
    writer.SetExportMode(true, flags);
    const double scaleX = writer.ScaleX(), scaleY = writer.ScaleY();
    std::string header;
    if (title) {
        // A comment ends at '*'; nothing of the title may start a command.
        std::string safe = *title;
        for (char& c : safe) {
            if (c == '*' || c == '%' || c == '\r' || c == '\n') c = '_';
        }
        header += "G04 Mivra v";
        header += FileVersionTextOrDefault();
        header += " '" + safe + "' *\r\nG04 Origin: (";
        AppendFixed(header, placement.OriginXInch, 5);
        header += ',';
        AppendFixed(header, placement.OriginYInch, 5);
        header += ") *\r\nG04 Scale: (";
        AppendFixed(header, scaleX * 100, 4);
        header += ':';
        AppendFixed(header, scaleY * 100, 4);
        header += ") *\r\n";
    }
    // Two integer and five decimal digits, in inches: the number format must agree with the factor
    // 100000 in GerberUnitsX and GerberUnitsY.
    header += "%FSLAX25Y25*%\r\n%MOIN*%\r\n";
    header += layer.RenderOption ? "%IPPOS*%\r\n" : "%IPNEG*%\r\n";
    // G75 matters for full circles: with it an arc whose end equals its start is a whole turn, as
    // GerberWriteArcStroke relies on.
    header += "%ASAXBY*%\r\nG70*\r\nG75*\r\nG90*\r\nG01*\r\n";
    const int written = writer.WriteGerber();
    std::string body;
    // The text is taken before the reset on the next line, which would discard it.
    if (written != 0 && !writer.Text().empty()) body = writer.TakeText();
    writer.GerberResetState();
    body += "M02*\r\n";
    // Readers take a file without aperture definitions for RS-274-D; a
    // layer of regions alone gets one aperture of size 0.
    if (table.Count() == 0) table.Select(0);
    // A round aperture has a single diameter, so with unequal scales it follows the larger one.
    table.AppendDefinitions(header, layer.Resolution, std::max(scaleX, scaleY));
    if (counts) {
        *counts = writer.Counts();
        counts->apertures = table.Count();
    }
    // Nothing written means failure, and the target file is left untouched. The counts are filled
    // in even so.
    if (written <= 0 || header.empty() || body.empty()) return false;
    // The header goes in front of the body in the body's own block: no second
    // copy of a large body in fresh memory.
    body.insert(0, header);
    // Set before the file is replaced, so it holds the intended size even when that step fails.
    if (bytes) *bytes = static_cast<int64_t>(body.size());
    return mivra::platform::ReplaceFileContents(path, body.data(), body.size(), mivra::platform::TargetLink::Follow) ==
           mivra::platform::ReplaceResult::Replaced;
}
