#pragma once
// Which items the board paint draws in which pass: nine passes per side
// order, each selecting layer kinds, and the side, mode and program rules
// that an item must meet.  Free of widgets, so the order can be planned and
// checked on plain records.

#include <cstdint>
#include <vector>

#include "app/core/LayerKind.h"

constexpr int kPaintPassCount = 9;
// Pass codes: 0 and 1 the copper of that side; these three select a set of
// kinds; any other code the kind of its number, a negative one nothing.
constexpr int32_t kPassTopAuxiliary = 10001;
constexpr int32_t kPassBottomAuxiliary = 10002;
constexpr int32_t kPassPickAndPlace = 10003;
// Row 0: the top side is drawn last; row 1: the bottom side is drawn last.
extern const int32_t PaintPassTable[2][kPaintPassCount];

constexpr uint32_t kDrawModeCopperView = 0x40000;
constexpr uint32_t kDrawModeCopperTop = 0xD2000;
constexpr uint32_t kDrawModeCopperBottom = 0x152000;
constexpr uint32_t kProgramStencilTop = 0x800;
constexpr uint32_t kProgramStencilBottom = 0x1000;
constexpr uint32_t kTopSidePrograms = 0x8A295;
constexpr uint32_t kBottomSidePrograms = 0x11452A;

// What the paint reads of the program's state.
struct PaintState {
    uint32_t drawMode = 0x12000;
    bool cncMode = false;
    uint32_t programCode = 0;  // the selected program's code in CNC mode
    bool fiducialMode = false;
    bool stencilView = false;     // a stencil view is chosen (else the PCB view)
    uint32_t layerViewFlags = 3;  // bit 1 top, bit 2 bottom shown
    int32_t generation = 0;
};

// What the paint reads of one item.
struct PaintItem {
    LayerKind kind = LayerKind::kNone;
    int32_t side = 0;  // 0 top, 1 bottom
    bool visible = true;
    bool stencil = false;
    int32_t stamp = -1;  // generation of its last drawing
};

// Whether a pass code selects the layer kind.
bool PassCodeSelectsKind(int32_t code, LayerKind kind);
// Whether the item is drawn in a pass of this code.
bool ItemDrawnInPass(const PaintState& state, int32_t code, const PaintItem& item);
// The order in which the passes draw the items (indices), each at most once.
std::vector<int> PlanPaintPasses(const PaintState& state, int sideOrder, const std::vector<PaintItem>& items);
