#pragma once
// What the main window keeps of the board view's input and selection: the
// state of a press, a drag and a rubber band, the measurement, and the XOR
// overlays as they were last drawn.  An overlay keeps the shapes it drew, so
// erasing it draws exactly those shapes again and always restores the
// pixels, whatever changed in between.

#include <QImage>
#include <QLine>
#include <QPolygon>
#include <QRect>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/core/ColorMap.h"

class CNCObj;

// One XOR shape in canvas pixels: a rectangle outline or a line.
struct OverlayShape {
    bool isRect = true;
    QRect rect;
    // A closed outline (a frame turned with its item) instead of rect or line.
    QPolygon polygon;
    QLine line;
    ColorWord color = 0;
    bool dashed = false;
    // XOR instead of NOT-XOR (tacks); both undo themselves when drawn twice.
    bool xorPen = false;
    // A 1-bit picture (set bits inked in the colour) XORed at imageAt
    // instead of the outline.
    QImage image;
    QPoint imageAt;
};

// An overlay with its shown flag: shown draws only when hidden, hide erases
// only when shown.
// A rectangle dragged on one item: the rub-out rectangle of "Select Rubout
// region" or the contour rectangle of the mechanical edit mode.  Canvas
// pixels; the item is the one under the press.
struct PendingRegionRect {
    int startX = 0, startY = 0;
    int32_t rect[4] = {0, 0, 0, 0};
    CNCObj* item = nullptr;
};

struct XorOverlay {
    bool shown = false;
    std::vector<OverlayShape> shapes;
};

struct BoardInputState {
    bool selectMode = false;
    bool buttonHeld = false;
    int pressX = 0, pressY = 0;  // canvas pixels of the last press
    CNCObj* draggedItem = nullptr;
    uint32_t dragGraceEnd = 0;  // program clock, 2-ms units
    int32_t dragSteps = 0;
    bool overlaysHiddenForDrag = false;
    int hiddenOverlays = 0;  // which overlays the drag erased
    PendingRegionRect ruboutRect;
    PendingRegionRect contourRect;
    // The rubber band: start and rectangle in view pixels.
    bool bandActive = false;
    int bandStartX = 0, bandStartY = 0;
    int32_t band[4] = {0, 0, 0, 0};
    bool suppressNextPress = false;
    // The last right click: canvas point, its board point and desk height − Y.
    int popupX = 0, popupY = 0;
    double popupBoardX = 0, popupBoardY = 0, popupDeskY = 0;
    CNCObj* popupItem = nullptr;
    // Measurement: start (board X, desk-top-relative Y), 0 none, 1 Space
    // held, 2 the measure mode.
    double measureStartX = 0, measureStartY = 0;
    int measureState = 0;
    // The last mouse position on the canvas (canvas pixels).
    int mouseX = 0, mouseY = 0;
};

struct BoardOverlays {
    XorOverlay itemFrames;
    XorOverlay groupFrames;
    XorOverlay deskFrame;
    XorOverlay band;
    XorOverlay ruboutFrame;
    XorOverlay contourFrame;
    bool painting = false;  // inside the canvas's paint: no update requests
};
