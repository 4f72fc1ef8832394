// Contour picking and editing on the board view, and the contour states and
// breakout tabs a project keeps for a layer.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/core/CNCProjectClass.h"
#include "app/core/Tarray.h"
#include "app/core/TrackedHeap.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/CanvasService.h"
#include "app/writers/ContourStateBlocks.h"
#include "app/writers/SegmentFoot.h"
#include "app/writers/WriterGlobals.h"

namespace {

// Appends the value's bytes in the host's own order, so the stored form is little-endian on a
// little-endian host.
template <typename T>
void Put(std::vector<uint8_t>& out, T value) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

// Copying bytes avoids a misaligned read, as a block may start at any address. The caller must
// have checked that sizeof(T) bytes remain.
template <typename T>
T Take(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

bool CountFits(int64_t length, int64_t count, int64_t size) {
    // The division comes before the product, so a huge count is rejected before it could overflow.
    // With 16-byte entries, a count of 2 passes the division for 40 bytes but fails the equality,
    // as 32 is not 40.
    return count > 0 && length >= 0 && count <= length / size && count * size == length;
}

int32_t Margin(double halfWidth) {
    // Half widths are rounded to whole dots and widened by 2, which leaves room for points
    // truncated to integers: 7.5 gives 10.
    return static_cast<int32_t>(std::floor(halfWidth + 0.5)) + 2;
}

// A cheap inclusive test that spares most contours the walk through their elements. The box
// corners are accepted in either order.
bool InWidenedBox(const ContourRecord& contour, int32_t margin, int32_t x, int32_t y) {
    int32_t x0 = std::min(contour.minX, contour.maxX) - margin, x1 = std::max(contour.minX, contour.maxX) + margin;
    int32_t y0 = std::min(contour.minY, contour.maxY) - margin, y1 = std::max(contour.minY, contour.maxY) + margin;
    return x >= x0 && x <= x1 && y >= y0 && y <= y1;
}

// Applies `change` to every contour's state under the list's lock, stores
// the contours it changed and counts them.
template <typename Change>
int32_t EditContours(Tarray* list, Change change) {
    // change edits a local record, which reaches the list only through SetAt. It must return true
    // exactly when it altered the state, or the edit is lost or the count is wrong. It runs with
    // the list locked.
    if (!list) return 0;
    int32_t changed = 0;
    list->Lock();
    for (int i = 0; i < list->Count(); ++i) {
        ContourRecord contour{};
        if (!list->GetAt(i, &contour) || !change(contour.state)) continue;
        list->SetAt(i, &contour);
        ++changed;
    }
    list->Unlock();
    return changed;
}

}  // namespace

std::vector<uint8_t> EncodeContourStates(const std::vector<SavedContourState>& states) {
    std::vector<uint8_t> out;
    for (const SavedContourState& state : states) {
        Put(out, state.enabled);
        Put(out, state.tool);
        Put(out, state.startX);
        Put(out, state.startY);
    }
    return out;
}

std::optional<std::vector<SavedContourState>> DecodeContourStates(const uint8_t* block, int64_t length, int64_t count) {
    if (!block || !CountFits(length, count, kSavedContourStateBytes)) return std::nullopt;
    std::vector<SavedContourState> states(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        const uint8_t* at = block + i * kSavedContourStateBytes;
        states[static_cast<size_t>(i)] = {Take<uint32_t>(at), Take<int32_t>(at + 4), Take<int32_t>(at + 8),
                                          Take<int32_t>(at + 12)};
    }
    return states;
}

std::vector<uint8_t> EncodeBreakoutTabs(const std::vector<std::pair<double, double>>& tabs) {
    std::vector<uint8_t> out;
    for (const auto& [x, y] : tabs) {
        Put(out, x);
        Put(out, y);
        Put(out, uint64_t{0});
    }
    return out;
}

std::optional<std::vector<std::pair<double, double>>> DecodeBreakoutTabs(const uint8_t* block, int64_t length,
                                                                         int64_t count) {
    if (!block || !CountFits(length, count, kSavedTabBytes)) return std::nullopt;
    std::vector<std::pair<double, double>> tabs(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        const uint8_t* at = block + i * kSavedTabBytes;
        tabs[static_cast<size_t>(i)] = {Take<double>(at), Take<double>(at + 8)};
    }
    return tabs;
}

SegmentFoot FootOnSegment(double px, double py, double sx, double sy, double ex, double ey) {
    SegmentFoot foot;
    foot.length = std::hypot(ex - sx, ey - sy);
    if (foot.length > 1e-8) {
        double toStart = (px - sx) * (px - sx) + (py - sy) * (py - sy);
        double toEnd = (px - ex) * (px - ex) + (py - ey) * (py - ey);
        // The foot's place follows from the squared distances to both ends. For the segment (0, 0)
        // to (10, 0) and the point (3, 4) these are 25 and 65, so t = (10 - 4) / 2 = 3 and the
        // height is the root of 25 - 9, which is 4.
        double t = (foot.length + (toStart - toEnd) / foot.length) / 2;
        // A foot beyond either end returns without setting beside, so a point past the end does
        // not count as near, however close it is.
        if (t < 0 || t > foot.length) return foot;
        double h2 = toStart - t * t;
        if (h2 < 0) {
            // For a point on the line, rounding can push the squared height just below zero; that
            // much is taken as zero, while a larger negative value gives no foot.
            if (std::fabs(h2) >= 1e-6) return foot;
            h2 = 0;
        }
        foot.along = t;
        foot.distance = std::sqrt(h2);
    } else {
        // A segment too short to divide by is treated as a point, with the plain distance to its
        // start.
        foot.distance = std::hypot(px - sx, py - sy);
    }
    foot.beside = true;
    return foot;
}

bool PointNearSegment(double tolerance, double px, double py, double sx, double sy, double ex, double ey) {
    SegmentFoot foot = FootOnSegment(px, py, sx, sy, ex, ey);
    return foot.beside && foot.distance < tolerance;
}

bool CNCVector::ContourNearPoint(const ContourRecord& contour, double tolerance, double x, double y, bool viewFlipped) {
    int offset = 0;
    StreamElement element;
    double firstX = 0, firstY = 0, lastX = 0, lastY = 0;
    int count = 0;
    // The stored length of an element tells a line from an arc; any other length ends the walk,
    // leaving the ends found so far.
    while (NextStreamElement(contour.elements, contour.byteLength, &offset, &element)) {
        if (element.length == kLineElementBytes) {
            LineRecord line = ReadLineElement(element.body);
            if (PointNearSegment(tolerance, x, y, line.x1, line.y1, line.x2, line.y2)) return true;
            if (count == 0) firstX = line.x1, firstY = line.y1;
            lastX = line.x2;
            lastY = line.y2;
        } else if (element.length == kArcElementBytes) {
            ArcRecord arc = ReadArcElement(element.body);
            if (count == 0) firstX = arc.startX, firstY = arc.startY;
            lastX = viewFlipped ? arc.startX : arc.endX;
            lastY = viewFlipped ? arc.startY : arc.endY;
        } else {
            break;
        }
        ++count;
    }
    // A closed contour has an implied segment from its last point back to its first, tested here.
    // A single element gets none.
    return contour.closed && count > 1 && PointNearSegment(tolerance, x, y, lastX, lastY, firstX, firstY);
}

void CNCVector::ScreenToWorld(double* x, double* y) const {
    // These steps undo WorldToScreen in exactly the reverse order; both must change together. The
    // view scales must not be zero.
    ViewUnrotatePoint(x, y);
    *x = (*x - ScreenOffsetX) / ViewScaleX;
    *y = (*y - ScreenOffsetY) / ViewScaleY;
    if (ViewFlipped) *y = -*y;
    // The drawing turned every point about the rotation centre.
    UnrotatePoint(x, y);
}

void CNCVector::WorldToScreen(double* x, double* y) const {
    RotatePoint(x, y);
    if (ViewFlipped) *y = -*y;
    *x = *x * ViewScaleX + ScreenOffsetX;
    *y = *y * ViewScaleY + ScreenOffsetY;
    // Points are rounded to whole pixels before the view rotation, so converting to the screen and
    // back returns the original only to within that rounding.
    const CanvasPoint p = ViewRotatePoint({static_cast<int32_t>(std::floor(*x + 0.5)), static_cast<int32_t>(std::floor(*y + 0.5))});
    *x = p.x;
    *y = p.y;
}

bool CNCVector::ClickContourAt(double canvasX, double canvasY, bool select) {
    if (!ContourList) return false;
    ScreenToWorld(&canvasX, &canvasY);
    const double scale = std::fabs(ViewScaleX);
    // The pick radius is fixed in pixels and divided by the zoom to give layer units: at 2 pixels
    // per unit it covers half as many units as pixels.
    return ToggleContourAt(canvasX, canvasY, scale > 0 ? kContourPickPixels / scale : 0, select);
}

bool CNCVector::ToggleContourAt(double x, double y, double pickDistance, bool select) {
    if (!ContourList) return false;
    // Taking the larger of half the tool width and the pick distance keeps thin contours easy to
    // hit when zoomed out, while wide ones can be hit across their full cut width.
    double h0 = std::max(PathToolWidth / 2, pickDistance), h1 = std::max(CutToolWidth / 2, pickDistance);
    bool mechanical = ScaleMode == 1;
    int32_t px = static_cast<int32_t>(std::trunc(x)), py = static_cast<int32_t>(std::trunc(y));
    bool hit = false;
    ContourList->Lock();
    // The loop stops at the first contour hit, so where contours overlap the earlier one in the
    // list is toggled and the others stay untouched.
    for (int i = 0; i < ContourList->Count() && !hit; ++i) {
        ContourRecord contour{};
        if (!ContourList->GetAt(i, &contour)) continue;
        double tolerance = mechanical && contour.state.toolCode == 0 ? h0 : h1;
        if (!InWidenedBox(contour, Margin(tolerance), px, py) ||
            !ContourNearPoint(contour, tolerance, x, y, ViewFlipped))
            continue;
        // In scale mode 1 a click always changes the selection; on other layers it does so only
        // when select is set, and otherwise switches the contour on or off.
        if (mechanical || select) {
            contour.state.selected = contour.state.selected ? 0 : 1;
        } else {
            contour.state.on = contour.state.on ? 0 : 1;
        }
        ContourList->SetAt(i, &contour);
        hit = true;
    }
    ContourList->Unlock();
    return hit;
}

int32_t CNCVector::SelectContours(bool invert, bool value) {
    return EditContours(ContourList, [&](ContourState& state) {
        // invert takes precedence and value is then ignored. Contours already in the wanted state
        // are not stored or counted, so the result is the number that really changed.
        uint8_t wanted = invert ? !state.selected : value;
        if (wanted == state.selected) return false;
        state.selected = wanted;
        return true;
    });
}

int32_t CNCVector::SetContourTool(int32_t tool) {
    return EditContours(ContourList, [&](ContourState& state) {
        if (!state.selected || state.toolCode == tool) return false;
        state.toolCode = tool;
        return true;
    });
}

int32_t CNCVector::ShowSelectedContours(bool toggle, bool value) {
    return EditContours(ContourList, [&](ContourState& state) {
        uint8_t wanted = toggle ? !state.on : value;
        // Only selected contours are touched; the others keep their on state even when toggling.
        if (!state.selected || wanted == state.on) return false;
        state.on = wanted;
        return true;
    });
}

void CNCVector::AddBreakoutTab(double x, double y) {
    AddBreakoutTab(0, x, y, 0, 0, 0, 0);
}

bool CNCVector::SaveContourStates(CNCProjectClass& project) const {
    if (!ContourList) return false;
    std::vector<SavedContourState> states;
    ContourList->Lock();
    for (int i = 0; i < ContourList->Count(); ++i) {
        ContourRecord contour{};
        double x, y;
        // Contours without a readable start are left out, so a saved entry's index can fall behind
        // its index in the list. LoadContourStates therefore searches when the indexes do not
        // match.
        if (!ContourList->GetAt(i, &contour) || !GetFirstElementStart(contour, &x, &y)) continue;
        states.push_back({contour.state.on ? 1u : 0u, contour.state.toolCode, static_cast<int32_t>(std::trunc(x)),
                          static_cast<int32_t>(std::trunc(y))});
    }
    ContourList->Unlock();
    if (!states.empty()) {
        std::vector<uint8_t> block = EncodeContourStates(states);
        project.AddInt(kContourStateCountId, static_cast<int32_t>(states.size()));
        project.AddCompressed(kContourStatesId, block.data(), static_cast<int>(block.size()));
    }
    if (!BreakoutTabs.empty()) {
        std::vector<std::pair<double, double>> positions;
        for (const BreakoutTab& tab : BreakoutTabs) positions.emplace_back(tab.tabX, tab.tabY);
        std::vector<uint8_t> block = EncodeBreakoutTabs(positions);
        project.AddDouble(kBreakoutTabSizeId, WriterGlobals.Programs.BreakoutTabSize);
        project.AddInt(kBreakoutTabCountId, static_cast<int32_t>(BreakoutTabs.size()));
        project.AddCompressed(kBreakoutTabsId, block.data(), static_cast<int>(block.size()));
    }
    // The result reports contour states alone; breakout tabs may have been stored even when it is
    // false.
    return !states.empty();
}

bool CNCVector::LoadContourStates(CNCProjectClass& project) {
    bool applied = false;
    int32_t count = 0;
    char* block = nullptr;
    int length = 0;
    if (ContourList && project.FindInt(kContourStateCountId, count) && count > 0 &&
        project.GetCompressed(kContourStatesId, &block, &length)) {
        std::optional<std::vector<SavedContourState>> states =
            DecodeContourStates(reinterpret_cast<const uint8_t*>(block), length, count);
        if (states) {
            double h0 = PathToolWidth / 2, h1 = CutToolWidth / 2;
            bool mechanical = ScaleMode == 1;
            // One margin wide enough for either tool serves the box test; the exact tolerance is
            // then chosen for each saved state.
            int32_t margin = mechanical ? std::max(Margin(h0), Margin(h1)) : Margin(h1);
            // Each saved state goes to at most one contour, so contours sharing a start point do
            // not all take the same entry.
            std::vector<bool> used(states->size(), false);
            ContourList->Lock();
            for (int i = 0; i < ContourList->Count(); ++i) {
                ContourRecord contour{};
                double x, y;
                if (!ContourList->GetAt(i, &contour) || !GetFirstElementStart(contour, &x, &y)) continue;
                int32_t sx = static_cast<int32_t>(std::trunc(x)), sy = static_cast<int32_t>(std::trunc(y));
                size_t chosen = states->size();
                size_t own = static_cast<size_t>(i);
                // The state at the contour's own index is tried first and accepted only on an
                // exact match of the truncated start. This keeps an unchanged list in order, even
                // where several contours start at one point.
                if (own < states->size() && !used[own] && (*states)[own].startX == sx && (*states)[own].startY == sy) {
                    chosen = own;
                } else {
                    // Otherwise the first unused state whose start lies near this contour is
                    // taken, which still finds contours that were reordered or start elsewhere
                    // along their path.
                    for (size_t j = 0; j < states->size(); ++j) {
                        const SavedContourState& state = (*states)[j];
                        double tolerance = mechanical && state.tool == 0 ? h0 : h1;
                        if (!used[j] && InWidenedBox(contour, margin, state.startX, state.startY) &&
                            ContourNearPoint(contour, tolerance, state.startX, state.startY, ViewFlipped)) {
                            chosen = j;
                            break;
                        }
                    }
                }
                // An index equal to the size means nothing matched; the contour keeps the state it
                // has.
                if (chosen == states->size()) continue;
                contour.state.on = (*states)[chosen].enabled != 0;
                contour.state.toolCode = (*states)[chosen].tool;
                ContourList->SetAt(i, &contour);
                used[chosen] = true;
                applied = true;
            }
            ContourList->Unlock();
        }
    }
    // The block is released here because the same pointer receives the tab block below.
    TrackedFree(&block);
    int32_t tabCount = 0;
    if (project.FindInt(kBreakoutTabCountId, tabCount) && tabCount >= 1) {
        applied = true;
        if (project.GetCompressed(kBreakoutTabsId, &block, &length)) {
            // Saved tab positions are multiplied by Resolution because AddBreakoutTab is given
            // dots here.
            if (auto tabs = DecodeBreakoutTabs(reinterpret_cast<const uint8_t*>(block), length, tabCount))
                for (const auto& [tx, ty] : *tabs) AddBreakoutTab(tx * Resolution, ty * Resolution);
        }
        TrackedFree(&block);
    }
    return applied;
}
