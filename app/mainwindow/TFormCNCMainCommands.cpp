// The main window's short commands from other windows (UM_MAIN_COMMAND),
// the release of the emergency stop, the fiducial grid, homing from the
// main window, the pick-and-place state and numbering, and the object
// table's order by position.  The widget-free rules are MainCommandRules.

#include <QComboBox>
#include <QToolButton>
#include <algorithm>

#include "app/core/ModalBrackets.h"
#include "app/core/qt/InfoTips.h"
#include "app/core/qt/WaitCursor.h"
#include "app/importers/PnpLayerSource.h"
#include "app/machine/GCodeRunThread.h"
#include "app/machine/MachineCommandLayer.h"
#include "app/machine/MachineStateFlags.h"
#include "app/mainwindow/FiducialGrid.h"
#include "app/mainwindow/LayerSetExport.h"
#include "app/mainwindow/MainCommandRules.h"
#include "app/mainwindow/MainWindowMessages.h"
#include "app/mainwindow/PickAndPlaceWindowHooks.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"

namespace {

constexpr int kIconInformation = 13001;

}  // namespace

// The code is cut to 32 bits before the switch, and every branch ends at the same return of 0. The
// sender therefore learns nothing of the outcome: the bool of ReleaseEmergencyStop and the point
// count of SelectFiducialGrid are dropped here.
intptr_t TFormCNC::OnMainCommand(uintptr_t code, intptr_t argument) {
    switch (static_cast<int32_t>(code)) {
        case kMainCommandInvalidate:
            InvalidateBoardView();
            break;
        case kMainCommandZoom:
            // The argument is a whole zoom value, read as a signed 32-bit number and held between
            // ZoomTable[0] and maxZoom_. std::clamp requires that maxZoom_ is not below
            // ZoomTable[0].
            SetZoom(true, std::clamp(static_cast<double>(static_cast<int32_t>(argument)), ZoomTable[0], maxZoom_));
            ApplyZoomCombo();
            break;
        case kMainCommandToolCalibration: {
            const std::string text = FormatToolCalibrationText(MachineLayer().SpindleSpeed());
            // The text is passed as an argument of "%s", so a percent sign in it is not read as a
            // format.
            ShowInfoTipAt(this, kIconInformation, 3000, "%s", text.c_str());
            break;
        }
        case kMainCommandRedrawPickAndPlace:
            InvalidateBoardView();
            break;
        case kMainCommandRefreshPickAndPlace:
            RefreshPickAndPlace();
            break;
        case kMainCommandReleaseEmergencyStop:
            ReleaseEmergencyStop();
            break;
        case kMainCommandFiducialGrid: {
            int columns = 0, rows = 0;
            FiducialGridOfArgument(argument, columns, rows);
            SelectFiducialGrid(columns, rows);
            break;
        }
        case kMainCommandSearchFiducials:
            SearchFiducials();
            break;
        case kMainCommandClearInfoPanel:
            ClearInfoPanel();
            break;
        case kMainCommandEmergencyStop:
            // The click handler runs only while the machine layer reports no stop, so a repeated
            // command does not press the button again on a stopped machine.
            if (!MachineLayer().CNCMachineIsEmStop() && TntSpeedButtonEmStop) TntSpeedButtonEmStopClick();
            break;
        case kMainCommandRebuildObjectTree:
            RebuildObjectTree();
            break;
        case kMainCommandPickAndPlaceSide:
            pickAndPlaceSide_ = PickAndPlaceSideOfArgument(argument);
            if (ComboBoxView2) {
                // Side 1 selects entry 3 of the view box, any other side entry 2. setCurrentIndex
                // signals nothing when the entry is already current, so the change handler is also
                // called directly.
                ComboBoxView2->setCurrentIndex(pickAndPlaceSide_ == 1 ? 3 : 2);
                ComboBoxView2Change();
            }
            break;
        default:  // 1, 13, 14 and unknown codes do nothing
            break;
    }
    return 0;
}

// Returns whether flags.emergencyStop is clear at the end, not whether a release was tried. If the
// layer reports no stop, the flag answers at once. Otherwise the call sleeps 200 + 300 = 500 ms,
// or 600 ms when a job was running.
bool TFormCNC::ReleaseEmergencyStop() {
    MachineCommandLayer& layer = MachineLayer();
    MachineStateFlags& flags = MachineFlags();
    if (!layer.CNCMachineIsEmStop()) return !flags.emergencyStop;
    BeginWaitCursor();
    Clock& clock = layer.LayerClock();
    // A running job gets 100 ms before its flag is taken down, and the flag is down before
    // SetEmergencyStop is called.
    if (flags.jobRunning) {
        clock.SleepMs(100);
        flags.jobRunning = false;
    }
    clock.SleepMs(200);
    // The release clears the stop only when nothing blocks it any more.
    SetEmergencyStop(false);
    // The button follows the flag as it stands after the attempt, so it stays pressed when the
    // stop could not be cleared.
    if (TntSpeedButtonEmStop) TntSpeedButtonEmStop->setChecked(flags.emergencyStop);
    clock.SleepMs(300);
    flags.panelRefresh = true;
    EndWaitCursor();
    return !flags.emergencyStop;
}

// ---- fiducial grid -------------------------------------------------------------------

int TFormCNC::SelectFiducialGrid(int columns, int rows) {
    fiducialPoints_ = 0;
    int side = 0;
    // The code comes from the entry's data, not from its index. Without the box or a chosen entry
    // it is 0, and a code that GetSelectedProcessKinds turns down falls back to side 0.
    const uint32_t code = ComboBoxCNCProcess && ComboBoxCNCProcess->currentIndex() >= 0
                              ? static_cast<uint32_t>(ComboBoxCNCProcess->currentData().toInt())
                              : 0;
    if (!GetSelectedProcessKinds(code, side)) side = 0;
    // The hits come from the selected holes, so they must be collected before DeselectHoles drops
    // that selection. Only the chosen points are marked afterwards.
    const std::vector<FiducialHit> hits = CollectSelectedDrillHits(side);
    DeselectHoles(false);
    const std::vector<int> chosen = SelectFiducialGridPoints(hits, columns, rows);
    MarkFiducialHoles(side, chosen);
    // This counts the points really chosen, which need not be columns times rows. With none chosen
    // the message still appears, with 0.
    fiducialPoints_ = static_cast<int>(chosen.size());
    ShowInfoTipAt(this, kIconInformation, 3000, "Fiducial points: %i", fiducialPoints_);
    InvalidateBoardView();
    fiducialSearchRunning_ = false;
    return fiducialPoints_;
}

int TFormCNC::SearchFiducials() {
    if (fiducialSearchRunning_) return 0;
    fiducialSearchRunning_ = true;
    fiducialSearchRunning_ = false;
    return 0;
}

// ---- homing ------------------------------------------------------------------------------

namespace {

bool HomingRefused(bool homing, bool running) {
    return homing || MachineLayer().MoveInProgress() || running;
}

}  // namespace

// Refused (false) while homing, a manual move or a job runs.
bool TFormCNC::HomeFromMainWindow(void (TFormCNC::*homing)(), bool mark) {
    // Pick mode is reset even when the homing itself is refused on the next line.
    ResetPickMode();
    if (HomingRefused(homing_, ProgramRunning())) return false;
    // The mark holds only while the homing method runs and is taken back when it returns.
    // HomeAxesXY sets it, the single-axis calls do not. The result true means that the method was
    // called, not that the axes reached home.
    homingFromMain_ = mark;
    (this->*homing)();
    homingFromMain_ = false;
    MachineFlags().panelRefresh = true;
    return true;
}

bool TFormCNC::HomeAxesXY() {
    return HomeFromMainWindow(&TFormCNC::HomeXY, true);
}

bool TFormCNC::HomeAxisX() {
    return HomeFromMainWindow(&TFormCNC::HomeX, false);
}

bool TFormCNC::HomeAxisY() {
    return HomeFromMainWindow(&TFormCNC::HomeY, false);
}

// Code 2 homes X and Y, 1 homes Y, and any other value, 0 included, homes X. The answer is 0 even
// when the homing was refused.
intptr_t TFormCNC::OnHomeAxes(uintptr_t axes) {
    // A running program is turned away here, before the wait for the end of motion below, which
    // would otherwise hold this thread during the program's moves.
    if (ProgramRunning()) return 0;
    BeginWaitCursor();
    if (axes == 2)
        HomeAxesXY();
    else if (axes == 1)
        HomeAxisY();
    else
        HomeAxisX();
    MachineLayer().LayerClock().SleepMs(20);
    // This wait also follows a refused homing: during a manual move the handler returns only after
    // that move has ended.
    MachineLayer().CNCMachineWaitMotionEnd();
    EndWaitCursor();
    return 0;
}

// ---- pick and place and the table order --------------------------------------------------

void TFormCNC::RefreshPickAndPlace() {
    pickAndPlace_ = AnyPickAndPlaceItem();
    UpdateCaptions(true);
}

bool TFormCNC::AnyPickAndPlaceItem() const {
    const PickAndPlaceWindowHooks& window = PickAndPlaceWindow();
    // An installed hook has the last word, even when it answers false; the table is searched only
    // without one, and then disabled items do not count.
    if (window.anyObject) return window.anyObject();
    for (int i = 0; i < ObjectCount; ++i)
        if (ObjectTable[i] && ObjectTable[i]->enabled && ObjectTable[i]->GetPickAndPlace()) return true;
    return false;
}

int TFormCNC::AddPlacementTreeNodes(bool refresh) {
    std::vector<PlacementEntry> entries;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        // Items without a layer or a placement list are left out, so positions in entries do not
        // match those in ObjectTable.
        TPickAndPlaceClass* list =
            item && item->Layer() ? PickAndPlaceOfSource(item->Layer()->PickAndPlace()) : nullptr;
        if (!list) continue;
        // The entry points straight at the list's id and the item's number, so both must stay
        // alive until NumberPlacementLists returns.
        entries.push_back({list, &list->ObjectId, &item->placeListNumber});
    }
    const bool numbered = NumberPlacementLists(entries);
    // The tree shows the lists: the "PnP" button follows them.
    if (const bool any = AnyPickAndPlaceItem(); any != pickAndPlace_) {
        pickAndPlace_ = any;
        UpdateCaptions(false);
    }
    // The window is refilled after a renumbering or on the caller's request, but only while it is
    // open and its hook is installed.
    if ((numbered || refresh) && PickAndPlaceWindowIsOpen() && PickAndPlaceWindow().fillComponentLists)
        PickAndPlaceWindow().fillComponentLists();
    return numbered ? 1 : 0;
}

void TFormCNC::TntSpeedButtonPNPClick() {
    // The state is refreshed first, so the test below sees the table as it is now; without a
    // placement item the window is not opened.
    RefreshPickAndPlace();
    if (pickAndPlace_ && PickAndPlaceWindow().show) PickAndPlaceWindow().show(this);
    UpdateCaptions(true);
}

bool TFormCNC::FindPlacementAtMouse(bool select) {
    if (viewModes_.viewState != 0 || cncMode_ || !PickAndPlaceWindowIsOpen() || !isEnabled() ||
        ProgramGenerationDepth > 0)
        return false;
    if (!PickAndPlaceWindow().findComponentAt) return false;
    bool anyList = false;
    // Unlike AnyPickAndPlaceItem, this test counts disabled items too and does not ask the
    // window's hook.
    for (int i = 0; i < ObjectCount && !anyList; ++i) anyList = ObjectTable[i] && ObjectTable[i]->GetPickAndPlace();
    if (!anyList) return false;
    RefreshCurrentViewRecord();
    // The lists' hit test counts board inches as the writers do: each list
    // layer placed where it is drawn, in the frame of ScreenToBoardSnapped.
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObject* layer = ObjectTable[i] ? ObjectTable[i]->Layer() : nullptr;
        if (layer && layer->PickAndPlace() && layer->CopperLayer())
            PlaceLayerOnBoard(*layer->CopperLayer(), view_.deskHeightIn);
    }
    double x = 0, y = 0;
    ScreenToBoardSnapped(input_.mouseX, input_.mouseY, x, y);
    return PickAndPlaceWindow().findComponentAt(select, x, y);
}

bool TFormCNC::SortObjectTableByPosition() {
    RefreshCurrentViewRecord();
    std::vector<PositionSortItem> items(ObjectCount);
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        // An empty slot ends the sort before anything is written, so the table keeps its old
        // order.
        if (!item) return false;
        items[i].hasRect = item->GetBoundsRect(items[i].rect, 0, false, 0);
    }
    const std::vector<uint32_t> order = SortByPosition(items, view_.inverseScale);
    std::vector<CNCObj*> sorted;
    for (uint32_t index : order) sorted.push_back(ObjectTable[index]);
    // The new order is built in a separate list, because writing into the table while reading from
    // it would lose items. With order {2, 0, 1}, slot 0 gets old item 2, slot 1 old item 0 and
    // slot 2 old item 1. The order must name each index exactly once.
    for (int i = 0; i < ObjectCount; ++i) ObjectTable[i] = sorted[i];
    return true;
}
