// The cut-outs history in the main window: the "Cutouts History" menu with
// "Setup" and "Clear", the history created and freed by "COH", each job's
// cut-out areas added when its programs are built for CNC mode, and the
// history drawn under the items.

#include <QAction>
#include <QMenu>

#include "app/core/JobToolWidths.h"
#include "app/core/ModalBrackets.h"
#include "app/mainwindow/CutoutsDrawing.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/mainwindow/TFormCutouts.h"
#include "app/objects/CutoutPaths.h"
#include "app/writers/CutoutsHistory.h"

// Keeps the menu, the history object and the board picture in step. The history exists only while
// its setting is on, so callers fetch it anew and allow for null. Changes to it ask for a redraw
// only when something really changed, and drawing reads the history without altering it. If the
// action to insert before is not found, Qt appends the submenu at the end.
void TFormCNC::ConnectCutoutsHistoryMenu(QMenu* cam) {
    QMenu* history = new QMenu("Cutouts History", cam);
    history->setObjectName("CutoutsHistory1");
    history->menuAction()->setObjectName("CutoutsHistory1");
    cam->insertMenu(cam->findChild<QAction*>("RotateMoveSelected1"), history);
    QAction* setup = history->addAction("Setup");
    setup->setObjectName("CutoutsHistorySetup1");
    QAction* clear = history->addAction("Clear");
    clear->setObjectName("ClearHistoryofCutouts1");
    connect(setup, &QAction::triggered, this, [this] { CutoutsHistorySetup1Click(); });
    connect(clear, &QAction::triggered, this, [this] { ClearHistoryofCutouts1Click(); });
    connect(history, &QMenu::aboutToShow, this, [this, setup, clear] {
        clear->setEnabled(HasCutoutsHistory());
        setup->setEnabled(CutoutsHistoryHasNames());
    });
}

// A running long operation counts as no history here, which greys out "Clear" while the busy depth
// is above 0.
bool TFormCNC::HasCutoutsHistory() const {
    return busyDepth_ == 0 && !IsPathListEmpty(CutoutsHistory());
}

void TFormCNC::CutoutsHistorySetup1Click() {
    ++MainHandlerDepth;
    ShowCutoutsDialog(this);
    --MainHandlerDepth;
}

void TFormCNC::ClearHistoryofCutouts1Click() {
    TCutoutsHistory* history = CutoutsHistory();
    if (history && history->Clear()) InvalidateBoardView();
}

// Create and free report whether they changed anything, so applying an unchanged setting causes no
// redraw.
void TFormCNC::ApplyCutoutsHistorySetting() {
    const bool changed = ProgramMainSettings().coh ? CreateCutoutsHistory(true) : FreeCutoutsHistory();
    if (changed) InvalidateBoardView();
}

void TFormCNC::AddCutoutsOfCurrentJob() {
    TCutoutsHistory* history = CutoutsHistory();
    // Nothing is added without a history or while CutoutsChanged() is nonzero.
    if (!history || CutoutsChanged() != 0) return;
    const double cutToolInch = JobCutWidth().Inch();
    // The cut width is captured by value in inches, and the history calls back to gather the paths
    // with it.
    if (history->AddCurrent(true, [cutToolInch](MvVCalcBIB::Paths& out) { return GatherCutoutPaths(out, cutToolInch); }))
        InvalidateBoardView();
}

void TFormCNC::DrawCutoutsHistory() {
    const TCutoutsHistory* history = CutoutsHistory();
    // An empty history returns before the colours and view are worked out.
    if (IsPathListEmpty(history)) return;
    const ColorWord material = static_cast<ColorWord>(ProgramMainSettings().materialAreaColor);
    DrawCutoutPaths(history, MakeCutoutsView(view_, material, BoardBackgroundColor(), aids_.material.Count() > 0));
}
