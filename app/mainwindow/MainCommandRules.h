#pragma once
// The widget-free parts of the main window's short commands (UM_MAIN_COMMAND),
// the process-side lookup, the object table's order by position and the
// numbering of the pick-and-place lists.

#include <cstdint>
#include <string>
#include <vector>

// Main command codes besides those of MainWindowMessages.h.
enum MainCommandCode : int32_t {
    kMainCommandToolCalibration = 5,
    kMainCommandRedrawPickAndPlace = 6,
    kMainCommandRefreshPickAndPlace = 7,
    kMainCommandReleaseEmergencyStop = 9,
    kMainCommandAutoFocus = 13,
    kMainCommandMoveToHoleCenter = 14,
    kMainCommandFiducialGrid = 20,
    kMainCommandSearchFiducials = 21,
    kMainCommandClearInfoPanel = 23,
    kMainCommandEmergencyStop = 24,
    kMainCommandRebuildObjectTree = 26,
    kMainCommandPickAndPlaceSide = 27,
};

// True when the speed is not above 4999.999 RPM.
bool IsSpindleSpeedUnset(double rpm);
// The balloon of code 5.
std::string FormatToolCalibrationText(double rpm);
// Code 27's side from its argument: 1 (bottom) for "B" (66) in the low byte,
// else 0 (top).
int PickAndPlaceSideOfArgument(intptr_t argument);
// Code 20's grid: columns in the high 16 bits, rows in the low.
void FiducialGridOfArgument(intptr_t argument, int& columns, int& rows);

// The side (0 top, 1 bottom) of a one-bit process code; false for any other.
bool GetSelectedProcessKinds(uint32_t code, int& side);

// An item's screen rectangle (left, top, right, bottom), when it has one.
struct PositionSortItem {
    bool hasRect = false;
    int32_t rect[4] = {0, 0, 0, 0};
};
// The sort keys of the items at their table positions: bits 48..63 the
// vertical centre key, bits 32..47 the horizontal, the low half the
// position; an item without a rectangle keys by its position alone.
uint64_t PositionSortKey(const PositionSortItem& item, uint32_t position, double zoom);
// The table order (old positions) in ascending key order.
std::vector<uint32_t> SortByPosition(const std::vector<PositionSortItem>& items, double zoom);

// One item that shows a pick-and-place list: which list (any stable
// identity), the list's object id and the item's placement index (0 until
// numbered).
struct PlacementEntry {
    const void* list = nullptr;
    int32_t* listId = nullptr;
    int32_t* placementIndex = nullptr;
};
// Numbers unnumbered lists after the largest id and unnumbered items after
// the largest index of their list; true when anything was numbered.
bool NumberPlacementLists(std::vector<PlacementEntry>& entries);
