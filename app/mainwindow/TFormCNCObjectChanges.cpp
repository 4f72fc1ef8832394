// Changes of the job and the object commands around them: the change count,
// the cut tool's caption, one Gerber layer as a new item, the object
// progress text, and the mechanical edit mode in which the contours of the
// outline items (IsOutlineKind) are picked, shown, hidden and given a tool.

#define QT_NO_KEYWORDS

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include "app/core/DebugLog.h"
#include "app/core/JobToolSettings.h"
#include "app/core/JobToolWidths.h"
#include "app/core/ToolKey.h"
#include "app/geometry/CNCVector.h"
#include "app/gerber/CNCGerber.h"
#include "app/joblayer/CNCObject.h"
#include "app/joblayer/JobLayerGlobals.h"
#include "app/mainwindow/MechanicalContours.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/mainwindow/TFormProcess.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "app/writers/CutoutsHistory.h"
#include "app/writers/DisplayValues.h"

namespace {

// The contour commands of the mechanical edit mode, in the objects pop-up
// (popupName) and, as twins, in the CAM menu (camName).
struct MechanicalMenuItem {
    const char* popupName;
    // The twins need names of their own, so that a search by object name finds one particular
    // action.
    const char* camName;
    const char* text;
};

// The order of the rows is fixed: AddMechanicalMenu gives row k the handler at place k, so a row
// added or moved here needs the same change there.
constexpr MechanicalMenuItem kMechanicalItems[] = {
    {"Showselectedcontours1", "Showselectedcontours2", "Show selected contours"},
    {"Hideselectedcontours1", "Hideselectedcontours2", "Hide selected contours"},
    {"ToolT0", "ToolT0_2", "Insulate tool (T0)"},
    {"ToolT1", "ToolT1_2", "Cut tool (T1)"},
    {"Invertselection1", "Invertselection2", "Invert selection"},
    {"Selectallcontours1", "Selectallcontours2", "Select all contours"},
    {"Clearsellection1", "Clearsellection2", "Clear selection"},
};

}  // namespace

// ---- the change count ---------------------------------------------------------------

void TFormCNC::MarkJobChanged() {
    // An empty table puts the count back to 0, so a job without items reads as unchanged.
    if (ObjectCount > 0)
        CountObjectChange();
    else
        ObjectChangeCount.store(0, std::memory_order_relaxed);
    RefreshPickAndPlace();
    ClearCutoutsChanged();
}

// ---- the cut tool caption -----------------------------------------------------------

void TFormCNC::UpdateCutCaption() {
    auto* button = findChild<QToolButton*>("TntSpeedButtonCutTool");
    if (!button) return;
    const bool metric = ProgramMainSettings().unitsMm != 0;
    std::string caption = "Cut:";
    const std::string size = FormatSnappedLength(JobCutWidth().Mil(), metric);
    if (size.empty()) {
        caption += " none";
    } else {
        caption += " " + size;
        const JobToolSettings& job = GetToolStores().job;
        const double finalIn = job.tools.finalCutTool.Diameter;
        // The diameter is in inches, and times 1000 it gives the mils that FormatSnappedLength
        // takes: 0.125 becomes 125. A diameter of 0.00001 or less counts as not set, and the final
        // tool is named only when there is a cut width.
        if (job.cut.finalCutEnabled && finalIn > 0.00001)
            caption += " Final: " + FormatSnappedLength(finalIn * 1000, metric);
    }
    button->setText(QString::fromStdString(caption));
}

// ---- one Gerber layer as an item ----------------------------------------------------

CNCObj* TFormCNC::AddGerberObject(const std::string& path, LayerKind kind, int side, bool stencil, bool refresh) {
    // The first fit of the zoom comes before the import, because AddFittedItem places the item by
    // the view record.
    if (refresh && !fittedOnce_) ZoomToFit();
    auto item = std::make_unique<CNCObj>();
    LoadGeneration.fetch_add(1);  // a layer loads once per request
    // On a failed load the unique_ptr frees the item, and the table has not been touched.
    if (!item->LoadGerber(path, 0, stencil ? 1 : 0, 0, 0, 0, false, kind)) {
        DebugPrintf("Import of %s failed: %s\r\n", path.c_str(),
                    item->Layer() ? item->Layer()->LoadFailure.c_str() : "no layer");
        return nullptr;
    }
    item->SetKind(kind);
    item->SetLayer(side);
    CNCObj* added = AddFittedItem(std::move(item));
    // Without refresh the caller has to update the scroll bars, the view and the tree, so several
    // layers can be added before one redraw.
    if (added && refresh) {
        UpdateScrollBars(true);
        InvalidateItemRect(added);
        RebuildObjectTree();
    }
    return added;
}

// The item centred on the usable desk and appended to the table; null (the
// item freed) when the table is full.
CNCObj* TFormCNC::AddFittedItem(std::unique_ptr<CNCObj> item) {
    double x = 0, y = 0;
    ::FitToDesk(view_, item->GetViewWidthDots(), item->GetViewHeightDots(), x, y);
    // SetPosition takes y before x.
    item->SetPosition(false, y, x);
    if (!AddObjectToTable(item.get())) return nullptr;
    // The pointer is released only after the table has taken the item. Released earlier, it would
    // leak when the table is full; not released, the item would be deleted while the table still
    // holds it.
    return item.release();
}

// ---- object progress -----------------------------------------------------------------

void TFormCNC::BeginObjectsProgress(int count, int total, const char* name) {
    (void)total;
    char text[160];
    // With the name "Drill" and a count of 3 the text is "Drill 3 object(s)"; a null or empty name
    // gives "3 object(s)". Longer text is cut at 159 characters.
    if (name && *name)
        std::snprintf(text, sizeof text, "%s %i object(s)", name, count);
    else
        std::snprintf(text, sizeof text, "%i object(s)", count);
    objectsProgressText_ = text;
}

void TFormCNC::EndObjectsProgress(bool progress) {
    // The jobs are finished before the form is hidden and the text cleared.
    FinishObjectJobs();
    if (progress) HideProcessForm();
    objectsProgressText_.clear();
}

// ---- the mechanical edit mode ----------------------------------------------------------

void TFormCNC::ConnectObjectChangeCommands() {
    if (auto* button = findChild<QToolButton*>("TntSpeedButtonMechanical"))
        connect(button, &QToolButton::clicked, this, [this](bool down) { TntSpeedButtonMechanicalClick(down); });
    QMenu* cam = menuBar()->findChild<QMenu*>("CAM1");
    if (!cam) return;
    QMenu* twin = AddMechanicalMenu(cam, "Mechanical2", false);
    // If the action is not found, the null position makes Qt put the submenu at the end.
    cam->insertMenu(cam->findChild<QAction*>("RotateMoveSelected1"), twin);
    ConnectCutoutsHistoryMenu(cam);
    ConnectFiducialWindowMenu(cam);
}

// The "Mechanical" submenu under `parent`: enabled in CAM mode, in the
// mechanical edit mode, with items on the board.
QMenu* TFormCNC::AddMechanicalMenu(QMenu* parent, const char* name, bool popup) {
    QMenu* menu = new QMenu("Mechanical", parent);
    menu->setObjectName(name);
    menu->menuAction()->setObjectName(name);
    // Handler k serves row k of kMechanicalItems, so both lists need the same length and order.
    // The tool number is not the one in the label: "Insulate tool (T0)" passes 0, "Cut tool (T1)"
    // passes 9.
    const std::function<void()> handlers[] = {
        [this] { ShowMechanicalContours(true, false, true); },
        [this] { ShowMechanicalContours(true, false, false); },
        [this] { AssignMechanicalContourTool(0); },
        [this] { AssignMechanicalContourTool(9); },
        [this] { SelectMechanicalContours(true, true, false); },
        [this] { SelectMechanicalContours(true, false, true); },
        [this] { SelectMechanicalContours(true, false, false); },
    };
    int k = 0;
    for (const MechanicalMenuItem& item : kMechanicalItems) {
        QAction* action = menu->addAction(QString::fromUtf8(item.text));
        action->setObjectName(popup ? item.popupName : item.camName);
        connect(action, &QAction::triggered, this, handlers[k++]);
    }
    auto enable = [this, menu] {
        const bool on = !cncMode_ && mechanicalEdit_ && ObjectCount > 0;
        menu->menuAction()->setEnabled(on);
        for (QAction* action : menu->actions()) action->setEnabled(on);
    };
    connect(menu, &QMenu::aboutToShow, this, enable);
    // In the pop-up the submenu's own entry must be right before the parent appears, which is
    // earlier than the submenu's own signal.
    if (popup) connect(parent, &QMenu::aboutToShow, this, enable);
    return menu;
}

void TFormCNC::TntSpeedButtonMechanicalClick(bool down) {
    mechanicalEdit_ = down;
    // Switching in either direction drops a held button, a dragged item, an open band and every
    // selection, so that nothing begun in one mode goes on in the other.
    input_.buttonHeld = false;
    input_.draggedItem = nullptr;
    input_.bandActive = false;
    SetSelectMode(false);
    if (auto* arrow = findChild<QToolButton*>("TntSpeedButtonArrow")) arrow->setChecked(false);
    DeselectAll(true);
    EndRuboutSelect();
    // No repaint per item is asked for, since the whole view is redrawn at the end.
    SelectMechanicalContours(false, false, false);
    UpdateCaptions(true);
    InvalidateBoardView();
}

void TFormCNC::LeaveMechanicalEditMode(bool repaint) {
    const bool wasOn = mechanicalEdit_;
    mechanicalEdit_ = false;
    // setChecked does not emit clicked, so TntSpeedButtonMechanicalClick is not run by this.
    if (auto* button = findChild<QToolButton*>("TntSpeedButtonMechanical")) button->setChecked(false);
    const bool changed = SelectMechanicalContours(true, false, false);
    UpdateCaptions(true);
    // A dropped contour selection redraws the board even when the caller asked for no repaint,
    // since the contours would otherwise still look selected.
    if ((wasOn && repaint) || changed) InvalidateBoardView();
}

void TFormCNC::EndMechanicalEdit() {
    LeaveMechanicalEditMode(false);
    UpdateCaptions(true);
}

bool TFormCNC::AssignMechanicalContourTool(int tool) {
    bool any = false;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        CNCVector* layer = MechanicalLayer(item);
        if (!layer || layer->SetContourTool(tool) == 0) continue;
        any = true;
        // A layer shared by several items is drawn in several places, so all of them are redrawn;
        // otherwise the item's own rectangle is enough.
        if (SharedLayer(item))
            RedrawSharingItems(item, false);
        else
            InvalidateItemRect(item);
    }
    // The job is marked once after the loop, and only if some layer took the tool.
    if (any) MarkJobChanged();
    return any;
}

// The menu uses three combinations: invert alone turns the selection over, all alone selects
// everything, and neither clears it. The result tells whether any layer changed. A selection is
// not part of the job, so MarkJobChanged is not called.
bool TFormCNC::SelectMechanicalContours(bool repaint, bool invert, bool all) {
    bool any = false;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        CNCVector* layer = MechanicalLayer(item);
        if (!layer || layer->SelectContours(invert, all) == 0) continue;
        any = true;
        if (repaint) RedrawSharingItems(item, false);
    }
    return any;
}

bool TFormCNC::ShowMechanicalContours(bool layerRepaints, bool reserved, bool show) {
    (void)reserved;
    bool any = false;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        CNCVector* layer = MechanicalLayer(item);
        if (!layer || layer->ShowSelectedContours(false, show) == 0) continue;
        any = true;
        RedrawSharingItems(item, false);
    }
    (void)layerRepaints;  // the layer itself never repaints here
    // Showing or hiding contours counts as a change of the job, unlike selecting them.
    if (any) MarkJobChanged();
    return any;
}

// ---- canvas rectangles on an item ---------------------------------------------------------

bool TFormCNC::ScreenRectToBoardRect(CNCObj* item, const int32_t canvasRect[4], double out[4]) {
    // On false, out is left unwritten, so the caller must test the result before using it.
    if (!item || !item->Layer() || !item->Layer()->CopperLayer()) return false;
    // The layer's view is brought up to date first, because ScreenToWorld converts through it.
    item->UpdateView(nullptr);
    const CNCVector& layer = *item->Layer()->CopperLayer();
    double x0 = canvasRect[0], y0 = canvasRect[1], x1 = canvasRect[2], y1 = canvasRect[3];
    layer.ScreenToWorld(&x0, &y0);
    layer.ScreenToWorld(&x1, &y1);
    const double dpi = view_.dotsPerInch;
    // The corners may come in any order, so they are sorted per axis after the conversion, and
    // dots become inches. At 1000 dots per inch, x values of 3000 and 1000 give out[0] = 1 and
    // out[2] = 3.
    out[0] = std::min(x0, x1) / dpi;
    out[1] = std::min(y0, y1) / dpi;
    out[2] = std::max(x0, x1) / dpi;
    out[3] = std::max(y0, y1) / dpi;
    // A rendered raster bounds the rectangle: its extent and the route tool.
    const CNCGerber* raster = item->Layer()->CopperGerber();
    if (raster && raster->width > 0 && raster->height > 0) {
        const double route = JobInsulationWidth().Dots(dpi);
        // The limit is the raster's extent plus one tool width, in inches. An extent of 1980 dots
        // with a 20-dot tool at 1000 dots per inch gives 2.0.
        const double limitX = (raster->maxX - raster->minX + route) / dpi;
        const double limitY = (raster->maxY - raster->minY + route) / dpi;
        // Places 0 and 2 hold x, 1 and 3 hold y. With a limit of 2.0, x from -0.1 to 2.4 becomes 0
        // to 2.0. A rectangle wholly beyond the raster shrinks to zero width or height, and the
        // result is still true.
        for (int k : {0, 2}) out[k] = std::clamp(out[k], 0.0, limitX);
        for (int k : {1, 3}) out[k] = std::clamp(out[k], 0.0, limitY);
    }
    return true;
}
