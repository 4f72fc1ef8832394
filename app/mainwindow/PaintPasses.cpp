/*
 * Plans the board paint by running each item through a chain of tests per pass: visibility and
 * stamp, the pass code's layer kinds, then either the copper-view rules or the side and program
 * rules, and last the side switches. An item that passes is stamped with the current generation,
 * which keeps later passes from drawing it again.
 */
#include "app/mainwindow/PaintPasses.h"

#include <cstddef>

const int32_t PaintPassTable[2][kPaintPassCount] = {
    {1, kPassBottomAuxiliary, 0, kPassTopAuxiliary, 3, 4, 8, 5, kPassPickAndPlace},
    {0, kPassTopAuxiliary, 1, kPassBottomAuxiliary, 3, 4, 8, 5, kPassPickAndPlace},
};

// Looks at the kind alone. The side is left to PassesSideRules, or in a copper view to
// PassesCopperView.
bool PassCodeSelectsKind(int32_t code, LayerKind kind) {
    switch (code) {
        case 0:
        case 1:
            return kind == LayerKind::kCopper;  // of that side
        case LayerKindNumber(LayerKind::kMechanical):
            return IsOutlineKind(kind);
        case kPassTopAuxiliary:
            return IsTopAuxiliaryKind(kind);
        case kPassBottomAuxiliary:
            return IsBottomAuxiliaryKind(kind);
        case kPassPickAndPlace:
            return kind == LayerKind::kPickAndPlace;
        default:
            return code >= 0 && LayerKindNumber(kind) == code;
    }
}

namespace {

bool PassesCopperView(const PaintState& state, const PaintItem& item) {
    // Compares the whole mode, not single bits: another mode with the copper-view bit set gets no
    // filter here.
    if (state.drawMode == kDrawModeCopperTop || state.drawMode == kDrawModeCopperBottom) {
        if (item.stencil != state.stencilView) return false;
        const int32_t side = state.drawMode == kDrawModeCopperTop ? 0 : 1;
        if (item.kind != LayerKind::kDrill && item.kind != LayerKind::kMechanical && item.side != side) return false;
    }
    return true;
}

bool PassesSideRules(const PaintState& state, int32_t code, const PaintItem& item) {
    if ((code == 0 || code == 1) && item.side != code) return false;
    if (!state.cncMode) return true;
    const uint32_t p = state.programCode;
    // The stencil programs decide before the fiducial exception, so a drill item needs the stencil
    // flag there even in fiducial mode.
    if (p == kProgramStencilTop || p == kProgramStencilBottom)
        return item.stencil && item.side == (p == kProgramStencilTop ? 0 : 1);
    if (state.fiducialMode && item.kind == LayerKind::kDrill) return true;
    if ((p & kTopSidePrograms) && item.side != 0) return false;
    if ((p & kBottomSidePrograms) && item.side != 1) return false;
    return true;
}

bool SideIsShown(const PaintState& state, const PaintItem& item) {
    // The side switches count only outside CNC mode and copper views; drill and mechanical items
    // ignore them altogether.
    if (state.cncMode || (state.drawMode & kDrawModeCopperView)) return true;
    if (item.kind == LayerKind::kDrill || item.kind == LayerKind::kMechanical) return true;
    return (state.layerViewFlags & (item.side == 0 ? 1u : 2u)) != 0;
}

}  // namespace

bool ItemDrawnInPass(const PaintState& state, int32_t code, const PaintItem& item) {
    if (code < 0 || !item.visible || item.stamp == state.generation) return false;
    if (!PassCodeSelectsKind(code, item.kind)) return false;
    if (state.drawMode & kDrawModeCopperView) {
        if (!PassesCopperView(state, item)) return false;
    } else if (!PassesSideRules(state, code, item)) {
        return false;
    }
    return SideIsShown(state, item);
}

std::vector<int> PlanPaintPasses(const PaintState& state, int sideOrder, const std::vector<PaintItem>& items) {
    // Stamps go on a copy, so planning leaves the caller's items unchanged.
    std::vector<PaintItem> stamped = items;
    std::vector<int> order;
    for (int32_t code : PaintPassTable[sideOrder ? 1 : 0]) {
        for (std::size_t i = 0; i < stamped.size(); ++i) {
            if (!ItemDrawnInPass(state, code, stamped[i])) continue;
            stamped[i].stamp = state.generation;
            order.push_back(static_cast<int>(i));
        }
    }
    return order;
}
