// The main window's insertion and placement commands: a drilled hole
// written as a one-hit drill file into "~Temp" and imported at the command
// point, and the centring of items between the registration pins.

#define QT_NO_KEYWORDS

#include <QAction>
#include <algorithm>
#include <cstdio>

#include "app/core/DebugLog.h"
#include "app/core/FileHandles.h"
#include "app/core/WorkFolder.h"
#include "app/core/qt/InfoTips.h"
#include "app/geometry/DeskMargins.h"
#include "app/importers/LayerImport.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/RegistrationPins.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/mainwindow/TFormProcess.h"
#include "app/objects/CNCObj.h"
#include "app/objects/CNCObjGroup.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"

namespace {

constexpr int kInsertItemLimit = 8176;
constexpr int kPathBytes = 4096;

// The Excellon text of one T01 hit at the origin.
std::string HoleDrillText(double diameterIn) {
    char text[160];
    std::snprintf(text, sizeof text, "M48\nINCH\n%%\nT01C%.6f\nX+000000Y+000000\nM30\n", diameterIn);
    return text;
}

void CollectGroupItems(const CNCObjGroup* group, std::vector<CNCObj*>& items) {
    if (!group) return;
    for (const CNCObjGroup::Member& member : group->Members()) {
        if (CNCObjGroup* nested = member.Group(); nested && nested != group)
            CollectGroupItems(nested, items);
        else if (CNCObj* item = member.Item())
            items.push_back(item);
    }
}

}  // namespace

void TFormCNC::ConnectInsertCommands() {
    if (QAction* action = findChild<QAction*>("CenterObjects1"))
        connect(action, &QAction::triggered, this, [this] { CenterObjects1Click(); });
}

bool TFormCNC::InsertHole(double r, double x, double y) {
    if (ObjectCount >= kInsertItemLimit) return false;
    RecordEditStep(kUndoInsertHole);
    char name[64];
    std::snprintf(name, sizeof name, "Hole C-%.3f", 2 * r);
    char path[kPathBytes];
    if (!MakeTempFilePath(path, sizeof path, name)) return false;
    const std::string text = HoleDrillText(2 * r);
    if (!WriteWholeFile(path, text.data(), static_cast<int>(text.size()))) return false;
    LayerImportRequest request;
    request.drills[0] = path;
    const int before = ObjectCount;
    if (!ImportLayerFile(request) || ObjectCount == before) return false;
    // The hole's centre on the point: item places are desk dots, Y down.
    CNCObj* item = ObjectTable[ObjectCount - 1];
    const double dpi = view_.dotsPerInch;
    double x0, y0, x1, y1;
    item->UpdateView(nullptr);
    if (item->ComputeExtent(x0, y0, x1, y1, false)) {
        const double dx = x * dpi - (x0 + x1) * 0.5, dy = (view_.deskHeightIn - y) * dpi - (y0 + y1) * 0.5;
        item->SetPosition(false, item->y + dy, item->x + dx);
    }
    InvalidateBoardView();
    return true;
}

void TFormCNC::Hole0050mil1Click() {
    RaiseProcessQuietDepth();
    const double diameter = ProgramMainSettings().fiducialHoleIn;
    if (InsertHole(diameter * 0.5, input_.popupBoardX, input_.popupBoardY)) AfterTableChange();
    LowerProcessQuietDepth();
}

bool TFormCNC::CheckRegistrationPins(int scope, bool recordUndo, CNCObjGroup* group, CNCObj* item) {
    std::vector<CNCObj*> items;
    if (scope & (kPinScopeAll | kPinScopeSelected)) {
        for (int i = 0; i < ObjectCount; ++i)
            if (ObjectTable[i] && ((scope & kPinScopeAll) || ObjectTable[i]->selected)) items.push_back(ObjectTable[i]);
    } else if (scope & (kPinScopeItem | kPinScopeGroup)) {
        if (item) items.push_back(item);
        CollectGroupItems(group, items);
        std::sort(items.begin(), items.end());
        items.erase(std::unique(items.begin(), items.end()), items.end());
    }
    bool any = false;
    double e[4] = {};
    for (CNCObj* it : items) {
        double x0, y0, x1, y1;
        it->UpdateView(nullptr);
        if (!it->ComputeExtent(x0, y0, x1, y1, false)) continue;
        if (!any) e[0] = x0, e[1] = y0, e[2] = x1, e[3] = y1;
        e[0] = std::min(e[0], x0), e[1] = std::min(e[1], y0), e[2] = std::max(e[2], x1), e[3] = std::max(e[3], y1);
        any = true;
    }
    if (!any) return false;
    const double dpi = view_.dotsPerInch;
    const double deskTop = GetDeskTop(view_, ProgramMainSettings().centralLineOffsetYInch);
    bool pinsPresent = false;
    const std::vector<PinPlace> list =
        BuildPinList(RegistrationPinTable(), view_.deskWidthIn - (DeskMarginLeft + DeskMarginRight),
                     view_.deskHeightIn - (DeskMarginBottom + DeskMarginTop), deskTop, pinsPresent);
    PinPlace target;
    int skipped = 0;
    const bool placed = PinTarget(list, pinsPresent, (e[2] - e[0]) / dpi, deskTop, target, skipped);
    if (recordUndo) RecordEditStep(kUndoMove);
    // No pin far enough from the first: the items stay where they are.
    if (placed) {
        double dx = target.x * dpi - (e[0] + e[2]) * 0.5;
        const double dy = (view_.deskHeightIn - target.y) * dpi - (e[1] + e[3]) * 0.5;
        if ((scope & kPinScopeKeepX) && !pinsPresent) dx = 0;
        for (CNCObj* it : items) it->SetPosition(false, it->y + dy, it->x + dx);
        InvalidateBoardView();
        PaintBoxPanorame->update();
    }
    if (skipped > 0 || (pinsPresent && !placed))
        ShowInfoTipAt(this, 13000, 3000, "Registration pin in one or more objects!");
    return true;
}

void TFormCNC::CenterObjects1Click() {
    RaiseProcessQuietDepth();
    if (CheckRegistrationPins(kPinScopeAll, true, nullptr, nullptr)) {
        UpdateObjectInfo();
        UpdateCaptions(true);
    }
    LowerProcessQuietDepth();
}
