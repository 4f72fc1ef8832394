// Small services of the main window: the zoom, units and undo items of the
// board's pop-up menu, "Scroll In View" with the scroll kept within the
// desk, the display units and everything that shows them, the close
// request, the undo journal's snapshot restore, refresh and group removal,
// canvas points as board points, the select-mode button, a short event
// yield with the window disabled, and a program handed to the editor by
// another window.

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolButton>
#include <algorithm>

#include "app/boarddraw/qt/TFormPaint.h"
#include "app/bridges/BridgeMailslot.h"
#include "app/core/IniSettings.h"
#include "app/core/ProgramClock.h"
#include "app/core/qt/LanguageTables.h"
#include "app/core/qt/WaitCursor.h"
#include "app/machine/MachineCommandLayer.h"
#include "app/mainwindow/JobDialogHooks.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/mainwindow/StatusCoords.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/mainwindow/ViewServices.h"
#include "app/mainwindow/WriterSettings.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"

namespace {

constexpr int kEmergencyStopTries = 31;
// Budget in milliseconds for YieldWhileDisabled. It is tested between event passes, so one slow
// handler can overrun it.
constexpr int kYieldMs = 100;

// Ties the wait cursor to a scope, so that each BeginWaitCursor gets its EndWaitCursor on early
// returns and exceptions too.
struct WaitCursorHold {
    WaitCursorHold() { BeginWaitCursor(); }
    ~WaitCursorHold() { EndWaitCursor(); }
};

}  // namespace

// ---- the board pop-up's zoom, units and undo items ----------------------------

void TFormCNC::CreateServiceMenuItems() {
    // The object names given here are the keys by which the aboutToShow handler finds the items
    // again. It uses the results without a null test, so a name must be changed in both places.
    QMenu* menu = TntPopupMenuObjects;
    auto add = [&](const char* name, const char* text, auto handler) {
        QAction* action = menu->addAction(QString::fromUtf8(text));
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    menu->addSeparator();
    add("ZoomPlus", "Zoom +", [this] { ZoomPlusClick(); });
    add("ZoomMinus", "Zoom -", [this] { ZoomMinusClick(); });
    add("Panorame1", "Panorame", [this] { Panorame1Click(); });
    menu->addSeparator();
    add("mil1", "inches [in]", [this] { mil1Click(); })->setCheckable(true);
    add("mm1", "millimeters [mm]", [this] { mm1Click(); })->setCheckable(true);
    menu->addSeparator();
    add("Undo2", "Undo", [this] { UndoCommand(); });
    add("Redo2", "Redo", [this] { RedoCommand(); });
    // Item states are worked out each time the menu opens. This also corrects the unit check
    // marks, which Qt toggles on a click even when that unit was already active.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        auto item = [menu](const char* name) { return menu->findChild<QAction*>(name); };
        item("ZoomPlus")->setEnabled(zoomPlus_->isEnabled());
        item("ZoomMinus")->setEnabled(zoomMinus_->isEnabled());
        item("mil1")->setChecked(ProgramMainSettings().unitsMm != 1);
        item("mm1")->setChecked(ProgramMainSettings().unitsMm == 1);
        item("Undo2")->setText(QString::fromStdString(GetUndoCaptionText()));
        item("Undo2")->setEnabled(CanUndo() && !ProgramRunning());
        item("Redo2")->setText(QString::fromStdString(GetRedoCaptionText()));
        item("Redo2")->setEnabled(CanRedo() && !ProgramRunning());
    });
    // This action is looked up, not created. It must be checkable, because triggered passes the
    // checked state on as "down".
    if (QAction* scroll = findChild<QAction*>("ScrollInView1")) {
        scroll->setCheckable(true);
        connect(scroll, &QAction::triggered, this, [this](bool down) { TntSpeedButtonScrollInViewClick(down); });
    }
}

void TFormCNC::ZoomPlusClick() {
    // Goes through the toolbar button so that both share one handler; click() does nothing while
    // the button is disabled.
    zoomPlus_->click();
}

void TFormCNC::ZoomMinusClick() {
    zoomMinus_->click();
}

void TFormCNC::Panorame1Click() {
    ZoomToFit();
}

void TFormCNC::SetViewScale(bool applyDirectly, double dotsPerPixel) {
    // Written as a negation so that NaN is turned away along with zero and negative values.
    if (!(dotsPerPixel > 0)) return;
    // Zoom is a percentage and falls as dots per pixel rise. With 1000 dots per inch on a 100 dpi
    // screen, 10 dots per pixel give 1000 / (100 * 10 * 0.01) = 100, and 5 give 200.
    const double zoom = view_.dotsPerInch / (view_.screenDpi * dotsPerPixel * 0.01);
    SetZoom(applyDirectly, std::clamp(zoom, kMinZoomPercent, maxZoom_));
    if (applyDirectly) UpdateScrollBars(true);
}

// ---- scrolling ---------------------------------------------------------------------

// A scroll-bar position p is offset -p at every rotation, so the bars'
// ranges are the desk's limits; each canvas axis moves its bar by the delta,
// with a sign that depends on the rotation.
int TFormCNC::ScrollViewClamped(int dx, int dy) {
    const int r = view_.rotation & 3;
    const int sx = r <= 1 ? -1 : 1;
    const int sy = r == 0 || r == 3 ? -1 : 1;
    // Yields the part of a change the bar still has room for, not the new position. At 90 in a
    // range of 0 to 100, a change of 30 becomes 10.
    auto clamped = [](const QScrollBar* bar, int change) {
        return std::clamp(bar->value() + change, bar->minimum(), bar->maximum()) - bar->value();
    };
    // The sign is applied twice: first to turn the canvas delta into bar direction, then to turn
    // the clamped result back. At rotation 0 with the bar at 90 of 0 to 100, dx = 30 asks the bar
    // for -30, which fits, and ScrollView gets 30 again.
    return ScrollView(clamped(ScrollBarHorz, sx * dx) * sx, clamped(ScrollBarVert, sy * dy) * sy);
}

void TFormCNC::TntSpeedButtonScrollInViewClick(bool down) {
    scrollInView_ = down;
    nextScrollInView_ = GetTicks2ms();
}

// Takes the machine position through view coordinates to canvas pixels, then asks for a shift on
// each axis. False also covers a wanted shift that the desk limits reduce to nothing.
bool TFormCNC::ScrollMachineInView() {
    if (!canvas_) return false;
    const double resolution = ProgramMainSettings().machineResolutionDpi;
    const MachineCommandLayer::Position at = MachineLayer().MachinePosition();
    int x = 0, y = 0;
    MachineToView(view_, at.x, at.y, resolution, x, y);
    ViewToCanvasPoint(view_, x, y);
    const int dx = MachineInViewShift(x, canvas_->width());
    const int dy = MachineInViewShift(y, canvas_->height());
    return (dx || dy) && ScrollViewClamped(dx, dy) != 0;
}

// ---- display units --------------------------------------------------------------------

void TFormCNC::SetUnits(int units, bool force) {
    // Any value other than 1 means inches, the same reading the pop-up's check marks use.
    units = units == 1 ? 1 : 0;
    MainSettings& settings = ProgramMainSettings();
    if (units == settings.unitsMm && !force) return;
    // The setting is changed before the refreshes below, since they are not handed the new unit
    // themselves.
    settings.unitsMm = units;
    IniWriteInt(kMainSettingsSection, "Units[mm]", units);
    ApplyMainSettingsToWriters(settings);
    UpdateToolSummaries();
    UpdateStatusCoords();
    UpdateUnitsLabel();
    UpdateObjectInfo();
    UpdatePositionLabels(true);
    UpdateJogDistanceCaptions();
}

// The measuring line shows its length in the units: it is drawn again.
void TFormCNC::mil1Click() {
    HideMeasureLine();
    SetUnits(0, false);
    ShowMeasureLine();
}

void TFormCNC::mm1Click() {
    HideMeasureLine();
    SetUnits(1, false);
    ShowMeasureLine();
}

// ---- the close request --------------------------------------------------------------

bool TFormCNC::FormCloseQuery() {
    // In machine mode this stays false to the end: the request at most leaves that mode, and
    // closing the window takes another request.
    bool canClose = !cncMode_;
    if (!cncMode_) {
        if (IsLongOperationRunning()) {
            canClose = false;
        } else if (ObjectCount > 0 && JobChanged() && !silentClose_) {
            bool cancelled = false;
            AskSaveChanges(&cancelled);
            canClose = !cancelled;
        }
        // Cleared once closing is granted, whether the changes were saved or discarded; a
        // cancelled question keeps the count.
        if (canClose) ObjectChangeCount = 0;
    } else {
        MachineCommandLayer& layer = MachineLayer();
        bool leave = true;
        if (layer.Initialised() && ProgramRunning()) {
            const QString text = TranslateText(
                "[S002]", "The machine is executing a program!\r\n\r\nDo you really want to shut down the machine?");
            // A silent close skips the dialog, because the flag is tested first.
            leave = silentClose_ || ProjectDialogs().ask(this, "Mivra -> Warning!", text.toStdString(), false) ==
                                        ProjectDialogHooks::Yes;
            if (leave) {
                WaitCursorHold wait;
                Clock& clock = layer.LayerClock();
                // The stop is requested first and given 50 ms to take effect; DoEmStop follows
                // only if the machine is still not in emergency stop, and is repeated on that
                // condition in each round of the wait.
                if (!layer.CNCMachineIsEmStop()) {
                    layer.CNCMachineRequestEmStop(true);
                    clock.SleepMs(50);
                }
                if (!layer.CNCMachineIsEmStop()) layer.DoEmStop(true);
                for (int i = 0; i < kEmergencyStopTries && ProgramRunning(); ++i) {
                    clock.SleepMs(50);
                    if (!layer.CNCMachineIsEmStop()) layer.DoEmStop(true);
                }
                clock.SleepMs(100);
            }
        }
        if (leave) {
            // setChecked emits no clicked signal, so the button's handler has to be called by
            // hand.
            TntSpeedButtonCNCMachine->setChecked(false);
            TntSpeedButtonCNCMachineClick();
        }
    }
    // The silent flag holds for a single request, whatever its outcome.
    silentClose_ = false;
    if (canClose) CloseBridgeMailslot();
    return canClose;
}

// ---- the undo journal's callbacks ------------------------------------------------------

bool TFormCNC::RestoreProjectSnapshot(const std::string& path, bool merge) {
    if (cncMode_) return false;
    WaitCursorHold wait;
    // The journal's own history and the recent list stay as they are; a
    // snapshot that does not load leaves the job as it was.
    const bool loaded = LoadProject(path, path, true, merge);
    if (loaded) CountObjectChange();
    return loaded;
}

void TFormCNC::RefreshAfterUndo() {
    RebuildObjectTree();
    PaintBoxPanorame->update();
    UpdateObjectInfo();
    if (ObjectCount == 0) SyncProjectDrillTools();
    UpdateDrillToolsCaption();
    CountObjectChange();
    UpdateCaptions(true);
    BuildObjectsPopupMenu(false);
    UpdateViewButtons();
}

// ---- canvas points -----------------------------------------------------------------

QPoint TFormCNC::GetCursorOnCanvas() const {
    const QPoint global = QCursor::pos();
    // Before the canvas exists, the point is relative to the window. The cursor may lie outside,
    // so negative coordinates are possible.
    return canvas_ ? canvas_->mapFromGlobal(global) : mapFromGlobal(global);
}

void TFormCNC::ScreenToBoard(int x, int y, double& boardX, double& boardY) const {
    // Converts x and y in place; they are this function's own copies, so the caller's values stay
    // unchanged.
    CanvasToView(x, y);
    ViewToBoard(view_, x, y, boardX, boardY);
}

void TFormCNC::ScreenToBoardSnapped(int x, int y, double& boardX, double& boardY) const {
    ScreenToBoard(x, y, boardX, boardY);
    // Only y is adjusted. DeskBottomY is given the distance from the opposite desk edge: on a desk
    // 10 inches high, a boardY of 3 goes in as 7.
    boardY = DeskBottomY(view_.deskHeightIn, view_.deskHeightIn - boardY, ProgramMainSettings().machineResolutionDpi);
}

// ---- the select-mode button ----------------------------------------------------------

void TFormCNC::TntSpeedButtonArrowClick(bool down) {
    // Drops a drag or band selection in progress before the mode changes, so that it cannot carry
    // on under the new mode.
    input_.buttonHeld = false;
    input_.draggedItem = nullptr;
    input_.bandActive = false;
    HideBand();
    SetSelectMode(down);
    DeselectAll(true);
    // The rub-out region selection comes with its own tool.
    LeaveMechanicalEditMode(false);
    EndRuboutSelect();
    BuildObjectsPopupMenu(false);
    UpdateCaptions(true);
}

// ---- a short yield -----------------------------------------------------------------

bool TFormCNC::YieldWhileDisabled() {
    // The earlier state is remembered so that a window already disabled by a caller stays disabled
    // afterwards.
    const bool wasEnabled = isEnabled();
    if (wasEnabled) setEnabled(false);
    // Only schedules a repaint; the event passes below are what deliver it.
    update();
    bool handled = false;
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        // Passes repeat until one finds nothing to do or the budget is spent. The result tells
        // whether at least one pass handled something.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kYieldMs && dispatcher->processEvents(QEventLoop::AllEvents)) handled = true;
    }
    if (wasEnabled) setEnabled(true);
    return handled;
}

// ---- a program from another window -------------------------------------------------------

bool TFormCNC::LoadProgramText(const std::string& text) {
    {
        // Clearing the selection would otherwise emit the combo box's change signals. The block
        // ends before the text is set, so the editor's own signals still go out.
        const QSignalBlocker blocker(ComboBoxCNCProcess);
        ComboBoxCNCProcess->setCurrentIndex(-1);
    }
    MemoG->setPlainText(QString::fromStdString(text));
    // Must follow setPlainText, which resets the document's modified flag.
    MemoG->document()->setModified(true);
    return true;
}
