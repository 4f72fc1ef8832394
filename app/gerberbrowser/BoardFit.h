#pragma once
// Whether the board the browser's roles make up fits the machine's desk:
// the size label's text and colour and the state of the Import button.

#include <string>

#include "app/gerberbrowser/BrowserLayer.h"

struct BoardFitInputs {
    double borderInches = 0.15;      // "GerberBorder[in]": the previews' margin on every side
    bool millimetres = true;         // "Units[mm]"
    double deskUsableWidth = 11.3;   // inches; the standard desk until the caller sets its own
    double deskFreeHeight = 9.9;     // inches
    double extendedDeskX = 4.0;      // "ExtendedDesk[in]"
    double extendedDeskY = 2.0;      // "ExtendedDeskY[in]"
};

struct BoardSize {
    bool importEnabled = false;
    bool red = false;         // else navy
    std::string label;        // empty without a sized role
    double widthInches = 0;   // the board without the border
    double heightInches = 0;
};

// hasBoardRole: top, bottom, a drill, a mechanical, a stencil or a V-cut
// role is held; box: the union of their extents (border included), valid
// when it has a positive width and height.
BoardSize UpdateBoardSize(bool hasBoardRole, const LayerBox& box, bool boxValid, const BoardFitInputs& inputs);

// "W x H mm" (values to 0.01 mm) or the inch form, of a layer's own extents (border included).
std::string LayerSizeText(const LayerBox& box, double borderInches, bool millimetres);
