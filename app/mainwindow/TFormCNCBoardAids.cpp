// The board aids of the main window: the material area (filled under the
// layers in CAM work, a dashed XOR outline while a program is selected,
// "Default.MA" beside the settings), fiducial registration mode with its
// hint, the machining window, and the G-code paths and user axes drawn
// over the items.

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QToolButton>
#include <cmath>
#include <filesystem>

#include "app/boarddraw/qt/TFormPaint.h"
#include "app/core/DebugLog.h"
#include "app/core/IniSettings.h"
#include "app/geometry/CanvasService.h"
#include "app/machine/GCodeRunThread.h"
#include "app/machine/MachineCommandLayer.h"
#include "app/machine/MachineSteps.h"
#include "app/machine/TGCode.h"
#include "app/mainwindow/MainSettings.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/ObjectTable.h"
#include "app/writers/WriterGlobals.h"

namespace {

// Keeps the state of the board aids in aids_ and turns it into overlay lines, filled polygons and
// G-code paths. The material outline, the fiducial hint and the machining frame share one pattern:
// a Toggle method draws or removes the overlay by its shown flag, with Show and Hide methods
// guarding it. A change of data therefore runs hide, change, show; with the flag still set, Show
// does nothing and the old shape would stay. PaintUnderItems and PaintOverItems supply what is
// drawn below and above the items. The machining window is also copied to WriterGlobals, so it
// affects programs as well as the screen.
constexpr ColorWord kSilver = 0xC0C0C0;
// Red sits in the low byte, which makes this value yellow.
constexpr ColorWord kYellowFrame = 0x00FFFF;

}  // namespace

// ---- menus -------------------------------------------------------------------

void TFormCNC::CreateBoardAidMenus() {
    // The object names matter beyond this method: FiducialRegistrationMode1Click finds its action
    // by name to set the check mark. A null handler adds the entry without a connection.
    auto add = [this](QMenu* menu, const char* name, const char* text, void (TFormCNC::*handler)()) {
        QAction* action = menu->addAction(QString::fromUtf8(text));
        action->setObjectName(name);
        if (handler) connect(action, &QAction::triggered, this, handler);
        return action;
    };
    // The material-area entries of the CAM menu.
    if (auto* cam = menuBar()->findChild<QMenu*>("CAM1")) {
        add(cam, "AddPointMousePosition1", "Add Point (Mouse)", &TFormCNC::AddPointMousePosition1Click);
        add(cam, "AddPointCamera1", "Add Point (Camera)", nullptr);
        add(cam, "ClearMaterialArea1", "Clear", &TFormCNC::ClearMaterialAreaClick);
    }
    if (auto* cnc = menuBar()->findChild<QMenu*>("CNC1")) {
        QMenu* material = cnc->addMenu("Material Area");
        material->setObjectName("MaterialArea2");
        add(material, "AddPointMousePosition2", "Add Point (Mouse)", &TFormCNC::AddPointMousePosition1Click);
        add(material, "AddPointSpindlePosition2", "Add Point (Spindle)", &TFormCNC::AddPointSpindlePosition2Click);
        add(material, "AddPointCamera2", "Add Point (Camera)", nullptr);
        add(material, "ClearMaterialArea2", "Clear", &TFormCNC::ClearMaterialAreaClick);
        add(cnc, "FiducialRegistrationMode1", "Fiducial Registration Mode", &TFormCNC::FiducialRegistrationMode1Click)
            ->setCheckable(true);
        add(cnc, "Showpossiblefiducialpoint2positions1", "Show Possible Fiducial point 2 positions",
            &TFormCNC::Showpossiblefiducialpoint2positions1Click);
        add(cnc, "SelectMachiningWindowCNC", "Select Machining Window", &TFormCNC::SelectMachiningWindowCNCClick);
        // This entry is looked up, not created, so it is connected only when the CNC menu already
        // holds it.
        if (QAction* clear = cnc->findChild<QAction*>("ClearMachiningWindow1"))
            connect(clear, &QAction::triggered, this, &TFormCNC::ClearMachiningWindowCNCClick);
    }
}

// ---- shapes ----------------------------------------------------------------------

QPoint TFormCNC::BoardToCanvas(double x, double y) const {
    // Although const, this writes the global screen rotation. ViewRotatePoint is handed nothing
    // but the point, so the three globals are brought up to date with the present view just before
    // the call.
    int px = 0, py = 0;
    BoardToView(view_, x, y, px, py);
    ScreenRotation = view_.rotation;
    ScreenRotationHeight = view_.rotationA;
    ScreenRotationWidth = view_.rotationB;
    const CanvasPoint p = ViewRotatePoint({px, py});
    return {p.x, p.y};
}

// Joins neighbouring points with one line shape per segment. Four points give three lines when
// open and four when closed, the last running from point 3 back to point 0 through the modulo.
std::vector<OverlayShape> TFormCNC::BoardPolylineShapes(const std::vector<std::pair<double, double>>& points,
                                                        bool closed, ColorWord colour, bool dashed) const {
    std::vector<OverlayShape> shapes;
    const size_t n = points.size();
    // The one is added to i, not taken from n, because n is unsigned and n - 1 would wrap for an
    // empty list. No points give no shapes; a single closed point gives one line of zero length.
    for (size_t i = 0; i + 1 < n + (closed ? 1 : 0); ++i) {
        const auto& a = points[i];
        const auto& b = points[(i + 1) % n];
        OverlayShape s;
        s.isRect = false;
        s.line = QLine(BoardToCanvas(a.first, a.second), BoardToCanvas(b.first, b.second));
        s.color = colour;
        s.dashed = dashed;
        shapes.push_back(s);
    }
    return shapes;
}

// ---- material area -----------------------------------------------------------------

std::string TFormCNC::MaterialAreaPath(const char* name) const {
    // The area file lives in the folder of the settings file, whatever the working directory is.
    const std::string folder = std::filesystem::path(GetIniPath()).parent_path().string();
    const std::string path = folder + "/" + name;
    DebugPrintf("Default Material Area file: %s\r\n", path.c_str());
    return path;
}

// Also true outside CNC mode and when the process list does not exist. It decides between the two
// looks of the material area: filled while this is true, outlined while it is false.
bool TFormCNC::NoProcessSelected() const {
    return !cncMode_ || !ComboBoxCNCProcess || ComboBoxCNCProcess->currentIndex() < 0;
}

// Returns false and changes nothing once kMaxPoints is reached. The board is repainted from the
// second point on, since DrawMaterialArea fills nothing with fewer than two.
bool TFormCNC::AddMaterialAreaPoint(double x, double y) {
    if (aids_.material.Count() >= MaterialArea::kMaxPoints) return false;
    HideMaterialAreaOutline();
    aids_.material.Add(x, y);
    ShowMaterialAreaOutline();
    if (aids_.material.Count() > 1) InvalidateBoardView();
    return true;
}

// Uses the board position stored for the pop-up menu, not where the mouse is when the entry is
// chosen.
void TFormCNC::AddPointMousePosition1Click() {
    AddMaterialAreaPoint(input_.popupBoardX, input_.popupBoardY);
}

// Takes the point from the machine, so it is refused while homing, a running program or a move
// could be changing the position. Dividing steps by steps per inch gives inches: 2500 at 1000 is
// 2.5. A resolution of zero or less is refused before the division.
void TFormCNC::AddPointSpindlePosition2Click() {
    if (!cncMode_ || homing_ || ProgramRunning() || MachineLayer().MoveInProgress()) return;
    const MachineCommandLayer::Position at = MachineLayer().MachinePosition();
    const double resolution = ProgramMainSettings().machineResolutionDpi;
    if (resolution <= 0) return;
    AddMaterialAreaPoint(at.x / resolution, at.y / resolution);
}

// Returns whether there was anything to clear, and asks for a repaint only then.
bool TFormCNC::ClearMaterialArea() {
    HideMaterialAreaOutline();
    const bool had = aids_.material.Clear();
    ShowMaterialAreaOutline();
    if (had) InvalidateBoardView();
    return had;
}

bool TFormCNC::SaveMaterialArea(const std::string& file) {
    return aids_.material.Save(file);
}

// The present area is cleared before the file is read, so a failed load leaves an empty area, not
// the previous one. Reading into a local object keeps a partly read file out of aids_.
bool TFormCNC::LoadMaterialArea(const std::string& file) {
    ClearMaterialArea();
    MaterialArea loaded;
    if (!loaded.Load(file)) return false;
    HideMaterialAreaOutline();
    aids_.material = loaded;
    ShowMaterialAreaOutline();
    if (aids_.material.Count() > 1) InvalidateBoardView();
    return true;
}

bool TFormCNC::SaveDefaultMaterialArea() {
    return SaveMaterialArea(MaterialAreaPath("Default.MA"));
}

bool TFormCNC::LoadDefaultMaterialArea() {
    return LoadMaterialArea(MaterialAreaPath("Default.MA"));
}

// Needs at least two points; a single point shows up only as the cross of the outline overlay.
void TFormCNC::DrawMaterialArea() {
    if ((drawMode_ & 0x40000) || viewModes_.transparent || aids_.material.Count() < 2) return;
    std::vector<CanvasPoint> corners;
    for (const MaterialPoint& p : aids_.material.Outline()) {
        int px = 0, py = 0;
        BoardToView(view_, p.x, p.y, px, py);
        // View points: the canvas polygon turns them to the screen.
        corners.push_back({px, py});
    }
    const ColorWord colour = static_cast<ColorWord>(ProgramMainSettings().materialAreaColor);
    // The brush colour is remembered here and put back after the fill. The pen takes the fill's
    // own colour, so the edge does not stand out.
    const ColorWord brush = CanvasBrushColor;
    CanvasSetPenWidth(0);
    CanvasSetPenColor(colour);
    CanvasSetBrushColor(colour);
    CanvasPolygonScreen(BoardCanvas, corners.data(), static_cast<int>(corners.size()));
    CanvasSetBrushColor(brush);
}

// A missing or non-checkable button counts as shown, so only a button switched off hides the
// outline.
bool TFormCNC::TacksShown() const {
    auto* tacks = findChild<QToolButton*>("TntSpeedButtonTacks");
    return !tacks || !tacks->isCheckable() || tacks->isChecked();
}

// The process check comes before the shown test, so without a selected process this neither draws
// nor removes. That is why HideMaterialAreaOutline calls HideOverlay directly: an outline can
// still be taken away after the process is deselected.
void TFormCNC::ToggleMaterialAreaOutline() {
    if (NoProcessSelected()) return;
    if (aids_.materialOutline.shown) {
        HideOverlay(aids_.materialOutline);
        return;
    }
    const ColorWord colour = static_cast<ColorWord>(ProgramMainSettings().materialAreaColor);
    std::vector<OverlayShape> shapes;
    // One point has no outline, so it becomes a cross with arms of 5 pixels: at (100, 80) the
    // lines run from 95 to 105 across and from 75 to 85 down.
    if (aids_.material.Count() == 1) {
        const QPoint c = BoardToCanvas(aids_.material.Points()[0].x, aids_.material.Points()[0].y);
        OverlayShape h, v;
        h.isRect = v.isRect = false;
        h.line = QLine(c.x() - 5, c.y(), c.x() + 5, c.y());
        v.line = QLine(c.x(), c.y() - 5, c.x(), c.y() + 5);
        h.color = v.color = colour;
        h.dashed = v.dashed = true;
        shapes = {h, v};
    } else if (aids_.material.Count() > 1) {
        std::vector<std::pair<double, double>> points;
        for (const MaterialPoint& p : aids_.material.Outline()) points.emplace_back(p.x, p.y);
        shapes = BoardPolylineShapes(points, true, colour, true);
    }
    ShowOverlay(aids_.materialOutline, shapes);
}

// Does nothing while an item is dragged or the tacks are switched off. The process check is left
// to the toggle.
void TFormCNC::ShowMaterialAreaOutline() {
    if (!aids_.materialOutline.shown && !input_.draggedItem && TacksShown()) ToggleMaterialAreaOutline();
}

void TFormCNC::HideMaterialAreaOutline() {
    if (aids_.materialOutline.shown) HideOverlay(aids_.materialOutline);
}

// ---- fiducial registration -----------------------------------------------------------

void TFormCNC::FiducialRegistrationMode1Click() {
    FiducialState& f = aids_.fiducial;
    if (f.mode) {
        f.mode = false;
        HideFiducialHints();
        f.hintValid = false;
        f.step = 0;
        UpdateCaptions(true);
        // The bit is tested before it is subtracted; taking 0x10 from a mode without it would
        // borrow from higher bits and change them.
        if (drawMode_ & 0x10) {
            drawMode_ -= 0x10;
            UpdateCaptions(true);
        }
    } else {
        f.mode = true;
        // Entering replaces the whole draw mode, while leaving takes off just 0x10. Modes set
        // before entering are therefore not restored on the way out.
        drawMode_ = 0x12010;
        if (ObjectCount > 0) {
            for (const char* name : {"TntSpeedButtonShowGerberData", "TntSpeedButtonDrawAllGCode"})
                if (auto* button = findChild<QToolButton*>(name); button && button->isCheckable())
                    button->setChecked(false);
        }
        UpdateCaptions(true);
    }
    // Clicking a checkable action flips its mark by itself, so the mark is set again from the real
    // state. setChecked does not emit triggered, so this handler is not entered a second time.
    if (auto* item = findChild<QAction*>("FiducialRegistrationMode1")) item->setChecked(f.mode);
    UpdateAllObjectViews();
}

// Does nothing when the mode is off. Captions and views are updated only if a first point had been
// taken and the caller asks for it; LeaveCncModeAids passes false.
void TFormCNC::LeaveFiducialMode(bool refresh) {
    FiducialState& f = aids_.fiducial;
    if (!f.mode) return;
    f.mode = false;
    HideFiducialHints();
    f.hintValid = false;
    if (f.step != 0) {
        f.step = 0;
        if (refresh) {
            UpdateCaptions(true);
            UpdateAllObjectViews();
        }
    }
}

// Step 1 means the first point is known, which Showpossiblefiducialpoint2positions1Click requires
// before it offers a hint.
void TFormCNC::TakeFirstFiducialPoint(double x, double y) {
    aids_.fiducial.firstX = x, aids_.fiducial.firstY = y;
    aids_.fiducial.step = 1;
}

// The old hint goes first, even if no new one follows. A candidate within 0.0001 inch of the first
// point is rejected, because the circle through it would have practically no radius.
void TFormCNC::Showpossiblefiducialpoint2positions1Click() {
    FiducialState& f = aids_.fiducial;
    HideFiducialHints();
    if (f.step != 1) return;
    f.candidateX = input_.popupBoardX;
    f.candidateY = input_.popupBoardY;
    f.hintValid = std::hypot(f.candidateX - f.firstX, f.candidateY - f.firstY) > 0.0001;
    if (f.hintValid) ShowFiducialHint();
}

void TFormCNC::ToggleFiducialHint() {
    const FiducialState& f = aids_.fiducial;
    if (aids_.fiducialHint.shown) {
        HideOverlay(aids_.fiducialHint);
        return;
    }
    std::vector<OverlayShape> shapes;
    if (f.hintValid) {
        // A full circle about the first point through the candidate.
        const double r = std::hypot(f.candidateX - f.firstX, f.candidateY - f.firstY);
        // Starting at the candidate's own angle makes it the first corner of the polygon, so the
        // drawn line passes exactly through it.
        const double a0 = std::atan2(f.candidateY - f.firstY, f.candidateX - f.firstX);
        const double pixels = r * view_.dotsPerInch / view_.scale;
        // The number of corners grows with the radius on screen: 100 pixels give 20 + 11 = 31.
        // Small circles keep at least 12, and the cap at 2000 pixels limits a strongly zoomed view
        // to 411.
        const int n = std::max(12, static_cast<int>(std::min(pixels, 2000.0) * 0.2) + 11);
        std::vector<std::pair<double, double>> points;
        for (int i = 0; i < n; ++i) {
            const double a = a0 + 2 * 3.14159265358979323846 * i / n;
            points.emplace_back(f.firstX + r * std::cos(a), f.firstY + r * std::sin(a));
        }
        shapes = BoardPolylineShapes(points, true, kSilver, true);
    }
    ShowOverlay(aids_.fiducialHint, shapes);
}

// The hint needs both CNC mode and fiducial mode. Testing the shown flag here makes sure the
// toggle can only draw, never remove.
void TFormCNC::ShowFiducialHint() {
    if (!input_.draggedItem && cncMode_ && aids_.fiducial.mode && !aids_.fiducialHint.shown) ToggleFiducialHint();
}

void TFormCNC::HideFiducialHints() {
    if (aids_.fiducialHint.shown) ToggleFiducialHint();
}

// More than a test: a code for the other side drops a first point already taken and stores the new
// side. A code with bits of both sides counts as top, since that mask is tried first; a code with
// neither returns false and leaves the state alone.
bool TFormCNC::IsProgramSelectable(uint32_t code) {
    bool side;
    if (code & kTopSideProgramCodes)
        side = false;
    else if (code & kBottomSideProgramCodes)
        side = true;
    else
        return false;
    if (side != aids_.fiducial.programSide) ResetFiducialStep();
    aids_.fiducial.programSide = side;
    return true;
}

void TFormCNC::ResetFiducialStep() {
    aids_.fiducial.step = 0;
}

// Outside fiducial mode the flag is not written, so the caller's own value stands and must be set
// beforehand. A null pointer is accepted.
void TFormCNC::GetFiducialMirror(bool* flag) const {
    if (aids_.fiducial.mode && flag) *flag = aids_.fiducial.programSide;
}

// ---- machining window -------------------------------------------------------------------

void TFormCNC::SelectMachiningWindowCNCClick() {
    MachiningWindowState& w = aids_.window;
    w.selecting = true;
    const double resolution = ProgramMainSettings().machineResolutionDpi;
    // Snaps to whole machine steps, so that the corner is a position the machine can reach.
    // Without a valid resolution the value passes unchanged.
    auto snap = [resolution](double v) { return resolution > 0 ? RoundedSteps(v, resolution) / resolution : v; };
    double x = snap(input_.popupBoardX), y = snap(input_.popupBoardY);
    HideMachiningWindowFrame();
    // Clamping follows snapping, because rounding could push a point at the border past the desk.
    // std::clamp needs a desk size that is not negative.
    x = std::clamp(x, 0.0, view_.deskWidthIn);
    y = std::clamp(y, 0.0, view_.deskHeightIn);
    // Both corners start on the same point; SetMachiningWindowCorner then moves only the second
    // one.
    w.x0 = w.x1 = x;
    w.y0 = w.y1 = y;
    // Starting a new selection drops the old window at once, for the writers too, so programs
    // built meanwhile are not limited by it.
    if (w.defined) {
        w.defined = false;
        ApplyMachiningWindow();
        InvalidateBoardView();
    }
}

// Follows the mouse while selecting and is ignored otherwise. Until finished is set, the second
// corner may lie left of or below the first.
void TFormCNC::SetMachiningWindowCorner(double x, double y, bool finished) {
    MachiningWindowState& w = aids_.window;
    if (!w.selecting) return;
    HideMachiningWindowFrame();
    w.x1 = std::clamp(x, 0.0, view_.deskWidthIn);
    w.y1 = std::clamp(y, 0.0, view_.deskHeightIn);
    if (finished) {
        // Ordering waits until the end, because swapping during the drag would lose the fixed
        // corner. Starting at (3, 2) and finishing at (1, 4) gives x from 1 to 3 and y from 2 to
        // 4.
        if (w.x0 > w.x1) std::swap(w.x0, w.x1);
        if (w.y0 > w.y1) std::swap(w.y0, w.y1);
        w.selecting = false;
        // A window without area limits nothing and is not set.
        if (!w.defined && w.x1 > w.x0 && w.y1 > w.y0) {
            w.defined = true;
            ApplyMachiningWindow();
            if (cncMode_) RefreshCncProgram();
        }
    }
    // After a window without area both selecting and defined are false, so this call draws
    // nothing.
    ShowMachiningWindowFrame();
}

// The programs cut inside the window while it is set (the same inches:
// the machine's origin is the desk's).
void TFormCNC::ApplyMachiningWindow() {
    const MachiningWindowState& w = aids_.window;
    // The defined flag travels with the corners, so this one call both sets and lifts the limit.
    // It has to follow every change of defined, or the writers keep working with the old window.
    WriterGlobals.Window = {w.x0, w.y0, w.x1, w.y1, w.defined};
}

// The pointers are dropped directly and not through SetShownProgram, which would also request a
// repaint.
void TFormCNC::ReleaseBoardAids() {
    aids_.window = {};
    ApplyMachiningWindow();
    aids_.shownProgram = aids_.runPath = nullptr;
}

void TFormCNC::MachiningWindowMouse(int x, int y, bool finished) {
    double bx = 0, by = 0;
    ScreenToBoardSnapped(x, y, bx, by);
    SetMachiningWindowCorner(bx, by, finished);
}

void TFormCNC::ClearMachiningWindowCNCClick() {
    ClearMachiningWindow();
}

// Ends a selection in progress in any case, but rebuilds programs only if a window had really been
// limiting them.
void TFormCNC::ClearMachiningWindow() {
    MachiningWindowState& w = aids_.window;
    w.selecting = false;
    if (!w.defined) return;
    HideMachiningWindowFrame();
    w.defined = false;
    ApplyMachiningWindow();
    if (cncMode_) RefreshCncProgram();
}

// The programs are rebuilt before the repaint is requested, so the board shows the new ones.
void TFormCNC::RefreshCncProgram() {
    ++cncProgramRefreshes_;
    BuildProgramsForCncMode();
    InvalidateBoardView();
    UpdateCanvasCursor();
}

void TFormCNC::ToggleMachiningWindowFrame() {
    if (aids_.machiningFrame.shown) {
        HideOverlay(aids_.machiningFrame);
        return;
    }
    const MachiningWindowState& w = aids_.window;
    const QPoint a = BoardToCanvas(w.x0, w.y0), b = BoardToCanvas(w.x1, w.y1);
    OverlayShape s;
    // Normalizing is needed because the corners are unordered during a drag, and the mapping to
    // the canvas may turn or flip them as well.
    s.rect = QRect(a, b).normalized();
    s.color = kYellowFrame;
    ShowOverlay(aids_.machiningFrame, {s});
}

void TFormCNC::ShowMachiningWindowFrame() {
    const MachiningWindowState& w = aids_.window;
    if (!input_.draggedItem && !aids_.machiningFrame.shown && (w.selecting || w.defined)) ToggleMachiningWindowFrame();
}

void TFormCNC::HideMachiningWindowFrame() {
    if (aids_.machiningFrame.shown) ToggleMachiningWindowFrame();
}

// ---- paths and the paint's share ------------------------------------------------------------

GCodePathView TFormCNC::PathView() const {
    // A snapshot of the present view for the path drawing, built anew for each call so that zoom
    // and scroll changes are picked up. Fiducial crosses are asked for only when the object table
    // is empty.
    GCodePathView v;
    v.dotsPerInch = view_.dotsPerInch;
    v.pixelsPerDot = view_.inverseScale;
    v.offsetX = view_.offsetX, v.offsetY = view_.offsetY;
    v.originX = view_.originX, v.originY = view_.originY;
    v.deskHeightIn = view_.deskHeightIn;
    v.ucs = aids_.ucs;
    v.fiducialCrosses = aids_.fiducial.mode && ObjectCount == 0;
    return v;
}

int TFormCNC::DrawGCodePath(CanonRecordList* records, int first, int colourSet, int end) {
    // The leading :: reaches the free function, whose name this member hides.
    return ::DrawGCodePath(records, first, colourSet, end, PathView());
}

void TFormCNC::DrawUserCoordinateAxes() {
    const MainSettings& s = ProgramMainSettings();
    // The axes get the desk less its margins: a width of 12 inches with 0.5 on either side leaves
    // 11.
    const double usableWidth = s.deskWidthIn - s.deskMarginLeftIn - s.deskMarginRightIn;
    const double usableHeight = s.deskHeightIn - s.deskMarginBottomIn - s.deskMarginTopIn;
    ::DrawUserCoordinateAxes(PathView(), usableWidth, usableHeight);
}

void TFormCNC::SetUserCoordinateSystem(const UserCoordinateSystem& ucs) {
    aids_.ucs = ucs;
    InvalidateBoardView();
}

// Both record lists are borrowed, so their owner must keep them alive until other pointers are set
// here. A different run path is drawn to its end at first; passing the same one again keeps
// runPathEnd. The comparison therefore has to come before the assignment.
void TFormCNC::SetShownProgram(CanonRecordList* loaded, CanonRecordList* runPath) {
    aids_.shownProgram = loaded;
    if (aids_.runPath != runPath) aids_.runPathEnd = INT32_MAX;
    aids_.runPath = runPath;
    InvalidateBoardView();
}

void TFormCNC::ShowEditorProgram() {
    if (!MemoG || ProgramRunning()) return;
    const std::string text = MemoG->toPlainText().toLatin1().toStdString();
    auto code = std::make_unique<TGCode>();
    // Empty text and text that cannot be interpreted are treated alike: no program is kept and the
    // path disappears from the board.
    if (text.empty() || !code->InterpretText(text)) code.reset();
    // This assignment frees the previous program while aids_.shownProgram still points into it.
    // SetShownProgram must follow at once, before anything can paint.
    shownCode_ = std::move(code);
    SetShownProgram(shownCode_ ? shownCode_->Records() : nullptr, aids_.runPath);
}

void TFormCNC::LeaveCncModeAids() {
    LeaveFiducialMode(false);
    // The borrowed pointers are cleared before their owners are released, so no paint can reach
    // freed records.
    SetShownProgram(nullptr, nullptr);
    shownCode_.reset();
    runPathRecords_.reset();
}

void TFormCNC::AfterJobReplaced() {
    ClearMachiningWindow();
    LeaveTransparentMode();
    ShowBothSides();
    ReapplyCopperView();
}

void TFormCNC::PaintUnderItems() {
    // With a process selected the fill is left out, and the dashed outline takes its place.
    if (!NoProcessSelected()) return;
    DrawMaterialArea();
    DrawCutoutsHistory();
}

void TFormCNC::PaintOverItems() {
    auto* spindlePath = findChild<QToolButton*>("TntSpeedButtonDrawRawGerberView");
    // Outside CNC mode the paths are drawn only while the spindle path button is checked; the user
    // axes do not depend on it.
    if (!cncMode_ && !(spindlePath && spindlePath->isChecked())) {
        if (aids_.ucs.active) DrawUserCoordinateAxes();
        return;
    }
    // Later calls paint over earlier ones: the loaded program in colour set 1, then the run path
    // in set 2 up to runPathEnd, and the axes last.
    if (aids_.shownProgram) DrawGCodePath(aids_.shownProgram, 0, 1, INT32_MAX);
    if (aids_.runPath) DrawGCodePath(aids_.runPath, 0, 2, aids_.runPathEnd);
    if (cncMode_) DrawSelectedProcessPaths();
    if (aids_.ucs.active) DrawUserCoordinateAxes();
}

// Hides whatever is shown and returns it as a bit mask for ResumeBoardAids. The material outline
// and the machining frame together give 1 + 4 = 5.
int TFormCNC::SuspendBoardAids() {
    int shown = 0;
    if (aids_.materialOutline.shown) shown |= 1, HideMaterialAreaOutline();
    if (aids_.fiducialHint.shown) shown |= 2, HideFiducialHints();
    if (aids_.machiningFrame.shown) shown |= 4, HideMachiningWindowFrame();
    if (tackMarks_.shown) shown |= 8, HideTackMarks();
    if (measureLine_.shown) shown |= 16, HideOverlay(measureLine_);
    return shown;
}

// Brings the aids back in the reverse order. The material, fiducial and machining Show methods
// check their conditions again, so an aid that no longer applies, for instance during a drag,
// stays hidden despite its bit.
void TFormCNC::ResumeBoardAids(int shown) {
    if (shown & 16) DrawMeasureLine();
    if (shown & 8) ShowTackMarks();
    if (shown & 4) ShowMachiningWindowFrame();
    if (shown & 2) ShowFiducialHint();
    if (shown & 1) ShowMaterialAreaOutline();
}
