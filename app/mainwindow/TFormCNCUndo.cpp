// The undo journal in the main window: the window is the journal's host
// (snapshots through the project commands, deletion of items that a
// placement step no longer holds, the board refresh), and the CAM menu's
// Undo and Redo with Ctrl+Z and Shift+Ctrl+Z.

#include <QAction>
#include <QKeySequence>

#include "app/core/KeyedRecordCopy.h"
#include "app/core/qt/InfoTips.h"
#include "app/mainwindow/MainWindowForwarders.h"
#include "app/mainwindow/MainWindowMessage.h"
#include "app/mainwindow/MainWindowMessages.h"
#include "app/mainwindow/MainWindowToolHost.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/CNCObjGroup.h"
#include "app/objects/ObjectTable.h"
#include "app/project/ProjectFile.h"
#include "app/project/UndoJournal.h"

namespace {

class MainWindowUndoHost : public UndoJournalHost {
public:
    explicit MainWindowUndoHost(TFormCNC& window) : window_(window) {}

    // A snapshot that fails refuses its step with a log line; no box.
    bool WriteProjectSnapshot(const std::string& path, bool selectedOnly) override {
        return window_.WriteProjectFile(path, selectedOnly, false);
    }
    bool RestoreProjectSnapshot(const std::string& path, bool import) override {
        refusal.clear();
        if (::RestoreProjectSnapshot(path, import)) return true;
        // Refused in CNC mode without a load.
        if (!window_.CncMode() && LastProjectLoadKind() == kLoadDamaged)
            refusal = ProjectLoadMessage(kLoadDamaged, LastProjectLoadCode(), path, LastProjectLoadProblem());
        return false;
    }
    // The merge starts from an empty drill tool list, so that it keeps the
    // snapshot's numbers; the list goes back when the snapshot does not load.
    bool ReplaceJobWithSnapshot(const std::string& path) override {
        Tarray& list = *window_.ProjectTools().DrillToolList();
        const KeyedRecords kept = CopyKeyedRecords(list);
        RefillKeyedRecords(list, {});
        if (RestoreProjectSnapshot(path, true)) return true;
        RefillKeyedRecords(list, kept);
        return false;
    }
    void RefreshAfterUndo() override { ::RefreshAfterUndo(); }
    void RedrawBoard() override { window_.UpdateAllObjectViews(); }
    bool IsCncMode() override { return window_.CncMode(); }
    // The work-area rectangles: one fewer or one more, then the programs built anew.
    bool RestoreRegionSelection(bool redo) override {
        TCNCSelect* select = window_.CncSelection();
        if (!select || !(redo ? select->Redo() : select->Undo())) return true;
        PostToMainWindow(UM_REBUILD_PROGRAMS, 0, 0);
        window_.InvalidateBoardView();
        return true;
    }
    void AfterCncRestore(const std::string& tip) override {
        ShowInfoTip(13001, 1000, "%s", tip.c_str());
        window_.RefreshAfterUndoCnc();
    }

    // Why the last snapshot did not load; empty when it loaded, and cleared
    // before each step is taken back.
    std::string refusal;

private:
    TFormCNC& window_;
};

// A step that could not be taken back (its snapshot missing, refused or not
// loading) changed nothing of the job; the journal cleared its steps.
void ReportStepNotTaken(QWidget* window, const MainWindowUndoHost& host, const char* word, const char* operation,
                        const char* cleared) {
    std::string text =
        std::string(word) + " \"" + operation + "\" could not be done: its snapshot is missing or does not load.\n";
    text += host.refusal.empty() ? "The job stays as it was." : host.refusal;
    ProjectDialogs().showError(window, "Mivra -> Error!", text + "\n" + cleared);
}

MainWindowUndoHost& WindowHost(const std::unique_ptr<UndoJournalHost>& host) {
    return static_cast<MainWindowUndoHost&>(*host);
}

}  // namespace

void TFormCNC::InstallUndoJournal() {
    undoHost_ = std::make_unique<MainWindowUndoHost>(*this);
    SetUndoJournalHost(undoHost_.get());
    InitUndoJournal();
}

bool TFormCNC::UndoCommand() {
    if (!CanUndoNow()) return false;
    if (ProgramMainSettings().undoAsk && TopUndoNeedsConfirmation() &&
        ProjectDialogs().ask(this, "Mivra -> Undo!", GetUndoCaptionText() + "?", false) != ProjectDialogHooks::Yes)
        return false;
    const UndoOperation operation = TopUndoOperation();
    WindowHost(undoHost_).refusal.clear();
    const bool undone = UndoLastStep();
    if (!undone)
        ReportStepNotTaken(this, WindowHost(undoHost_), "Undo", UndoOperationName(operation),
                           "The undo and redo steps are cleared.");
    RebuildObjectList();
    UpdateAllObjectViews();
    UpdateUndoMenu();
    UpdateCaptions(true);
    return undone;
}

bool TFormCNC::RedoCommand() {
    if (!CanRedoNow()) return false;
    const UndoOperation operation = TopRedoOperation();
    WindowHost(undoHost_).refusal.clear();
    const bool redone = RedoLastStep();
    if (!redone)
        ReportStepNotTaken(this, WindowHost(undoHost_), "Redo", UndoOperationName(operation),
                           "The redo steps are cleared.");
    RebuildObjectList();
    UpdateAllObjectViews();
    UpdateUndoMenu();
    UpdateCaptions(true);
    return redone;
}

void TFormCNC::UpdateUndoMenu() {
    if (QAction* undo = findChild<QAction*>("Undo1")) {
        undo->setText(QString::fromStdString(GetUndoCaptionText()));
        undo->setEnabled(CanUndo());
    }
    if (QAction* redo = findChild<QAction*>("Redo1")) {
        redo->setText(QString::fromStdString(GetRedoCaptionText()));
        redo->setEnabled(CanRedo());
    }
}

void TFormCNC::ConnectUndoCommands() {
    const auto bind = [this](const char* name, QKeySequence keys, bool (TFormCNC::*command)()) {
        QAction* action = findChild<QAction*>(name);
        if (!action) return;
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [this, command] { (this->*command)(); });
    };
    bind("Undo1", QKeySequence(Qt::CTRL | Qt::Key_Z), &TFormCNC::UndoCommand);
    bind("Redo1", QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_Z), &TFormCNC::RedoCommand);
}
