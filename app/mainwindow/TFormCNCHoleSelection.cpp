// The hole selection of the board view and the commands on it: the R key's
// rectangles (CAM mode: drill hits; CNC mode: work-area regions) with their
// XOR frames, the count tip, "Change Selected Holes' Diameter ..." and
// "Delete Selected Holes" with their undo steps and the rewrite of the
// edited drill files; and the entry points of the selected program drawn
// over the board.

// The drill records name a field "slots", which Qt's keywords would
// swallow: they come before the toolkit's headers.
#include "app/importers/DrillFileRewrite.h"
#include "app/importers/DrillLayerSource.h"
#include "app/writers/DrillData.h"
#include "app/writers/SelectedDrillHits.h"
// clang-format off
#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
// clang-format on

#include "app/boarddraw/DrillHitPlacement.h"
#include "app/boarddraw/GCodePathDrawing.h"
#include "app/core/DebugLog.h"
#include "app/core/ToolKey.h"
#include "app/core/qt/InfoTips.h"
#include "app/core/qt/LanguageTables.h"
#include "app/geometry/CanvasService.h"
#include "app/joblayer/CNCObject.h"
#include "app/mainwindow/JobDialogHooks.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"
#include "app/writers/EntryPointDrill.h"

namespace {

constexpr const char* kDrillExportComment = "Mivra Drill Export";

// A shown item's drill data and the layer that places its holes.
struct ShownDrill {
    TDrill* drill;
    CNCVector* layer;
};

// The list is built afresh from the object table on each call and owns nothing; its pointers are
// good only while the items and their layers stay in place. Items that are hidden, or lack holes
// or a copper layer, are left out, so the selection commands do not touch them.
std::vector<ShownDrill> ShownDrills() {
    std::vector<ShownDrill> out;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        CNCObject* layer = item && item->enabled ? item->Layer() : nullptr;
        TDrill* drill = layer ? DrillOfSource(layer->Drill()) : nullptr;
        if (!drill || !drill->Holes() || !layer->CopperLayer()) continue;
        // Items sharing one layer edit its holes once.
        bool known = false;
        for (const ShownDrill& d : out) known = known || d.drill == drill;
        // When several items share one drill, the first in table order supplies the layer that
        // places its holes.
        if (!known) out.push_back({drill, layer->CopperLayer()});
    }
    return out;
}

// Unlike ShownDrills, this does not ask whether the item is shown or has holes; null comes back
// for a null item, or one without a layer or drill data.
TDrill* DrillOfItem(CNCObj* item) {
    CNCObject* layer = item ? item->Layer() : nullptr;
    return layer ? DrillOfSource(layer->Drill()) : nullptr;
}

}  // namespace

// ---- selection ---------------------------------------------------------------------

bool TFormCNC::ShowSelectedHoleCount() {
    int count = 0;
    // Without a size map the call only counts; the counts of all shown drills are added up.
    for (const ShownDrill& d : ShownDrills()) count += CollectSelectedHoleSizes(*d.layer, d.drill, nullptr);
    if (count == 0) return false;
    if (holeSel_.fiducial)
        ShowInfoTipAt(this, 13000, 1500, "%i fiducial holes selected", count);
    else
        ShowInfoTipAt(this, 13000, 1500, "%i holes selected", count);
    return true;
}

bool TFormCNC::ClearHoleSelection() {
    bool any = false;
    // The call stands left of the ||, so every drill is cleared; the other way round, the first
    // drill with marks would stop the clearing of the rest.
    for (const ShownDrill& d : ShownDrills()) any = ClearHoleMarks(d.drill) || any;
    return any;
}

// Ends the hole mode altogether: frame, rectangles, a drag under way and the fiducial flag. With
// the rectangles gone, the next R press in CAM mode starts a new selection.
void TFormCNC::DeselectHoles(bool repaint) {
    HideHoleOverlay();
    holeSel_.rectangles.reset();
    holeSel_.holes = RegionPickMode{};
    holeSel_.fiducial = false;
    // ClearHoleSelection comes first in the condition because the marks must go even when the
    // caller wants no repaint.
    if (ClearHoleSelection() && repaint) InvalidateBoardView();
}

// Returns how many drills have selected holes, not how many holes. The drills add to the same map,
// so a size found in several of them can be offered as one entry.
int TFormCNC::CollectSelectedHoles(std::map<int64_t, SelectedHoleSize>* sizes) {
    int contributed = 0;
    for (const ShownDrill& d : ShownDrills())
        if (CollectSelectedHoleSizes(*d.layer, d.drill, sizes) > 0) ++contributed;
    return contributed;
}

void TFormCNC::ClearSelectedHoles1Click() {
    DeselectHoles(true);
}

// ---- the commands ----------------------------------------------------------------------

void TFormCNC::ChangeSelectedHolesProperties1Click() {
    std::map<int64_t, SelectedHoleSize> sizes;
    if (CollectSelectedHoles(&sizes) == 0 || sizes.empty()) return;
    std::vector<HoleDiameterCount> offered;
    int index = 0;
    for (const auto& [key, size] : sizes) {
        DebugPrintf("(%i) %.5f #%i\n", index++, size.diameter, size.count);
        offered.push_back({size.diameter, size.count});
    }
    double diameter = 0;
    // A missing dialog, a cancelled one and a diameter that is zero, negative or not a number all
    // end here, before an undo step is recorded or a hole changed.
    if (!JobDialogs().holeDiameter || !JobDialogs().holeDiameter(this, offered, diameter) || !(diameter > 0)) return;
    // The undo step has to come before the holes change, and the holes must change before
    // DeselectHoles removes the marks that say which ones are meant.
    RecordEditStep(UndoOperation::kHolesDiameter);
    holeSel_.edited.clear();
    // Only drills in which a hole really changed join the list that ReexportDrillFiles works
    // through.
    for (const ShownDrill& d : ShownDrills())
        if (ChangeSelectedHoles(d.drill, diameter) > 0) holeSel_.edited.push_back(d.drill);
    if (!holeSel_.edited.empty()) CountObjectChange();
    ReexportDrillFiles(kDrillExportComment);
    DeselectHoles(true);
    SyncProjectDrillTools();
    UpdateDrillToolsCaption();
}

void TFormCNC::ChangeSelectedHolesProperties2Click() {
    ChangeSelectedHolesProperties1Click();
}

void TFormCNC::DeleteSelectedHoles1Click() {
    std::map<int64_t, SelectedHoleSize> sizes;
    if (CollectSelectedHoles(&sizes) == 0 || sizes.empty()) return;
    const std::string heading =
        TranslateText("[S317]", "Do you really want to delete the selected holes:").toStdString();
    const std::string text = DeleteHolesQuestion(heading, sizes, ProgramMainSettings().unitsMm == 1);
    const char* title = "Mivra -> Delete!";
    // The job dialog hook is asked when set, else the project dialogs, where only Yes counts; any
    // other answer leaves the job and the undo steps alone.
    const bool yes = JobDialogs().askYesNo ? JobDialogs().askYesNo(this, title, text)
                                           : ProjectDialogs().ask(this, title, text, false) == ProjectDialogHooks::Yes;
    if (!yes) return;
    // From here the order is that of the diameter command: undo step, edit, file rewrite, and only
    // then the marks and the tool lists.
    RecordEditStep(UndoOperation::kDeleteHoles);
    holeSel_.edited.clear();
    int deleted = 0;
    for (const ShownDrill& d : ShownDrills()) {
        const int n = DeleteSelectedHoles(d.drill);
        deleted += n;
        if (n > 0) holeSel_.edited.push_back(d.drill);
    }
    if (deleted > 0) CountObjectChange();
    ReexportDrillFiles(kDrillExportComment);
    DeselectHoles(true);
    SyncProjectDrillTools();
    UpdateDrillToolsCaption();
    // DeselectHoles repaints only if it still finds marks to clear, which is not certain once the
    // marked holes are deleted, so the repaint is asked for here as well.
    if (deleted > 0) InvalidateBoardView();
}

void TFormCNC::DeleteSelectedHoles2Click() {
    DeleteSelectedHoles1Click();
}

// Only the drill data an edit changed is written, each once: an untouched
// file keeps its own format and numbering.
bool TFormCNC::ReexportDrillFiles(const char* comment) {
    // The leading :: picks the free function; without it the name would mean this method. The list
    // is emptied afterwards, so a further call without a new edit has no drill to write. Files
    // written count as a change of their own, on top of the one the edit counted.
    const int written = ::ReexportDrillFiles(holeSel_.edited, comment, GetToolStores().drillTools);
    holeSel_.edited.clear();
    if (written > 0) CountObjectChange();
    return written > 0;
}

// Exports the one item's drill whether the item is shown or not, and returns false when it has
// none.
bool TFormCNC::ExportDrillItemExcellon(CNCObj* item, const char* comment) {
    TDrill* drill = DrillOfItem(item);
    return drill && ::ExportDrillItemExcellon(*drill, comment, GetToolStores().drillTools);
}

// ---- the R key's rectangles ------------------------------------------------------------

namespace {

OverlayShape FrameShape(QPoint a, QPoint b, ColorWord colour, bool dashed) {
    OverlayShape s;
    // A drag to the left or upwards gives corners in reverse order; normalizing swaps them, so the
    // frame is the same whichever corner the drag began at.
    s.rect = QRect(a, b).normalized();
    s.color = colour;
    s.dashed = dashed;
    return s;
}

}  // namespace

void TFormCNC::ShowHoleOverlay() {
    const RegionPickMode& m = holeSel_.holes;
    // A frame already shown is not drawn again, since a second XOR pass would wipe it out. Callers
    // that move a corner must therefore hide the frame first.
    if (input_.draggedItem || holeSel_.holeOverlay.shown || !m.dragging) return;
    // The corners are kept in board inches and turned into canvas pixels at each showing, so the
    // frame fits the view of that moment.
    ShowOverlay(holeSel_.holeOverlay, {FrameShape(BoardToCanvas(m.a.x, m.a.y), BoardToCanvas(m.b.x, m.b.y),
                                                  MapColor(kColorSelectionRectangle), true)});
}

void TFormCNC::HideHoleOverlay() {
    HideOverlay(holeSel_.holeOverlay);
}

// The same conditions as for the hole frame, on the region mode of CNC mode; its frame is solid
// and has its own colour, so the two can be told apart.
void TFormCNC::ShowContourOverlay() {
    const RegionPickMode& m = holeSel_.regions;
    if (input_.draggedItem || holeSel_.contourOverlay.shown || !m.dragging) return;
    ShowOverlay(holeSel_.contourOverlay, {FrameShape(BoardToCanvas(m.a.x, m.a.y), BoardToCanvas(m.b.x, m.b.y),
                                                     MapColor(kColorRuboutSelection), false)});
}

void TFormCNC::HideContourOverlay() {
    HideOverlay(holeSel_.contourOverlay);
}

// CNC mode: work-area regions (only with items and no program running);
// CAM mode with select mode off: hole rectangles, the marks cleared when the
// rectangles are first made; Ctrl makes them fiducial holes.
bool TFormCNC::RegionPickKeyDown(Qt::KeyboardModifiers shift) {
    if (ObjectCount == 0) return false;
    if (cncMode_) {
        if (ProgramRunning()) return false;
        // The selection object is made on the first press and kept, so later rectangles add to the
        // same regions.
        if (!cncSelection_) CreateCncSelection();
        holeSel_.regions.on = true;
        return true;
    }
    if (input_.selectMode) return false;
    if (!holeSel_.rectangles) {
        holeSel_.rectangles = std::make_unique<TRectSelect>();
        // Marks are cleared only along with new rectangles; a later press of the key keeps the
        // selection and lets more rectangles add to it.
        if (ClearHoleSelection()) InvalidateBoardView();
    }
    // Ctrl counts only at the press that switches the mode on. Repeated key events while the key
    // is held find the mode on and leave the flag as it was.
    if (!holeSel_.holes.on) holeSel_.fiducial = (shift & Qt::ControlModifier) != 0;
    holeSel_.holes.on = true;
    return true;
}

// The key's release ends a mode, or lets the drag under way end it.
bool TFormCNC::RegionPickKeyUp() {
    bool any = false;
    // Both modes are looked at, whatever cncMode_ says now, so a mode switched on before a change
    // between CAM and CNC ends too.
    for (RegionPickMode* m : {&holeSel_.holes, &holeSel_.regions}) {
        if (!m->on) continue;
        any = true;
        if (m->dragging)
            m->endOnRelease = true;
        else
            m->on = false;
    }
    return any;
}

bool TFormCNC::RegionPickMouseDown(int x, int y) {
    RegionPickMode& m = cncMode_ ? holeSel_.regions : holeSel_.holes;
    if (!m.on) return false;
    double bx = 0, by = 0;
    ScreenToBoardSnapped(x, y, bx, by);
    // Both corners start at the same snapped point. No frame is shown yet; the first mouse move
    // brings it up.
    m.a = m.b = {bx, by};
    m.dragging = true;
    return true;
}

bool TFormCNC::RegionPickMouseMove(int x, int y) {
    const bool cnc = cncMode_;
    RegionPickMode& m = cnc ? holeSel_.regions : holeSel_.holes;
    if (!m.dragging) return false;
    // The old frame has to go before the new one can come: the show methods return at once while a
    // frame is shown, and the old rectangle would stay on screen.
    cnc ? HideContourOverlay() : HideHoleOverlay();
    double bx = 0, by = 0;
    ScreenToBoardSnapped(x, y, bx, by);
    m.b = {bx, by};
    cnc ? ShowContourOverlay() : ShowHoleOverlay();
    return true;
}

bool TFormCNC::RegionPickMouseUp() {
    const bool cnc = cncMode_;
    RegionPickMode& m = cnc ? holeSel_.regions : holeSel_.holes;
    if (!m.dragging) return false;
    // Cleared before the frame is hidden, so that the show methods refuse to bring it back.
    m.dragging = false;
    if (cnc) {
        HideContourOverlay();
        // A rectangle that AddRect turns down leaves no undo step and builds no programs.
        if (cncSelection_ && cncSelection_->AddRect(m.a, m.b)) {
            RecordUndoStep(UndoOperation::kSelectionRegion);
            BuildProgramsForCncMode();
            // Called directly, so that the handler for the selected program runs on the newly
            // built programs.
            ComboBoxCNCProcessChange();
            InvalidateBoardView();
        }
    } else {
        HideHoleOverlay();
        if (holeSel_.rectangles && holeSel_.rectangles->AddRect(m.a, m.b)) {
            // A hit is selected where it is drawn: its drawn point taken back
            // through the view to board inches, the rectangles' frame.  A
            // paint still pending first brings the drawn places up to date.
            PaintPending();
            // The conversion below reads offset, origin, scale and desk height from view_, so the
            // record must be current before the first hole is tested.
            RefreshCurrentViewRecord();
            for (const ShownDrill& d : ShownDrills())
                MarkSelectedHoles(d.drill, *holeSel_.rectangles, [this, &d](double x, double y) {
                    double px = 0, py = 0;
                    HoleViewPoint(*d.layer, x, y, &px, &py);
                    // The view's mapping run backwards. With offset 100, origin 100, scale 2 and
                    // 1000 dots per inch, pixel 700 gives (700 - 200) * 2 / 1000 = 1 inch. Pixels
                    // count downwards and board Y upwards, so on a desk 12 inches high the same
                    // pixel in Y means 11 inches.
                    return BoardPoint{
                        (px - view_.offsetX - view_.originX) * view_.scale / view_.dotsPerInch,
                        view_.deskHeightIn - (py - view_.offsetY - view_.originY) * view_.scale / view_.dotsPerInch};
                });
        }
        // Runs even if the rectangle was turned down: the tip then shows the count of the holes
        // selected earlier.
        if (ShowSelectedHoleCount()) InvalidateBoardView();
    }
    // If the key went up during the drag, the mode ends here with all its fields reset; if it is
    // still held, the mode stays on for the next rectangle.
    if (m.endOnRelease) m = RegionPickMode{};
    return true;
}

// ---- menus -----------------------------------------------------------------------------

void TFormCNC::CreateHoleMenus() {
    using Handler = void (TFormCNC::*)();
    // Both menus get their entries here. The object names differ between them, and a null clear
    // name leaves out the "Clear" entry, as in the popup menu.
    auto addItems = [this](QMenu* menu, const char* change, Handler onChange, const char* remove, Handler onRemove,
                           const char* clear) {
        QAction* a = menu->addAction("Change Selected Holes' Diameter ...");
        a->setObjectName(change);
        connect(a, &QAction::triggered, this, onChange);
        a = menu->addAction("Delete Selected Holes");
        a->setObjectName(remove);
        connect(a, &QAction::triggered, this, onRemove);
        if (!clear) return;
        a = menu->addAction("Clear");
        a->setObjectName(clear);
        connect(a, &QAction::triggered, this, [this] { ClearSelectedHoles1Click(); });
    };
    if (QMenu* cam = menuBar()->findChild<QMenu*>("CAM1")) {
        QMenu* holes = new QMenu("Selected Holes", cam);
        holes->setObjectName("SelectedHoles1");
        // The submenu goes in front of RotateMoveSelected1; if that action is not found, Qt gets a
        // null position and appends the submenu at the end.
        cam->insertMenu(cam->findChild<QAction*>("RotateMoveSelected1"), holes);
        addItems(holes, "ChangeSelectedHolesProperties1", &TFormCNC::ChangeSelectedHolesProperties1Click,
                 "DeleteSelectedHoles1", &TFormCNC::DeleteSelectedHoles1Click, "ClearSelectedHoles1");
    }
    if (TntPopupMenuObjects) {
        QMenu* holes = TntPopupMenuObjects->addMenu("Selected Holes");
        holes->setObjectName("SelectedHoles2");
        addItems(holes, "ChangeSelectedHolesProperties2", &TFormCNC::ChangeSelectedHolesProperties2Click,
                 "DeleteSelectedHoles2", &TFormCNC::DeleteSelectedHoles2Click, nullptr);
    }
}

// ---- entry points ------------------------------------------------------------------------

QPoint TFormCNC::EntryPointOnCanvas(double x, double y) const {
    // The points go through PathView, the view of the program paths, so that they line up with
    // them.
    const GCodePathView v = PathView();
    return {v.PixelX(x), v.PixelY(y)};
}

// The drill points of the cutter's entries on the selected program's side:
// dots of the entry-point drill's size (drawing mode bit 13) and crosses of
// half that size (bit 15), in the spindle-path colour under mode 0x40000.
void TFormCNC::DrawSelectedProcessPaths() {
    if (!GetToolStores().job.cut.drillEnabled || !ComboBoxCNCProcess || ComboBoxCNCProcess->currentIndex() < 0) return;
    const uint32_t code = static_cast<uint32_t>(ComboBoxCNCProcess->currentData().toInt());
    // The top-side codes are tested first; a code in neither group gives -1, and nothing is drawn.
    const int side = code & kTopSideProgramCodes ? 0 : code & kBottomSideProgramCodes ? 1 : -1;
    if (side < 0) return;
    const std::vector<EntryPoint> points = EntryPointList(side);
    if (points.empty()) return;
    const double diameter = GetToolStores().job.tools.drillEpTool.Diameter;
    // Drill diameter in screen pixels: 0.02 inch at 1000 dots per inch and an inverse scale of 0.5
    // gives 10. The lower limit of 1 keeps the dot visible when the view is zoomed far out.
    const int dot = std::max(1, ScreenRound(diameter * view_.dotsPerInch * view_.inverseScale));
    const ColorWord colour = drawMode_ & 0x40000 ? ColorWord(0x8080) : MapColor(kColorDrill);
    // Every early return lies above this call, so each begin is matched by the EndCanvasDrawing at
    // the end.
    BeginCanvasDrawing();
    // Counts down with an unsigned index: the test comes before the decrement, so the loop ends
    // after point 0 without using a wrapped index. The first entry points are drawn last and lie
    // on top.
    for (size_t i = points.size(); i-- > 0;) {
        const QPoint p = EntryPointOnCanvas(points[i].x, points[i].y);
        const int x = p.x(), y = p.y();
        if (drawMode_ & 0x2000) {
            CanvasSetPenColor(colour);
            CanvasSetPenWidth(dot);
            // A line from the point to itself shows as a dot as wide as the pen.
            CanvasStartPolyline(x, y);
            CanvasAddPoint(x, y);
        }
        if (drawMode_ & 0x8000) {
            // Each arm reaches half the dot's width from the centre: a dot of 10 gives arms of 5
            // pixels. A dot of 1 gives 0, and the cross shrinks to its centre point.
            const int h = dot / 2;
            CanvasSetPenColor(MapColor(kColorDrillPoint));
            CanvasSetPenWidth(0);
            CanvasStartPolyline(x - h, y);
            CanvasAddPoint(x + h, y);
            CanvasStartPolyline(x, y - h);
            CanvasAddPoint(x, y + h);
        }
    }
    EndCanvasDrawing();
}
