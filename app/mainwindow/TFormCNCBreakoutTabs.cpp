// The "Breakout Tab" submenu of the objects pop-up menu: insert a tab on the
// cut-out outline under the pop-up point, delete the tab there, delete every
// tab, and the tab width.  Points are canvas pixels; each outline layer maps
// them back through the mapping its drawing uses, set up for the present
// view, and itself decides whether a contour or a tab lies there (the
// item's frame is not asked: it need not cover the drawn outline).

#include <QAction>
#include <QMenu>

#include "app/core/ModalBrackets.h"
#include "app/geometry/CNCVector.h"
#include "app/mainwindow/BoardSelection.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormBreakoutTabSetup.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "app/writers/WriterGlobals.h"

namespace {

CNCVector* OutlineOf(const CNCObj* item) {
    return item && item->Layer() ? item->Layer()->GetToolLayer(0) : nullptr;
}

// A visible cut-out item with an outline layer; its view is the present one
// (RefreshCurrentViewRecord).
bool IsTabCandidate(const CNCObj* item, LayerKind kind) {
    return item && item->enabled && KindMatches(item->kind, kind) && OutlineOf(item);
}

}  // namespace

CNCObj* TFormCNC::FindTabTargetAt(int x, int y, LayerKind kind) {
    RefreshCurrentViewRecord();
    for (int i = ObjectCount - 1; i >= 0; --i) {
        CNCObj* item = ObjectTable[i];
        if (!IsTabCandidate(item, kind)) continue;
        BreakoutTabRef ref{};
        if (OutlineOf(item)->AddBreakoutTabAt(x, y, true, &ref)) return item;
    }
    return nullptr;
}

bool TFormCNC::InsertBreakoutTab(int x, int y) {
    CNCObj* item = FindTabTargetAt(x, y, LayerKind::kMechanical);
    if (!item) return false;
    BreakoutTabRef ref{};
    if (!OutlineOf(item)->AddBreakoutTabAt(x, y, false, &ref)) return false;
    CountObjectChange();
    InvalidateBoardView();
    return true;
}

// The search stops at the first item with a tab at the point.
bool TFormCNC::DeleteBreakoutTab(int x, int y, bool testOnly) {
    RefreshCurrentViewRecord();
    for (int i = ObjectCount - 1; i >= 0; --i) {
        CNCObj* item = ObjectTable[i];
        if (!IsTabCandidate(item, LayerKind::kMechanical)) continue;
        bool changed = false;
        BreakoutTabRef ref{};
        if (!OutlineOf(item)->RemoveBreakoutTabAt(x, y, &changed, testOnly, &ref)) continue;
        if (!testOnly) {
            CountObjectChange();
            InvalidateBoardView();
        }
        return true;
    }
    return false;
}

// In test mode: whether any cut-out item has a tab.
bool TFormCNC::ClearBreakoutTabs(bool testOnly) {
    bool cleared = false;
    for (int i = ObjectCount - 1; i >= 0; --i) {
        CNCObj* item = ObjectTable[i];
        CNCVector* outline = item && KindMatches(item->kind, LayerKind::kMechanical) ? OutlineOf(item) : nullptr;
        if (!outline) continue;
        if (testOnly) {
            if (outline->HasBreakoutTabs(true)) return true;
            continue;
        }
        cleared |= outline->HasBreakoutTabs(false);
    }
    if (cleared) {
        CountObjectChange();
        InvalidateBoardView();
    }
    return cleared;
}

bool TFormCNC::CanInsertBreakoutTab() {
    return FindTabTargetAt(input_.popupX, input_.popupY, LayerKind::kMechanical) != nullptr;
}

// The width every tab takes (0.001 to 0.5 inch); when it changed, the tabs
// of every outline are placed again with it.
void TFormCNC::BreakOutTabSetupClick() {
    if (!ShowBreakoutTabSetupDialog(this)) return;
    bool redraw = false;
    for (int i = 0; i < ObjectCount; ++i)
        if (CNCVector* outline = OutlineOf(ObjectTable[i])) redraw = outline->ApplyTabSetupToAll() || redraw;
    if (redraw) InvalidateBoardView();
}

void TFormCNC::CreateBreakoutTabMenu() {
    QMenu* menu = TntPopupMenuObjects->addMenu("Breakout Tab");
    menu->setObjectName("BreakoutTab1Menu");
    menu->menuAction()->setObjectName("BreakoutTab1");
    auto add = [&](const char* name, const char* text, auto handler) {
        QAction* action = menu->addAction(text);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, handler);
    };
    add("BreakoutTabInsert1", "Insert", [this] { InsertBreakoutTab(input_.popupX, input_.popupY); });
    add("BreakoutTabDelete1", "Delete", [this] { DeleteBreakoutTab(input_.popupX, input_.popupY, false); });
    add("BreakoutTabClearAll1", "Delete All", [this] { ClearBreakoutTabs(false); });
    add("BreakOutTabSetup", "Setup ...", [this] { BreakOutTabSetupClick(); });
}

void TFormCNC::UpdateBreakoutTabMenu() {
    QAction* submenu = TntPopupMenuObjects->findChild<QAction*>("BreakoutTab1");
    if (!submenu) return;
    submenu->setVisible(!cncMode_);
    if (cncMode_) return;
    auto set = [this](const char* name, bool enabled) {
        if (QAction* action = TntPopupMenuObjects->findChild<QAction*>(name)) action->setEnabled(enabled);
    };
    set("BreakoutTabInsert1", CanInsertBreakoutTab());
    set("BreakoutTabDelete1", DeleteBreakoutTab(input_.popupX, input_.popupY, true));
    set("BreakoutTabClearAll1", ClearBreakoutTabs(true));
}
