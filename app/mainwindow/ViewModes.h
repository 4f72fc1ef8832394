#pragma once
// The board view's switches without widgets: the draw-mode word set by the
// draw-mode buttons and the first view list, the layer-view flags and the
// side order set by the second view list and the side buttons, the view
// state from the item counts, and the canvas cursor.  The window applies
// what these functions decide (TFormCNCViewModes.cpp).

#include <cstdint>
#include <string>

#include "app/mainwindow/PaintPasses.h"

struct JobToolSlots;

constexpr uint32_t kDrawModeCopperBits = 0x1C0000;
constexpr uint32_t kDrawModeModifier = 0x800;  // masked out of the down test
constexpr uint32_t kDrawModeElementVectors = 0x10;

// A draw-mode button: the word its click sets and the word it is shown
// down for (after the modifier bit is masked out).
struct DrawModeButton {
    const char* name;
    uint32_t value;
};

// Every button that sets the word (both tool panels and the first view
// list's buttons).
constexpr int kDrawModeButtonCount = 23;
extern const DrawModeButton kDrawModeButtons[kDrawModeButtonCount];
// The buttons of the first view list, by index.
constexpr int kView1Count = 14;
extern const char* const kView1Buttons[kView1Count];

// The button of that name, or null.
const DrawModeButton* FindDrawModeButton(const char* name);
// Whether the button's click would change nothing ("TntSpeedButtonDrawMode184"
// compares the word masked with 0x1A210 to 0x1A010).
bool DrawModeInForce(const DrawModeButton& button, uint32_t word);
// Whether the button is shown down for the word.
bool DrawModeButtonDown(const DrawModeButton& button, uint32_t word);
// The first view list's index of the button shown down; `previous` when none is.
int View1IndexForWord(uint32_t word, int previous);

// What the second view list and the side buttons set.
struct ViewSwitches {
    uint32_t drawMode = 0x12000;
    uint32_t layerViewFlags = 3;  // bit 1 top shown, bit 2 bottom shown
    int32_t sideOrder = 0;        // 0: top drawn last, 1: bottom drawn last
};

// The second view list's index for the switches (4, 5 copper views; the side
// order with both sides; 2 top; 3 bottom; -1 otherwise).
int View2IndexFor(const ViewSwitches& s);
// Indices 0 to 3 of the second view list applied; false when the view was
// already in force (nothing to redraw).
bool ApplyView2Side(ViewSwitches& s, int index);
// A side button toggles its bit; turning off the last shown side shows the
// other one, so the flags never become 0.
uint32_t ToggleLayerView(uint32_t flags, uint32_t bit);

// The item counts the view state and the stencil buttons read.
struct ViewItemCounts {
    int visiblePcb = 0;
    int visibleStencilTop = 0;
    int visibleStencilBottom = 0;
    int hiddenPcb = 0;
    int hiddenStencilTop = 0;
    int hiddenStencilBottom = 0;
};
// 1 when the only visible items are top stencil items, 2 when they are
// bottom stencil items, else 0.
int ViewStateFor(const ViewItemCounts& c);

// The canvas cursor: the identifiers 11002 to 11009 of the cursor resources.
struct CursorInputs {
    bool cncMode = false;
    bool ctrlDown = false;
    bool chaseMouse = false;
    bool addRegions = false;       // CNC: "Add Regions"
    bool ruboutSelect = false;     // "Select Rubout region"
    bool selectMode = false;       // "Select/Move/Clone/Delete objects"
    bool draggingBand = false;     // a selection rectangle is being dragged
    bool regionSelection = false;  // the processing code's rectangle selection
};
int CanvasCursorFor(const CursorInputs& in);

// The check picture of an owner-drawn menu item for a button's down state.
int CheckStateToImage(int down);

// The insulate button's caption: the prefix ("Insulate:" translated), then
// the snapped diameter of each enabled insulation slot (" %s" for the
// first, ", %s" for the others; an empty text skipped), or " none".
std::string InsulateCaption(const std::string& prefix, const JobToolSlots& slots, bool metric);

// The window's switches beside the draw-mode word.
struct ViewModeFields {
    uint32_t layerViewFlags = 3;
    int32_t sideOrder = 0;
    int32_t viewState = 0;  // 0 PCB, 1 stencil top, 2 stencil bottom
    int view1Index = 3;
    int storedView2 = 0;
    bool transparent = false;
    int cursorId = 11006;
    bool settingCombos = false;  // the state refresh is moving a combo box
};
