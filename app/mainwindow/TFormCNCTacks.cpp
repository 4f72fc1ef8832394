// The board view's right-click menu in CNC mode (TntPopupMenuCNC2), the
// tacks drawn over the board with an XOR pen and the commands that add
// thumbtacks, the mechanical-layer region options and the entry point of a
// mechanical contour (Ctrl+E).  The rules live in CncBoardMenuRules and
// TackList.

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QToolButton>
#include <functional>

#include "app/core/IniSettings.h"
#include "app/core/ModalBrackets.h"
#include "app/geometry/CNCVector.h"
#include "app/machine/GCodeRunThread.h"
#include "app/machine/MachineCommandLayer.h"
#include "app/mainwindow/BoardSelection.h"
#include "app/mainwindow/CncBoardMenuRules.h"
#include "app/mainwindow/InsertionDialogHooks.h"
#include "app/mainwindow/MachineDialogHooks.h"
#include "app/mainwindow/Markers.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/RegistrationPins.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/mainwindow/TackList.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"
#include "app/writers/WindowClipping.h"

namespace {

// Serves the board view in CNC mode: it builds the right-click menu from a table and sets the
// entries' states as the menu opens, adds thumbtacks and draws them as an overlay, and lets
// mechanical layers act as regions or take an entry point. Actions are tied to handlers by object
// name, so the table, the bindings and the refresh must agree on names. Commands at the mouse use
// the stored pop-up point. A changed region option or entry point rebuilds the programs in CNC
// mode and then selects the same process again.
CNCVector* ContourLayerOf(const CNCObj* item) {
    return item && item->Layer() ? item->Layer()->GetToolLayer(0) : nullptr;
}

// This and the next two setters accept null, which lets the popup handler pass on what findChild
// returned without a test of its own.
void SetVisible(QAction* action, bool visible) {
    if (action && action->isVisible() != visible) action->setVisible(visible);
}

void SetEnabled(QAction* action, bool enabled) {
    if (action && action->isEnabled() != enabled) action->setEnabled(enabled);
}

void SetChecked(QAction* action, bool checked) {
    if (action && action->isChecked() != checked) action->setChecked(checked);
}

}  // namespace

// Walks the entry table in order. An entry inside a submenu must come after that submenu's own
// entry, because submenus.at throws for a name not yet stored.
void TFormCNC::CreateCncBoardMenu() {
    TntPopupMenuCNC2 = new QMenu(this);
    TntPopupMenuCNC2->setObjectName("TntPopupMenuCNC2");
    std::map<std::string, QMenu*> submenus;
    for (const CncBoardMenuEntry& entry : CncBoardMenuEntries()) {
        QMenu* parent = *entry.submenu ? submenus.at(entry.submenu) : TntPopupMenuCNC2;
        if (entry.separatorBefore) parent->addSeparator();
        const QString caption = QString::fromUtf8(entry.caption);
        // A new submenu needs its name in this list as well as in the table; otherwise it becomes
        // a plain action, and its children fail at the lookup above.
        const bool isSubmenu = std::string(entry.name) == "MaterialArea1" ||
                               std::string(entry.name) == "RegionsSelection1" || std::string(entry.name) == "ToolTest1";
        QAction* action = nullptr;
        if (isSubmenu) {
            QMenu* menu = parent->addMenu(caption);
            // The QMenu gets a name of its own with Menu added, while its menu action takes the
            // plain entry name below, under which the popup refresh looks it up.
            menu->setObjectName(QString(entry.name) + "Menu");
            submenus[entry.name] = menu;
            action = menu->menuAction();
        } else {
            action = parent->addAction(caption);
        }
        action->setObjectName(entry.name);
        action->setCheckable(entry.checkable);
    }
    // The tool test's slots stay hidden: there is no camera to test at.
    for (int slot = 0; slot < 8; ++slot) {
        // The table has to contain ToolTest1: for an absent key the [] would insert a null menu,
        // and addAction would be called on it.
        QAction* t = submenus["ToolTest1"]->addAction(QString("T%1").arg(slot));
        t->setObjectName(QString("ToolTestT%1").arg(slot));
        t->setVisible(false);
        connect(t, &QAction::triggered, this, [this, slot] { RunToolTest(slot); });
    }
    // The search by name reaches into the submenus as well. A name that is not found is skipped
    // without notice, so a misspelt one leaves its entry without effect.
    auto bind = [this](const char* name, void (TFormCNC::*handler)()) {
        if (QAction* a = TntPopupMenuCNC2->findChild<QAction*>(name)) connect(a, &QAction::triggered, this, handler);
    };
    bind("Edittacks1", &TFormCNC::Edittacks1Click);
    bind("AddTumbtackspindleposition1", &TFormCNC::AddTumbtackspindleposition1Click);
    bind("AddTumbtackmouseposition1", &TFormCNC::AddTumbtackmouseposition1Click);
    bind("Resetcoordinatesystem1", &TFormCNC::ResetCoordinates);
    bind("AddPointMouse3", &TFormCNC::AddPointMousePosition1Click);
    bind("AddPointSpindle3", &TFormCNC::AddPointSpindlePosition2Click);
    bind("ClearMaterialArea3", &TFormCNC::ClearMaterialAreaClick);
    bind("AddRegions2", &TFormCNC::AddContoursandHoles1Click);
    bind("UseMechanicalLayers1", &TFormCNC::UseMechanicalLayers1Click);
    bind("UseMechanicalLayerCutouts1", &TFormCNC::UseMechanicalLayerCutouts1Click);
    bind("SelectMachiningWindow2", &TFormCNC::SelectMachiningWindowCNCClick);
    bind("ClearMachiningWindow2", &TFormCNC::ClearMachiningWindowCNCClick);
    bind("ClearAllRegions2", &TFormCNC::ClearContoursandHolesAll1Click);
    if (QAction* undo = TntPopupMenuCNC2->findChild<QAction*>("Undo2"))
        connect(undo, &QAction::triggered, this, [this] { UndoCommand(); });
    if (QAction* redo = TntPopupMenuCNC2->findChild<QAction*>("Redo2"))
        connect(redo, &QAction::triggered, this, [this] { RedoCommand(); });
    connect(TntPopupMenuCNC2, &QMenu::aboutToShow, this, &TFormCNC::TntPopupMenuCNC2Popup);
}

// One way of reading the machine feeds both the service light and the menu rules, so the two judge
// by the same conditions. The emergency stop counts only in CNC mode, and the machine is free only
// when both homing flags, a running program, a move and the clean-up phase are all absent.
ServiceLightInput TFormCNC::ReadServiceLightInput() const {
    const MachineCommandLayer& layer = MachineLayer();
    ServiceLightInput in;
    in.cncMode = cncMode_;
    in.emergencyLatched = cncMode_ && layer.CNCMachineIsEmStop();
    in.machineFree = !homing_ && !ProgramRunning() && !layer.MoveInProgress() && !homingFromMain_ && !RunCleanUpPhase();
    in.paused = layer.FeedHoldIsOn();
    in.messageBoxOpen = OpenMachineMessageBox() != nullptr;
    return in;
}

void TFormCNC::TntPopupMenuCNC2Popup() {
    ComputeServiceLightState();
    CncBoardMenuInput in;
    in.machine = ReadServiceLightInput();
    in.fiducialMode = aids_.fiducial.mode;
    // Without a runner or a selection object the matching flags are simply false, so the menu can
    // open before either exists.
    in.transformActive = runner_ && runner_->Executor().Fiducial().enabled;
    in.undoStep = CanUndo();
    in.redoStep = CanRedo();
    in.programRunning = ProgramRunning();
    in.materialPoints = aids_.material.Count();
    in.adminMode = SettingsReadInt("AdminMode", 0) != 0;
    in.enableGcodeFR = SettingsReadInt("EnableGcodeFR", 0) != 0;
    in.itemCount = ObjectCount;
    in.compiledProgram = shownCode_ != nullptr;
    in.windowSelecting = aids_.window.selecting;
    in.windowSet = aids_.window.defined;
    in.workAreaActive = IsWorkAreaSelectionActive();
    in.mechanicalRegions = cncSelection_ && cncSelection_->UseMechanicalLayersAsRegions;
    in.mechanicalCutouts = cncSelection_ && cncSelection_->UseMechanicalLayerCutouts;
    for (const MenuEntryState& state : ComputeCncBoardMenu(in)) {
        QAction* action = TntPopupMenuCNC2->findChild<QAction*>(state.name);
        SetVisible(action, state.visible);
        SetEnabled(action, state.enabled);
        if (action && action->isCheckable()) SetChecked(action, state.checked);
    }
    if (QAction* undo = TntPopupMenuCNC2->findChild<QAction*>("Undo2"))
        undo->setText(QString::fromStdString(GetUndoCaptionText()));
    if (QAction* redo = TntPopupMenuCNC2->findChild<QAction*>("Redo2"))
        redo->setText(QString::fromStdString(GetRedoCaptionText()));
}

// ---- tacks ---------------------------------------------------------------------------

void TFormCNC::Edittacks1Click() {
    if (tacksHidden_) return;
    if (!InsertionDialogs().markers) {
        StandInCall("ShowMarkersDialog");
        return;
    }
    // The handler depth stays raised for the whole time of the dialog and must come down again
    // afterwards, so no early return may be put between these lines.
    ++MainHandlerDepth;
    InsertionDialogs().markers(this);
    --MainHandlerDepth;
}

// Tells adding from replacing by the record count: with 3 records before, 4 after means Added,
// while 3 after with a valid index means Replaced. A resolution of zero or less and a negative
// index both give Unchanged.
TackAddResult TFormCNC::AddThumbtackAtSteps(int32_t stepsX, int32_t stepsY) {
    const double resolution = ProgramMainSettings().machineResolutionDpi;
    if (resolution <= 0) return TackAddResult::Unchanged;
    const size_t before = Tacks().Records().size();
    const int index = AddOrUpdateMarker(MakeThumbtack(stepsX, stepsY, resolution), true);
    if (index < 0) return TackAddResult::Unchanged;
    return Tacks().Records().size() > before ? TackAddResult::Added : TackAddResult::Replaced;
}

// Tacks lie in board coordinates, as the machine counts.
void TFormCNC::AddTumbtackspindleposition1Click() {
    if (!cncMode_) return;
    const MachineCommandLayer::Position at = MachineLayer().MachinePosition();
    AddThumbtackAtSteps(static_cast<int32_t>(at.x), static_cast<int32_t>(at.y));
}

void TFormCNC::AddTumbtackmouseposition1Click() {
    int32_t sx = 0, sy = 0;
    // The stored pop-up point is used because the mouse has moved on to the menu entry by the time
    // the command runs.
    BoardPointToTackSteps(input_.popupBoardX, input_.popupBoardY, ProgramMainSettings().machineResolutionDpi, sx, sy);
    AddThumbtackAtSteps(sx, sy);
}

// The tack is added before hidden tacks are switched on, so ShowTackMarks finds it among the
// records it draws.
void TFormCNC::Addtackmouseposition1Click() {
    AddTumbtackmouseposition1Click();
    if (tacksHidden_) TntSpeedButtonTacksClick();
}

// Marks are taken down before the flag flips and drawn after it, because ShowTackMarks returns at
// once while tacksHidden_ is true.
void TFormCNC::TntSpeedButtonTacksClick() {
    if (!tacksHidden_) HideTackMarks();
    tacksHidden_ = !tacksHidden_;
    if (auto* button = findChild<QToolButton*>("TntSpeedButtonTacks")) {
        button->setCheckable(true);
        button->setChecked(!tacksHidden_);
    }
    if (!tacksHidden_) ShowTackMarks();
}

void TFormCNC::ShowTackMarks() {
    // Marks already shown are not drawn again: with an XOR pen a second drawing would wipe out the
    // first. A dragged item also holds them back.
    if (input_.draggedItem || tacksHidden_ || tackMarks_.shown) return;
    TackCanvasMapping mapping;
    mapping.pixelsPerInch = view_.dotsPerInch * view_.inverseScale;
    mapping.deskHeightIn = view_.deskHeightIn;
    mapping.context = this;
    mapping.toCanvas = [](const void* context, double x, double y, int& px, int& py) {
        const QPoint p = static_cast<const TFormCNC*>(context)->BoardToCanvas(x, y);
        px = p.x(), py = p.y();
    };
    std::vector<OverlayShape> shapes;
    for (const TackLine& line : TackMarkLines(Tacks().Records(), mapping)) {
        OverlayShape s;
        s.isRect = false;
        s.line = QLine(line.x0, line.y0, line.x1, line.y1);
        s.color = static_cast<ColorWord>(line.colour);
        s.dashed = line.dashed;
        s.xorPen = true;
        shapes.push_back(s);
    }
    // An empty list draws nothing, yet the marks count as drawn.
    ShowOverlay(tackMarks_, std::move(shapes));
}

void TFormCNC::HideTackMarks() {
    HideOverlay(tackMarks_);
}

// ---- mechanical layers as regions -----------------------------------------------------

namespace {

// The selected process code of the process list, 0 when none.
int32_t SelectedProcessCode(QComboBox* combo) {
    return combo && combo->currentIndex() >= 0 ? combo->currentData().toInt() : 0;
}

}  // namespace

// A code that is not in the list leaves the selection as it is. The change handler is called
// directly, since Qt sends no index signal when the index stays the same.
void TFormCNC::SelectProcess(int32_t code) {
    const int index = ComboBoxCNCProcess->findData(code);
    if (index >= 0) ComboBoxCNCProcess->setCurrentIndex(index);
    ComboBoxCNCProcessChange();
}

void TFormCNC::RebuildProgramsKeepingSelection() {
    // The code is taken before the rebuild and looked up again after it, because the index of a
    // process can differ in the new list.
    const int32_t code = SelectedProcessCode(ComboBoxCNCProcess);
    BuildProgramsForCncMode();
    SelectProcess(code);
}

// Cutouts depend on the region option, so turning regions off clears them too. Both flags have
// their final values before the outline and the programs are rebuilt.
void TFormCNC::UseMechanicalLayers1Click() {
    if (!cncSelection_) CreateCncSelection();
    cncSelection_->UseMechanicalLayersAsRegions = !cncSelection_->UseMechanicalLayersAsRegions;
    if (!cncSelection_->UseMechanicalLayersAsRegions) cncSelection_->UseMechanicalLayerCutouts = false;
    cncSelection_->RebuildOutline();
    HideContourOverlay();
    if (cncMode_) RebuildProgramsKeepingSelection();
    InvalidateBoardView();
}

// The region flag is flipped here and flipped back by UseMechanicalLayers1Click, which does the
// refreshing, so its value ends unchanged. With regions on, cutouts go from off to on and stay;
// with regions off, the called handler ends with regions off and clears the cutouts again.
void TFormCNC::UseMechanicalLayerCutouts1Click() {
    if (!cncSelection_) CreateCncSelection();
    cncSelection_->UseMechanicalLayerCutouts = !cncSelection_->UseMechanicalLayerCutouts;
    cncSelection_->UseMechanicalLayersAsRegions = !cncSelection_->UseMechanicalLayersAsRegions;
    UseMechanicalLayers1Click();
}

// ---- entry points ------------------------------------------------------------------------

namespace {

// The contour layer of the topmost shown mechanical item with a contour
// under the canvas point (the present view record set), or null.
CNCVector* MechanicalContourAt(int x, int y) {
    // The table is walked from its end, so the item with the higher index wins where contours
    // overlap.
    for (int i = ObjectCount - 1; i >= 0; --i) {
        CNCObj* item = ObjectTable[i];
        if (!item || !item->enabled || !KindMatches(item->kind, LayerKind::kMechanical)) continue;
        CNCVector* contours = ContourLayerOf(item);
        double fx = 0, fy = 0;
        if (contours && contours->FindContourAt(x, y, &fx, &fy, false)) return contours;
    }
    return nullptr;
}

}  // namespace

bool TFormCNC::FindObjectAtPopupPoint(int x, int y) {
    RefreshCurrentViewRecord();
    return MechanicalContourAt(x, y) != nullptr;
}

// The view record is refreshed first because the search works with the present one. Returns false,
// with no change counted, when no contour lies under the point or the second search fails; on
// success the programs are rebuilt only in CNC mode.
bool TFormCNC::SetEntryPoint(int x, int y) {
    RefreshCurrentViewRecord();
    CNCVector* contours = MechanicalContourAt(x, y);
    double fx = 0, fy = 0;
    if (!contours || !contours->FindContourAt(x, y, &fx, &fy, true)) return false;
    CountObjectChange();
    if (cncMode_) RebuildProgramsKeepingSelection();
    InvalidateBoardView();
    return true;
}

// ---- connections ---------------------------------------------------------------------------

// The switches of the tool bar and the menu items of this area.
void TFormCNC::ConnectBoardViewCommands() {
    // Meant to run once for a window: a second run would connect each handler again, and a
    // toggling one would then run twice for a click and cancel itself out.
    auto button = [this](const char* name, bool down, void (TFormCNC::*handler)()) {
        auto* b = findChild<QToolButton*>(name);
        if (!b) return;
        b->setCheckable(true);
        b->setChecked(down);
        connect(b, &QToolButton::clicked, this, handler);
    };
    button("TntSpeedButtonTacks", !tacksHidden_, &TFormCNC::TntSpeedButtonTacksClick);
    button("TntSpeedButtonProblemDetector", problemDetector_, &TFormCNC::TntSpeedButtonProblemDetectorClick);
    button("TntSpeedButtonFullRubout", fullRubout_, &TFormCNC::TntSpeedButtonFullRuboutClick);
    button("TntSpeedButtonPNP", false, &TFormCNC::TntSpeedButtonPNPClick);
    // Takes a std::function, so that an entry can pass arguments along, as the language codes do.
    auto item = [this](const char* name, std::function<void()> handler) {
        if (QAction* a = findChild<QAction*>(name)) connect(a, &QAction::triggered, this, std::move(handler));
    };
    item("Measure1", [this] { MouseMeasure1Click(); });
    item("Japanese1", [this] { SelectLanguage("JP"); });
    item("English1", [this] { SelectLanguage("EN"); });
    item("InsulationproblemDetector1", [this] { InsulationproblemDetector1Click(); });
    item("FishTailOptimizations1", [this] { FishTail11Click(); });
    // The hidden 45-degree turn of the view tool bar.
    if (auto* turn = findChild<QToolButton*>("TntSpeedButton98"))
        connect(turn, &QToolButton::clicked, this, [this] { TntSpeedButton98Click(); });
    // The objects pop-up's thumbtack at the pop-up point (hidden tacks shown
    // after it), and the entry point of the outline under that point.
    if (TntPopupMenuObjects) {
        QAction* tack = TntPopupMenuObjects->addAction("Add Thumbtack (mouse position)");
        tack->setObjectName("Addtackmouseposition1");
        connect(tack, &QAction::triggered, this, &TFormCNC::Addtackmouseposition1Click);
        QAction* entry = TntPopupMenuObjects->addAction("Set Entry Point");
        entry->setObjectName("SetEntryPoint1");
        entry->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
        entry->setShortcutVisibleInContextMenu(true);
        entry->setShortcutContext(Qt::WidgetShortcut);  // the canvas's key handler has Ctrl+E
        connect(entry, &QAction::triggered, this, [this] { SetEntryPoint(input_.popupX, input_.popupY); });
        // The entry is tested at each opening against the stored pop-up point, so it can be chosen
        // only over a mechanical contour.
        connect(TntPopupMenuObjects, &QMenu::aboutToShow, this,
                [this, entry] { entry->setEnabled(FindObjectAtPopupPoint(input_.popupX, input_.popupY)); });
    }
    CreateEditorMenu();
    UpdateStatusOptions();
    UpdateTitle();
}
