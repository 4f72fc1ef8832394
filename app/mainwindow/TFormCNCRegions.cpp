// Rub-out regions drawn on the board: with "Select Rubout region" down, a
// drag draws a rectangle that becomes a region of every copper item it
// touches (with Ctrl only of the item under the cursor); "Process Rubout"
// computes the rub-out of every item with regions as one object-job batch.
// The work regions ("Add Regions", "Clear All Regions") limit the programs
// through the work-area selection the writers read.

#include <QAction>
#include <QApplication>
#include <QToolButton>

#include "app/boarddraw/qt/TFormPaint.h"
#include "app/core/ComputationCancelled.h"
#include "app/core/JobToolWidths.h"
#include "app/joblayer/CNCObject.h"
#include "app/mainwindow/CutoutsDrawing.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/CutoutPaths.h"
#include "app/objects/ObjectJobs.h"
#include "app/objects/ObjectTable.h"
#include "app/objects/RubOutRegions.h"
#include "app/project/UndoJournal.h"
#include "app/writers/WorkAreaSelection.h"
#include "app/writers/WriterGlobals.h"

bool TFormCNC::RuboutSelectMode() const {
    auto* button = findChild<QToolButton*>("TntSpeedButtonRuboutSelect");
    return button && button->isChecked();
}

void TFormCNC::ConnectRegionCommands() {
    if (auto* select = findChild<QToolButton*>("TntSpeedButtonRuboutSelect"))
        connect(select, &QToolButton::clicked, this, [this] { TntSpeedButtonRuboutSelectClick(); });
    if (auto* process = findChild<QToolButton*>("TntSpeedButtonProcessRubout"))
        connect(process, &QToolButton::clicked, this, [this] { TntSpeedButtonProcessRuboutClick(); });
    if (auto* add = findChild<QAction*>("AddContoursandHoles1")) {
        add->setCheckable(true);
        connect(add, &QAction::triggered, this, [this] { AddContoursandHoles1Click(); });
    }
    if (auto* clear = findChild<QAction*>("ClearAllRegions1"))
        connect(clear, &QAction::triggered, this, [this] { ClearContoursandHolesAll1Click(); });
    ConnectToolMenuCommands();
}

// ---- work regions --------------------------------------------------------------

namespace {

constexpr ColorWord kWorkAreaOutlineColor = 0x0000FF00u;  // green (0x00BBGGRR)

}  // namespace

void TFormCNC::CreateCncSelection() {
    cncSelection_ = std::make_unique<TCNCSelect>();
    // The mechanical contours as regions: each grows by half the cut tool.
    cncSelection_->Mechanical = [] {
        std::vector<MvVCalcBIB::Path> paths;
        GatherMechanicalContours(paths);
        // Engine units: 25,400 to the inch.
        const double radius = JobCutWidth().Inch() * 0.5 * 25400.0;
        std::vector<TCNCSelect::MechanicalContour> out;
        for (MvVCalcBIB::Path& path : paths) out.push_back({std::move(path), radius});
        return out;
    };
    WriterGlobals.WorkArea = cncSelection_.get();
    cncSelectionOutlineShown_ = false;
    ShowCncSelectionOutline();
}

// The work-area outlines over everything else, dashed: included ones green,
// with the mechanical cut-outs on the excluded ones magenta.
void TFormCNC::DrawWorkAreaOutline() {
    const TCNCSelect* select = cncSelection_.get();
    if (!select || !cncSelectionOutlineShown_ || !select->IsActive()) return;
    const CutoutsView view = MakeCutoutsView(view_, 0, 0, false);
    const int32_t width = BoardCanvas->PenWidth();
    const ColorWord color = BoardCanvas->PenColor();
    BoardCanvas->SetPenWidth(0);
    auto draw = [&](const MvVCalcBIB::Paths& paths, ColorWord pen) {
        BoardCanvas->SetPenColor(pen);
        for (const MvVCalcBIB::Path& path : paths) DrawDashedOutline(CutoutViewPoints(path, view));
    };
    draw(select->Included(), kWorkAreaOutlineColor);
    if (select->UseMechanicalLayerCutouts) draw(select->Excluded(), kWorkAreaOutlineColor ^ 0xFFFFFFu);
    BoardCanvas->SetPenWidth(width);
    BoardCanvas->SetPenColor(color);
}

void TFormCNC::ShowCncSelectionOutline() {
    if (cncSelectionOutlineShown_) return;
    cncSelectionOutlineShown_ = true;
    InvalidateBoardView();
}

void TFormCNC::DestroyCncSelection() {
    cncSelectionOutlineShown_ = false;
    WriterGlobals.WorkArea = nullptr;
    cncSelection_.reset();
}

// The pick flag stays on only while a selection exists to take the picks.
void TFormCNC::AddContoursandHoles1Click() {
    workRegionPick_ = !workRegionPick_;
    if (workRegionPick_ && !cncSelection_) CreateCncSelection();
    workRegionPick_ = workRegionPick_ && cncSelection_;
    if (auto* add = findChild<QAction*>("AddContoursandHoles1")) add->setChecked(workRegionPick_);
}

void TFormCNC::ResetPickMode() {
    workRegionPick_ = false;
    if (auto* add = findChild<QAction*>("AddContoursandHoles1")) add->setChecked(false);
}

// Without work regions the programs cover the whole job again: in CNC mode
// they are built anew, but only when regions had limited them.
void TFormCNC::ClearContoursandHolesAll1Click() {
    ResetPickMode();
    const bool hadRegions = cncSelection_ && cncSelection_->Count() > 0;
    RemoveJournalSteps(UndoOperation::kSelectionRegion);
    DestroyCncSelection();
    InvalidateBoardView();
    if (hadRegions && CncMode()) {
        BuildProgramsForCncMode();
        ComboBoxCNCProcessChange();
    }
}

bool TFormCNC::RecomputeAllToolpaths() {
    for (int i = 0; i < ObjectCount; ++i)
        if (ObjectTable[i]) ObjectTable[i]->RecomputeToolpaths();
    InvalidateBoardView();
    return AnyRuboutRegions();
}

// The select mode follows the button; the select-and-move mode ends.
void TFormCNC::TntSpeedButtonRuboutSelectClick() {
    regionDrag_ = false;
    if (RuboutSelectMode()) {
        DeselectAll(true);
        if (input_.selectMode) SetSelectMode(false);
    }
    if (canvas_) canvas_->setCursor(RuboutSelectMode() ? Qt::CrossCursor : Qt::ArrowCursor);
    UpdateCaptions(true);
}

void TFormCNC::EndRuboutSelect() {
    if (auto* select = findChild<QToolButton*>("TntSpeedButtonRuboutSelect")) select->setChecked(false);
    ForgetRegionDrag();
}

// The band in board inches, Y down from the desk top as the items lie.
int TFormCNC::EndRegionDrag(Qt::KeyboardModifiers shift, int x, int y) {
    ForgetRegionDrag();
    double x0, y0, x1, y1;
    ViewToBoard(view_, input_.band[0], input_.band[1], x0, y0);
    ViewToBoard(view_, input_.band[2], input_.band[3], x1, y1);
    const CNCObject::RubOutRegion rect{x0, view_.deskHeightIn - y0, x1, view_.deskHeightIn - y1};
    const bool onlyUnderCursor = (shift & Qt::ControlModifier) != 0;
    int vx = x, vy = y;
    CanvasToView(vx, vy);
    CNCObj* under = onlyUnderCursor ? ObjectAtViewPoint(vx, vy, LayerKind::kUnset, false) : nullptr;
    const MainSettings& s = ProgramMainSettings();
    const int added = AddRuboutRegionFromDrag(rect, onlyUnderCursor, under,
                                              RegionMarginInch(s.gerberBorderIn + s.innerBorderIn), false);
    if (added > 0) {
        regionsAdded_ += added;
        InvalidateBoardView();
        UpdateCaptions(true);
    }
    return added;
}

// Outside CNC mode the items whose settings changed compute all their paths
// again (their rub-out with them); otherwise only the rub-out is processed.
void TFormCNC::TntSpeedButtonProcessRuboutClick() {
    ruboutProcessed_ = !ruboutProcessed_;
    if (!AnyRuboutRegions()) {
        regionsAdded_ = 0;
        InvalidateBoardView();
        UpdateCaptions(true);
        return;
    }
    if (!CncMode()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (RecalculateAllObjects()) {
            RecomputeAllProcesses(true);
        } else {
            ComputeAllRubOuts(1, true);
            ruboutProcessed_ = true;
            if (!IsComputationCancelled()) regionsAdded_ = 0;
        }
        QApplication::restoreOverrideCursor();
    }
    InvalidateBoardView();
    UpdateCaptions(true);
    setEnabled(true);
}

void TFormCNC::UpdateProcessRuboutButton() {
    auto* button = findChild<QToolButton*>("TntSpeedButtonProcessRubout");
    const bool regions = ObjectCount >= 1 && AnyRuboutRegions();
    if (!regions || regionsAdded_ > 0) ruboutProcessed_ = false;
    if (!button) return;
    if (button->isEnabled() != regions) button->setEnabled(regions);
    if (button->isChecked() != ruboutProcessed_) button->setChecked(ruboutProcessed_);
}
