// The board canvas's mouse and keys: selecting and dragging items in select
// mode, the rubber band, panning, the right-click menu, the key map and the
// coordinate panels of the status bar.
//
// Points arrive in canvas pixels; the hit test and the band work in view
// pixels (the canvas point turned back by the screen rotation).  A drag
// starts only 150 ms after its press, and its first move records one undo
// step for the whole drag.

#include <QAction>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeWidget>
#include <cmath>

#include "app/boarddraw/qt/TFormPaint.h"
#include "app/core/ProgramClock.h"
#include "app/joblayer/CNCObject.h"
#include "app/mainwindow/BoardSelection.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/StatusCoords.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/mainwindow/VectorTextEditing.h"
#include "app/objects/CNCObj.h"
#include "app/objects/CNCObjGroup.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"

namespace {

constexpr uint32_t kDragGraceTicks = 75;  // 150 ms in 2-ms units

}  // namespace

void TFormCNC::InitBoardInput() {
    // A clock that is already set is kept, so the drag delay can run on a supplied time source
    // instead of the program clock.
    if (!inputClock_) inputClock_ = [] { return GetTicks2ms(); };
    // Without tracking, Qt reports moves only while a button is held, and the coordinates and the
    // measuring line could not follow a free mouse.
    canvas_->setMouseTracking(true);
    CreateStatusCoordPanels();
    CreateObjectsPopupMenu();
    TntPopupMenuObjects->addMenu(AddMechanicalMenu(TntPopupMenuObjects, "Mechanical1", true));
    CreateCncBoardMenu();
    // Frames of nothing are shown from the start, so that selecting draws.
    overlays_.itemFrames.shown = true;
    overlays_.groupFrames.shown = true;
    if (auto* arrow = findChild<QToolButton*>("TntSpeedButtonArrow"))
        connect(arrow, &QToolButton::clicked, this, [this](bool on) { TntSpeedButtonArrowClick(on); });
    // Connects an action by its object name and quietly skips a name the window does not have.
    auto menu = [this](const char* name, auto handler) {
        if (QAction* action = findChild<QAction*>(name)) connect(action, &QAction::triggered, this, handler);
    };
    menu("SelectObjects1", [this] { SetSelectMode(!input_.selectMode); });
    menu("SelectAll1", [this] { SelectAll2Click(); });
    menu("ClearSelection1", [this] { Clearselection1Click(); });
    menu("GroupSelected1", [this] { Groupselectedobjects1Click(); });
    menu("UngroupSelected1", [this] { Ungroupselectedobjects1Click(); });
    menu("DeleteSelectedObjects1", [this] { DeleteSelectedObjects1Click(); });
    menu("CloneSelectedObjects1", [this] { CloneSelectedobjects1Click(); });
    // The lambda reads popupItem when the action fires, not when it is connected, so it acts on
    // the item under the latest right click. Side 0 is the top and 1 the bottom.
    menu("SendToTopLayer1", [this] { SetItemSide(input_.popupItem, 0); });
    menu("SendToBottomLayer1", [this] { SetItemSide(input_.popupItem, 1); });
    InitObjectTree();
}

void TFormCNC::CreateStatusCoordPanels() {
    coordsLabel_ = new QLabel(StatusBar);
    coordsLabel_->setObjectName("StatusBarCoords");
    deltasLabel_ = new QLabel(StatusBar);
    deltasLabel_->setObjectName("StatusBarDeltas");
    StatusBar->addWidget(coordsLabel_);
    StatusBar->addWidget(deltasLabel_);
}

// The single place that switches the mode, whether it comes from the menu or a double click.
// Setting the button's check state does not emit clicked, so the arrow button's handler is not
// called back.
void TFormCNC::SetSelectMode(bool on) {
    input_.selectMode = on;
    if (auto* arrow = findChild<QToolButton*>("TntSpeedButtonArrow")) {
        arrow->setCheckable(true);
        arrow->setChecked(on);
    }
    // Leaving select mode in the middle of a drag or a band must drop both; otherwise the next
    // mouse move would go on changing the selection.
    if (!on) {
        input_.draggedItem = nullptr;
        input_.bandActive = false;
        HideBand();
    }
    if (canvas_) canvas_->setCursor(on ? Qt::ArrowCursor : Qt::CrossCursor);
    UpdateCaptions(true);
}

// ---- mouse -----------------------------------------------------------------------

void TFormCNC::FormPaintMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
    if (!canvas_) return;
    // Set after a double click has opened the text editor. One press is swallowed, and until it
    // arrives FormPaintMouseMove ignores the mouse as well.
    if (input_.suppressNextPress) {
        input_.suppressNextPress = false;
        return;
    }
    canvas_->setFocus();
    int vx = x, vy = y;
    CanvasToView(vx, vy);
    if (button == Qt::RightButton) {
        double bx, by;
        ScreenToBoard(x, y, bx, by);
        input_.popupX = x;
        input_.popupY = y;
        input_.popupBoardX = bx;
        input_.popupBoardY = by;
        // Stored measured from the other edge of the desk: with a desk height of 10 and a board y
        // of 3 this is 7. measureStartY below uses the same direction.
        input_.popupDeskY = view_.deskHeightIn - by;
        UpdateStatusCoords();
        input_.popupItem = ObjectAtViewPoint(vx, vy, LayerKind::kUnset, false);
        if (cncMode_) {
            if (canvas_->isVisible()) TntPopupMenuCNC2->popup(canvas_->mapToGlobal(QPoint(x, y)));
            return;
        }
        BuildObjectsPopupMenu(true);
        if (canvas_->isVisible()) TntPopupMenuObjects->popup(canvas_->mapToGlobal(QPoint(x, y)));
        return;
    }
    if (button != Qt::LeftButton) return;
    // In this state the left press sets the start point for the deltas. It does not use up the
    // press, which goes on to select, pan or drag as usual.
    if (input_.measureState == 2) {
        double bx, by;
        ScreenToBoard(x, y, bx, by);
        input_.measureStartX = bx;
        input_.measureStartY = view_.deskHeightIn - by;
        UpdateStatusCoords();
    }
    // Reset at each left press, so that the first step of the next drag records its own undo step.
    input_.dragSteps = 0;
    input_.draggedItem = nullptr;
    // From here the modes are asked in a fixed order, and the first to claim the press ends the
    // handling: rub-out region, mechanical contour, region pick. None of these returns sets
    // buttonHeld, so the moves that follow neither pan nor drag items.
    if (RuboutSelectMode()) {
        BeginRegionDrag(x, y, vx, vy);
        return;
    }
    if (!input_.selectMode && mechanicalEdit_) {
        MechanicalMouseDown(shift, x, y, vx, vy);
        if (input_.contourRect.item) return;
    }
    if (!input_.selectMode && RegionPickMouseDown(x, y)) return;
    bool dragOfItsOwn = false;
    if (input_.selectMode) {
        CNCObj* item = ObjectAtViewPoint(vx, vy, LayerKind::kUnset, false);
        input_.draggedItem = item;
        if (!item) {
            DeselectAll(true);
            input_.bandActive = true;
            input_.bandStartX = vx;
            input_.bandStartY = vy;
            // All four values start at the press point, so the band is empty until the first move.
            input_.band[0] = input_.band[2] = vx;
            input_.band[1] = input_.band[3] = vy;
            dragOfItsOwn = true;
        } else {
            SelectItem(item);
            // Moves before this time do not shift the item, which keeps a click with a slightly
            // unsteady hand from displacing it.
            input_.dragGraceEnd = inputClock_() + kDragGraceTicks;
        }
        PaintBoxPanorame->update();
        BuildObjectsPopupMenu(false);
        canvas_->setCursor(Qt::SizeAllCursor);
    } else if (aids_.window.selecting) {
        MachiningWindowMouse(x, y, true);
    } else {
        canvas_->setCursor(Qt::OpenHandCursor);
    }
    // A band leaves buttonHeld false, so FormPaintMouseMove stops after updating the band and
    // never reaches the panning and dragging code.
    if (!dragOfItsOwn) input_.buttonHeld = true;
    input_.pressX = x;
    input_.pressY = y;
}

void TFormCNC::FormPaintMouseMove(Qt::KeyboardModifiers shift, int x, int y) {
    (void)shift;
    if (!canvas_ || input_.suppressNextPress) return;
    input_.mouseX = x;
    input_.mouseY = y;
    UpdateStatusCoords();
    if (MeasureLineShown()) {
        // The line runs to the mouse, so it is taken down and drawn again after the position has
        // changed.
        HideMeasureLine();
        ShowMeasureLine();
    }
    if (aids_.window.selecting) {
        MachiningWindowMouse(x, y, false);
        return;
    }
    if (RegionPickMouseMove(x, y)) return;
    if (regionDrag_) MoveRegionDrag(x, y);
    if (input_.contourRect.item) MechanicalMouseMove(x, y);
    if (input_.bandActive) {
        // The order matters: the old band is hidden while its corners are still the drawn ones,
        // then it is moved, the selection follows it, and the new band is shown.
        HideBand();
        SpanBandTo(x, y);
        UpdateBandSelection();
        ShowBand();
    }
    if (!input_.buttonHeld) return;
    if (!input_.selectMode) {
        canvas_->setCursor(Qt::ClosedHandCursor);
        // The press point moves along with the mouse, so each event scrolls by its own step only:
        // pressed at 100, moves to 110 and then 115 scroll by 10 and by 5.
        ScrollView(x - input_.pressX, y - input_.pressY);
        input_.pressX = x;
        input_.pressY = y;
        return;
    }
    if (!input_.draggedItem || (x == input_.pressX && y == input_.pressY)) return;
    canvas_->setCursor(Qt::SizeAllCursor);
    // The grace time has passed only when the clock is beyond its end.
    if (static_cast<int32_t>(inputClock_() - input_.dragGraceEnd) <= 0) return;
    // One undo step serves the whole drag, because dragSteps counts every attempt from here,
    // including those that move nothing.
    if (input_.dragSteps == 0) RecordEditStep(UndoOperation::kMove);
    ++input_.dragSteps;
    // The offset is press minus mouse, so 10 pixels to the right is passed as -10. Bit 1 of the
    // result says the x part was used and bit 2 the y part. An unused part keeps its old press
    // coordinate, so small movements add up until they are enough for a step.
    const int flags = DragSelection(input_.draggedItem, input_.pressX - x, input_.pressY - y);
    if (flags & 1) input_.pressX = x;
    if (flags & 2) input_.pressY = y;
    if (flags) {
        canvas_->update();
        PaintBoxPanorame->update();
    }
    if (input_.overlaysHiddenForDrag) {
        input_.overlaysHiddenForDrag = false;
        ResumeOverlays(input_.hiddenOverlays);
    }
}

// The band from its start to a canvas point, in view pixels.
void TFormCNC::SpanBandTo(int x, int y) {
    int vx = x, vy = y;
    CanvasToView(vx, vy);
    input_.band[0] = input_.bandStartX;
    input_.band[1] = input_.bandStartY;
    input_.band[2] = vx;
    input_.band[3] = vy;
}

// Every visible item from the top down: inside the band (its group's
// rectangle for a grouped item) it is selected, else deselected.
void TFormCNC::UpdateBandSelection() {
    if (regionDrag_) return;  // a rub-out region's band selects nothing
    RefreshCurrentViewRecord();
    bool changed = false;
    for (int i = ObjectCount; i-- > 0;) {
        CNCObj* item = ObjectTable[i];
        if (!item || !item->enabled) continue;
        CNCObjGroup* group = FindGroupOf(item);
        int32_t rect[4];
        int count = 0;
        // An item whose rectangle cannot be obtained counts as outside and is deselected. For a
        // grouped item the group's rectangle decides, and SelectMembers switches all its members
        // together, so a group is not left half selected by the band.
        const bool got = group ? group->GetBoundsRect(rect, 0, count, 0) : item->GetBoundsRect(rect, 0, false, 0);
        const bool inside = got && RectInsideBand(rect, input_.band);
        if (group) {
            if (inside != (group->selected != 0)) {
                group->SelectMembers(inside);
                changed = true;
            }
        } else if (inside != (item->selected != 0)) {
            item->selected = inside;
            changed = true;
        }
    }
    if (!changed) return;
    // Taking the frames down and putting them back draws them for the new selection. It is skipped
    // when nothing changed, which spares the redraw on most small moves.
    ResumeOverlays(SuspendFrames());
}

// The release of whichever button ends every kind of drag that may be running. The parts that were
// not active are passed through without effect on the held state, and the cursor returns to that
// of the current mode.
void TFormCNC::FormPaintMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
    (void)button;
    input_.buttonHeld = false;
    input_.draggedItem = nullptr;
    if (regionDrag_) EndRegionDrag(shift, x, y);
    MechanicalMouseUp();
    RegionPickMouseUp();
    if (input_.bandActive) {
        HideBand();
        input_.bandActive = false;
    }
    if (input_.overlaysHiddenForDrag) {
        input_.overlaysHiddenForDrag = false;
        ResumeOverlays(input_.hiddenOverlays);
    }
    if (canvas_ && !input_.suppressNextPress) canvas_->setCursor(input_.selectMode ? Qt::ArrowCursor : Qt::CrossCursor);
}

// A double click on a vector text opens its editor.  Otherwise, with
// "DblClkSel" on, it selects the item under it and turns select mode on; on
// empty board it clears the selection and turns select mode off.
void TFormCNC::FormPaintDblClick(int x, int y) {
    if (!canvas_ || cncMode_) return;
    int vx = x, vy = y;
    CanvasToView(vx, vy);
    // The text is looked for before the "DblClkSel" setting is read, so a text can be edited with
    // the setting off. The item found must also have a layer that carries vector text.
    if (CNCObj* text = ObjectAtViewPoint(vx, vy, LayerKind::kVectorText, false);
        text && text->Layer() && text->Layer()->VectorText()) {
        EditVectorText(*this, text);
        input_.suppressNextPress = true;
        return;
    }
    if (!ProgramMainSettings().dblClkSel) return;
    if (CNCObj* item = ObjectAtViewPoint(vx, vy, LayerKind::kUnset, false)) {
        // Selected before the mode changes, since turning select mode on does not itself select
        // anything.
        SelectItem(item);
        SetSelectMode(true);
        input_.draggedItem = item;
        input_.dragSteps = 0;
        input_.bandActive = false;
        UpdateCaptions(true);
        return;
    }
    DeselectAll(true);
    if (input_.selectMode) SetSelectMode(false);
    UpdateCaptions(true);
}

void TFormCNC::UpdateStatusCoords() {
    // Mouse and key handlers may call this before the panels exist; it then does nothing.
    if (!coordsLabel_) return;
    const MainSettings& settings = ProgramMainSettings();
    double x, y, snappedX, bottomY;
    ScreenToBoard(input_.mouseX, input_.mouseY, x, y);
    // The position panel shows the snapped point, while the deltas are taken from the unsnapped
    // one.
    ScreenToBoardSnapped(input_.mouseX, input_.mouseY, snappedX, bottomY);
    const double topY = view_.deskHeightIn - y;
    const bool mm = settings.unitsMm == 1;
    coordsLabel_->setText(
        QString::fromStdString(FormatStatusPoint(snappedX, bottomY, mm, settings.machineResolutionDpi)));
    // Both y values count from the top, so start minus mouse gives a distance that grows upwards:
    // with a desk height of 10, a start at y 2 is stored as 8, the mouse at y 5 gives 5, and the
    // delta is 3.
    deltasLabel_->setText(QString::fromStdString(
        FormatStatusDeltas(x - input_.measureStartX, input_.measureStartY - topY, mm, settings.machineResolutionDpi)));
}

// ---- keys ------------------------------------------------------------------------

bool TFormCNC::CanvasKeyDown(int key, Qt::KeyboardModifiers shift) {
    const bool ctrl = shift & Qt::ControlModifier;
    const bool withShift = shift & Qt::ShiftModifier;
    switch (key) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            if (ctrl) {
                NudgeWithArrowKeys(key);
                return true;
            }
            return CanvasKeyPress(key);
        case Qt::Key_Alt:
            return true;
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            return CanvasKeyPress(key);
        case Qt::Key_Delete:
            // Outside select mode nothing is deleted, yet the key still counts as used; Ctrl+C and
            // Ctrl+A below follow the same rule.
            if (input_.selectMode) DeleteSelectedObjects1Click();
            return true;
        case Qt::Key_Escape:
            Clearselection1Click();
            input_.measureState = 0;
            UpdateStatusCoords();
            return true;
        case Qt::Key_Space:
            // Measuring runs while the key is held. Further presses that arrive in state 1 leave
            // the start point where it is, and CanvasKeyUp ends the measurement.
            if (!ctrl && !withShift && input_.measureState != 1) {
                double x, y;
                ScreenToBoard(input_.mouseX, input_.mouseY, x, y);
                input_.measureStartX = x;
                input_.measureStartY = view_.deskHeightIn - y;
                input_.measureState = 1;
                UpdateStatusCoords();
            }
            return true;
        case Qt::Key_F3:
            FindPlacementAtMouse(true);
            return true;
        case Qt::Key_R:
            // If region picking does not want the key, it falls through to the Ctrl keys, where R
            // has no entry, and so is reported as unused.
            if (RegionPickKeyDown(shift)) return true;
            break;
        default:
            break;
    }
    if (!ctrl) return false;
    switch (key) {
        case Qt::Key_M:
            if (!withShift) return false;
            // Switches to the other unit: mil when millimetres are in use, otherwise millimetres.
            if (ProgramMainSettings().unitsMm == 1)
                mil1Click();
            else
                mm1Click();
            return true;
        case Qt::Key_B:
            ReorderSelectedFirst(false);
            return true;
        case Qt::Key_E:
            SetEntryPoint(input_.mouseX, input_.mouseY);
            return true;
        case Qt::Key_Z:
            if (withShift)
                RedoCommand();
            else
                UndoCommand();
            return true;
        case Qt::Key_C:
            if (input_.selectMode) CloneSelectedobjects1Click();
            return true;
        case Qt::Key_A:
            if (input_.selectMode) SelectAll2Click();
            return true;
        case Qt::Key_F12:
            SetRotation(view_.rotation + 1);
            return true;
        case Qt::Key_F5:
            if (!cncMode_) InsertPinAtCursor();
            return true;
        default:
            return false;
    }
}

bool TFormCNC::CanvasKeyUp(int key, Qt::KeyboardModifiers shift) {
    (void)shift;
    if (key == Qt::Key_R) RegionPickKeyUp();
    // Ends only a measurement begun with the space bar, which is state 1; state 2 is left as it
    // is.
    if (key == Qt::Key_Space && input_.measureState == 1) {
        input_.measureState = 0;
        UpdateStatusCoords();
    }
    return true;
}
