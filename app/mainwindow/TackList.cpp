/*
 * Holds marker records and turns them into line segments in canvas pixels. BoardPointToTackSteps
 * gives machine steps, MakeThumbtack makes a record from steps, and TackMarkLines maps the visible
 * records through the view's callback. The list behind Tacks() is the shared state.
 */
#include "app/mainwindow/TackList.h"

#include <cmath>

// Positions are compared exactly. A record that differs only in size or visibility counts as
// unchanged and the old one stays; a replacement keeps its place in the list.
TackAddResult TackList::Add(const TackRecord& tack) {
    for (TackRecord& record : records_) {
        if (record.x != tack.x || record.y != tack.y) continue;
        if (record.kind == tack.kind && record.colour == tack.colour) return TackAddResult::Unchanged;
        record = tack;
        return TackAddResult::Replaced;
    }
    records_.push_back(tack);
    return TackAddResult::Added;
}

TackList& Tacks() {
    static TackList list;
    return list;
}

TackRecord MakeThumbtack(int32_t stepsX, int32_t stepsY, double resolution) {
    TackRecord tack;
    // At 1000 steps per inch, 1500 steps give 15000. The resolution must not be zero.
    tack.x = static_cast<int32_t>(std::lround(stepsX / resolution * 10000));
    tack.y = static_cast<int32_t>(std::lround(stepsY / resolution * 10000));
    tack.colour = kThumbtackColour;
    tack.kind = MarkerKind::kThumbtack;
    tack.visible = 1;
    tack.size = static_cast<int32_t>(resolution * 0.05);
    return tack;
}

void BoardPointToTackSteps(double boardX, double boardY, double resolution, int32_t& stepsX, int32_t& stepsY) {
    stepsX = static_cast<int32_t>(std::lround(boardX * resolution));
    stepsY = static_cast<int32_t>(std::lround(boardY * resolution));
}

namespace {

// half: the cross's half-length in pixels; its width is twice that.
void AddCross(std::vector<TackLine>& lines, int cx, int cy, double halfLength, int32_t colour) {
    // The unrounded width decides: a half-length of 31.9 stays solid although it is drawn as 32.
    const bool dashed = 2 * halfLength >= 64;
    const int half = static_cast<int>(std::lround(halfLength));
    lines.push_back({cx - half, cy, cx + half, cy, colour, dashed});
    lines.push_back({cx, cy - half, cx, cy + half, colour, dashed});
}

}  // namespace

std::vector<TackLine> TackMarkLines(const std::vector<TackRecord>& tacks, const TackCanvasMapping& mapping) {
    std::vector<TackLine> lines;
    for (const TackRecord& tack : tacks) {
        if (!tack.visible) continue;
        const double x = tack.x * 0.0001, y = tack.y * 0.0001;
        int px = 0, py = 0;
        // The callback has no null check, so it must be set before a visible tack is drawn.
        mapping.toCanvas(mapping.context, x, y, px, py);
        // A size of 500 is 0.05 inch, or 5 pixels at 100 pixels per inch.
        const double half = tack.size * 0.0001 * mapping.pixelsPerInch;
        switch (tack.kind) {
            case MarkerKind::kThumbtack:
                AddCross(lines, px, py, half, tack.colour);
                break;
            case MarkerKind::kRegistrationPin: {
                int ex = 0, ey = 0;
                mapping.toCanvas(mapping.context, x, mapping.deskHeightIn, ex, ey);
                lines.push_back({px, py, ex, ey, tack.colour, true});
                AddCross(lines, ex, ey, half / 5, tack.colour);
                break;
            }
        }
    }
    return lines;
}
