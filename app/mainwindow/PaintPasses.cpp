#include "app/mainwindow/PaintPasses.h"

#include <cstddef>

const int32_t PaintPassTable[2][kPaintPassCount] = {
    {1, 10002, 0, 10001, 3, 4, 8, 5, 10003},
    {0, 10001, 1, 10002, 3, 4, 8, 5, 10003},
};

bool PassCodeSelectsKind(int32_t code, int32_t kind) {
    switch (code) {
        case 0:
        case 1:
            return kind == 2;
        case 5:
            return kind == 5 || kind == 6;
        case 10001:
            return kind == 9 || kind == 10 || kind == 12 || kind == 14 || kind == 16;
        case 10002:
            return kind == 11 || kind == 13 || kind == 15 || kind == 17 || kind == 21;
        case 10003:
            return kind == 20;
        default:
            return code >= 0 && kind == code;
    }
}

namespace {

bool PassesCopperView(const PaintState& state, const PaintItem& item) {
    if (state.drawMode == kDrawModeCopperTop || state.drawMode == kDrawModeCopperBottom) {
        if (item.stencil != state.stencilView) return false;
        const int32_t side = state.drawMode == kDrawModeCopperTop ? 0 : 1;
        if (item.kind != 3 && item.kind != 5 && item.side != side) return false;
    }
    return true;
}

bool PassesSideRules(const PaintState& state, int32_t code, const PaintItem& item) {
    if ((code == 0 || code == 1) && item.side != code) return false;
    if (!state.cncMode) return true;
    const uint32_t p = state.programCode;
    if (p == kProgramStencilTop || p == kProgramStencilBottom)
        return item.stencil && item.side == (p == kProgramStencilTop ? 0 : 1);
    if (state.fiducialMode && item.kind == 3) return true;
    if ((p & kTopSidePrograms) && item.side != 0) return false;
    if ((p & kBottomSidePrograms) && item.side != 1) return false;
    return true;
}

bool SideIsShown(const PaintState& state, const PaintItem& item) {
    if (state.cncMode || (state.drawMode & kDrawModeCopperView)) return true;
    if (item.kind == 3 || item.kind == 5) return true;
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
