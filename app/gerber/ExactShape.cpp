// Flashed shapes drawn from their geometry at the exact flash point.

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/gerber/ExactFill.h"
#include "app/gerber/ExactFillSpans.h"

using exact_fill::kSampleShiftX;
using exact_fill::kSampleShiftY;

namespace {

// Works on each axis alone: the middle of the extent goes to the nearest whole dot, halves upward,
// then the phase for the extent's size is added. An extent from 3.2 to 13.4 has middle 8.3 and
// size 10.2, so the shift is -0.3 + 0.5 = 0.2; moved to 3.4 to 13.6 it covers dots 4 to 13, ten of
// them.
DotPoint GridShiftOf(DotPoint low, DotPoint high) {
    auto axis = [](double from, double to) {
        const double middle = (from + to) / 2;
        // A middle that is not finite gives no shift here; the coordinates themselves stay as they
        // are for the fill and bounds functions to reject.
        if (!std::isfinite(middle)) return 0.0;
        return std::floor(middle + 0.5) - middle + GridPhase(to - from);
    };
    return {axis(low.x, high.x), axis(low.y, high.y)};
}

// The box of every point of the pieces; false when there is none.
bool PiecesBounds(const std::vector<ContourSet>& pieces, DotPoint& low, DotPoint& high) {
    bool first = true;
    for (const ContourSet& set : pieces)
        for (const std::vector<DotPoint>& contour : set)
            for (const DotPoint& point : contour) {
                // The first point replaces whatever the caller passed in, so low and high need no
                // starting values; without points they stay untouched. The flag is cleared only
                // after both corners have used it.
                low = first ? point : DotPoint{std::min(low.x, point.x), std::min(low.y, point.y)};
                high = first ? point : DotPoint{std::max(high.x, point.x), std::max(high.y, point.y)};
                first = false;
            }
    return !first;
}

}  // namespace

double GridPhase(double sizeDots) {
    const double dots = std::floor(sizeDots + 0.5);
    // Written as a negated comparison so that NaN takes this exit too, along with infinities and
    // sizes too large for half dots to matter.
    if (!(std::fabs(dots) < 1e15)) return 0.0;
    // Zero counts as even, so a size of 0.4 gets phase 0.5, as 7.9 does by rounding to 8, while
    // 2.5 rounds to 3 and gets 0.
    return std::fmod(dots, 2.0) == 0 ? 0.5 : 0.0;
}

void ExactShape::SetDisc(double x, double y, double discDiameter) {
    SetCapsule({x, y}, {x, y}, discDiameter);
}

void ExactShape::SetCapsule(DotPoint a, DotPoint b, double capsuleDiameter) {
    kind = Kind::kCapsule;
    from = a;
    to = b;
    diameter = capsuleDiameter;
    const double r = capsuleDiameter / 2;
    // The shift comes from the whole extent, discs included, so the axes can differ. Ends at x 0
    // and 5 on one row with diameter 3 span -1.5 to 6.5: middle 2.5 goes to 3 and width 8 adds
    // 0.5, a shift of 1 in x, while y gets only what its height of 3 asks for.
    gridShift =
        GridShiftOf({std::min(a.x, b.x) - r, std::min(a.y, b.y) - r}, {std::max(a.x, b.x) + r, std::max(a.y, b.y) + r});
}

void ExactShape::SetBox(double left, double top, double right, double bottom) {
    kind = Kind::kBox;
    from = {left, top};
    to = {right, bottom};
    gridShift = GridShiftOf({left, top}, {right, bottom});
}

// Stored as one piece with one contour, so where the outline crosses itself the even-odd rule
// leaves doubly covered areas unfilled.
void ExactShape::SetPolygon(std::vector<DotPoint> polygonCorners) {
    SetPieces({{std::move(polygonCorners)}});
}

void ExactShape::SetPieces(std::vector<ContourSet> shapePieces) {
    kind = Kind::kPieces;
    pieces = std::move(shapePieces);
    DotPoint low{0, 0};
    DotPoint high{0, 0};
    // One shift is taken from the extent of the pieces together, which keeps their positions
    // relative to each other. Without points the earlier gridShift stays.
    if (PiecesBounds(pieces, low, high)) gridShift = GridShiftOf(low, high);
}

bool ExactShapeBounds(const ExactShape& shape, DotPoint& low, DotPoint& high) {
    switch (shape.kind) {
        case ExactShape::Kind::kCapsule: {
            const double r = std::fabs(shape.diameter) / 2;
            low = {std::min(shape.from.x, shape.to.x) - r, std::min(shape.from.y, shape.to.y) - r};
            high = {std::max(shape.from.x, shape.to.x) + r, std::max(shape.from.y, shape.to.y) + r};
            break;
        }
        case ExactShape::Kind::kBox:
            low = {std::min(shape.from.x, shape.to.x), std::min(shape.from.y, shape.to.y)};
            high = {std::max(shape.from.x, shape.to.x), std::max(shape.from.y, shape.to.y)};
            break;
        case ExactShape::Kind::kPieces:
            if (!PiecesBounds(shape.pieces, low, high)) return false;
            break;
        case ExactShape::Kind::kNone:
            return false;
    }
    // Adds the same shift as FillExactShape, so the box matches the drawn place. A hole does not
    // enter, as it only withholds dots.
    low = {low.x + shape.gridShift.x, low.y + shape.gridShift.y};
    high = {high.x + shape.gridShift.x, high.y + shape.gridShift.y};
    return std::isfinite(low.x) && std::isfinite(low.y) && std::isfinite(high.x) && std::isfinite(high.y);
}

void ExactShape::SetRoundHole(double x, double y, double holeDiameter) {
    hole = Hole::kRound;
    holeCentre = {x, y};
    holeSize = {holeDiameter, holeDiameter};
    // Only the phase is stored, without rounding the centre to a whole dot. The hole's parity is
    // its own: in a 20-dot disc moved by 0.5, a 5-dot hole has shift 0.
    holeShift = {GridPhase(holeDiameter), GridPhase(holeDiameter)};
}

void ExactShape::SetBoxHole(double x, double y, double width, double height) {
    hole = Hole::kBox;
    holeCentre = {x, y};
    holeSize = {width, height};
    holeShift = {GridPhase(width), GridPhase(height)};
}

void FillBox(const BitRaster& target, double left, double top, double right, double bottom, bool set) {
    if (!target.bits || !std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom))
        return;
    int64_t firstRow, lastRow;
    // The hair shift settles edges that run through dot centres: a box from 2 to 5 covers rows 3,
    // 4 and 5, and a neighbour starting at 5 begins with row 6.
    exact_fill::RowsWithin(target, top + kSampleShiftY, bottom + kSampleShiftY, firstRow, lastRow);
    for (int64_t row = firstRow; row <= lastRow; ++row)
        exact_fill::WriteDotSpan(target, row, left + kSampleShiftX, right + kSampleShiftX, set);
}

namespace {

// The leftmost dot is the top bit: x = 10 reads bit 5 of byte 1. Neither this nor PutBit checks
// bounds, so callers must keep x and y inside the raster.
bool BitAt(const BitRaster& r, int x, int y) {
    return (r.bits[static_cast<size_t>(y) * r.rowBytes + x / 8] >> (7 - x % 8)) & 1;
}

void PutBit(const BitRaster& r, int x, int y, bool on) {
    uint8_t& byte = r.bits[static_cast<size_t>(y) * r.rowBytes + x / 8];
    const auto mask = static_cast<uint8_t>(0x80 >> (x % 8));
    byte = on ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
}

// The target's dots under a shape's hole, with their values before the
// shape is filled, so that they can be put back after it.
class HoleKeeper {
public:
    // Each early return leaves mask_.bits null, which tells the destructor that there is nothing
    // to put back.
    HoleKeeper(const BitRaster& target, const ExactShape& shape, double x, double y) : target_(target) {
        if (shape.hole == ExactShape::Hole::kNone || !target.bits) return;
        const double cx = x + shape.holeCentre.x + shape.holeShift.x;
        const double cy = y + shape.holeCentre.y + shape.holeShift.y;
        const double hx = std::fabs(shape.holeSize.x) / 2, hy = std::fabs(shape.holeSize.y) / 2;
        if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(hx) || !std::isfinite(hy)) return;
        // One dot of margin on each side leaves room for the sampling shift; clamping to the
        // raster keeps later reads and writes of the target inside it.
        left_ = static_cast<int>(std::max(std::floor(cx - hx) - 1, 0.0));
        top_ = static_cast<int>(std::max(std::floor(cy - hy) - 1, 0.0));
        const int right = static_cast<int>(std::min(std::ceil(cx + hx) + 1, target.width - 1.0));
        const int bottom = static_cast<int>(std::min(std::ceil(cy + hy) + 1, target.height - 1.0));
        if (right < left_ || bottom < top_) return;
        // The hole is filled into a small raster of its own, by the same
        // rules as any shape, and marks the dots to keep.
        mask_.width = right - left_ + 1;
        mask_.height = bottom - top_ + 1;
        mask_.rowBytes = (mask_.width + 7) / 8;
        maskBits_.assign(static_cast<size_t>(mask_.rowBytes) * mask_.height, 0);
        mask_.bits = maskBits_.data();
        // Moving the hole by whole dots into the mask leaves its sampling unchanged. For centre 10
        // and diameter 5, left_ is 6 and right is 14, so the mask is 9 wide with the hole's centre
        // at 4.
        if (shape.hole == ExactShape::Hole::kRound)
            FillSweptDisc(mask_, cx - left_, cy - top_, cx - left_, cy - top_, 2 * hx, true);
        else
            FillBox(mask_, cx - hx - left_, cy - hy - top_, cx + hx - left_, cy + hy - top_, true);
        // One byte per mask bit, row padding included, so the buffer is at least width times
        // height and Index stays within it.
        kept_.assign(maskBits_.size() * 8, 0);
        ForEachHoleDot([&](int mx, int my) { kept_[Index(mx, my)] = BitAt(target_, mx + left_, my + top_); });
    }
    // Puts back set and clear dots alike, so the hole keeps its background whether the shape was
    // drawn or erased.
    ~HoleKeeper() {
        if (mask_.bits)
            ForEachHoleDot([&](int mx, int my) { PutBit(target_, mx + left_, my + top_, kept_[Index(mx, my)]); });
    }
    HoleKeeper(const HoleKeeper&) = delete;
    HoleKeeper& operator=(const HoleKeeper&) = delete;

private:
    size_t Index(int mx, int my) const { return static_cast<size_t>(my) * mask_.width + mx; }
    template <typename Visit>
    void ForEachHoleDot(Visit visit) const {
        for (int my = 0; my < mask_.height; ++my)
            for (int mx = 0; mx < mask_.width; ++mx)
                if (BitAt(mask_, mx, my)) visit(mx, my);
    }

    // Held by reference, so the raster must outlive the keeper.
    const BitRaster& target_;
    // Its bits point into maskBits_, which must not be resized once they are set.
    BitRaster mask_;
    std::vector<uint8_t> maskBits_;
    std::vector<uint8_t> kept_;
    int left_ = 0, top_ = 0;
};

}  // namespace

void FillExactShape(const BitRaster& target, const ExactShape& shape, double x, double y, bool set) {
    // Must come before x and y are shifted, since the hole adds its own shift to the plain flash
    // point, and before filling, since it saves the old dots. It needs a name to live until the
    // function returns, when its destructor restores them.
    const HoleKeeper hole(target, shape, x, y);
    x += shape.gridShift.x;
    y += shape.gridShift.y;
    switch (shape.kind) {
        case ExactShape::Kind::kCapsule:
            FillSweptDisc(target, shape.from.x + x, shape.from.y + y, shape.to.x + x, shape.to.y + y, shape.diameter,
                          set);
            break;
        case ExactShape::Kind::kBox:
            FillBox(target, shape.from.x + x, shape.from.y + y, shape.to.x + x, shape.to.y + y, set);
            break;
        case ExactShape::Kind::kPieces:
            // Each piece gets its own fill so that overlaps add up; in a single even-odd fill,
            // areas covered twice would cancel out.
            for (const ContourSet& piece : shape.pieces) FillContours(target, piece, set, {x, y});
            break;
        case ExactShape::Kind::kNone:
            break;
    }
}
