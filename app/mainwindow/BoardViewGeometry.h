#pragma once
// The geometry of the main window's board view, free of any widget: the zoom
// table and the zoom box text, the view state (scale, offsets, origin, desk
// in pixels), the four screen rotations, the scroll-bar steps, the layout of
// the scroll-bar panels and the panorama click.  The main window keeps one
// BoardViewState; its widgets only show what these functions compute.
//
// Units: board coordinates in inches from the desk's usable corner (the
// left and bottom margins off its lower left corner, Y up), as the programs
// and the machine count them;
// dots (1/1000 inch, Y down from the desk's top), view pixels (unrotated
// canvas pixels, Y down) and canvas pixels (what the window shows).

#include <array>
#include <optional>
#include <string>
#include <vector>

constexpr int kZoomTableSize = 30;
extern const std::array<double, kZoomTableSize> ZoomTable;
constexpr double kMinZoomPercent = 12.0;
constexpr double kWheelZoomStep = 1.5;

// Index of the last table entry not above maxZoom (the last entry the zoom
// box offers).
int LastOfferedZoomIndex(double maxZoom);
// The zoom as the zoom box shows it: no decimals, right-aligned in five
// characters, then '%' ("   12%", "20000%").
std::string FormatZoomText(double zoomPercent);
// The number at the start of the text as strtod reads it; 0 when none.
double ReadZoomNumber(const std::string& text);
// Whether the box text differs from the wanted text over the wanted text's
// length, ignoring ASCII letter case.
bool ZoomTextDiffers(const std::string& current, const std::string& wanted);
// The zoom buttons: the first offered value above the current one (Zoom In)
// or the last one below it (Zoom Out); nothing when none qualifies.
std::optional<double> ZoomInTarget(const std::vector<double>& offered, double current);
std::optional<double> ZoomOutTarget(const std::vector<double>& offered, double current);
// The wheel: delta as a signed 16-bit value, threshold "MouseWheel"
// (absolute, at least 1).  One step of 1.5 per message that reaches the
// threshold, held within 12 and the last offered entry; nothing when the
// zoom would not change in the wheel's direction.
std::optional<double> WheelZoomTarget(int delta, int threshold, double zoomPercent, double lastOffered);
// The zoom that fits the whole desk into a room of w × h pixels; rotations 1
// and 3 exchange the room's sides.  Nothing for an empty room.
std::optional<double> ZoomToFitPercent(double deskWidthIn, double deskHeightIn, int w, int h, double screenDpi,
                                       int rotation);

// The view state of the board view.
struct BoardViewState {
    double scale = 1;         // dots per pixel
    double inverseScale = 1;  // pixels per dot, always 1 / scale
    int offsetX = 0;          // view translation in pixels, 0 or negative
    int offsetY = 0;
    double centreX = 0;  // board dots at the canvas centre
    double centreY = 0;
    double originX = 0;  // pixel position of the desk's usable corner
    double originY = 0;
    double deskWidthIn = 0;  // including the margins
    // Including the margins; dot Y 0 lies this far above board Y 0.
    double deskHeightIn = 0;
    // The extended desk's height, shown above the desk's top margin: it
    // widens the view, never the board's frame.
    double extendedHeightIn = 0;
    double deskMarginXIn = 1.5;   // left, where board X 0 lies
    double deskMarginYIn = 0.75;  // bottom, where board Y 0 lies
    // The usable desk, the machine's travel from board (0, 0); 0: the desk
    // less a margin on each side.
    double usableWidthIn = 0, usableHeightIn = 0;
    double screenDpi = 96;
    double dotsPerInch = 1000;
    int deskWidthPixels = 0;
    int deskHeightPixels = 0;
    int rotation = 0;  // quarter turns, 0..3
    int rotationA = 0;
    int rotationB = 0;
    int changeCounter = 0;  // grows with every scale change

    double DeskWidthDots() const { return deskWidthIn * dotsPerInch; }
    double DeskHeightDots() const { return deskHeightIn * dotsPerInch; }
    // The height the view shows: the desk and the extended desk above it.
    double ShownHeightIn() const { return deskHeightIn + extendedHeightIn; }
    // The dot Y of the shown desk's top and bottom edges: the view's first
    // row lies the bottom margin below the desk's top, less the extended
    // height, and its last row the shown height further down.
    double ShownTopDots() const { return (deskMarginYIn - extendedHeightIn) * dotsPerInch; }
    double ShownBottomDots() const { return ShownTopDots() + ShownHeightIn() * dotsPerInch; }
    double UsableWidthIn() const { return usableWidthIn > 0 ? usableWidthIn : deskWidthIn - 2 * deskMarginXIn; }
    double UsableHeightIn() const { return usableHeightIn > 0 ? usableHeightIn : deskHeightIn - 2 * deskMarginYIn; }
};

// Sets the scale (dots per pixel) and what follows from it; draws nothing.
void SetScale(BoardViewState& view, double dotsPerPixel);
void SetScaleFromZoom(BoardViewState& view, double zoomPercent);
double GetZoomPercent(const BoardViewState& view);
// Sets the rotation extents A and B from the rotation and the canvas size.
void SetRotationExtents(BoardViewState& view, int canvasWidth, int canvasHeight);

// The dot Y of the usable desk's top edge: the desk's two Y margins.
double UsableTopDots(const BoardViewState& view);
// The position (dots, Y down from the desk top) that centres an extent of
// w × h dots on the usable desk, the machine's travel (UsableWidthIn,
// UsableHeightIn); never negative.  A new import's place, and the import's
// "Center".
void FitToDesk(const BoardViewState& view, double w, double h, double& x, double& y);
// Widens `united` (min X, min Y, max X, max Y) to hold `box`; the first
// box (any false) becomes it.  any is true afterwards.
void UniteExtent(double united[4], const double box[4], bool& any);
// What the user is told of a board (inches) that does not fit the usable
// desk, in the display unit; empty when it fits.
std::string DeskOversizeNote(const BoardViewState& view, double widthIn, double heightIn, bool mm);
// Negative coordinates of the pair become 0.
void ClampToNonNegative(double& x, double& y);
// The board Y (inches) of the central line, the line the registration
// mirrors about: half the usable desk height less the central-line offset.
double GetDeskTop(const BoardViewState& view, double centralLineOffsetIn);
// The bottom side turns over about the central line (board Y `lineYIn`):
// the writers put a bottom-side point of desk dot Y d at d / dpi + this
// offset (inches) where the top side's is at desk height - d / dpi, so that
// the two are mirror images about the line.
double BottomSideOffsetIn(const BoardViewState& view, double lineYIn);
// The same turn-over on the board view: a mirrored layer's dot Y d is drawn
// at this base (desk dots) - d.
double BottomSideMirrorBaseDots(const BoardViewState& view, double lineYIn);

// Board inches to view pixels and back (Y not quantised here).
void BoardToView(const BoardViewState& view, double x, double y, int& px, int& py);
void ViewToBoard(const BoardViewState& view, int px, int py, double& x, double& y);
// A machine position in steps to view pixels.  The machine counts from the
// desk's usable corner as the programs do, and board (0, 0) is that corner,
// so the position maps as a program point at steps / stepsPerInch.
void MachineToView(const BoardViewState& view, double xSteps, double ySteps, double stepsPerInch, int& px, int& py);

// The four rotation transforms.  RotateViewPoint takes a canvas point to
// the view; ViewToCanvasPoint is its inverse (where the view point shows).
void RotateViewPoint(const BoardViewState& view, int& x, int& y);
void ViewToCanvasPoint(const BoardViewState& view, int& x, int& y);
void RotateScreenDelta(int rotation, int& dx, int& dy);
void UnrotateScreenPoint(int rotation, int& dx, int& dy);
void UnrotateBoardDelta(int rotation, double& dx, double& dy);

// A scroll bar's numbers.
struct ScrollBarNumbers {
    int position = 0;
    int min = 0;
    int max = 0;
    int pageSize = 0;
    int smallChange = 1;
    int largeChange = 1;
};
// The steps shrink near both ends, so that a click never steps past one.
void AdjustScrollSteps(ScrollBarNumbers& bar);
void SetScrollBarRange(ScrollBarNumbers& bar, int position, int max, int min);

// The scroll-bar panels and the canvas placement for a content size.
struct ScrollLayoutInput {
    int contentWidth = 0;  // screen axes
    int contentHeight = 0;
    int roomWidth = 0;  // client size of the canvas host
    int roomHeight = 0;
    int barWidth = 0;  // width of the vertical bar's panel
    int barHeight = 0;
};
struct ScrollLayout {
    bool showHorz = false;
    bool showVert = false;
    int visibleWidth = 0;
    int visibleHeight = 0;
    int canvasLeft = 0;
    int canvasTop = 0;
};
ScrollLayout LayoutScrollBars(const ScrollLayoutInput& input);

// The offsets that show the desk point under a click on the panorama box
// (box pixels; clamped to the box); canvas extents as the window shows them.
struct PanoramaClick {
    int boxX = 0, boxY = 0, boxWidth = 0, boxHeight = 0;
    int canvasWidth = 0, canvasHeight = 0;
};
// The canvas shift (dx, dy) to pass to the scroll; both 0 when none.
void PanoramaClickShift(const BoardViewState& view, const PanoramaClick& click, int& dx, int& dy);
