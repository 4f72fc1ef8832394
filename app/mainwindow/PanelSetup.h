#pragma once
// The panel set-up that the panelisation dialog fills and hands to
// ApplyCloning, and the board-side services the dialog calls back.
// Direction A is the board's X (the first value of a target mark's place),
// direction B its Y; lengths in inches.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CNCObj;
class QWidget;

struct PanelSetup {
    double panelSizeA = 0, panelSizeB = 0;  // the outline a centred frame takes
    double borderA = 0, borderB = 0;        // inset of the centred frame
    double pitchA = 0, pitchB = 0;          // distance between neighbouring copies
    double gapA = 0, gapB = 0;              // the part of the last pitch the grid leaves out
    int32_t countA = 1, countB = 1;         // copies along each direction, the source included
    double originA = 0;
    double dialogValue = 0;
    // Both measured from the desk's top edge.  The panelisation measures the
    // selection itself; origin A and origin B place cell (0, 0) only when
    // nothing selected draws.
    double secondOrigin = 0, originB = 0;
    int32_t frameMode = 0;  // 1: a frame of the panel size centred on the grid; else the grid itself
    double markMarginA = 0, markMarginB = 0;
    double holeMarginA = 0, holeMarginB = 0;
    int32_t options = 0;         // bit 0 target marks, bit 1 registration holes; 0 no frame
    std::string markObjectName;  // empty: a generated 0.1-inch target mark
    double holeDiameter = 0;
    int32_t checkRegistrationPins = 0;  // "Center panel": the whole panel on the middle of the desk
};

// (min first, max first, min second, max second) and whether it is set.
struct SelectionExtent {
    double minA = 0, maxA = 0, minB = 0, maxB = 0;
    bool valid = false;
};

constexpr int32_t kPanelMarks = 1;
constexpr int32_t kPanelHoles = 2;
// Cloning refuses to start on a table this full.
constexpr int kPanelItemLimit = 4096;

// The main window's panelisation; false without a main window.
bool ApplyCloning(PanelSetup& setup);
// The extent of the selected items as drawn, in inches: their copper and
// outline, or what they draw when they hold neither; count is the number
// of selected items.  False when none is selected.
bool GetSelectionExtent(SelectionExtent& extent, int& count);
// The same extent in board dots.
bool MeasureSelection(SelectionExtent& extent, int& count);
// Widens the extent (dots) by what the item draws (its frame when it draws
// no Gerber layer); false for an item without layer.
bool GetItemExtent(CNCObj* item, int& count, SelectionExtent& extent);
// The items that are not selected, sorted by address.
std::vector<CNCObj*> CollectUnselectedObjects();
// Takes the last application back through the main window's undo (no
// question asked); false when nothing was undone.
bool UndoCloning();
// After the dialog: every item not in the list forms the selected panel.
void PlaceClonedObjects(const std::vector<CNCObj*>* list);

// The panelisation dialog, which the program installs; without one the
// menu items do nothing.  True when the dialog made a panel.
using PanelizationDialogRunner = std::function<bool(QWidget* owner)>;
void SetPanelizationDialogRunner(PanelizationDialogRunner runner);
bool ShowPanelizationDialog(QWidget* owner);
