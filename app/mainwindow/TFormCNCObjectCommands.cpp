// The main window's commands on the items' rub-out regions (add, delete the
// ones under the pop-up point, delete all) and the cut size of the outline
// items.  Regions are rectangles in board inches, Y down from the desk top,
// as the region drag makes them.

#define QT_NO_KEYWORDS

#include <QAction>
#include <QMenu>
#include <QToolButton>
#include <algorithm>

#include "app/core/JobToolWidths.h"
#include "app/core/ToolKey.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"

namespace {

// The largest cut tool, shared with the hole dialogs.
constexpr Length kLargestCutTool = Length::FromMil(250.000001);

// From the smallest cut tool of the settings ("MTDC[mil]") to the largest.
bool CutWidthComputable(Length size) {
    return size >= Length::FromMil(ProgramMainSettings().mtdcMil) && size <= kLargestCutTool;
}

bool RegionContains(CNCObject::RubOutRegion r, double x, double y) {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r.left <= x && x <= r.right && r.top <= y && y <= r.bottom;
}

}  // namespace

void TFormCNC::ConnectObjectCommands() {
    auto on = [this](QObject* owner, const char* name, auto handler) {
        if (QAction* action = owner ? owner->findChild<QAction*>(name) : nullptr)
            connect(action, &QAction::triggered, this, handler);
    };
    on(this, "AddRuboutRegion1", [this] { Addruboutregion1Click(); });
    on(this, "DeleteRuboutRegion1", [this] { Deleteruboutregion1Click(); });
    on(this, "DeleteAllRuboutRegions1", [this] { Deleteallruboutregions1Click(); });
}

void TFormCNC::CreateRuboutRegionMenuItems() {
    auto on = [this](QObject* owner, const char* name, auto handler) {
        if (QAction* action = owner->findChild<QAction*>(name)) connect(action, &QAction::triggered, this, handler);
    };
    // The pop-up offers the region commands at its point.
    for (auto [name, text] :
         {std::pair{"Addruboutregion1", "Add rubout region"}, std::pair{"Deleteruboutregion1", "Delete rubout region"},
          std::pair{"Deleteallruboutregions1", "Delete all rubout regions"}}) {
        QAction* action = TntPopupMenuObjects->addAction(text);
        action->setObjectName(name);
    }
    on(TntPopupMenuObjects, "Addruboutregion1", [this] { Addruboutregion1Click(); });
    on(TntPopupMenuObjects, "Deleteruboutregion1", [this] { Deleteruboutregion1Click(); });
    on(TntPopupMenuObjects, "Deleteallruboutregions1", [this] { Deleteallruboutregions1Click(); });
    connect(TntPopupMenuObjects, &QMenu::aboutToShow, this, [this] {
        if (QAction* action = TntPopupMenuObjects->findChild<QAction*>("Deleteruboutregion1"))
            action->setEnabled(RuboutRegionAtCursor());
    });
}

void TFormCNC::Addruboutregion1Click() {
    auto* select = findChild<QToolButton*>("TntSpeedButtonRuboutSelect");
    if (!select) return;
    select->setChecked(true);
    TntSpeedButtonRuboutSelectClick();
}

bool TFormCNC::RuboutRegionAtCursor() {
    // The right click that opened the pop-up keeps its point, already
    // turned back from the screen rotation, in board inches.
    return FindRuboutRegionsAt(false, input_.popupBoardX, input_.popupDeskY);
}

bool TFormCNC::FindRuboutRegionsAt(bool del, double x, double y) {
    bool hit = false;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        if (!item) continue;
        for (int k = 0; k < item->GetRuboutRegionCount();) {
            CNCObject::RubOutRegion region{};
            if (!item->GetRuboutRegion(k, region) || !RegionContains(region, x, y)) {
                ++k;
                continue;
            }
            hit = true;
            if (!del) return true;
            // The following regions move down: the same index again.
            if (!DeleteRuboutRegion(item, k)) ++k;
        }
    }
    return hit;
}

void TFormCNC::Deleteruboutregion1Click() {
    if (FindRuboutRegionsAt(true, input_.popupBoardX, input_.popupDeskY)) UpdateAllObjectViews();
    UpdateCaptions(true);
}

bool TFormCNC::DeleteRuboutRegion(CNCObj* item, int index) {
    if (!item || index < 0 || index >= item->GetRuboutRegionCount()) return false;
    if (!item->DeleteRuboutRegion(index)) return false;
    item->RecomputeToolpaths();
    RedrawSharingItems(item, true);
    ruboutRegionsChanged_ = true;
    return true;
}

void TFormCNC::Deleteallruboutregions1Click() {
    bool any = false;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        if (!item || item->GetRuboutRegionCount() == 0) continue;
        item->DeleteAllRuboutRegions();
        InvalidateItemRect(item);
        any = true;
    }
    ruboutRegionsChanged_ = false;
    if (any) UpdateAllObjectViews();
    UpdateCaptions(true);
}

void TFormCNC::RedrawSharingItems(CNCObj* item, bool skipItself) {
    if (IsLongOperationRunning() || !item) return;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* other = ObjectTable[i];
        if (!other || other->Layer() != item->Layer() || (skipItself && other == item)) continue;
        InvalidateItemRect(other);
    }
}

bool TFormCNC::ComputeMechanicalCut(bool force, bool progress, Length size) {
    if (!CutWidthComputable(size)) return false;
    if (!force && size == JobCutWidth()) return true;
    MarkJobChanged();
    SetToolDiameter(GetToolStores().job.tools.cutTool, size);
    UpdateCutCaption();
    // Only the outline items cut with this tool; a shared job layer once.
    std::vector<const CNCObject*> done;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        if (!item || !item->Layer()) continue;
        if (!IsOutlineKind(item->Layer()->Kind)) continue;
        if (std::find(done.begin(), done.end(), item->Layer()) != done.end()) continue;
        done.push_back(item->Layer());
        item->Calculate();
    }
    BeginObjectsProgress(static_cast<int>(done.size()), static_cast<int>(done.size()), "Mechanical: ");
    EndObjectsProgress(progress);
    UpdateToolSummaries();
    UpdateObjectInfo();
    InvalidateBoardView();
    return true;
}
