// Changes of the job and the object commands around them: the change count,
// the cut tool's caption, one Gerber layer as a new item, the object
// progress text, and the mechanical edit mode in which the contours of the
// outline items (kind 6) are picked, shown, hidden and given a tool.

#define QT_NO_KEYWORDS

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/core/DebugLog.h"
#include "app/core/JobToolSettings.h"
#include "app/core/ToolKey.h"
#include "app/geometry/CNCVector.h"
#include "app/joblayer/CNCObject.h"
#include "app/joblayer/JobLayerGlobals.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/mainwindow/TFormProcess.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "app/writers/DisplayValues.h"

namespace {

// The traced contours of an outline item (kind 5 or 6), which the
// mechanical edit mode works on; null for other items.
CNCVector* MechanicalLayer(const CNCObj* item) {
    if (!item || !item->Layer() || (item->Layer()->Kind != 5 && item->Layer()->Kind != 6)) return nullptr;
    CNCVector* layer = item->Layer()->GetToolLayer(0);
    return layer && layer->ContourList ? layer : nullptr;
}

bool SharedLayer(const CNCObj* item) {
    int users = 0;
    for (int i = 0; i < ObjectCount; ++i)
        if (ObjectTable[i] && ObjectTable[i]->Layer() == item->Layer()) ++users;
    return users > 1;
}

struct MechanicalMenuItem {
    const char* name;
    const char* text;
};

constexpr MechanicalMenuItem kMechanicalItems[] = {
    {"Showselectedcontours2", "Show selected contours"},
    {"Hideselectedcontours2", "Hide selected contours"},
    {"ToolT0_2", "Insulate tool (T0)"},
    {"ToolT1_2", "Cut tool (T1)"},
    {"Invertselection2", "Invert selection"},
    {"Selectallcontours2", "Select all contours"},
    {"Clearsellection2", "Clear selection"},
};

}  // namespace

// ---- the change count ---------------------------------------------------------------

void TFormCNC::MarkJobChanged() {
    if (ObjectCount > 0)
        CountObjectChange();
    else
        ObjectChangeCount.store(0, std::memory_order_relaxed);
    StandInCall("RefreshPickAndPlace");
}

// ---- the cut tool caption -----------------------------------------------------------

void TFormCNC::UpdateCutCaption() {
    auto* button = findChild<QToolButton*>("TntSpeedButtonCutTool");
    if (!button) return;
    const bool metric = ProgramMainSettings().unitsMm != 0;
    std::string caption = "Cut:";
    const std::string size = FormatSnappedLength(ProgramMainSettings().cutToolMil, metric);
    if (size.empty()) {
        caption += " none";
    } else {
        caption += " " + size;
        const JobToolSettings& job = GetToolStores().job;
        const double finalIn = job.tools.finalCutTool.Diameter;
        if (job.cut.finalCutEnabled && finalIn > 0.00001) caption += " Final: " + FormatSnappedLength(finalIn * 1000, metric);
    }
    button->setText(QString::fromStdString(caption));
}

// ---- one Gerber layer as an item ----------------------------------------------------

CNCObj* TFormCNC::AddGerberObject(const std::string& path, int kind, int side, bool stencil, bool refresh) {
    if (refresh && !fittedOnce_) ZoomToFit();
    auto item = std::make_unique<CNCObj>();
    LoadGeneration.fetch_add(1);  // a layer loads once per request
    if (!item->LoadGerber(path, 0, stencil ? 1 : 0, 0, 0, 0, false, kind)) {
        DebugPrintf("Import of %s failed: %s\r\n", path.c_str(),
                    item->Layer() ? item->Layer()->LoadFailure.c_str() : "no layer");
        return nullptr;
    }
    item->SetKind(kind);
    item->SetLayer(side);
    CNCObj* added = AddFittedItem(std::move(item));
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
    item->SetPosition(false, y, x);
    if (!AddObjectToTable(item.get())) return nullptr;
    return item.release();
}

// ---- object progress -----------------------------------------------------------------

void TFormCNC::BeginObjectsProgress(int count, int total, const char* name) {
    (void)total;
    char text[160];
    if (name && *name)
        std::snprintf(text, sizeof text, "%s %i object(s)", name, count);
    else
        std::snprintf(text, sizeof text, "%i object(s)", count);
    objectsProgressText_ = text;
}

void TFormCNC::EndObjectsProgress(bool progress) {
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
    QMenu* mechanical = new QMenu("Mechanical", cam);
    mechanical->setObjectName("Mechanical2");
    mechanical->menuAction()->setObjectName("Mechanical2");
    cam->insertMenu(cam->findChild<QAction*>("RotateMoveSelected1"), mechanical);
    for (const MechanicalMenuItem& item : kMechanicalItems)
        mechanical->addAction(QString::fromUtf8(item.text))->setObjectName(item.name);
    auto on = [&](const char* name, auto handler) {
        connect(mechanical->findChild<QAction*>(name), &QAction::triggered, this, handler);
    };
    on("Showselectedcontours2", [this] { ShowMechanicalContours(true, false, true); });
    on("Hideselectedcontours2", [this] { ShowMechanicalContours(true, false, false); });
    on("ToolT0_2", [this] { AssignMechanicalContourTool(0); });
    on("ToolT1_2", [this] { AssignMechanicalContourTool(9); });
    on("Invertselection2", [this] { SelectMechanicalContours(true, true, false); });
    on("Selectallcontours2", [this] { SelectMechanicalContours(true, false, true); });
    on("Clearsellection2", [this] { SelectMechanicalContours(true, false, false); });
    connect(mechanical, &QMenu::aboutToShow, this, [this, mechanical] {
        const bool on = !cncMode_ && mechanicalEdit_ && ObjectCount > 0;
        for (QAction* action : mechanical->actions()) action->setEnabled(on);
    });
    ConnectCutoutsHistoryMenu(cam);
}

void TFormCNC::TntSpeedButtonMechanicalClick(bool down) {
    mechanicalEdit_ = down;
    input_.buttonHeld = false;
    input_.draggedItem = nullptr;
    input_.bandActive = false;
    SetSelectMode(false);
    if (auto* arrow = findChild<QToolButton*>("TntSpeedButtonArrow")) arrow->setChecked(false);
    DeselectAll(true);
    StandInCall("EndRuboutSelect");
    SelectMechanicalContours(false, false, false);
    UpdateCaptions(true);
    InvalidateBoardView();
}

void TFormCNC::LeaveMechanicalEditMode(bool repaint) {
    const bool wasOn = mechanicalEdit_;
    mechanicalEdit_ = false;
    if (auto* button = findChild<QToolButton*>("TntSpeedButtonMechanical")) button->setChecked(false);
    const bool changed = SelectMechanicalContours(true, false, false);
    UpdateCaptions(true);
    if ((wasOn && repaint) || changed) InvalidateBoardView();
}

void TFormCNC::EndMechanicalEdit() {
    LeaveMechanicalEditMode(false);
    UpdateCaptions(true);
}

// A click in the mechanical edit mode picks or drops the contour under it.
bool TFormCNC::HighlightMechanicalContourAt(int x0, int y0, int x1, int y1) {
    if (!mechanicalEdit_) return false;
    RefreshCurrentViewRecord();
    bool any = false;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        CNCVector* layer = MechanicalLayer(item);
        if (!layer) continue;
        item->UpdateView(nullptr);
        if (!layer->ClickContourAt((x0 + x1) * 0.5, (y0 + y1) * 0.5)) continue;
        any = true;
        RedrawSharingItems(item, false);
        break;
    }
    return any;
}

bool TFormCNC::AssignMechanicalContourTool(int tool) {
    bool any = false;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        CNCVector* layer = MechanicalLayer(item);
        if (!layer || layer->SetContourTool(tool) == 0) continue;
        any = true;
        if (SharedLayer(item))
            RedrawSharingItems(item, false);
        else
            InvalidateItemRect(item);
    }
    if (any) MarkJobChanged();
    return any;
}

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
    if (any) MarkJobChanged();
    return any;
}

bool TFormCNC::RedrawObjectUsers(const CNCObject* layer) {
    if (IsLongOperationRunning() || !layer) return false;
    bool any = false;
    for (int i = 0; i < ObjectCount; ++i) {
        if (!ObjectTable[i] || ObjectTable[i]->Layer() != layer) continue;
        InvalidateItemRect(ObjectTable[i]);
        any = true;
    }
    return any;
}

// ---- canvas rectangles on an item ---------------------------------------------------------

bool TFormCNC::ScreenRectToBoardRect(CNCObj* item, const int32_t canvasRect[4], double out[4]) {
    if (!item || !item->Layer() || !item->Layer()->CopperLayer()) return false;
    item->UpdateView(nullptr);
    const CNCVector& layer = *item->Layer()->CopperLayer();
    double x0 = canvasRect[0], y0 = canvasRect[1], x1 = canvasRect[2], y1 = canvasRect[3];
    layer.ScreenToWorld(&x0, &y0);
    layer.ScreenToWorld(&x1, &y1);
    const double dpi = view_.dotsPerInch;
    out[0] = std::min(x0, x1) / dpi;
    out[1] = std::min(y0, y1) / dpi;
    out[2] = std::max(x0, x1) / dpi;
    out[3] = std::max(y0, y1) / dpi;
    return true;
}
