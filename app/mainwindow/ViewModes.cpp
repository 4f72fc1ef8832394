/*
 * Decides, on plain values, which view buttons and list entries match the draw-mode word and the
 * layer-view flags, and what a choice changes in them. A button name leads to a word through
 * kDrawModeButtons, and a word leads back to a list index through kView1Buttons. The two tables
 * are joined by name alone, so a button renamed in one must be renamed in the other.
 * ApplyView2Side changes the switches it is given; the other functions return their answer and
 * leave storing it to the caller.
 */
#include "app/mainwindow/ViewModes.h"

#include <cstring>

#include "app/core/JobToolSettings.h"
#include "app/writers/DisplayValues.h"

// The values must stay distinct and free of kDrawModeModifier: the down test removes that bit from
// the word and then compares the whole word, so a value containing it could never match.
const DrawModeButton kDrawModeButtons[kDrawModeButtonCount] = {
    {"TntSpeedButtonDrawMode20", 0x6008},
    {"TntSpeedButtonDrawMode21", 0x2008},
    {"TntSpeedButtonDrawMode22", 0xA200},
    {"TntSpeedButtonDrawMode23", 0x6000},
    {"TntSpeedButtonDrawMode24", 0x2000},
    {"TntSpeedButtonDrawMode25", 0xB200},
    {"TntSpeedButtonDrawMode26", 0x2200},
    {"TntSpeedButtonDrawMode27", 0x200},
    {"TntSpeedButtonDrawMode28", 0x8},
    {"TntSpeedButtonDrawMode30", 0xA008},
    {"TntSpeedButton67", 0xA000},
    {"TntSpeedButton81", 0x12200},
    {"TntSpeedButton82", 0x12000},
    {"TntSpeedButton83", 0x10000},
    {"TntSpeedButtonDrawMode84", 0x1A000},
    {"TntSpeedButtonDrawMode84_Ex", 0x18000},
    {"TntSpeedButtonDrawMode123", 0x6010},
    {"TntSpeedButtonDrawMode124", 0x2010},
    {"TntSpeedButtonDrawMode167", 0xA010},
    {"TntSpeedButtonDrawMode182", 0x12010},
    {"TntSpeedButtonDrawMode183", 0x10010},
    {"TntSpeedButtonDrawMode184", 0x1A010},
    {"TntSpeedButtonDrawMode184_Ex", 0x18010},
};

const char* const kView1Buttons[kView1Count] = {
    "TntSpeedButtonDrawMode23",
    "TntSpeedButtonDrawMode24",
    "TntSpeedButton67",
    "TntSpeedButton82",
    "TntSpeedButtonDrawMode84",
    "TntSpeedButtonDrawMode84_Ex",
    "TntSpeedButton83",
    "TntSpeedButtonDrawMode123",
    "TntSpeedButtonDrawMode124",
    "TntSpeedButtonDrawMode167",
    "TntSpeedButtonDrawMode182",
    "TntSpeedButtonDrawMode184",
    "TntSpeedButtonDrawMode184_Ex",
    "TntSpeedButtonDrawMode183",
};

const DrawModeButton* FindDrawModeButton(const char* name) {
    for (const DrawModeButton& b : kDrawModeButtons)
        if (std::strcmp(b.name, name) == 0) return &b;
    return nullptr;
}

// Unlike the down test this keeps the modifier bit: at 0x12800 "TntSpeedButton82" is shown down
// but is not in force. For "TntSpeedButtonDrawMode184" the mask ignores 0x800 and 0x8, so 0x1A810
// counts as in force, while 0x200 in the word does not pass.
bool DrawModeInForce(const DrawModeButton& button, uint32_t word) {
    if (std::strcmp(button.name, "TntSpeedButtonDrawMode184") == 0) return (word & 0x1A210) == 0x1A010;
    return word == button.value;
}

bool DrawModeButtonDown(const DrawModeButton& button, uint32_t word) {
    return (word & ~kDrawModeModifier) == button.value;
}

// The word 0x12800 loses its modifier bit, matches "TntSpeedButton82" and gives 3. The word 0x2008
// belongs to a button outside this list, so the list stays at `previous`.
int View1IndexForWord(uint32_t word, int previous) {
    // The groups are tried from the last (10-13, 7-9, 4-6, 0-3); the values
    // differ, so at most one button is down.
    static const int kOrder[kView1Count] = {10, 11, 12, 13, 7, 8, 9, 4, 5, 6, 0, 1, 2, 3};
    for (int index : kOrder) {
        const DrawModeButton* b = FindDrawModeButton(kView1Buttons[index]);
        if (b && DrawModeButtonDown(*b, word)) return index;
    }
    return previous;
}

int View2IndexFor(const ViewSwitches& s) {
    // The copper views win over the side flags, and each needs 0x40000 plus its own bit; 0x40000
    // alone falls through to the sides.
    if ((s.drawMode & 0x40000) && (s.drawMode & 0x80000)) return 4;
    if ((s.drawMode & 0x40000) && (s.drawMode & 0x100000)) return 5;
    switch (s.layerViewFlags & 3) {
        case 3:
            return s.sideOrder;
        case 1:
            return 2;
        case 2:
            return 3;
        default:
            return -1;
    }
}

bool ApplyView2Side(ViewSwitches& s, int index) {
    if (index < 0 || index > 3) return false;
    // Leaving a copper view also clears both side bits. No test below matches sides of 0, so the
    // choice is then applied and reported as a change even if the same side was shown before.
    if (s.drawMode & kDrawModeCopperBits) {
        s.drawMode &= ~kDrawModeCopperBits;
        s.layerViewFlags &= ~3u;
    }
    const uint32_t sides = s.layerViewFlags & 3;
    // A single side counts as in force only with side order 0; with order 1 the choice goes
    // through and resets the order.
    const bool inForce =
        (index == 0 && sides == 3 && s.sideOrder == 0) || (index == 1 && sides == 3 && s.sideOrder == 1) ||
        (index == 2 && sides == 1 && s.sideOrder == 0) || (index == 3 && sides == 2 && s.sideOrder == 0);
    if (inForce) return false;
    switch (index) {
        case 0:
        case 1:
            s.layerViewFlags |= 3;
            s.sideOrder = index;
            break;
        case 2:
            s.layerViewFlags = (s.layerViewFlags | 1) & ~2u;
            s.sideOrder = 0;
            break;
        default:
            s.layerViewFlags = (s.layerViewFlags | 2) & ~1u;
            s.sideOrder = 0;
            break;
    }
    return true;
}

// Bits other than the two side bits are kept. Flags of 1 toggled with bit 1 become 0 and then 2,
// so the bottom side takes over.
uint32_t ToggleLayerView(uint32_t flags, uint32_t bit) {
    flags ^= bit;
    if ((flags & 3) == 0) flags |= (bit == 1 ? 2u : 1u);
    return flags;
}

// The hidden counts play no part. With both stencil sides visible, or nothing visible, the answer
// is 0.
int ViewStateFor(const ViewItemCounts& c) {
    if (c.visiblePcb == 0 && c.visibleStencilTop > 0 && c.visibleStencilBottom == 0) return 1;
    if (c.visiblePcb == 0 && c.visibleStencilBottom > 0 && c.visibleStencilTop == 0) return 2;
    return 0;
}

int CanvasCursorFor(const CursorInputs& in) {
    // In CNC mode the selection and rub-out inputs are ignored; outside it the first input that is
    // set wins, in the order below.
    if (in.cncMode) {
        if (in.addRegions) return 11009;
        if (in.ctrlDown && in.chaseMouse) return 11002;
        return 11006;
    }
    if (in.regionSelection) return 11009;
    if (in.selectMode || in.draggingBand) return 11004;
    if (in.ruboutSelect) return 11005;
    return 11006;
}

int CheckStateToImage(int down) {
    if (down == 1) return 2;
    if (down == 0) return 4;
    return 0;
}

// `first` is cleared only when a text was really added, so a skipped slot leaves no stray comma,
// and enabled slots that all give empty texts still end in " none".
std::string InsulateCaption(const std::string& prefix, const JobToolSlots& slots, bool metric) {
    std::string caption = prefix;
    bool first = true;
    for (int t = 0; t < 8; ++t) {
        if (!slots.enabled[t]) continue;
        const std::string size = FormatSnappedLength(slots.tool[t].Diameter * 1000.0, metric);
        if (size.empty()) continue;
        caption += (first ? " " : ", ") + size;
        first = false;
    }
    return first ? caption + " none" : caption;
}
