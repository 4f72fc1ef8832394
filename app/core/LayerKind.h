#pragma once
// The kind of a job layer and of the items that show it.  Project files,
// undo snapshots and the layer import store these numbers as they stand:
// a value never changes its number.  Records keep a plain int32; convert
// with LayerKindOf and LayerKindNumber where a record is read or written.

#include <cstdint>

enum class LayerKind : int32_t {
    kUnset = -1,  // an item before its kind is given
    kNone = 0,    // a job layer before its item gives it a kind
    kCopper = 2,  // copper Gerber layer: isolation milled; stencil layers too
    kDrill = 3,
    kGCode = 4,        // a loaded G-code program
    kMechanical = 5,   // the board outline, cut
    kRasterImage = 6,  // a bitmap, kept in the project; isolated as copper
    kPaste = 7,        // no item has it: the stencil layers, as the print and layer set filters name them
    kVectorText = 8,
    // The further kinds of the layer import, one per role slot (kind = 9 +
    // slot), loaded as Gerber layers and drawn in one colour each.
    kTopRubOutRegions = 9,
    kInfo1Top = 10,
    kInfo2Bottom = 11,
    kInfo3Top = 12,
    kInfo4Bottom = 13,
    kSilkTop = 14,
    kSilkBottom = 15,
    kMaskTop = 16,
    kMaskBottom = 17,
    kVCutTop = 18,
    kVCutBottom = 19,
    kPickAndPlace = 20,  // holds a pick-and-place list instead of a Gerber layer
    kBottomRubOutRegions = 21,
    kSpareImported = 22,  // the import's last slot, which no role fills
};

constexpr LayerKind LayerKindOf(int32_t stored) {
    return static_cast<LayerKind>(stored);
}

constexpr int32_t LayerKindNumber(LayerKind kind) {
    return static_cast<int32_t>(kind);
}

// The further kinds of the layer import, drawn in one fixed colour each.
constexpr bool IsImportedLayerKind(LayerKind kind) {
    return kind >= LayerKind::kTopRubOutRegions && kind <= LayerKind::kSpareImported;
}

// Rub-out region layers: their apertures are drawn as outlines, and each
// aperture becomes one dot of the layer's paths.
constexpr bool IsHoleLayerKind(LayerKind kind) {
    return kind == LayerKind::kTopRubOutRegions || kind == LayerKind::kBottomRubOutRegions;
}

// The imported kinds that belong to the top side, and those of the bottom.
constexpr bool IsTopAuxiliaryKind(LayerKind kind) {
    return kind == LayerKind::kTopRubOutRegions || kind == LayerKind::kInfo1Top || kind == LayerKind::kInfo3Top ||
           kind == LayerKind::kSilkTop || kind == LayerKind::kMaskTop;
}
constexpr bool IsBottomAuxiliaryKind(LayerKind kind) {
    return kind == LayerKind::kInfo2Bottom || kind == LayerKind::kInfo4Bottom || kind == LayerKind::kSilkBottom ||
           kind == LayerKind::kMaskBottom || kind == LayerKind::kBottomRubOutRegions;
}

// The kinds whose isolation is milled: copper, and pictures traced as copper.
constexpr bool IsIsolatedKind(LayerKind kind) {
    return kind == LayerKind::kCopper || kind == LayerKind::kRasterImage;
}

// The kinds the mechanical tools cut along their first tool layer's
// contours, and whose contours the mechanical edit mode works on.
constexpr bool IsOutlineKind(LayerKind kind) {
    return kind == LayerKind::kMechanical || kind == LayerKind::kRasterImage;
}
