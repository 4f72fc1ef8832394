// The main window's panelisation: the selection repeated in a grid, with
// target marks and registration holes around it, laid out first
// (PanelLayout.h) and refused with the reason when the desk cannot hold it,
// else made as one undo step "Clone"; the selection's extent for the
// dialog, and the panel selected as one group when the dialog closes.

#define QT_NO_KEYWORDS

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <map>

#include "app/core/DebugLog.h"
#include "app/core/ModalBrackets.h"
#include "app/machine/MachineSteps.h"
#include "app/mainwindow/PanelLayout.h"
#include "app/mainwindow/PanelSetup.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/mainwindow/TFormProcess.h"
#include "app/objects/CNCObj.h"
#include "app/objects/CNCObjGroup.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"

namespace {

// Repeats the selected items over a grid. The dialog is reached through a runner installed at run
// time, and free functions such as ApplyCloning and PlaceClonedObjects find the window through
// MainForm and pass the work to its methods. ApplyPanelization measures the source and has
// PlanPanelOnDesk accept the layout before the board changes, then clones cell by cell, moves the
// result and adds the frame. The selection flags steer what is measured and cloned, so they are
// saved and put back between cells. Plans are in inches with Y up, items in dots with Y down.
TFormCNC* MainForm() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TFormCNC*>(widget)) return form;
    return nullptr;
}

PanelizationDialogRunner& DialogRunner() {
    static PanelizationDialogRunner runner;
    return runner;
}

}  // namespace

void SetPanelizationDialogRunner(PanelizationDialogRunner runner) {
    DialogRunner() = std::move(runner);
}

bool ShowPanelizationDialog(QWidget* owner) {
    // Without an installed runner the answer is false, which Panelization1Click takes as nothing
    // made, so the selection stays.
    if (!DialogRunner()) {
        StandInCall("ShowPanelizationDialog");
        return false;
    }
    return DialogRunner()(owner);
}

bool ApplyCloning(PanelSetup& setup) {
    TFormCNC* form = MainForm();
    if (!form) return false;
    RaiseProcessQuietDepth();
    const bool made = form->ApplyPanelization(setup);
    LowerProcessQuietDepth();
    return made;
}

namespace {

// Copper (no stencil) and outline items measure the board.
bool MeasuresBoard(const CNCObj& item) {
    return (item.kind == LayerKind::kCopper && !item.IsStencilLayer()) || item.kind == LayerKind::kMechanical;
}

// The corners may come in either order and are sorted first. The first box replaces the extent,
// because the zeros it starts with would otherwise count as a point at the origin: corners (5, 2)
// and (1, 8) give A 1 to 5 and B 2 to 8.
void WidenExtent(SelectionExtent& extent, bool first, double x0, double y0, double x1, double y1) {
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    if (first) {
        extent = {x0, x1, y0, y1, true};
        return;
    }
    extent.minA = std::min(extent.minA, x0), extent.maxA = std::max(extent.maxA, x1);
    extent.minB = std::min(extent.minB, y0), extent.maxB = std::max(extent.maxB, y1);
}

}  // namespace

// count doubles as the sign of a first item, so a caller starts it at 0. An item that yields
// neither a drawn nor a computed extent leaves both count and extent as they were.
bool GetItemExtent(CNCObj* item, int& count, SelectionExtent& extent) {
    if (!item || !item->Layer()) return false;
    item->UpdateView(nullptr);
    double x0, y0, x1, y1;
    if (!item->ComputeDrawnExtent(x0, y0, x1, y1) && !item->ComputeExtent(x0, y0, x1, y1, false)) return false;
    WidenExtent(extent, count == 0, x0, y0, x1, y1);
    ++count;
    return true;
}

// count tells how many selected items have a layer, measured how many gave a box, and the result
// is in dots. With one copper item and two stencils selected, count is 3 while the extent is the
// copper's alone, provided it draws.
bool MeasureSelection(SelectionExtent& extent, int& count) {
    extent = {};
    count = 0;
    // The copper and outline the selection draws; a selection without them
    // measures what its items draw.
    int measured = 0;
    for (int i = ObjectCount; i-- > 0;) {
        CNCObj* item = ObjectTable[i];
        if (!item || !item->selected || !item->Layer()) continue;
        ++count;
        double x0, y0, x1, y1;
        if (!MeasuresBoard(*item)) continue;
        item->UpdateView(nullptr);
        if (!item->ComputeDrawnExtent(x0, y0, x1, y1)) continue;
        WidenExtent(extent, measured == 0, x0, y0, x1, y1);
        ++measured;
    }
    if (measured == 0) {
        for (int i = ObjectCount; i-- > 0;)
            if (ObjectTable[i] && ObjectTable[i]->selected) GetItemExtent(ObjectTable[i], measured, extent);
    }
    extent.valid = count > 0 && measured > 0;
    return extent.valid;
}

bool GetSelectionExtent(SelectionExtent& extent, int& count) {
    const bool measured = MeasureSelection(extent, count);
    TFormCNC* form = MainForm();
    const double dpi = form ? form->View().dotsPerInch : 1000.0;
    extent.minA /= dpi, extent.maxA /= dpi, extent.minB /= dpi, extent.maxB /= dpi;
    return measured;
}

std::vector<CNCObj*> CollectUnselectedObjects() {
    std::vector<CNCObj*> list;
    for (int i = 0; i < ObjectCount; ++i)
        if (ObjectTable[i] && !ObjectTable[i]->selected) list.push_back(ObjectTable[i]);
    // Sorted by address because ApplyPanelization and SelectClonedPanel look items up with
    // binary_search, which needs that order.
    std::sort(list.begin(), list.end());
    return list;
}

bool UndoCloning() {
    TFormCNC* form = MainForm();
    if (!form) return UndoLastStep();
    // A reference into the live settings: the question is switched off for this one undo and the
    // former choice is put back afterwards.
    bool& ask = ProgramMainSettings().undoAsk;
    const bool asked = ask;
    ask = false;
    const bool undone = form->UndoCommand();
    ask = asked;
    return undone;
}

void PlaceClonedObjects(const std::vector<CNCObj*>* list) {
    TFormCNC* form = MainForm();
    if (form && list) form->SelectClonedPanel(*list);
}

void TFormCNC::ConnectPanelCommands() {
    for (const char* name : {"Panelization1", "Panelization2"})
        if (QAction* action = findChild<QAction*>(name))
            connect(action, &QAction::triggered, this, [this] { Panelization1Click(); });
}

void TFormCNC::Panelization1Click() {
    if (CountSelected() > 0 && !cncMode_) {
        ++MainHandlerDepth;
        const bool made = ShowPanelizationDialog(this);
        --MainHandlerDepth;
        if (made) DeselectAll(true);
    }
    setEnabled(true);
}

int TFormCNC::CloneSelectionAtOffset(double first, double second) {
    bool refused = false;
    return CloneSelectionAtOffset(first, second, refused);
}

int TFormCNC::CloneSelectionAtOffset(double first, double second, bool& refused) {
    refused = false;
    if (ObjectCount >= kPanelItemLimit) return 0;
    const double dpi = view_.dotsPerInch;
    const double dy = first * dpi, dx = second * dpi;
    int count = 0;
    // Runs down from the count taken before cloning, so copies appended behind it are not visited,
    // although a single item's copy is marked selected.
    for (int i = ObjectCount; i-- > 0 && !refused;) {
        CNCObj* item = ObjectTable[i];
        if (!item || !item->selected || item->depth > 1) continue;
        if (item->depth == 1) {
            CNCObjGroup* group = FindGroupOf(item);
            if (!group) continue;
            // Deselected at once, so its other members do not clone it again.
            group->SelectMembers(false);
            CNCObjGroup* copy = group->Clone();  // null: what it made is freed
            if (!copy) {
                refused = true;
                break;
            }
            copy->SelectMembers(false);
            copy->Move(dy, dx);
            ++count;
            continue;
        }
        CNCObj* copy = CloneObject(item);  // null: refused by the full table and freed
        if (!copy) {
            refused = true;
            break;
        }
        // The selection passes from the item to its copy, which is why ApplyPanelization restores
        // the flags after each cell. SetPosition takes Y before X, as Move does.
        item->selected = 0;
        copy->selected = 1;
        copy->enabled = item->enabled;
        copy->UpdateView(nullptr);
        copy->SetPosition(false, copy->y + dy, copy->x + dx);
        ++count;
    }
    return count;
}

namespace {

// The selection's box in board inches (Y up), or cell (0, 0) as the set-up
// places it (its origins flipped to Y up) when nothing selected draws.
PanelBox SourceBox(const PanelSetup& s, const BoardViewState& view) {
    SelectionExtent extent;
    int count = 0;
    const double dpi = view.dotsPerInch;
    // Board dots grow downwards and the box upwards, so the bottom edge comes from maxB: on an 8
    // inch desk at 1000 dots per inch, B from 1000 to 3000 becomes Y 5 to 7.
    if (MeasureSelection(extent, count))
        return {extent.minA / dpi, view.deskHeightIn - extent.maxB / dpi, extent.maxA / dpi,
                view.deskHeightIn - extent.minB / dpi};
    const MainSettings& settings = ProgramMainSettings();
    const double res = settings.machineResolutionDpi;
    const double deskSteps = settings.deskHeightSteps > 0 ? settings.deskHeightSteps : view.deskHeightIn * res;
    // The set-up's originB is measured from the top: 8000 desk steps less 6000 for the origin, at
    // 1000 per inch, put the bottom at 2; a pitch of 2.5 with a gap of 0.5 then puts the top at 4.
    const double bottom = (deskSteps - RoundedSteps(s.originB, res)) / res;
    return {s.originA, bottom, s.originA + s.pitchA - s.gapA, bottom + s.pitchB - s.gapB};
}

}  // namespace

bool TFormCNC::PlanPanelOnDesk(const PanelSetup& s, const PanelBox& source, PanelPlan& plan) {
    // The machine's travel: the desk without its margins.
    const MainSettings& settings = ProgramMainSettings();
    auto refuse = [this](const std::string& text) {
        DebugPrintf("Panelization refused: %s\r\n", text.c_str());
        if (ProjectDialogs().showError) ProjectDialogs().showError(this, "Mivra -> Panelization", text);
        return false;
    };
    if (PanelCopiesOverlap(s, source))
        return refuse("The copies would overlap: \"Offset X\" and \"Offset Y\" must be at least the selection's size.");
    const PanelDesk desk{settings.deskWidthIn - settings.deskMarginLeftIn - settings.deskMarginRightIn,
                         settings.deskHeightIn - settings.deskMarginBottomIn - settings.deskMarginTopIn};
    plan = PlanPanel(s, source, desk);
    if (s.checkRegistrationPins) {
        // The whole panel, marks and holes included, on the desk's middle.
        const PanelBox& e = plan.extent;
        // On a desk 12 wide an extent from 1 to 7 moves by (12 - 1 - 7) / 2 = 2 and lies from 3 to
        // 9. The fit is tested afterwards, since the shift decides which edges could stick out.
        ShiftPanelPlan(plan, (desk.width - e.x0 - e.x1) * 0.5, (desk.height - e.y0 - e.y1) * 0.5);
    }
    if (PanelFitsDesk(plan.extent, desk)) return true;
    return refuse(PanelBeyondDeskText(plan.extent, desk, settings.unitsMm == 1, s.checkRegistrationPins != 0));
}

bool TFormCNC::ApplyPanelization(PanelSetup& s) {
    if (ObjectCount >= kPanelItemLimit) return false;
    const PanelBox source = SourceBox(s, view_);
    PanelPlan plan;
    if (!PlanPanelOnDesk(s, source, plan)) return false;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // The items outside the panel: everything else moves with it.
    const std::vector<CNCObj*> outside = CollectUnselectedObjects();
    // Recorded after the refusals, so a rejected panel leaves no undo step, and before undo is
    // suspended, so that this step itself is kept.
    RecordEditStep(UndoOperation::kClone);
    const int shown = SuspendFrames();
    paintSuppressed_ = true;
    // The marks, holes and clones below belong to the one "Clone" step.
    SetUndoSuspended(true);
    int made = 0;
    // Every cell clones the source selection: the selection flags are put
    // back after each cell, and the clones, remembered by nobody, end up
    // deselected.
    bool refused = false;
    for (int i = 0; i < s.countA && !refused; ++i) {
        for (int j = 0; j < s.countB && !refused; ++j) {
            if (i == 0 && j == 0) continue;
            std::map<const void*, uint8_t> remembered;
            for (int k = 0; k < ObjectCount; ++k)
                if (ObjectTable[k]) remembered[ObjectTable[k]] = ObjectTable[k]->selected;
            for (CNCObjGroup* group : RegisteredGroups()) remembered[group] = group->selected;
            // Cell (0, 0) is the source itself. Rows with a positive step go up the board, thus
            // the minus: steps of 2 and 1.5 inches put cell i = 1, j = 2 at 2 to the right and 3
            // up.
            made += CloneSelectionAtOffset(-j * plan.stepB, i * plan.stepA, refused);
            auto flag = [&](const void* key) {
                auto found = remembered.find(key);
                return found == remembered.end() ? uint8_t{0} : found->second;
            };
            for (int k = 0; k < ObjectCount; ++k)
                if (ObjectTable[k]) ObjectTable[k]->selected = flag(ObjectTable[k]);
            for (CNCObjGroup* group : RegisteredGroups()) group->selected = flag(group);
        }
    }
    // The source and its clones move to the plan's place (centred or not).
    const double dpi = view_.dotsPerInch;
    // Cell (0, 0) is not the leftmost one when the step is negative. With three columns at -2 and
    // the grid starting at 1, the source belongs at 1 + 4 = 5; from x0 = 2 it moves 3 inches. The
    // same sum for Y is negated, as items count downwards.
    const double dx = (plan.grid.x0 - std::min(0.0, (s.countA - 1) * plan.stepA) - source.x0) * dpi;
    const double dy = -(plan.grid.y0 - std::min(0.0, (s.countB - 1) * plan.stepB) - source.y0) * dpi;
    if (dx != 0 || dy != 0) {
        // Has to come before the marks and holes are inserted: their plan coordinates are final,
        // and as they are not in outside either, this loop would shift them too.
        for (int k = 0; k < ObjectCount; ++k) {
            CNCObj* item = ObjectTable[k];
            if (!item || std::binary_search(outside.begin(), outside.end(), item)) continue;
            item->UpdateView(nullptr);
            item->SetPosition(false, item->y + dy, item->x + dx);
        }
    }
    // A mark or hole that the full table refuses is left out.
    if (plan.framed) {
        if (s.options & kPanelMarks) {
            for (auto [x, y] : plan.marks) {
                if (s.markObjectName.empty())
                    InsertTargetMark(x, y, 0, kPanelMarkSizeInch);
                else
                    InsertSpecialObject(s.markObjectName, x, y);
            }
        }
        if (s.options & kPanelHoles)
            for (auto [x, y] : plan.holes) InsertHole(s.holeDiameter * 0.5, x, y);
        // The frame counts as something made, so a one by one panel with a frame succeeds without
        // a clone.
        ++made;
    }
    SetUndoSuspended(false);
    paintSuppressed_ = false;
    if (made > 0) {
        InvalidateBoardView();
        RebuildObjectTree();
        UpdateCaptions(true);
    }
    ResumeOverlays(shown);
    UpdateObjectInfo();
    QGuiApplication::restoreOverrideCursor();
    return made > 0;
}

void TFormCNC::SelectClonedPanel(const std::vector<CNCObj*>& unselected) {
    paintSuppressed_ = true;
    const int shown = SuspendFrames();
    DeselectAll(false);
    CNCObj* last = nullptr;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        if (!item) continue;
        // What the list lacks is the source and what panelising added. The list therefore has to
        // be gathered before cloning, and in the order CollectUnselectedObjects gives it.
        if (std::binary_search(unselected.begin(), unselected.end(), item)) {
            item->selected = 0;
            continue;
        }
        SelectItem(item);
        last = item;
    }
    if (CountSelected() >= 2) GroupSelectionQuietly();
    ResumeOverlays(shown);
    paintSuppressed_ = false;
    InvalidateBoardView();
    DeselectAll(true);
    if (last) SelectItem(last);
}
