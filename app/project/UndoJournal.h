#pragma once
// The undo journal: two stacks of steps, undo and redo, of at most 32 steps
// each.  A step (TUndoClass) is taken before an operation changes the job.
// Most steps hold only the placement of every item of the object table;
// steps of operations that destroy or create items in ways a placement
// cannot describe also write a project snapshot ("~Undo#N.MVJ" or
// "~Redo#N.MVJ") into the journal's folder "~Undo%X" of the work folder, and
// are taken back by loading or importing that file.
//
// What always holds: no step is recorded while a step is taken back (the
// restoring flag is ObjectGlobals' UndoRestoreActive, which the object
// readers also check) or while recording is suspended; a step whose snapshot
// could not be made is not recorded; a step whose snapshot cannot be loaded
// leaves the job as it was; a failed undo clears both stacks, a failed redo
// the redo stack.  A whole-job step ("Group", "UnGroup", ...) loads its
// snapshot beside the job, then deletes the job's items and every group it
// had.  GUI thread only.
//
// What the journal needs of the window (overlays, selection, deletion
// through the tree, snapshot writing and loading, the CNC side) comes
// through UndoJournalHost; without a host, placement steps work and file
// steps are refused.

#include <cstdint>
#include <string>
#include <vector>

class CNCObj;

// The operation of a step; the names are what the menus show.
enum class UndoOperation : int32_t {
    kNone = 0,  // no step
    kMove = 1,
    kImport = 2,
    kClone = 3,
    kGroup = 4,
    kUnGroup = 5,
    kSendToBottom = 6,
    kRotate = 7,
    kDelete = 8,
    kInsertHole = 9,
    kInsertPad = 10,
    kSendToBottom2 = 11,
    kInsertText = 12,
    kInsertVectorText = 13,
    kMoveFiducial = 14,
    kRotateFiducial = 15,
    kNewProject = 16,
    kVectorTextChanged = 17,
    kAutoFiducial = 18,
    k2DFiducial = 19,
    kSelectionRegion = 20,
    kHolesDiameter = 21,
    kDeleteHoles = 22,
};

constexpr int kUndoDepth = 32;

class UndoJournalHost {
public:
    virtual ~UndoJournalHost() = default;

    // Writes a project snapshot of the whole job (or of the selected items)
    // to path; false when nothing was written.
    virtual bool WriteProjectSnapshot(const std::string& path, bool selectedOnly) = 0;
    // Loads a snapshot into the job: merged when importing, else the job is
    // emptied and the file opened.
    virtual bool RestoreProjectSnapshot(const std::string& path, bool import) = 0;
    // Merges a snapshot of the whole job whose items then take the place of
    // the job's: the project drill tools become the snapshot's, with the
    // numbers they were saved with, so that the programs call the tools as
    // they did when it was written.  A snapshot that does not load leaves
    // them as they were.
    virtual bool ReplaceJobWithSnapshot(const std::string& path);

    virtual void HideOverlays() {}
    virtual void ShowOverlays() {}
    // Deletes one item that a placement step no longer holds, or that a
    // whole-job snapshot replaced (the restore records no step meanwhile).
    virtual void RemoveItem(CNCObj* item);
    // After a placement restore that changed the table or an order.
    virtual void RefreshAfterUndo() {}
    virtual void RedrawBoard() {}
    virtual bool IsGCodeRunning() { return false; }
    virtual bool IsCncMode() { return false; }
    // The user coordinate system, saved with every step and put back by a
    // placement restore.
    virtual std::vector<uint8_t> SaveUserCoordinates() { return {}; }
    virtual void RestoreUserCoordinates(const std::vector<uint8_t>&) {}
    // Takes back (or redoes) the region selection; true also without one.
    virtual bool RestoreRegionSelection(bool redo);
    // In CNC mode after a fiducial step was taken back: the tip text
    // ("... !") and the rebuild of the programs.
    virtual void AfterCncRestore(const std::string& tip);
};

// The host of the program's journal; null removes it.
void SetUndoJournalHost(UndoJournalHost* host);

// ---- life -------------------------------------------------------------------
// Once only: both stacks empty, the folder "~Undo%X" made in the work folder.
bool InitUndoJournal();
// Frees every step; the folder and its files stay until the work files are
// removed at close.
bool ShutdownUndoJournal();
// Frees both stacks, unless the history is kept (SetUndoKeepHistory).
bool ClearUndoHistory();
bool ClearRedoSteps();
// Forgets the newest undo step when it is of that operation: for a command
// whose step was recorded (RecordUndoStep gave true) and that then failed
// without changing the job.
bool DropLastUndoStep(UndoOperation operation);

// ---- recording --------------------------------------------------------------
// A step before an operation.  fromRedo: the step a redo pushes (its kind is
// the counterpart, and the redo stack stays).  False when nothing was recorded.
bool RecordUndoStep(UndoOperation operation, bool fromRedo = false);
bool RecordRedoStep(UndoOperation operation, bool fromUndo = true);

// ---- taking back ------------------------------------------------------------
bool UndoLastStep();
bool RedoLastStep();

// ---- states and captions ----------------------------------------------------
bool CanUndo();
bool CanRedo();
bool CanUndoNow();
bool CanRedoNow();
int UndoStepCount();
int RedoStepCount();
// "Undo [n] -> NAME "; "Undo [0] " when inactive, empty or unnamed.
std::string GetUndoCaptionText();
// "Redo [n] -> Undo NAME "; "Redo [0] " likewise.
std::string GetRedoCaptionText();
bool TopUndoNeedsConfirmation();
// kNone for an empty stack.
UndoOperation TopUndoOperation();
UndoOperation TopRedoOperation();
// Removes every step of that restore kind from both stacks, keeping the
// order of the others; how many were removed.
int RemoveJournalSteps(UndoOperation kind);
const char* UndoOperationName(UndoOperation operation);
// The kind that undo pushes onto the redo stack (and redo onto the undo stack).
UndoOperation UndoCounterpartKind(UndoOperation kind);

// ---- flags --------------------------------------------------------------------
// While set, ClearUndoHistory does nothing (New Project around its reset).
void SetUndoKeepHistory(bool keep);
// While set, no undo step is recorded (redo steps still are).
void SetUndoSuspended(bool suspend);
bool UndoSuspended();
// No undo step is recorded while it lives: for the inner steps of an
// operation that records its own step; the state before comes back after.
class UndoSuspendedScope {
public:
    UndoSuspendedScope() : was_(UndoSuspended()) { SetUndoSuspended(true); }
    ~UndoSuspendedScope() { SetUndoSuspended(was_); }
    UndoSuspendedScope(const UndoSuspendedScope&) = delete;
    UndoSuspendedScope& operator=(const UndoSuspendedScope&) = delete;

private:
    bool was_;
};
// The file of the next "2D Fiducial Transformation" step.
void SetPendingUndoFile(const std::string& path);
// The journal's folder; empty before InitUndoJournal.
const std::string& UndoJournalFolder();
// Forgets everything, the folder included (tests).
void ResetUndoJournalForTesting();
