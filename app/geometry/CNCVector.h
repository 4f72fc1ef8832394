#pragma once
// The vector layer of the board: one per imported layer and per tool-path
// result.  A tool-path layer starts as a one-bit raster (clear pixels are
// ink, set pixels background) whose outlines are traced into point chains
// (ChainList) and turned into streams of line elements (ContourList); an
// imported layer keeps its source's drawing elements (ArrayVectorInfo).
//
// Units: raster pixels of the layer (a dot of the board resolution);
// Extents alone are in inches.  List keys are 64-bit: low word x, high word y
// of a chain's first point, or a value of the process-wide chain counter.
//
// A layer is built, traced and drawn by one thread at a time; every list
// carries its own lock, taken around each walk of it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/LayerKind.h"
#include "app/geometry/PolyVectorBlock.h"
#include "app/geometry/Raster1.h"
#include "app/geometry/VectorLayerRecords.h"
#include "app/geometry/ViewRecord.h"

struct CanvasPoint;
struct GerberShape;
struct TRect;
class TPickAndPlaceClass;
struct PNP_COMPONENT_STRUCT;

// Grows a tracked block of element records by one step (133,120 bytes, and
// a margin past the capacity for the record being written): false, the block
// as it was, when it cannot grow.
bool GrowElementBlock(uint8_t*& block, uint32_t& capacity);

class Tarray;
class TDrill;
class CNCVector;
class TGCode;
class CNCProjectClass;
struct PolylineContour;
class ToolpathProgress;
class TPNCClass;
struct PncPathRecord;

// A point of a forced-insulation path (layer dots).
struct ForcedInsulationPoint {
    float x;
    float y;
};
// One forced-insulation path: a centre line between two copper outlines.
struct ForcedInsulationPath {
    std::vector<ForcedInsulationPoint> points;
};
// A place where the first insulation tool leaves two copper islands joined
// (layer dots).
struct JoinedCopperPoint {
    double x;
    double y;
};

// A breakout tab of a cut-out layer (inches): the contour point it was
// placed at, the cut points before and after it, their middle, and the
// tool code of the contour.  A tab recreated from a stored position holds
// its tab point alone.
struct BreakoutTab {
    double tabX = 0, tabY = 0;
    double firstX = 0, firstY = 0;
    double secondX = 0, secondY = 0;
    double middleX = 0, middleY = 0;
    int32_t toolCode = 0;
};
// The tab a placement or a pick found: its index in the layer's list.
struct BreakoutTabRef {
    int32_t tabIndex = 0;
    CNCVector* layer = nullptr;
};
// The cuts of the last tab computation (dots).
struct TabCutResult {
    struct Cut {
        double x = 0, y = 0;
        int32_t element = 0;
    } cuts[2];
    int32_t count = 0;
    double tabX = 0, tabY = 0;
    int32_t tabElement = 0;
    uint8_t backward = 0;  // the first cut lies on the tab point's element, behind it
};
// The values of the last segment distance test.
struct SegmentTestValues {
    double startDistance2 = 0, endDistance2 = 0, length2 = 0, distance = 0, length = 0;
};

// The services the Photoplot step uses from the program around the layer:
// the progress console and the rendering of a source layer's paths.
class PhotoplotHost {
public:
    virtual ~PhotoplotHost() = default;
    virtual uint64_t NewProgressRowId() = 0;
    virtual void ProgressPercent(uint64_t rowId, int percent) = 0;
    virtual void ProgressPercentTime(uint64_t rowId, int percent, int elapsedMs) = 0;
    virtual void ProgressPrint(const std::string& text) = 0;
    virtual std::string FormatToolWidth(double widthMil) = 0;
    // Renders the source layer's paths with round tool footprints into the
    // layer's raster; true when it rendered.
    virtual bool RenderPhotoplotBitmap(CNCVector& layer, CNCVector* source, int mode) = 0;
};

// What a layer takes from the Gerber layer it is made for.
struct GerberLayerInfo {
    double extentX1;  // raster dots
    double extentX2;
    double extentY1;
    double extentY2;
    double dotsPerInch;
    uint8_t renderOption;
};

// A grey picture of a layer's raster: width x height pixels of 0x00RRGGBB.
struct PreviewBitmap {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

struct WalkGroups;

class CNCVector {
public:
    // ---- construction -------------------------------------------------
    // mode: 0 imported layer, 1 tool-path layer from the owner's imported
    // layer's raster, 2 tool-path layer from a raster the owner gives.
    // sourceBitmap (taken over) gives the layer its raster; gerber its
    // extents; vectorInfo is cloned into ArrayVectorInfo.  The origin gives
    // both BaseOrigin and Origin.
    CNCVector(int mode, std::unique_ptr<Raster1> sourceBitmap, const GerberLayerInfo* gerber, void* ownerData,
              const char* fileName, const Tarray* vectorInfo, double positionX, double positionY, double originX,
              double originY);
    ~CNCVector();
    CNCVector(const CNCVector&) = delete;
    CNCVector& operator=(const CNCVector&) = delete;

    // ---- raster and buffers -------------------------------------------
    // Takes the raster over and gives the layer a fresh visited mask; false
    // (raster dropped) for an empty raster or when the mask is refused.
    bool AttachRaster(Raster1 raster);
    // The raster as the layer's own, with its visited mask and walk buffer:
    // false, with no raster, when one of them is refused.  A layer made
    // without a source takes the rendered raster this way instead of copying
    // a source it would drop at once.
    bool TakeRaster(Raster1 raster);
    bool AllocPointBuffer();
    bool ResetPointBuffer();
    bool GrowElementBuffer();
    bool ResetElements();
    void ClearElements();
    void ClearCounts();
    void FreeElements();

    // ---- lists --------------------------------------------------------
    void FreeChainList();
    bool CreateArcList();
    void FreeArcList();
    bool CreateLineList();
    void FreeLineList();
    // Each frees the element blocks of its list's records under the list's
    // lock, deletes the list and leaves the member null; nothing without one.
    void FreeContourList();
    void FreeIsolationList();  // ContourBackup
    void FreeRuboutList();     // IpdContours
    // The same for a list held elsewhere (*member set to null).
    static void FreeContourRecords(Tarray** member);
    void SetRelativeOffset(double dx, double dy);
    // Readies the layer for one tool's computation.  positive: dark Gerber
    // elements are copper on this layer (the Gerber layer's image polarity
    // differs from the object's inversion option); jobNumber: 1 copper
    // layer, 2 first tool, 3 to 9 the further tools; invert: the object's
    // inversion (stencil) option; arcSources: the object's arc-source
    // registry (may be null); toolWidth: the width the Gerber layer was read
    // with as growth (dots), so element sizes already hold it.
    void SetJobContext(uint8_t positive, int jobNumber, uint8_t invert, Tarray* arcSources, double toolWidth);

    // ---- tracing ------------------------------------------------------
    // The clean-up and the search for walk starts run in bands of this many
    // rows on worker threads, and the walks in this many groups of starts
    // (1 to 64) whose walks never meet; the chains are the same for any band
    // height and group count.
    int TraceBandRows = 256;
    int TraceWalkGroups = 32;
    bool TraceRaster(void* progressToken);
    bool WalkClockwiseStep();
    bool StoreChain(Tarray* list);
    bool JoinChains(Tarray* list, ChainRecord* previous, uint64_t previousKey, ChainRecord* added);
    // The once-only build of a tool-path layer: render the source layer
    // (when given) into the raster, trace it and recognise arcs and lines.
    // Progress goes to *progress (percent) and, with a host, to a progress row.
    bool Photoplot(CNCVector* source, std::atomic<uint8_t>* progress, PhotoplotHost* host = nullptr);
    int ProcessArcs();
    void ProcessLines();
    std::optional<PreviewBitmap> MakePreviewBitmap(int width, int height) const;
    void FillPreview(int width, int height, uint32_t* pixels) const;

    // ---- vectorisation ------------------------------------------------
    void BuildContours();
    void ChainToElements(bool lock, uint64_t chainKey);
    void AddRun(int32_t startX, int32_t startY, int32_t endX, int32_t endY, int32_t pointCount);
    void FlushRunWindow();
    bool AddLineElement(const LineRecord& run);

    // ---- drawing on the board canvas (GUI thread) -----------------------
    // Without a rectangle clipping is off; the rectangle is in layer units.
    void SetClipRect(const TRect* rect);
    // Draws the layer as flags ask, in the passes of a drawing cycle; true.
    bool Draw(uint32_t flags, const TRect* clip, int32_t componentArgument, uint8_t mergeArgument);
    // mode 0x10000: the filled copper picture; any other: the drawing
    // commands as thin lines and crosses.
    void DrawElements(int32_t mode);
    void DrawChains();
    bool DrawChainPolyline(Tarray* list, bool lock, uint64_t key);
    void DrawClippedPolyline(const CanvasPoint* points, int count);
    void DrawChainSimplified(bool lock, uint64_t key);
    void DrawSegment(int32_t a, int32_t b);
    void DrawArcList();
    // False when the arc lies outside the clip rectangle.
    bool DrawArc(const ArcRecord& arc);
    // One element stream of streamBytes bytes as a polyline.
    void DrawChain(const uint8_t* stream, int32_t streamBytes, int32_t count, bool closed);
    void DrawToolOutline();
    // The loaded program's path in the traverse and feed colours; nothing
    // without a loaded program.
    void DrawGCodeRecords();
    void DrawToolpaths(bool outlinePass);
    // Chains, streams, arcs and the marker: layer dots to screen pixels.
    double ScreenXOf(double x) const;
    double ScreenYOf(double y) const;
    // Imported elements: layer dots plus the position to screen pixels.
    double ElementScreenX(double x) const;
    double ElementScreenY(double y) const;
    // A point turned with the layer rotation about (cx, cy).
    void TurnPoint(double* x, double* y, double cx, double cy) const;

    // ---- rub-out regions and path lists on the board canvas
    // (boarddraw/CNCVectorRegionDrawing.cpp) -------------------------------
    // A region of the board (inches: left, top, right, bottom) in the
    // layer's drawing frame (dots): its four corners turned with the layer
    // rotation, in the order left-top, right-top, right-bottom, left-bottom
    // (x, y pairs); or their bounding box in whole raster pixels.
    void WorldRectCorners(double corners[8], const double region[4]) const;
    void WorldRectToBitmap(TRect& out, const double region[4]) const;
    // The rub-out slots' contour tables: pass 1 as bands of the slot tool's
    // width, pass 0 as centre lines; nothing in slots without a table.
    void DrawRuboutPaths(int pass);
    // One closed path (path units of 1/25,400 dot, without the path origin)
    // and every path of a list, in the colour and pen width given.
    void DrawPath(const MvVCalcBIB::Path& path, uint32_t colorWord, int32_t penWidth);
    void DrawPathList(const MvVCalcBIB::Paths& paths, uint32_t colorWord, int32_t penWidth);

    // ---- data -----------------------------------------------------------
    // Kept public: the drawing, the path computation and the writers work on
    // these fields directly.
    double OriginX = 0;
    double OriginY = 0;
    int32_t Mode = 0;
    Tarray* KeySet = nullptr;
    Tarray* ChainSubList = nullptr;
    Tarray* ChainList = nullptr;  // ChainRecord by key
    Raster1 RasterBits;
    Raster1 VisitedMask;
    int32_t RasterWidth = 0;
    int32_t RasterHeight = 0;
    int32_t RasterStride = 0;
    int32_t RasterBytes = 0;
    double PathOffsetX = 0;
    double PathOffsetY = 0;

    // Walk state of the tracer and bounds of the chain being stored.
    int32_t WalkX = 0;
    int32_t WalkY = 0;
    int32_t PrevX = 0;
    int32_t PrevY = 0;
    int32_t ChainMaxX = 0;
    int32_t ChainMinX = 0;
    int32_t ChainMaxY = 0;
    int32_t ChainMinY = 0;

    // Traced points of the current walk; WalkPointBytes reserves 8 bytes a
    // point after the first, WalkPointCapacity is the block's size in bytes.
    ChainPoint* WalkPointBuffer = nullptr;
    uint32_t WalkPointBytes = 0;
    uint32_t WalkPointCapacity = 0;
    int32_t WalkPointCount = 0;
    int32_t OutOfMemory = 0;

    // State of the current drawing pass (set by the drawing).
    LayerKind ObjectKind = LayerKind::kNone;
    ViewRecord View;  // the layer's copy of the pass's view record
    CanvasDevice* Canvas = nullptr;
    double DrawToolDiameter = 0;  // dots: the pen of the route-width drawing, 0 thin
    uint8_t ClipValid = 0;
    int32_t ClipRect[4] = {};  // left, top, right, bottom
    const ChainPoint* CurrentChainPoints = nullptr;

    Tarray* ArcList = nullptr;  // ArcRecord by end point
    double PositionX = 0;
    double PositionY = 0;
    double BaseOriginX = 0;
    double BaseOriginY = 0;
    double ScreenOriginX = 0;
    double ScreenOriginY = 0;
    double ScreenOriginYMirrored = 0;
    double ScreenOffsetX = 0;
    double ScreenOffsetY = 0;
    double ScreenOffsetYMirrored = 0;
    double RelOffsetDrawnX = 0;
    double RelOffsetDrawnY = 0;
    double RelOffsetX = 0;
    double RelOffsetY = 0;
    int32_t ViewOriginX = 0;
    int32_t ViewOriginY = 0;
    int32_t ViewScrolledX = 0;
    int32_t ViewScrolledY = 0;
    Tarray* ArrayVectorInfo = nullptr;

    std::atomic<bool> PhotoplotBusy{false};
    int32_t LastChainKeyLo = 0;
    int32_t LastChainKeyHi = 0;
    std::unique_ptr<Raster1> SourceBitmap;
    uint8_t WalkClockwise = 0;
    Tarray* LineList = nullptr;  // LineRecord under each end point
    Raster1 MaskCopy;
    std::atomic<bool> LinesBusy{false};

    // Scratch element buffer of the vectoriser and its run window.
    uint8_t* ElementBuffer = nullptr;
    uint32_t ElementCapacity = 0;
    uint32_t ElementBytesUsed = 0;
    int32_t ElementCount = 0;
    int32_t RunCount = 0;
    LineRecord RunWindow[8] = {};
    Tarray* ContourList = nullptr;  // ContourRecord by chain key
    // Contour lists of the tool-path computation (ContourRecord, or null): the
    // copy of ContourList taken before the first breakout tab was cut, and
    // the extra contours that the insulation program cuts after the others.
    Tarray* ContourBackup = nullptr;
    Tarray* IpdContours = nullptr;
    int32_t LastElementOffset = 0;

    std::string FileName;  // UTF-8, at most 260 bytes
    uint8_t DrawingArcList = 0;

    // Layer rotation.
    uint8_t Rotated = 0;
    double RotCos = 1;
    double RotSin = 0;
    double RotAngle = 0;  // radians
    double RotCentreX = 0;
    double RotCentreY = 0;
    double RotCentre2X = 0;
    double RotCentre2Y = 0;

    LineRecord LastLine = {};
    uint8_t LastIsLine = 0;
    uint8_t Mirrored = 0;
    int32_t RasterScaled = 0;
    double RasterScaleX = 1;
    double RasterScaleY = 1;
    double RasterScaleBaseX = 1000;
    double RasterScaleBaseY = 1000;
    // The object's inversion option (set through SetJobContext): tool
    // outlines are drawn with the view's pen-width override, and on a
    // negative layer shapes move by the whole tool radius.
    uint8_t PenOverride = 0;
    // The inversion option as the last negative-layer shape insertion took it.
    uint8_t InvertApplied = 0;
    double Extents[4] = {};  // inches
    void* OwnerData = nullptr;
    double ToolWidth = 0;        // the tool width less 0.001 (dots)
    uint8_t ToolFlag = 0;        // positive layer: dark Gerber elements are copper
    int32_t ToolNumber = 0;      // the job number: 1 copper, 2 first tool, 3 to 9 the further tools
    int64_t ElementIdFirst = 0;  // ToolNumber x 100,000,000 .. that + 99,999,999
    int64_t ElementIdLast = 0;
    POLYVECTOR_INFO_STRUCT PolyVector;
    Tarray* SourceList = nullptr;  // the arc-source registry (ArcSource records), not owned
    std::string FileTitle;         // at most 255 bytes
    int32_t MarkerScreenX = kNoMarker;
    int32_t MarkerScreenY = kNoMarker;
    uint8_t RenderOption = 1;
    double DotsPerInch = 1000;  // of the Gerber layer the layer was made from
    // The dark flag (0 or 1) and the clear flag of the Gerber element the
    // tool-path step is processing.
    uint8_t LpdElementDark = 0;
    uint8_t LpdElementClear = 0;

    // G-code output of the layer: the transform from layer dots to machine
    // inches, and the tool widths and source named in program comments.
    // The writing methods live with the writers.
    double Resolution = 1000;  // dots per inch
    double LayerHeight = 0;    // inches; Y is flipped about it for the top side
    double OutputShiftX = 0;   // dots
    double OutputShiftY = 0;
    uint8_t BottomSide = 0;    // bottom-side output: Y not flipped, BottomOffsetY added
    double BottomOffsetY = 0;  // inches
    int32_t ScaleMode = 0;     // 1: a scaled layer (ScaleX, ScaleY apply)
    double ScaleX = 1;
    double ScaleY = 1;
    double PathToolWidth = 0;    // dots
    double CutToolWidth = 0;     // dots
    std::string SourceFileName;  // UTF-8 path of the layer's source file

    // G-code moves from layer dots (Z in inches, feed in inches per minute);
    // any coordinate may be UnknownCoordinate.
    void WriteRapidMove(double x, double y, double z);
    void WriteRapidMoveAlt(double x, double y, double z);
    void WriteFeedMove(double x, double y, double z, double feed);
    void WriteArcMove(bool fullCircle, bool counterClockwise, double startX, double startY, double endX, double endY,
                      double centreX, double centreY, double angle1, double angle2, double feed, bool shortArc);
    // The creation comment, the tool comment and, when needed, the tool
    // change that open an operation of a program.
    void WriteToolHeader(int32_t programIndex, int32_t toolSelector);
    void WriteRuboutHeader(bool keepTool, int32_t toolIndex);

    // ---- pick-and-place components (ComponentDrawing.cpp in boarddraw,
    // ComponentHitTest.cpp in the writers) --------------------------------
    // The layer's pick-and-place list (positions in inches, layer terms), or
    // null; not owned.
    const TPickAndPlaceClass* PickAndPlaceList = nullptr;
    // Draws the components of the filter window's side on the board canvas.
    void DrawComponents(int32_t objectNumber);
    // Grows rect (left, top, right, bottom) over the canvas points of the
    // selected components of the side; count: points rect already holds (0:
    // rect is set from the first), raised per point; true when count > 0.
    bool GetComponentBounds(TRect& rect, int32_t& count, int32_t objectNumber);
    // The component of `side` nearest the board point (inches), when nearer
    // than *bestSquared (square inches, lowered): copied placed on the board
    // into *result.  *mask receives the list's column flags.
    bool FindComponentAt(PNP_COMPONENT_STRUCT* result, uint32_t* mask, double* bestSquared, double boardY,
                         double boardX, char side) const;

    // ---- the layer drawn into the open metafile (LayerMetafile.cpp) ---------
    // Gerber elements shape by shape, else the contours' lines; the elements
    // drawn, or the contours' elements; 0 when the layer has neither.
    int DrawToMetafile() const;
    int DrawChainsToMetafile() const;

    // ---- contours as the writers read them (CNCVectorChains.cpp) ---------
    // Start of the first element and end of the element at
    // lastElementOffset (dots); false when there is none of kind line or arc.
    static bool GetFirstElementStart(const ContourRecord& contour, double* x, double* y);
    static bool GetLastElementEnd(const ContourRecord& contour, double* x, double* y);
    // Length (dots) of `count` elements; a closed list of more than one
    // element adds the closing segment.  An unknown kind ends the walk.
    static double ElementListLength(int32_t count, const uint8_t* elements, int32_t byteLength, bool closed);
    double TotalPathLength() const;
    // Rotation about a board point (dots): RotAngle in [0, 2pi); RotCentreX/Y
    // relative to the layer's position, RotCentre2X/Y absolute (whole dots
    // when a program is loaded).  Every rotated point turns about the
    // absolute centre.
    bool UpdateRotation(double angle, double centreX, double centreY);
    void SetRotation(double angle, double centreX, double centreY);
    void RotatePoint(double* x, double* y) const;
    void UnrotatePoint(double* x, double* y) const;

    // ---- direction and entry points (CNCVectorChains.cpp) -----------------
    // The contour takes a new element block (tracked) in reverse order; the
    // old block is the caller's to free (it may belong to another list).
    static bool ReverseChain(ContourRecord& contour);
    bool AutoEntryPoints(ContourRecord& contour) const;
    static bool RotateChainToElement(ContourRecord& contour, int32_t byteOffset);
    static bool RotateChainBuffer(ContourRecord& contour, int32_t byteOffset);
    // Ctrl+E: makes the contour start within half a tool width of the layer
    // point the entry of its contour (apply) or only tells whether one lies
    // there; with no start in reach, the nearest point of a line in reach is
    // the entry (the line split there).  *found receives the chosen start.
    bool SetEntryPointAt(bool apply, double x, double y, double* foundX, double* foundY);
    // Splits the line element at `lineOffset` at the point and makes the
    // point the chain's start; the chain takes a new element block (tracked)
    // and its old one is freed.
    static bool SplitChainAt(ContourRecord& contour, int32_t lineOffset, double x, double y);
    // The same at a canvas point (ScreenToWorld first).
    bool FindContourAt(double canvasX, double canvasY, double* foundX, double* foundY, bool apply);

    // ---- contour editing and saved states (ContourStates.cpp) -------------
    // The layer point under a board point of the rotated drawing.  A
    // contour within `pickDistance` dots counts as hit even when the tools'
    // half widths are narrower; `select` toggles the selection on any layer
    // (the contour editor), else a mechanical layer's selection and another
    // layer's enabled flag.
    bool ToggleContourAt(double x, double y, double pickDistance = 0, bool select = false);
    static bool ContourNearPoint(const ContourRecord& contour, double tolerance, double x, double y, bool viewFlipped);
    int32_t SelectContours(bool invert, bool value);
    int32_t SetContourTool(int32_t tool);
    int32_t ShowSelectedContours(bool toggle, bool value);
    // A breakout tab at a layer point (dots) from a stored position: the tab
    // point alone; the list keeps inches.
    void AddBreakoutTab(double x, double y);

    // ---- breakout tabs (BreakoutTabs.cpp) ----------------------------------
    // Positions in dots, widths in inches (below 0.001: the tab width
    // setting).  A tab opens the enabled contour nearest the point between
    // two cuts w_c + w_t apart; the first tab takes a tab-free backup of the
    // contours.
    bool AddBreakoutTabAt(int32_t canvasX, int32_t canvasY, bool testOnly, BreakoutTabRef* out);
    bool InsertBreakoutTab(double x, double y, double width, bool testOnly, BreakoutTabRef* out);
    bool CutContourForTab(int32_t index, const ContourRecord& contour, double width, bool testOnly, BreakoutTabRef* out,
                          double tolerance, double x, double y);
    bool FindTabCuts(const ContourRecord& contour, std::vector<int32_t>& offsets, double width, double tolerance,
                     double x, double y);
    bool SegmentDistanceTest(double px, double py, double ax, double ay, double bx, double by, double tolerance);
    static int32_t LineElementLength(const LineRecord& line);
    bool AddBreakoutTab(int32_t toolCode, double tabX, double tabY, double firstX, double firstY, double secondX,
                        double secondY);
    bool SaveContoursForTabs();
    // The tab list: rebuilt on the backup, applied to new contours, picked
    // by the chord between its cuts, deleted, drawn as red crosses.
    bool RebuildBreakoutTabs(const std::vector<BreakoutTab>* tabs, bool* changed);
    void ApplyBreakoutTabs(const std::vector<BreakoutTab>* tabs);
    bool ApplyTabSetupToAll();
    bool RemoveBreakoutTabAt(int32_t canvasX, int32_t canvasY, bool* changed, bool testOnly, BreakoutTabRef* out);
    bool HasBreakoutTabs(bool queryOnly);
    bool DrawBreakoutTabs(int32_t index);
    bool ClearBreakoutTabs();
    // Contour states (enabled, tool, start) and breakout tabs in a project;
    // loading matches them back to contours recomputed since.
    bool SaveContourStates(CNCProjectClass& project) const;
    bool LoadContourStates(CNCProjectClass& project);
    // The board view: canvas pixels to layer dots (about the rotation centre).
    void ScreenToWorld(double* x, double* y) const;
    // Back: layer dots to the canvas pixel they are drawn at.
    void WorldToScreen(double* x, double* y) const;
    // Toggles the contour drawn under a canvas point; a press within
    // kContourPickPixels of its line hits it at any zoom.
    static constexpr double kContourPickPixels = 2;
    bool ClickContourAt(double canvasX, double canvasY, bool select = false);

    // ---- contour editor, holes and rectangles on the canvas (boarddraw:
    // ContourSelectionDrawing.cpp, DrillHitDrawing.cpp, WorldRects.cpp) ----
    // The pen colour of a contour's state (changed only when it differs).
    void DrawContourHighlight(const ContourRecord& contour);
    // The contour in its own colour and width (plain), and/or the highlight
    // over it (width 0, merge pen when the view merges).
    void DrawContour(const ContourRecord& contour, bool plain, bool highlight);
    // Selects the contours whose box lies in the canvas rectangle (layer
    // units, inclusive); with deselect the others are deselected.  Every
    // changed contour is redrawn; the count changed.
    int32_t SelectContoursInRect(const TRect& canvasRect, bool deselect);
    // The holes of the drill data; flags as kDrill* say.
    enum DrillDisplayFlags : uint32_t {
        kDrillOutlinesOnly = 0x2,
        kDrillHideHoles = 0x4,
        kDrillCentreCrosses = 0x10,
        kDrillCrossInHoleColour = 0x20000,
    };
    void DrawDrillHits(TDrill* drill, uint32_t displayFlags, bool highlighted, bool rectangleSelection);
    // A rectangle in inches (left X, bottom Y, right X, top Y) as five
    // canvas points (closed).
    void WorldRectCorners(int32_t out[10], const double rect[4]) const;
    // A layer rectangle replaced by the box of its corners turned with the
    // layer rotation (unchanged without rotation).
    void RectToWorld(TRect& rect) const;

    // ---- program bodies (ContourWriter.cpp, WindowClipping.cpp,
    // RuboutPrograms.cpp, IsolationPrograms.cpp) -------------------------
    bool WriteContour(const ContourRecord& contour, double feed, double plunge);
    bool WriteWholeContour(const ContourRecord& contour, double feed, double plunge);
    bool WriteClippedContour(const ContourRecord& contour, double feed, double plunge);
    bool WriteIsolationGCode(bool mirror, int32_t programIndex, int32_t toolIndex, CNCVector* forcedSource);
    bool WriteCutGCode(bool mirror, int32_t programIndex, int32_t toolSelector);
    int32_t WriteRuboutGCode(Tarray* paths, bool mirror, double offsetY, double offsetX, int32_t toolIndex,
                             int32_t programIndex);
    bool WriteIpdBlock(bool side, int32_t tool, int32_t slot);
    // The loaded program placed on the board (LoadedGCodeWriter.cpp): true
    // when a feed move or arc was written; false without a program.
    bool WriteLoadedGCode(bool bottomSide);
    // Writes source's forced-insulation paths (this layer's when null) as
    // one block, clipped to the machining window when it is on; true when
    // a path was written.
    bool WriteForcedInsulation(CNCVector* source, bool side, int32_t tool);
    bool WriteForcedInsulationPaths(CNCVector* source, bool side, int32_t tool);
    bool WriteForcedInsulationClipped(CNCVector* source, bool side, int32_t tool);

    // ---- forced insulation (ForcedInsulation.cpp, boarddraw) ----------------
    // ForcedInsulationPaths are the Voronoi centre lines between different
    // copper outlines of each polygon of PolyPaths3 (ComputeForcedInsulation).
    void ClearForcedInsulation();
    int32_t GetForcedInsulationCount() const;
    double GetForcedInsulationLength() const { return ForcedInsulationLength; }
    // Grid cells (x, y pairs) of the copper runs of a polygon path at
    // `scale` cells a dot; empty for an empty path or refused memory.
    static std::vector<int32_t> RasterizeOutline(const MvVCalcBIB::Path& path, float scale);
    // Draws the paths in the tool-width and centre-line passes; true.
    bool DrawForcedInsulation(const TRect* clip);
    // One rub-out polyline (with RuboutOffsetX/Y): whole, clipped to the
    // machining window, or nothing.
    void WriteRuboutPathWindowed(const PolylineContour& path, double feed, double plunge);
    void WriteRuboutPath(const PolylineContour& path, double feed, double plunge);
    void WriteClippedRuboutPolyline(const PolylineContour& path, double feed, double plunge);
    // Whether every element end (every point, with the path origin) lies in
    // the work-area selection once rotated and in machine inches; true
    // without a selection (WindowClipping.cpp).
    bool ContourInWorkArea(const ContourRecord& contour) const;
    // The same for a forced-insulation path (points as stored, placement
    // included); a path without points is not inside.
    bool ForcedPathInWorkArea(const ForcedInsulationPath& path) const;

    // ---- vector text (engraved lettering) ------------------------------
    // The layer's vector-text program, or null.  LayerSide: the board side
    // the layer lies on (0 top, 1 bottom).  TextFlip and TextFlipLine (dots):
    // a mirrored text on the bottom side is reflected about its middle line;
    // each writer and drawing pass of the text sets them.
    std::unique_ptr<TPNCClass> PncProgram;
    int32_t LayerSide = 0;
    uint8_t TextFlip = 0;
    double TextFlipLine = 0;
    bool HasPncProgram() const { return PncProgram != nullptr; }
    // Sets TextFlip and TextFlipLine for a pass over the text; `flip` says
    // whether a mirrored text is reflected in this pass.
    void SetTextFlip(bool flip);
    // A stroke point (inches) in layer dots: scaled, reflected while
    // TextFlip is set, turned with the layer rotation.
    void PncPointToDots(double* x, double* y) const;
    // The vector-text program (PncProgramWriter.cpp): the tool header and
    // every stroke path in nearest-next order from the origin, whole or
    // clipped to the machining window; nothing for a slot other than 0.
    // True when an element was written.
    bool WritePncGCode(int side, int32_t tool, int32_t slot);
    int32_t WritePncPath(PncPathRecord& path, bool reversed, double feed, double plunge);
    int32_t WriteWholePncPath(const PncPathRecord& path, double feed, double plunge);
    int32_t WriteClippedPncPath(const PncPathRecord& path, double feed, double plunge);
    // Every stroke end in the work-area selection; true without one.
    bool PncPathInWorkArea(const PncPathRecord& path) const;

    // Contour editing and program state.
    uint8_t ViewFlipped = 0;    // the board view shows the bottom: arcs are picked at their end
    uint8_t ProgramLoaded = 0;  // a G-code program is loaded into the layer
    // The loaded program (records in inches), owned by the job layer that
    // holds this layer; null for every other layer.
    TGCode* LoadedProgram = nullptr;
    std::vector<BreakoutTab> BreakoutTabs;  // empty: no tab list
    TabCutResult LastTabCut;
    SegmentTestValues LastSegmentTest;
    // Forced insulation: the paths (null until the first computation), the
    // polygons they were computed in, their total length (inches) and the
    // origin added to every computed point (dots).
    std::unique_ptr<std::vector<ForcedInsulationPath>> ForcedInsulationPaths;
    MvVCalcBIB::Paths FiPaths;
    double ForcedInsulationLength = 0;
    double ForcedOriginX = 0;
    double ForcedOriginY = 0;
    // Where the first tool leaves copper islands joined, found in the same
    // polygons and with the same origin.
    std::vector<JoinedCopperPoint> JoinedPlaces;
    double ViewScaleX = 1;  // canvas pixels per dot
    double ViewScaleY = 1;
    double RuboutOffsetX = 0;  // dots, added to every rub-out point by WriteRuboutGCode
    double RuboutOffsetY = 0;
    uint8_t SideSwapped = 0;  // the object was moved to the other board side
    // Jobs of the layer now running: the program writers read the lists
    // those jobs replace, so writing while one runs is a programming error.
    std::atomic<int32_t> RunningJobs{0};

    static constexpr int32_t kNoMarker = -1000000000;
    static constexpr int kFileNameBytes = 260;
    static constexpr int kFileTitleBytes = 255;

private:
    // One walk of the tracer: where it stands, where it came from and the
    // points gathered (bytes reserves 8 bytes a point after the first,
    // capacity is the block's size in bytes; refused: the block could not
    // grow).  The layer's own walk is WalkX ... WalkPointCount; each group of
    // walk starts has a walk of its own.
    struct Walk {
        int32_t x = 0;
        int32_t y = 0;
        int32_t prevX = 0;
        int32_t prevY = 0;
        ChainPoint* points = nullptr;
        uint32_t bytes = 0;
        uint32_t capacity = 0;
        int32_t count = 0;
        bool refused = false;
    };
    // A walk of a group, waiting to be stored: its start, direction, the
    // walk's byte count, and its points in a block of count + 2 (null when
    // the block was refused).
    struct WalkedChain {
        ChainPoint start;
        bool clockwise;
        uint32_t bytes;
        ChainPoint* points;
        int32_t count;
    };
    Walk OwnWalk() const;
    void KeepOwnWalk(const Walk& walk);
    bool WalkStep(bool clockwise);
    // Walks of several groups at once (groupsApart) mark the visited mask
    // byte-atomically; one walker needs no atomic marks.
    template <bool groupsApart>
    bool StepWalk(Walk& walk, bool clockwise);
    unsigned NeighbourBackground(int x, int y) const;
    template <bool groupsApart>
    static bool MoveWalk(Walk& walk, int x, int y, Raster1& visited);
    static bool GrowWalkPoints(Walk& walk);
    bool IsInk(int x, int y) const { return !RasterBits.Pixel(x, y); }
    // The visited mask is read byte-atomically: walks of different groups
    // mark pixels that may share a byte.
    static bool IsVisited(const Raster1& visited, int x, int y) {
        auto& byte = const_cast<uint8_t&>(visited.Row(y)[x >> 3]);
        return (std::atomic_ref<uint8_t>(byte).load(std::memory_order_relaxed) & (0x80 >> (x & 7))) != 0;
    }
    bool IsVisited(int x, int y) const { return IsVisited(VisitedMask, x, y); }
    void CleanUpRaster();
    void CleanUpRows(int top, int bottom);
    void ScanRaster(void* progressToken);
    void FindWalkStarts(int top, int bottom, std::vector<int32_t>& starts, std::vector<int32_t>& rowEnds) const;
    void StartWalks(int x, int y);
    void WalkBandsInOrder(std::vector<std::vector<int32_t>>& starts, std::vector<std::vector<int32_t>>& rowEnds,
                          int first, int rows, void* progressToken);
    bool WalkGroupsApart(const std::vector<std::vector<int32_t>>& starts,
                         const std::vector<std::vector<int32_t>>& rowEnds, int first, int rows, void* progressToken);
    bool WalkGroup(const WalkGroups& groups, size_t g, const std::vector<std::vector<int32_t>>& starts,
                   const std::vector<std::vector<int32_t>>& rowEnds, int first, int rows,
                   std::vector<WalkedChain>& walked);
    void StoreWalkedChains(std::vector<std::vector<WalkedChain>>& walked, void* progressToken);
    // Stores a chain of `count` points (at least 1) in a block of the
    // tracked heap that the chain list takes (or frees).
    void StoreChainPoints(Tarray* list, ChainPoint* points, int32_t count, uint8_t clockwise, uint32_t bytes);
    bool ReversePoints(ChainRecord* chain);
    uint64_t FreeChainKey(uint64_t key) const;
};

// The process-wide chain key counter: the next value, counted after use.
uint64_t NextChainCounterKey();

// The chain key of a point: low word x, high word y.
inline uint64_t ChainKeyOf(ChainPoint point) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(point.y)) << 32) | static_cast<uint32_t>(point.x);
}
