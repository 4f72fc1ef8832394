#pragma once
// The view parameters of one drawing pass of the board view, kept by the
// main window and copied by every object and layer; and the few options of
// the main window that the layer drawing reads (BoardView).

#include <cstdint>

#include "app/core/LayerKind.h"

class CanvasDevice;

// View flag bits (ViewFlags and the flags of CNCVector::Draw).
enum ViewFlagBits : uint32_t {
    kViewChains = 0x1,
    kViewSimplifiedChains = 0x4,
    kViewElementVectors = 0x10,
    kViewArcList = 0x20,
    kViewToolWidthChains = 0x40,
    kViewPathSimplifiedChains = 0x100,
    kViewPathElements = 0x400,
    kViewPathArcList = 0x800,
    kViewDesktopPaths = 0x1000,
    kViewToolOutline = 0x2000,
    kViewThinToolPen = 0x4000,
    kViewCentreLines = 0x8000,
    kViewFilled = 0x10000,
    kViewSelection = 0x40000,
    kViewFirstPass = 0x10000000,
    kViewSecondPass = 0x20000000,
};

struct ViewRecord {
    uint32_t ViewFlags = 0;
    double ViewPenScale = 1;  // pixels per layer unit for pen widths
    double ViewScaleX = 1;    // pixels per layer unit (dot)
    double ViewScaleY = 1;
    double ViewInverseScale = 1;  // layer units per pixel
    double ViewItemX = 0;         // dots
    double ViewItemY = 0;
    int32_t ViewScreenOriginX = 0;  // pixels
    int32_t ViewScreenOriginY = 0;
    double ViewScrollX = 0;  // pixels
    double ViewScrollY = 0;
    double ViewBoardHeight = 0;    // dots
    double ViewMirrorHeight = 0;   // dots
    double ViewResolution = 1000;  // dots per inch
    CanvasDevice* ViewCanvas = nullptr;
    double ViewPenWidthOverride = 0;  // dots
    double ViewOutlineWidth = 0;      // dots
    int32_t PaletteIndex = 0;         // 0 top, 1 bottom, 2 highlight, 3 inverted background
    int32_t LayerGroup = 0;
    // The stencil values a stencil layer was last computed with (mil): the
    // routing width, the job's second stencil setting and the offset.
    double StencilValue1 = 0;
    double StencilValue2 = 0;
    double StencilValue3 = 0;
    double OutlineWidthMil = 0;      // the outline width an outline layer was computed with
    double PreviewReference = 1000;  // the preview size at which a preview is one pixel per dot
};

// The main window's options and state as the layer drawing reads them.
struct BoardViewOptions {
    uint32_t CurrentViewFlags = 0;  // the main window's current view record's flags
    bool CncModeActive = false;
    bool PickAndPlaceShowsBottom = false;
    bool LayerMergeOption = false;
    bool OriginMarkerOption = false;
    bool PathStartOption = false;
    double PathStartSizeInch = 0.02;
    bool ShowAllContours = false;
    bool PolygonPathOption = false;
    int32_t ContourDirection = 0;  // 2: "Climb"
    // The board view's switches that the job layers' drawing reads.
    bool BottomView = false;    // the board is seen from the bottom side
    int32_t ViewSide = 0;       // the side the view shows: 0 top, 1 bottom
    bool ToolDisplay[8] = {true, true, true, true, true, true, true, true};  // per tool index; 1 to 7 are read
    bool RuboutDisplay = true;  // rub-out paths are shown
    bool ForcedInsulationDisplay = true;  // forced-insulation paths and the joined areas are shown
    bool JoinedCopperDisplay = false;     // the joined areas also without forced insulation (the detector is on)
    bool MergePenOption = false;      // path lists are drawn with the merge raster operation
    uint32_t JoinedPathColor = 0x00FFFF;  // colour word of the joined copper and T1 paths
};

extern BoardViewOptions BoardView;

// Colour of a layer of an imported kind (Windows colour word); 0 for the
// other kinds.
uint32_t ObjectKindColor(LayerKind kind);
