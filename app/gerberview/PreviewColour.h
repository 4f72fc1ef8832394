#pragma once
// The colours a preview draws a layer in: the palette of the role the layer
// plays on the board (its side, the mechanical layer, a stencil side), or,
// for a layer of the import's further roles, that layer kind's own colour.

#include "app/core/LayerKind.h"

enum class PreviewRole {
    kTop,  // top copper, pick-and-place lists and any layer without a role
    kBottom,
    kMechanical,
    kStencilTop,
    kStencilBottom,
    kImported,  // a further role of the import: drawn in its kind's colour
};

struct PreviewColour {
    constexpr PreviewColour(PreviewRole shownRole = PreviewRole::kTop) : role(shownRole) {}
    constexpr PreviewColour(PreviewRole shownRole, LayerKind kind) : role(shownRole), importedKind(kind) {}
    bool operator==(const PreviewColour&) const = default;

    PreviewRole role;
    LayerKind importedKind = LayerKind::kUnset;  // kImported only
};

// The colour of a layer of the import's further roles.
constexpr PreviewColour ImportedPreviewColour(LayerKind kind) {
    return {PreviewRole::kImported, kind};
}
