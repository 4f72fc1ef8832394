/*
 * Draws aperture shapes on a byte-per-cell scratch raster and turns them into lists that can be
 * written quickly into a 1-bit target. A full render runs StartScratch, the drawing helpers and
 * then FinishScratch, which mirrors the cells and reduces them to spans and edge lists. Stamp
 * replays the spans, or just one edge list when the position moved by a single cell since the last
 * stamp. The edge offsets have the target's row length built in, so targetRowBytes must be set
 * before the render and must not change afterwards.
 */
#include "app/gerber/Aperture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "app/core/DebugLog.h"
#include "app/geometry/Asm_utils.h"
#include "app/gerber/Gerber.h"
#include "app/gerber/LayerMirror.h"

int32_t TruncToInt(double value) {
    // Converting NaN or an out-of-range double to an integer is undefined behaviour, so these
    // cases are settled before the cast.
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// --- ScratchPad ---

std::unique_ptr<Aperture::ScratchPad> Aperture::ScratchPad::Create(int size) {
    // Checked before the addition below, so size + 10 cannot overflow.
    if (size < 0 || size > kMaxSide - 10) return nullptr;
    std::unique_ptr<ScratchPad> pad(new (std::nothrow) ScratchPad());
    if (!pad) return nullptr;
    pad->side = size + 10;
    // Size 20 gives side 30 and half 13, so cells run from -13 to 16 and the shape has a clear
    // margin around it.
    pad->half = pad->side / 2 - 2;
    // The nothrow new covers only the object itself; the vector still throws when memory is
    // refused, and that too becomes null.
    try {
        pad->data.assign(static_cast<size_t>(pad->side) * pad->side, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return pad;
}

uint8_t Aperture::ScratchPad::Get(int x, int y) const {
    int64_t column = static_cast<int64_t>(x) + half;
    int64_t row = static_cast<int64_t>(y) + half;
    // The 64-bit sums keep extreme coordinates from overflowing. The empty test matters after
    // FinishScratch, which drops the cells but leaves side and half.
    if (column < 0 || column >= side || row < 0 || row >= side || data.empty()) return 0;
    return data[column + row * side];
}

void Aperture::ScratchPad::Set(int x, int y, uint8_t value) {
    int64_t column = static_cast<int64_t>(x) + half;
    int64_t row = static_cast<int64_t>(y) + half;
    if (column < 0 || column >= side || row < 0 || row >= side || data.empty()) return;
    data[column + row * side] = value;
}

void Aperture::ScratchPad::DrawLine(int x0, int y0, int x1, int y1, uint8_t value) {
    int64_t dx = static_cast<int64_t>(x1) - x0;
    int64_t dy = static_cast<int64_t>(y1) - y0;
    if (std::llabs(dx) > std::llabs(dy)) {
        int64_t step = dx > 0 ? 1 : -1;
        // Rows advance by a slope in 1/32768 cells. From (0, 0) to (4, 2) the slope is 16384 and
        // the rows are 0, 0, 1, 1, 2. The shift rounds down, for negative slopes too.
        int64_t slope = dy * 32768 / std::llabs(dx);
        int64_t accumulated = 0;
        for (int64_t x = x0;; x += step) {
            Set(static_cast<int>(x), static_cast<int>(y0 + (accumulated >> 15)), value);
            if (x == x1) break;
            accumulated += slope;
        }
    } else {
        // A single point also lands in this branch; length 1 avoids dividing by zero, and the loop
        // ends after one cell.
        int64_t length = dy == 0 ? 1 : std::llabs(dy);
        int64_t step = dy > 0 ? 1 : -1;
        int64_t slope = dx * 32768 / length;
        int64_t accumulated = 0;
        for (int64_t y = y0;; y += step) {
            Set(static_cast<int>(x0 + (accumulated >> 15)), static_cast<int>(y), value);
            if (y == y1) break;
            accumulated += slope;
        }
    }
}

void Aperture::ScratchPad::FillRows() {
    for (int y = -half; y <= half; ++y) {
        int first = -half;
        while (first <= half && !Get(first, y)) ++first;
        if (first > half) continue;
        // Needs no lower bound: the row has a set cell at `first`, where the search stops at the
        // latest.
        int last = half;
        while (!Get(last, y)) --last;
        for (int x = first + 1; x < last; ++x) Set(x, y, 1);
    }
}

namespace {

// Neighbour steps of the eight edge lists: up, down, right, left, up-right,
// down-right, up-left, down-left.
constexpr int kStepX[8] = {0, 0, 1, -1, 1, 1, -1, -1};
// The order must match the direction numbers in Stamp, which index the same edge lists.
constexpr int kStepY[8] = {-1, 1, 0, 0, -1, 1, -1, 1};

}  // namespace

void Aperture::ScratchPad::BuildStampLists(Aperture& aperture) const {
    aperture.spanList = nullptr;
    ApertureSpanNode* spanTail = nullptr;
    ApertureEdgeNode* edgeTails[8] = {};
    int64_t previous[8] = {};
    for (int k = 0; k < 8; ++k) aperture.edgeLists[k] = nullptr;
    const int64_t rowBits = static_cast<int64_t>(aperture.targetRowBytes) * 8;
    // The window stays inside the raster by at least one cell, so the neighbour lookups below
    // never leave it.
    for (int y = 1 - half; y <= half - 2; ++y) {
        int spanStart = 0;
        bool inSpan = false;
        for (int x = 1 - half; x <= half - 2; ++x) {
            bool set = Get(x, y) != 0;
            bool leftSet = x > 1 - half && Get(x - 1, y) != 0;
            if (set && !leftSet) {
                spanStart = x;
                inSpan = true;
            }
            // Cells beyond the window count as clear, so a run that reaches its border is still
            // closed there.
            bool rightSet = x < half - 2 && Get(x + 1, y) != 0;
            if (set && !rightSet && inSpan) {
                ApertureSpanNode* span = aperture.NewSpanNode();
                *span = {nullptr, spanStart, x, y};
                if (spanTail) {
                    spanTail->next = span;
                } else {
                    aperture.spanList = span;
                }
                spanTail = span;
                inSpan = false;
            }
            if (!set) continue;
            for (int k = 0; k < 8; ++k) {
                // A set cell with a clear neighbour in direction k covers new ground when the
                // shape moves that way, so it joins list k.
                if (Get(x + kStepX[k], y + kStepY[k])) continue;
                // With 800 bits a row, cell (-1, -2) is at -1601 and (0, -2) at -1600. If they are
                // the first two nodes of a list, their offsets are -1601 and 1.
                int64_t absolute = x + y * rowBits;
                ApertureEdgeNode* node = aperture.NewEdgeNode();
                *node = {nullptr, absolute - previous[k]};
                previous[k] = absolute;
                if (edgeTails[k]) {
                    edgeTails[k]->next = node;
                } else {
                    aperture.edgeLists[k] = node;
                }
                edgeTails[k] = node;
            }
        }
    }
}

// --- Aperture ---

Aperture::Aperture(Gerber* layer) : owner(layer) {
    if (layer) {
        mirrorX = layer->mirrorX;
        mirrorY = layer->mirrorY;
    }
}

Aperture::~Aperture() = default;

// Goes through the virtual Render, so a shape that overrides only Render still reports its own
// extent.
double Aperture::GetRadius() {
    return Render(true);
}

double Aperture::Render(bool) {
    DebugPrintf("error: aperture without a shape rendered (D%d)\r\n", dCode);
    return 0.0;
}

void Aperture::CopyTemplate(const Aperture& source) {
    definitionText = source.definitionText;
    macroName = source.macroName;
    mirrorX = source.mirrorX;
    mirrorY = source.mirrorY;
    // The links are copied as they are, so the copy points at the template's successors until it
    // is relinked.
    next = source.next;
    nextPrimitive = source.nextPrimitive;
    targetBits = source.targetBits;
    definitionLine = source.definitionLine;
    kindName = source.kindName;
    invert = source.invert;
    targetRowBytes = source.targetRowBytes;
    targetWidth = source.targetWidth;
    targetHeight = source.targetHeight;
    renderState = source.renderState;
    prepared = source.prepared;
    growth = source.growth;
    dotsPerUnit = source.dotsPerUnit;
    lastStampX = source.lastStampX;
    lastStampY = source.lastStampY;
    lastStampPolarity = source.lastStampPolarity;
    parameters = source.parameters;
    variableText = source.variableText;
    modifierText = source.modifierText;
    dCode = source.dCode;
    primitiveCode = source.primitiveCode;
    // Templates are never rendered: they have no stamp lists or raster to
    // share.
    spanList = nullptr;
    for (ApertureEdgeNode*& list : edgeLists) list = nullptr;
    owner = source.owner;
    shapeType = source.shapeType;
}

bool Aperture::StartScratch(double size) {
    scratch = ScratchPad::Create(TruncToInt(size));
    return scratch != nullptr;
}

double Aperture::FinishScratch() {
    // Shapes are drawn as in an unmirrored layer.
    LayerMirror::Of(*this).Apply(*scratch);
    // Must follow the mirroring, since the lists are taken from the cells as they stand.
    scratch->BuildStampLists(*this);
    // Swapping with an empty vector releases the memory, which clear() would not. The pad itself
    // stays because FootprintInside reads its half.
    std::vector<uint8_t>().swap(scratch->data);
    return 0.0;
}

bool Aperture::HoleApplies(int holes, double holeX, double holeY, double limitX, double limitY) {
    // The lower limit of 1 also keeps 1 / holeX within the domain of asin in CutHole.
    return (holes == 1 && holeX > 1 && holeX < std::min(limitX, limitY)) ||
           (holes >= 2 && holeX < limitX && holeY < limitY);
}

bool Aperture::CutHole(int holes, double holeX, double holeY, double limitX, double limitY) {
    if (!HoleApplies(holes, holeX, holeY, limitX, limitY)) return false;
    if (holes == 1) {
        constexpr double kPi = 3.14159265358979323846;
        const double r = holeX / 2 - 0.5;
        // Each step moves about half a cell along the rim, so no column is skipped. For holeX 5, r
        // is 2 and the half turn visits columns 2 down to -2, clearing each from -y to y.
        const double step = std::asin(1 / holeX);
        for (double t = 0; t < kPi; t += step) {
            const int x = TruncToInt(std::floor(std::cos(t) * r + 0.5));
            const int y = TruncToInt(std::floor(std::sin(t) * r + 0.5));
            for (int row = -y; row <= y; ++row) scratch->Set(x, row, 0);
        }
        return true;
    }
    const int halfX = TruncToInt(holeX / 2);
    const int halfY = TruncToInt(holeY / 2);
    for (int y = -halfY; y <= halfY; ++y)
        for (int x = -halfX; x <= halfX; ++x) scratch->Set(x, y, 0);
    return true;
}

void Aperture::SetRingCells(int r, double step, int cx, int cy, double phi, double beta, RingPart part) {
    constexpr double kPi = 3.14159265358979323846;
    // A zero or negative step would never reach the end of the loop; a full turn sets at most the
    // cell at angle 0.
    if (!(step > 0)) step = 2 * kPi;
    for (double t = 0; t < 2 * kPi; t += step) {
        if (part != RingPart::kWhole) {
            // Arms repeat every quarter turn, so the distance is folded to at most 45 degrees.
            // With phi 10 and t 85 degrees, 75 becomes 15, the distance to the arm at 100. One
            // fold is enough for phi from 0 to 90 degrees.
            double o = std::fabs(std::fmod(t, kPi / 2) - phi);
            if (o > kPi / 4) o = std::fabs(o - kPi / 2);
            // A cell at exactly beta is left out of both parts.
            if (part == RingPart::kOutsideArms ? !(o > beta) : !(o < beta)) continue;
        }
        // Rounds to the nearest cell, with halves going down: 2.5 gives 2 and 2.6 gives 3.
        scratch->Set(TruncToInt(std::ceil(r * std::cos(t) - 0.5 + cx)),
                     TruncToInt(std::ceil(r * std::sin(t) - 0.5 + cy)), 1);
    }
}

double Aperture::Parameter(int k) const {
    return (k >= 0 && k < ParameterCount()) ? parameters[static_cast<size_t>(k)] : 0.0;
}

void Aperture::SetParameters(const double* values, int count) {
    if (count > kMaxParameters) count = kMaxParameters;
    // A count of zero or less empties the list.
    parameters.assign(values, values + (count > 0 ? count : 0));
}

ApertureSpanNode* Aperture::NewSpanNode() {
    // Needs an owner, although the constructor accepts a null layer. The aperture's destructor
    // does not free the nodes.
    return owner->NewSpanNode();
}

ApertureEdgeNode* Aperture::NewEdgeNode() {
    return owner->NewEdgeNode();
}

void Aperture::ApplyExposure(double exposure) {
    int32_t e = TruncToInt(exposure);
    if (e == 0) {
        invert = 1;
    } else if (e == 2) {
        // lastExposure holds the previous invert flag, so the result depends on call order:
        // exposures 1, 2, 2 give invert 0, 1, 0.
        invert = owner->lastExposure ? 0 : 1;
    } else {
        invert = 0;
    }
    owner->lastExposure = invert;
}

// Guards the edge-list path of Stamp, which writes without bounds checks. With half 13 and width
// 100, x may run from 13 to 86.
bool Aperture::FootprintInside(int x, int y) const {
    if (!scratch || !targetBits) return false;
    int64_t reach = scratch->half;
    return x - reach >= 0 && x + reach < targetWidth && y - reach >= 0 && y + reach < targetHeight;
}

void Aperture::StampSpans(int x, int y, bool set) {
    for (const ApertureSpanNode* span = spanList; span; span = span->next) {
        int64_t row = static_cast<int64_t>(y) + span->y;
        if (row < 0 || row >= targetHeight) continue;
        int64_t from = static_cast<int64_t>(x) + span->xStart;
        int64_t to = static_cast<int64_t>(x) + span->xEnd;
        if (from < 0) from = 0;
        if (to >= targetWidth) to = static_cast<int64_t>(targetWidth) - 1;
        // Nothing is left when the run lies wholly beside the target.
        if (to < from) continue;
        WriteBitRun(targetBits + row * targetRowBytes, static_cast<int>(from), static_cast<int>(to), set);
    }
}

void Aperture::Stamp(int x, int y, int polarity) {
    if (!targetBits) return;
    uint8_t effective = static_cast<uint8_t>((polarity ? 1 : 0) ^ (invert ? 1 : 0));
    // Both this shortcut and the edge lists rely on the previous stamp still being in the raster
    // with the same polarity.
    if (effective == lastStampPolarity && x == lastStampX && y == lastStampY) return;
    int64_t dx = static_cast<int64_t>(x) - lastStampX;
    int64_t dy = static_cast<int64_t>(y) - lastStampY;
    bool oneStep = effective == lastStampPolarity && dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1;
    // The previous stamp may have been clipped: cells it shares with a footprint that lies fully
    // inside were written then.
    if (!oneStep || !FootprintInside(x, y)) {
        StampSpans(x, y, effective != 0);
    } else {
        // Direction 0 is up; no movement at all has already returned above.
        int direction = 0;
        if (dx == 0 && dy == 1)
            direction = 1;
        else if (dx == 1 && dy == 0)
            direction = 2;
        else if (dx == -1 && dy == 0)
            direction = 3;
        else if (dx == 1 && dy == -1)
            direction = 4;
        else if (dx == 1 && dy == 1)
            direction = 5;
        else if (dx == -1 && dy == -1)
            direction = 6;
        else if (dx == -1 && dy == 1)
            direction = 7;
        const int64_t rowBits = static_cast<int64_t>(targetRowBytes) * 8;
        int64_t bit = x + y * rowBits;
        for (const ApertureEdgeNode* node = edgeLists[direction]; node; node = node->next) {
            bit += node->offset;
            // The leftmost pixel is the highest bit: bit 10 is mask 0x20 of byte 1.
            uint8_t mask = static_cast<uint8_t>(0x80 >> (bit & 7));
            uint8_t& byte = targetBits[bit >> 3];
            byte = effective ? (byte | mask) : (byte & ~mask);
        }
    }
    lastStampX = x;
    lastStampY = y;
    lastStampPolarity = effective;
}

int32_t Aperture::GrownDots(double size, double darkGrowth) const {
    // Without growth, 10.2 dots gives 10 for a dark copy and 11 for a negative one; with
    // darkGrowth 2 they become 12 and 9.
    return dCode < -9 ? TruncToInt(std::ceil(size + 0.5 - darkGrowth)) : TruncToInt(std::ceil(size - 0.5 + darkGrowth));
}
