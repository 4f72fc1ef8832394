#pragma once
// Where a panel's parts go, worked out from its set-up before anything is
// made: the step from cell to cell, the frame of target marks and
// registration holes round the cells, and what the whole panel covers, so
// that a panel the desk cannot hold is refused before it is applied.
// Board inches, X right and Y up from the desk's usable corner (the frame
// the programs count in).  Cell (0, 0) is the source selection as it is
// drawn; the grid starts at its corner on the side the copies go and is
// count x pitch - gap long, so the frame lies round the copies.

#include <array>
#include <string>
#include <utility>

#include "app/mainwindow/PanelSetup.h"

struct PanelBox {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The usable desk (inches).
struct PanelDesk {
    double width = 0, height = 0;
};

using PanelFramePoints = std::array<std::pair<double, double>, 6>;

struct PanelPlan {
    // Cell (i, j) is the source moved by (i × stepA, j × stepB); each step
    // is a whole pitch, downwards and to the right unless only the other
    // way keeps the panel on the desk.
    double stepA = 0, stepB = 0;
    PanelBox grid;  // the cells together
    PanelFramePoints marks{}, holes{};
    bool framed = false;  // marks or holes are wanted
    PanelBox extent;      // cells, marks and holes
};

// The generated target mark's size (inches).
constexpr double kPanelMarkSizeInch = 0.1;

// `source`: the box of cell (0, 0).
PanelPlan PlanPanel(const PanelSetup& setup, const PanelBox& source, const PanelDesk& desk);
// The plan moved as a whole.
void ShiftPanelPlan(PanelPlan& plan, double dx, double dy);
// A pitch shorter than the selection along a direction with copies.
bool PanelCopiesOverlap(const PanelSetup& setup, const PanelBox& source);
bool PanelFitsDesk(const PanelBox& extent, const PanelDesk& desk);
// "The panel (… x … mm) reaches beyond the desk (… x … mm) …" in the
// display unit, with what makes it fit ("Center panel" unless `centred`).
std::string PanelBeyondDeskText(const PanelBox& extent, const PanelDesk& desk, bool millimetres, bool centred);
