// The board edits' steps of the undo journal, and the window's part of the
// journal (its host): the overlays around a restore, the selection and
// deletion of a job replacement, and the project snapshots of the file
// steps.

#include <QMessageBox>
#include <memory>

#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/CNCObjGroup.h"
#include "app/objects/ObjectTable.h"
#include "app/project/ProjectFile.h"
#include "app/project/UndoJournal.h"

namespace {

class WindowUndoHost final : public UndoJournalHost {
public:
    explicit WindowUndoHost(TFormCNC& window) : window_(window) {}

    bool WriteProjectSnapshot(const std::string& path, bool selectedOnly) override {
        return WriteProjectFile(path, selectedOnly, ProjectSettings(), nullptr) == ProjectWriteResult::Written;
    }
    bool RestoreProjectSnapshot(const std::string& path, bool import) override {
        if (!import) {
            FreeObjectTable();
            ClearObjectTable();
        }
        const ProjectLoad load = ReadProjectRecords(path, import, ProjectSettings(), nullptr);
        RefreshAfterUndo();
        RedrawBoard();
        return load.succeeded;
    }
    void HideOverlays() override { window_.HideOverlays(); }
    void ShowOverlays() override { window_.ShowOverlays(); }
    void SelectAll(bool select) override {
        if (select)
            window_.SelectAll(false);
        else
            window_.DeselectAll(false);
    }
    void DeleteSelected() override { window_.DeleteSelectedObjects(false, true, false); }
    void RemoveItem(CNCObj* item) override { DeleteObjectEverywhere(item); }
    void RefreshAfterUndo() override {
        window_.RebuildObjectTree();
        window_.UpdateObjectInfo();
        window_.UpdateCaptions(true);
    }
    void RedrawBoard() override { window_.InvalidateBoardView(); }

private:
    TFormCNC& window_;
};

std::unique_ptr<WindowUndoHost>& Host() {
    static std::unique_ptr<WindowUndoHost> host;
    return host;
}

}  // namespace

void TFormCNC::InstallUndoJournalHost(bool install) {
    if (install) {
        Host() = std::make_unique<WindowUndoHost>(*this);
        SetUndoJournalHost(Host().get());
    } else {
        SetUndoJournalHost(nullptr);
        Host().reset();
    }
}

bool TFormCNC::RecordEditStep(int kind) {
    return RecordUndoStep(kind);
}

// A step of a kind that asks is taken back only after a Yes.
bool TFormCNC::UndoEditStep() {
    if (!CanUndoNow()) return false;
    if (TopUndoNeedsConfirmation() && ProgramMainSettings().undoAsk) {
        const std::string question = "Do you really want to execute:\n\n \"" + GetUndoCaptionText() + "\" ? ";
        if (QMessageBox::question(this, "Mivra -> Undo!", QString::fromStdString(question),
                                  QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return false;
    }
    const bool undone = UndoLastStep();
    InvalidateBoardView();
    UpdateCaptions(true);
    return undone;
}

bool TFormCNC::RedoEditStep() {
    if (!CanRedoNow()) return false;
    const bool redone = RedoLastStep();
    InvalidateBoardView();
    UpdateCaptions(true);
    return redone;
}
