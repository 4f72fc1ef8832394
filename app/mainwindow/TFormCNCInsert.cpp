// The main window's insertion and placement commands: a drilled hole (and
// a round through-hole pad: the hole with a flashed pad on both copper
// sides) written as small files into "~Temp" and imported at the command
// point, and the centring of items between the registration pins.

#define QT_NO_KEYWORDS

#include <QAction>
#include <QMenu>
#include <algorithm>
#include <cstdio>

#include "app/core/DebugLog.h"
#include "app/core/FileHandles.h"
#include "app/core/ModalBrackets.h"
#include "app/core/WorkFolder.h"
#include "app/core/qt/InfoTips.h"
#include "app/geometry/DeskMargins.h"
#include "app/importers/LayerImport.h"
#include "app/joblayer/CNCObject.h"
#include "app/mainwindow/InsertCommands.h"
#include "app/mainwindow/OriginMode.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/RegistrationPins.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/mainwindow/TFormProcess.h"
#include "app/objects/CNCObj.h"
#include "app/objects/CNCObjGroup.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"
#include "app/writers/ExcellonWriter.h"

namespace {

// Both insertion methods compare ObjectCount with this before they record an undo step or write a
// file: at 8175 an insertion still starts, at 8176 it returns false.
constexpr int kInsertItemLimit = 8176;
constexpr int kPathBytes = 4096;

// The Excellon text of one T01 hit at the origin.
std::string HoleDrillText(double diameterIn) {
    constexpr ExcellonTextForm kHoleForm{"\n", true, true, 6, {0, 10000, 7, true}};
    std::string text;
    ExcellonLines lines(text, kHoleForm);
    // The header declares inches, so the diameter reaches DefineTool unscaled. The calls build the
    // text in file order: unit, end of header, tool, hit, end.
    lines.Header({"INCH"});
    lines.EndHeader();
    lines.DefineTool(1, diameterIn);
    // The hit can stay at the origin because ImportCentredOn moves the imported item to the
    // command point afterwards.
    lines.Hole(0, 0);
    lines.End();
    return text;
}

// Takes a diameter, not a radius: 0.05 gives "Hole C-0.050". Diameters that agree to three
// decimals share a name, but the file is written again before each import, so its text carries the
// current size.
std::string HoleFileName(double diameterIn) {
    char name[64];
    std::snprintf(name, sizeof name, "Hole C-%.3f", diameterIn);
    return name;
}

// Hole first, then pad, both as diameters: 0.04 and 0.06 give "C-0.040-0.060".
std::string PadFileName(double holeIn, double padIn) {
    char name[64];
    std::snprintf(name, sizeof name, "C-%.3f-%.3f", holeIn, padIn);
    return name;
}

// A round pad: aperture D10, a circle of the pad diameter, flashed once at
// the origin.
std::string PadGerberText(double padIn) {
    char text[200];
    // A doubled percent sign prints as one, so a pad of 0.06 gives the line %ADD10C,0.0600*%. MOIN
    // sets inches, the unit of the drill file, so pad and hole come in at the same scale.
    std::snprintf(
        text, sizeof text,
        "G04 Mivra RS274X GERBER FILE*\n%%FSLAX24Y24*%%\n%%MOIN*%%\n%%ADD10C,%.4f*%%\nG54D10*\nX+0Y+0D03*\nM00*\n",
        padIn);
    return text;
}

// Writes a file of the temporary folder whole; its path in `path`.
bool WriteTempFile(const std::string& name, const std::string& text, std::string& path) {
    char buffer[kPathBytes];
    // A failure here leaves `path` untouched, while a failed write below has already set it.
    // Callers use the path after true alone.
    if (!MakeTempFilePath(buffer, sizeof buffer, name.c_str())) return false;
    path = buffer;
    return WriteWholeFile(buffer, text.data(), static_cast<int>(text.size()));
}

InsertDialogHooks& Hooks() {
    // Built on the first call, so hooks can be set at any point of start-up. Until then they are
    // empty, which the custom commands test for before they call one.
    static InsertDialogHooks hooks;
    return hooks;
}

// Walks the members depth first and appends to `items` without looking for duplicates;
// CheckRegistrationPins removes those afterwards. A null group adds nothing.
void CollectGroupItems(const CNCObjGroup* group, std::vector<CNCObj*>& items) {
    if (!group) return;
    for (const CNCObjGroup::Member& member : group->Members()) {
        // A member that names the group itself is not entered, since that would recurse without
        // end; it is then looked at as a plain item.
        if (CNCObjGroup* nested = member.Group(); nested && nested != group)
            CollectGroupItems(nested, items);
        else if (CNCObj* item = member.Item())
            items.push_back(item);
    }
}

}  // namespace

void SetInsertDialogHooks(InsertDialogHooks hooks) {
    // Replaces the whole set: a hook left empty in the argument also clears the one installed
    // before.
    Hooks() = std::move(hooks);
}

void TFormCNC::ConnectInsertCommands() {
    // The action is found by its object name, so it must exist before this runs; otherwise the
    // command stays unconnected.
    if (QAction* action = findChild<QAction*>("CenterObjects1"))
        connect(action, &QAction::triggered, this, [this] { CenterObjects1Click(); });
}

void TFormCNC::CreateInsertMenuItems() {
    const std::pair<const char*, const char*> entries[] = {
        {"Hole0050mil1", "Hole 0.050 mil"},
        {"Customhole1", "Custom hole ..."},
        {"RoundThroughHolePad1", "Round Through-Hole Pad C-0.060-0.040"},
        {"CustomRoundThroughHolePad1", "Custom Round Through-Hole Pad ..."},
    };
    for (auto [name, text] : entries) TntPopupMenuObjects->addAction(text)->setObjectName(name);
    // Looks the entry up by the object name given to it just above, so the names in both lists
    // must match exactly. The menu owns the actions it adds, which is why the search starts there.
    auto on = [this](const char* name, auto handler) {
        connect(TntPopupMenuObjects->findChild<QAction*>(name), &QAction::triggered, this, handler);
    };
    on("Hole0050mil1", [this] { Hole0050mil1Click(); });
    on("Customhole1", [this] { Customhole1Click(); });
    on("RoundThroughHolePad1", [this] { RoundThroughHolePad1Click(); });
    on("CustomRoundThroughHolePad1", [this] { CustomRoundThroughHolePad1Click(); });
}

// `r` is a radius and the file helpers want a diameter, hence 2 * r. The undo step is recorded
// before the import adds anything to the table.
bool TFormCNC::InsertHole(double r, double x, double y) {
    if (ObjectCount >= kInsertItemLimit) return false;
    RecordEditStep(UndoOperation::kInsertHole);
    std::string path;
    if (!WriteTempFile(HoleFileName(2 * r), HoleDrillText(2 * r), path)) return false;
    LayerImportRequest request;
    request.drills[0] = path;
    return ImportCentredOn(request, x, y);
}

bool TFormCNC::InsertThroughHolePad(double r, double pad, double x, double y) {
    if (ObjectCount >= kInsertItemLimit) return false;
    RecordEditStep(UndoOperation::kInsertPad);
    // The pad file first, then the drill file.
    std::string padPath, holePath;
    if (!WriteTempFile(PadFileName(2 * r, pad), PadGerberText(pad), padPath)) return false;
    if (!WriteTempFile(HoleFileName(2 * r), HoleDrillText(2 * r), holePath)) return false;
    LayerImportRequest request;
    request.drills[0] = holePath;
    request.topCopper = request.bottomCopper = padPath;
    return ImportCentredOn(request, x, y);
}

// Imports the request and puts the centre of the frame the items of the
// import share on the board point (inches): the centre of a hole, of a pad's
// flash and its hole, of a code.  An item without a frame is centred by its
// extent.  Item places are desk dots, Y down.
bool TFormCNC::ImportCentredOn(LayerImportRequest& request, double x, double y) {
    const OriginModeScope origin;
    // Items from this index up are taken as the new ones. An import that leaves the count
    // unchanged is reported as a failure.
    const int before = ObjectCount;
    if (!ImportLayerFile(request) || ObjectCount == before) return false;
    const double dpi = view_.dotsPerInch;
    for (int i = before; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        item->UpdateView(nullptr);
        double cx, cy, x0, y0, x1, y1;
        if (!item->GetFrameCentre(cx, cy)) {
            // An item with neither frame nor extent stays where the import put it; the others are
            // still moved and the result is still true.
            if (!item->ComputeExtent(x0, y0, x1, y1, false)) continue;
            cx = (x0 + x1) * 0.5;
            cy = (y0 + y1) * 0.5;
        }
        // Board Y runs up from the desk's lower edge and dots run down from the top, hence the
        // subtraction. With 100 dots per inch and a desk 10 inches high, y = 3 lies at dot 700; a
        // centre at 650 gives dy = 50.
        const double dx = x * dpi - cx, dy = (view_.deskHeightIn - y) * dpi - cy;
        // SetPosition takes Y before X. The shift is added to the item's own place, which need not
        // be its centre.
        item->SetPosition(false, item->y + dy, item->x + dx);
    }
    InvalidateBoardView();
    return true;
}

void TFormCNC::Hole0050mil1Click() {
    RaiseProcessQuietDepth();
    // The size comes from the settings, whatever the menu text says; Customhole1Click relies on
    // this.
    const double diameter = ProgramMainSettings().fiducialHoleIn;
    if (InsertHole(diameter * 0.5, input_.popupBoardX, input_.popupBoardY)) AfterTableChange();
    LowerProcessQuietDepth();
}

void TFormCNC::Customhole1Click() {
    MainSettings& settings = ProgramMainSettings();
    // The dialog edits this copy, so cancelling leaves the stored size alone.
    double diameter = settings.fiducialHoleIn;
    if (!Hooks().customHole) {
        StandInCall("TFormInsertHole");
        return;
    }
    // Raised just for the modal dialog and lowered again before the insertion starts.
    ++MainHandlerDepth;
    const bool confirmed = Hooks().customHole(this, diameter);
    --MainHandlerDepth;
    if (!confirmed) return;
    // Stored first, because the call below reads the diameter from the settings. Later plain holes
    // use this size too.
    settings.fiducialHoleIn = diameter;
    Hole0050mil1Click();
}

void TFormCNC::RoundThroughHolePad1Click() {
    RaiseProcessQuietDepth();
    const MainSettings& settings = ProgramMainSettings();
    // The hole setting is halved into a radius, while the pad setting is passed whole as a
    // diameter.
    if (InsertThroughHolePad(settings.fiducialThroughHoleIn * 0.5, settings.fiducialPadIn, input_.popupBoardX,
                             input_.popupBoardY))
        AfterTableChange();
    LowerProcessQuietDepth();
}

void TFormCNC::CustomRoundThroughHolePad1Click() {
    MainSettings& settings = ProgramMainSettings();
    double hole = settings.fiducialThroughHoleIn, pad = settings.fiducialPadIn;
    if (!Hooks().customPad) {
        StandInCall("TFormInsertThroughHole");
        return;
    }
    ++MainHandlerDepth;
    const bool confirmed = Hooks().customPad(this, hole, pad);
    --MainHandlerDepth;
    if (!confirmed) return;
    // Both sizes must be stored before the call below, which takes them from the settings and not
    // from these variables.
    settings.fiducialThroughHoleIn = hole;
    settings.fiducialPadIn = pad;
    RoundThroughHolePad1Click();
}

// Treats the chosen items as one block: joins their extents, asks PinTarget for a place and shifts
// them together. False means no item had an extent; true does not promise that anything moved.
bool TFormCNC::CheckRegistrationPins(int scope, bool recordUndo, CNCObjGroup* group, CNCObj* item) {
    std::vector<CNCObj*> items;
    if (scope & (kPinScopeAll | kPinScopeSelected)) {
        for (int i = 0; i < ObjectCount; ++i)
            if (ObjectTable[i] && ((scope & kPinScopeAll) || ObjectTable[i]->selected)) items.push_back(ObjectTable[i]);
    } else if (scope & (kPinScopeItem | kPinScopeGroup)) {
        if (item) items.push_back(item);
        CollectGroupItems(group, items);
        // Sorting by address brings duplicates together for unique. An item given both directly
        // and through its group would otherwise be shifted twice.
        std::sort(items.begin(), items.end());
        items.erase(std::unique(items.begin(), items.end()), items.end());
    }
    bool any = false;
    double e[4] = {};
    for (CNCObj* it : items) {
        double x0, y0, x1, y1;
        it->UpdateView(nullptr);
        if (!it->ComputeExtent(x0, y0, x1, y1, false)) continue;
        // The first extent seeds the frame; starting from the zeros would stretch it to the desk's
        // origin.
        if (!any) e[0] = x0, e[1] = y0, e[2] = x1, e[3] = y1;
        e[0] = std::min(e[0], x0), e[1] = std::min(e[1], y0), e[2] = std::max(e[2], x1), e[3] = std::max(e[3], y1);
        any = true;
    }
    if (!any) return false;
    const double dpi = view_.dotsPerInch;
    const double deskTop = GetDeskTop(view_, ProgramMainSettings().centralLineOffsetYInch);
    const double usableHeight = view_.UsableHeightIn();
    bool pinsPresent = false;
    const std::vector<PinPlace> list =
        BuildPinList(RegistrationPinTable(Tacks().Records(), usableHeight),
                     view_.deskWidthIn - (DeskMarginLeft + DeskMarginRight), usableHeight, deskTop, pinsPresent);
    PinPlace target;
    int skipped = 0;
    // The block's width goes in as inches: edges at dots 150 and 450 with 100 dots per inch make
    // 3.
    const bool placed = PinTarget(list, pinsPresent, (e[2] - e[0]) / dpi, deskTop, target, skipped);
    if (recordUndo) RecordEditStep(UndoOperation::kMove);
    // No pin far enough from the first: the items stay where they are.
    if (placed) {
        // One shift serves the whole block, so the spacing between items is kept. Edges at 150 and
        // 450 have their centre at 300; a target of 5 inches at 100 dots per inch is 500, so dx is
        // 200.
        double dx = target.x * dpi - (e[0] + e[2]) * 0.5;
        const double dy = (view_.deskHeightIn - target.y) * dpi - (e[1] + e[3]) * 0.5;
        // The request to keep X holds just while no pins are present; with pins the block must go
        // to the X found between them.
        if ((scope & kPinScopeKeepX) && !pinsPresent) dx = 0;
        for (CNCObj* it : items) it->SetPosition(false, it->y + dy, it->x + dx);
        InvalidateBoardView();
        PaintBoxPanorame->update();
    }
    // The tip can also appear after a successful move, when PinTarget reported skipped places on
    // the way.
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
