/*
 * Records the state of the job before an operation on one of two stacks, and takes it back later.
 * Recording runs through TakeSnapshot, then Push, which has SaveStepFile write or find the step's
 * file before the stack changes. Taking back first records the present state on the other stack,
 * then Restore chooses a method by the step's restore kind, and the step is popped only on
 * success. All of this shares the one Journal behind J(), which InitUndoJournal must have started,
 * and UndoRestoreActive keeps a restore from recording steps or starting another restore.
 */
#include "app/project/UndoJournal.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <unordered_map>

#include "app/core/DataFolders.h"
#include "app/core/DebugLog.h"
#include "app/core/FileSystem.h"
#include "app/core/ProgramClock.h"
#include "app/objects/CNCObj.h"
#include "app/objects/CNCObjGroup.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"

namespace {

// How a step is taken back, by its restore kind.
enum class RestoreRule { Placements, ImportFile, ReplaceJob, ReloadFile, RegionSelection };

// One step: the placement of every slot of the object table before the
// operation, the user coordinate system, and the snapshot file when the
// kind needs one.  The path is kept whole, however long the work folder's.
struct TUndoClass {
    // restoreKind decides whether a file is written and how the step is taken back; operation
    // gives the name shown. They differ in steps pushed by an undo or a redo: undoing a "Delete"
    // pushes a redo step with operation kDelete and restoreKind kGroup.
    UndoOperation restoreKind = UndoOperation::kNone;
    UndoOperation operation = UndoOperation::kNone;
    // The index is the slot in ObjectTable, which RestorePlacements compares with an item's
    // present slot to notice a changed order.
    std::vector<CNCObj::UndoRecord> records;  // kMaxObjects + 1 slots
    // ObjectCount when the step was taken; a placement restore keeps at most this many items.
    int32_t itemCount = 0;
    std::vector<uint8_t> userCoordinates;
    std::string path;
    bool redo = false;
};

using Stack = std::deque<std::unique_ptr<TUndoClass>>;

struct Journal {
    // The newest step is at the back; Push drops old ones from the front.
    Stack undo, redo;
    bool initialised = false;
    bool keepHistory = false;
    bool suspended = false;
    // Set together with pendingSet by SetPendingUndoFile and used up by the next step of restore
    // kind k2DFiducial.
    std::string pendingFile;
    bool pendingSet = false;
    // These only count up while the journal lives, even when steps are dropped, so a new snapshot
    // does not overwrite a file that an older step still names.
    int32_t undoFiles = 0, redoFiles = 0;
    // 0 means that no folder name was chosen yet.
    uint32_t folderTick = 0;
    std::string folder;
    // Not owned: the journal calls it but does not delete it.
    UndoJournalHost* host = nullptr;
};

Journal& J() {
    static Journal journal;
    return journal;
}

// Indexed by the numeric value of UndoOperation, so the order must follow the enum: kDelete is 8
// and kNames[8] is "Delete". A new operation needs its entry at the same position.
constexpr const char* kNames[] = {"",
                                  "Move",
                                  "Import",
                                  "Clone",
                                  "Group",
                                  "UnGroup",
                                  "Sent to Bottom",
                                  "Rotate",
                                  "Delete",
                                  "Insert Hole",
                                  "Insert Pad",
                                  "Sent to Bottom",
                                  "Insert Text",
                                  "Insert Vector Text",
                                  "Move (Fiducial)",
                                  "Rotate (Fiducial)",
                                  "New Project",
                                  "Vector Text Changed",
                                  "Auto Fiducial (Move & Rotate)",
                                  "2D Fiducial Transformation",
                                  "Selection Region",
                                  "Holes' Diameter",
                                  "Delete Holes"};

// Kinds after which undo asks first (when "UndoAsk" is on).
constexpr UndoOperation kConfirmationKinds[] = {
    UndoOperation::kImport,           UndoOperation::kClone,        UndoOperation::kDelete,
    UndoOperation::kInsertHole,       UndoOperation::kInsertPad,    UndoOperation::kInsertText,
    UndoOperation::kInsertVectorText, UndoOperation::kMoveFiducial, UndoOperation::kRotateFiducial,
    UndoOperation::kNewProject,       UndoOperation::kAutoFiducial, UndoOperation::k2DFiducial,
    UndoOperation::kHolesDiameter,    UndoOperation::kDeleteHoles};

// The switch has no default, so that a compiler can warn when a new kind is not listed; the return
// after it serves values outside the enum.
RestoreRule RuleOf(UndoOperation kind) {
    switch (kind) {
        case UndoOperation::kGroup:
        case UndoOperation::kUnGroup:
        // The whole job was saved: merging it would add every item twice.
        case UndoOperation::kVectorTextChanged:
            return RestoreRule::ReplaceJob;
        // These snapshots hold only the selected items (see SavesFile), so importing them adds
        // those items to whatever is still in the job.
        case UndoOperation::kDelete:
        case UndoOperation::kNewProject:
            return RestoreRule::ImportFile;
        case UndoOperation::k2DFiducial:
        case UndoOperation::kHolesDiameter:
        case UndoOperation::kDeleteHoles:
            return RestoreRule::ReloadFile;
        case UndoOperation::kSelectionRegion:
            return RestoreRule::RegionSelection;
        case UndoOperation::kNone:
        case UndoOperation::kMove:
        case UndoOperation::kImport:
        case UndoOperation::kClone:
        case UndoOperation::kSendToBottom:
        case UndoOperation::kRotate:
        case UndoOperation::kInsertHole:
        case UndoOperation::kInsertPad:
        case UndoOperation::kSendToBottom2:
        case UndoOperation::kInsertText:
        case UndoOperation::kInsertVectorText:
        case UndoOperation::kMoveFiducial:
        case UndoOperation::kRotateFiducial:
        case UndoOperation::kAutoFiducial:
            return RestoreRule::Placements;
    }
    return RestoreRule::Placements;
}

// Kinds whose step writes a project snapshot, and whether of the selection only.
bool SavesFile(UndoOperation kind, bool& selectedOnly) {
    // Only the kinds that RuleOf maps to ImportFile save the selection. The others that write a
    // file need the whole job, because their restore replaces everything.
    selectedOnly = kind == UndoOperation::kDelete || kind == UndoOperation::kNewProject;
    switch (kind) {
        case UndoOperation::kGroup:
        case UndoOperation::kUnGroup:
        case UndoOperation::kVectorTextChanged:
        case UndoOperation::kHolesDiameter:
        case UndoOperation::kDeleteHoles:
        case UndoOperation::kDelete:
        case UndoOperation::kNewProject:
            return true;
        // The fiducial transformation names the history copy it wrote.
        case UndoOperation::k2DFiducial:
        case UndoOperation::kNone:
        case UndoOperation::kMove:
        case UndoOperation::kImport:
        case UndoOperation::kClone:
        case UndoOperation::kSendToBottom:
        case UndoOperation::kRotate:
        case UndoOperation::kInsertHole:
        case UndoOperation::kInsertPad:
        case UndoOperation::kSendToBottom2:
        case UndoOperation::kInsertText:
        case UndoOperation::kInsertVectorText:
        case UndoOperation::kMoveFiducial:
        case UndoOperation::kRotateFiducial:
        case UndoOperation::kAutoFiducial:
        case UndoOperation::kSelectionRegion:
            return false;
    }
    return false;
}

bool Active() {
    return J().initialised;
}

// Reads the present state and writes no file. It has to run before the operation changes the job,
// as nothing here can recover the earlier placements afterwards.
std::unique_ptr<TUndoClass> TakeSnapshot(UndoOperation restoreKind, UndoOperation operation, bool redo) {
    auto step = std::make_unique<TUndoClass>();
    step->restoreKind = restoreKind;
    step->operation = operation;
    step->records.resize(kMaxObjects + 1);
    // Bounded by the record array as well as by ObjectCount, so a slot past kMaxObjects is not
    // recorded.
    for (int i = 0; i < ObjectCount && i <= kMaxObjects; ++i)
        if (ObjectTable[i]) ObjectTable[i]->GetUndoRecord(step->records[static_cast<size_t>(i)]);
    step->itemCount = ObjectCount;
    if (J().host) step->userCoordinates = J().host->SaveUserCoordinates();
    step->redo = redo;
    return step;
}

// Writes the step's file when its kind needs one; false when it could not.
bool SaveStepFile(TUndoClass& step) {
    Journal& j = J();
    bool selectedOnly = false;
    if (SavesFile(step.restoreKind, selectedOnly)) {
        // Without a host nobody can write the snapshot, and an empty folder means that
        // InitUndoJournal got no work path; either way the step is refused.
        if (!j.host || j.folder.empty()) return false;
        // The folder lives among the work files, which a close removes; a
        // journal that outlived them makes its folder again.
        std::error_code error;
        // create_directories also returns false when the folder already exists, hence the check
        // for it first.
        if (!FolderExists(j.folder.c_str()) && !std::filesystem::create_directories(j.folder, error)) {
            DebugPrintf("Undo: the folder %s cannot be made, the step \"%s\" is not recorded\r\n", j.folder.c_str(),
                        UndoOperationName(step.operation));
            return false;
        }
        // The number is taken before the write, so a failed snapshot uses it up too. Undo and redo
        // count separately: the third undo file is "/~Undo#3.MVJ" while the first redo file is
        // "/~Redo#1.MVJ".
        const int32_t number = step.redo ? ++j.redoFiles : ++j.undoFiles;
        char name[64];
        std::snprintf(name, sizeof name, step.redo ? "/~Redo#%i.MVJ" : "/~Undo#%i.MVJ", number);
        step.path = j.folder + name;
        if (j.host->WriteProjectSnapshot(step.path, selectedOnly)) return true;
        DebugPrintf("Undo: the snapshot %s was not written, the step \"%s\" is not recorded\r\n", step.path.c_str(),
                    UndoOperationName(step.operation));
        return false;
    }
    // Reached only by a fresh fiducial step. One pushed by an undo or a redo has restore kind
    // kGroup and writes a whole-job snapshot above.
    if (step.restoreKind == UndoOperation::k2DFiducial) {
        if (!j.pendingSet) return false;
        step.path = j.pendingFile;
        // The pending file serves one step, even when it turns out not to exist; the next such
        // step needs another call of SetPendingUndoFile.
        j.pendingFile.clear();
        j.pendingSet = false;
        return PathExists(step.path.c_str());
    }
    return true;
}

// Takes ownership of the step. When its file cannot be had, the step is freed and the stack stays
// as it was.
bool Push(Stack& stack, std::unique_ptr<TUndoClass> step) {
    if (!SaveStepFile(*step)) return false;
    // The oldest step goes only once the new one is sure to be kept.
    while (stack.size() >= static_cast<size_t>(kUndoDepth)) stack.pop_front();
    // With 32 steps present the loop has removed one, leaving 31, and this makes 32 again. The
    // file of a dropped step stays on disk.
    stack.push_back(std::move(step));
    return true;
}

// Groups left without any item (their items went with a step that took
// back an import or a clone) go too; a nested one leaves its holder.
void DropEmptyGroups() {
    // Deleting a group changes the set of registered groups, so the walk stops after one deletion
    // and starts anew, until a pass finds no empty group.
    for (bool again = true; again;) {
        again = false;
        for (CNCObjGroup* group : RegisteredGroups()) {
            if (group->CountObjects() > 0) continue;
            if (!RemoveGroupEverywhere(group)) DeleteGroup(group);
            again = true;
            break;
        }
    }
}

// Matches records to live items by id and rebuilds the table in the recorded order; recorded items
// that no longer exist are passed over. With ids 5, 7 recorded and 7, 5, 9 in the table, it keeps
// 5 and 7, removes 9 and counts three changes: two items out of their slots and one removed.
bool RestorePlacements(const TUndoClass& step) {
    UndoJournalHost* host = J().host;
    if (host) {
        host->HideOverlays();
        host->RestoreUserCoordinates(step.userCoordinates);
    }
    std::vector<CNCObj*> kept;
    int changes = 0;
    for (size_t slot = 0; slot < step.records.size(); ++slot) {
        const CNCObj::UndoRecord& record = step.records[slot];
        if (!record.valid) continue;
        for (int i = ObjectCount - 1; i >= 0; --i) {
            CNCObj* item = ObjectTable[i];
            if (!item || item->id != record.id) continue;
            // When two items share an id, the second record passes over the one already taken and
            // finds the other.
            if (std::find(kept.begin(), kept.end(), item) != kept.end()) continue;
            if (static_cast<int32_t>(kept.size()) < step.itemCount) {
                kept.push_back(item);
                if (static_cast<size_t>(i) != slot) ++changes;
                item->RestoreUndoRecord(record, true);
            }
            break;
        }
    }
    // Gathered before anything is deleted, so that the walk over ObjectTable does not depend on
    // what a removal does to the table.
    std::vector<CNCObj*> gone;
    for (int i = 0; i < ObjectCount; ++i)
        if (ObjectTable[i] && std::find(kept.begin(), kept.end(), ObjectTable[i]) == kept.end())
            gone.push_back(ObjectTable[i]);
    for (CNCObj* item : gone) {
        if (host)
            host->RemoveItem(item);
        else
            DeleteObjectEverywhere(item);
        ++changes;
    }
    if (!gone.empty()) DropEmptyGroups();
    // The table is written anew from the kept items, so whatever order the removals left does not
    // matter, and the slots behind the last item are null.
    std::fill(std::begin(ObjectTable), std::end(ObjectTable), nullptr);
    std::copy(kept.begin(), kept.end(), ObjectTable);
    ObjectCount = static_cast<int>(kept.size());
    CountObjectChange();
    if (host) {
        // A step that only moved or turned items leaves changes at 0, and redrawing the board is
        // enough.
        if (changes > 0) host->RefreshAfterUndo();
        host->RedrawBoard();
        host->ShowOverlays();
    }
    return true;
}

// The table in the order the step recorded it (a merge appends the
// snapshot's items behind the job's): every item the step names goes to its
// place among them, the others follow in their order.
void OrderAsRecorded(const TUndoClass& step) {
    // Maps an id to its rank among the recorded items, not to its slot, so empty slots leave no
    // gaps. The size is read before the insertion, which gives the first item rank 0; a repeated
    // id keeps its first rank.
    std::unordered_map<uint32_t, size_t> place;
    for (size_t slot = 0; slot < step.records.size() && slot < static_cast<size_t>(step.itemCount); ++slot)
        if (step.records[slot].valid) place.emplace(step.records[slot].id, place.size());
    // For example, ids 4, 6, 9 were recorded and 6 was deleted. After the import the table reads
    // 4, 9, 6 with ranks 0, 2, 1, and sorting gives 4, 6, 9. Unrecorded items all share the rank
    // behind the last, and the stable sort keeps their order.
    std::stable_sort(ObjectTable, ObjectTable + ObjectCount, [&](const CNCObj* a, const CNCObj* b) {
        const auto pa = place.find(a->id), pb = place.find(b->id);
        const size_t ka = pa == place.end() ? place.size() : pa->second;
        const size_t kb = pb == place.end() ? place.size() : pb->second;
        return ka < kb;
    });
}

bool RestoreFromFile(const TUndoClass& step, bool import) {
    UndoJournalHost* host = J().host;
    // Checked before the host is asked, so a step without its file does not touch the job.
    if (!host || step.path.empty() || !PathExists(step.path.c_str())) return false;
    if (!host->RestoreProjectSnapshot(step.path, import)) return false;
    OrderAsRecorded(step);
    return true;
}

// The snapshot's items in place of the job's: the snapshot is merged in
// first (its items take up the layers of the live ones), then the items and
// groups that were there before are deleted.  A snapshot that does not load
// leaves the job as it was.
bool ReplaceWithSnapshot(const TUndoClass& step) {
    UndoJournalHost* host = J().host;
    if (!host || step.path.empty() || !PathExists(step.path.c_str())) return false;
    // Both lists must be copied before the merge: afterwards old and new items stand in the same
    // table, and only these copies tell which ones to delete.
    const std::vector<CNCObj*> items(ObjectTable, ObjectTable + ObjectCount);
    std::vector<CNCObjGroup*> groups = RegisteredGroups();
    if (!host->ReplaceJobWithSnapshot(step.path)) return false;
    // Outer groups first: deleting one hands its nested groups up, so no
    // group is deleted while another still holds it.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const CNCObjGroup* a, const CNCObjGroup* b) { return a->depth < b->depth; });
    for (CNCObjGroup* group : groups) DeleteGroup(group);
    for (CNCObj* item : items)
        if (item) host->RemoveItem(item);
    // Comes after the deletions, so only what remains of the job is sorted.
    OrderAsRecorded(step);
    return true;
}

bool Restore(const TUndoClass& step) {
    if (UndoRestoreActive) return false;
    // Stays set through the whole restore and is cleared at the single exit below. A case that
    // returned early would leave it set, and no step could be recorded or taken back after that.
    UndoRestoreActive = true;
    UndoJournalHost* host = J().host;
    bool result = false;
    switch (RuleOf(step.restoreKind)) {
        case RestoreRule::Placements:
            result = RestorePlacements(step);
            break;
        case RestoreRule::ImportFile:
            result = RestoreFromFile(step, true);
            break;
        case RestoreRule::ReplaceJob:
            result = ReplaceWithSnapshot(step);
            break;
        case RestoreRule::ReloadFile:
            result = RestoreFromFile(step, false);
            break;
        case RestoreRule::RegionSelection:
            // Without a host there is no selection to change, and the step counts as taken back.
            result = host ? host->RestoreRegionSelection(step.redo) : true;
            if (host) host->RedrawBoard();
            break;
    }
    const RestoreRule rule = RuleOf(step.restoreKind);
    // Only the rules that load a file are reported here.
    if (!result && rule != RestoreRule::Placements && rule != RestoreRule::RegionSelection)
        DebugPrintf("Undo: the snapshot \"%s\" of \"%s\" could not be loaded; the job stays as it was\r\n",
                    step.path.c_str(), UndoOperationName(step.operation));
    // Tests operation, not restoreKind, because the fiducial steps pushed by an undo or a redo
    // carry restore kind kMove. The callers pop the step only after this function returns, so the
    // caption still names and counts it.
    if (result && host && host->IsCncMode() &&
        (step.operation == UndoOperation::kMoveFiducial || step.operation == UndoOperation::kRotateFiducial ||
         step.operation == UndoOperation::kAutoFiducial))
        host->AfterCncRestore((step.redo ? GetRedoCaptionText() : GetUndoCaptionText()) + " !");
    UndoRestoreActive = false;
    return result;
}

std::string Caption(const char* word, const Stack& stack, const char* between) {
    const char* name = stack.empty() ? "" : UndoOperationName(stack.back()->operation);
    // A top step without a name also shows 0, whatever the stack holds.
    if (!Active() || stack.empty() || !*name) return std::string(word) + " [0] ";
    return std::string(word) + " [" + std::to_string(stack.size()) + "] -> " + between + name + " ";
}

// In CNC mode a 2D fiducial step on top blocks its stack, so the steps below it cannot be taken
// either.
bool CanTake(const Stack& stack) {
    if (!Active() || stack.empty()) return false;
    return !(J().host && J().host->IsCncMode() && stack.back()->operation == UndoOperation::k2DFiducial);
}

// The test that UndoLastStep and RedoLastStep make first; it also ensures that the stack has a top
// step for them to use.
bool CanTakeNow(const Stack& stack) {
    return !UndoRestoreActive && !(J().host && J().host->IsGCodeRunning()) && !stack.empty() && Active();
}

}  // namespace

// ---- the host's defaults --------------------------------------------------------

void UndoJournalHost::RemoveItem(CNCObj* item) {
    DeleteObjectEverywhere(item);
}

// A plain merge that leaves the live items in place. An override must leave them too, because
// ReplaceWithSnapshot deletes them itself afterwards.
bool UndoJournalHost::ReplaceJobWithSnapshot(const std::string& path) {
    return RestoreProjectSnapshot(path, true);
}

bool UndoJournalHost::RestoreRegionSelection(bool) {
    return true;
}

void UndoJournalHost::AfterCncRestore(const std::string&) {}

void SetUndoJournalHost(UndoJournalHost* host) {
    // Only the pointer is kept, so a host about to be destroyed has to be replaced or set to null
    // first.
    J().host = host;
}

// ---- life -----------------------------------------------------------------------

bool InitUndoJournal() {
    Journal& j = J();
    // A second call changes nothing and keeps the steps already recorded.
    if (j.initialised) return true;
    j.keepHistory = false;
    j.undo.clear();
    j.redo.clear();
    // The lowest bit is set so that the value is never 0, which stands for "not chosen". A tick of
    // 0x1A2C becomes 0x1A2D and names the folder "~Undo1A2D".
    if (j.folderTick == 0) j.folderTick = GetTicks2ms() | 1u;
    char name[32];
    std::snprintf(name, sizeof name, "~Undo%X", j.folderTick);
    char path[4096] = {};
    // When there is no work path, the journal still starts: placement steps are recorded, and
    // steps that write a snapshot are refused as long as the folder is empty.
    if (GetWorkPath(path, sizeof path, name)) {
        j.folder = path;
        EnsureFolder(path);
    }
    j.initialised = true;
    return true;
}

bool ShutdownUndoJournal() {
    Journal& j = J();
    if (j.initialised) {
        j.undo.clear();
        j.redo.clear();
        // The folder, its tick and the file counters stay, so a later InitUndoJournal goes on in
        // the same folder with fresh numbers.
        j.initialised = false;
    }
    return true;
}

bool ClearUndoHistory() {
    if (J().keepHistory) return true;
    J().undo.clear();
    J().redo.clear();
    return true;
}

bool ClearRedoSteps() {
    // Unlike ClearUndoHistory, this does not heed keepHistory.
    J().redo.clear();
    return true;
}

bool DropLastUndoStep(UndoOperation operation) {
    Stack& undo = J().undo;
    // Only the newest step is looked at. Redo steps that its recording cleared do not come back.
    if (undo.empty() || undo.back()->operation != operation) return false;
    undo.pop_back();
    return true;
}

// ---- recording ------------------------------------------------------------------

bool RecordUndoStep(UndoOperation operation, bool fromRedo) {
    Journal& j = J();
    if (j.suspended || UndoRestoreActive || !Active()) return false;
    // Redo steps lead on from a state that a new operation leaves behind, so they go, even if the
    // new step then cannot be saved. For a redo's own step they must stay, since RedoLastStep
    // still holds a pointer to the top one.
    if (!fromRedo) j.redo.clear();
    // The step keeps the operation's own name but may need another kind: the undo step of a redone
    // "Import" is saved as kGroup.
    const UndoOperation kind = fromRedo ? UndoCounterpartKind(operation) : operation;
    return Push(j.undo, TakeSnapshot(kind, operation, false));
}

bool RecordRedoStep(UndoOperation operation, bool fromUndo) {
    Journal& j = J();
    if (UndoRestoreActive || !Active()) return false;
    const UndoOperation kind = fromUndo ? UndoCounterpartKind(operation) : operation;
    return Push(j.redo, TakeSnapshot(kind, operation, true));
}

// ---- taking back ----------------------------------------------------------------

bool UndoLastStep() {
    Journal& j = J();
    if (!CanUndoNow()) return false;
    // Stays valid while the redo step is recorded, because that touches only the other stack; the
    // undo stack owns the step until the pop.
    TUndoClass* step = j.undo.back().get();
    // Has to come before Restore, as it captures the very state that a redo must bring back. The
    // undo goes on even when this step is not recorded.
    RecordRedoStep(step->operation, true);
    if (Restore(*step)) {
        j.undo.pop_back();
        return true;
    }
    ClearUndoHistory();
    return false;
}

bool RedoLastStep() {
    Journal& j = J();
    if (!CanRedoNow()) return false;
    // Recording the undo step may not touch the redo stack, so the step stays
    // the top one.
    TUndoClass* step = j.redo.back().get();
    RecordUndoStep(step->operation, true);
    if (Restore(*step)) {
        j.redo.pop_back();
        return true;
    }
    ClearRedoSteps();
    return false;
}

// ---- states and captions --------------------------------------------------------

bool CanUndo() {
    return CanTake(J().undo);
}
bool CanRedo() {
    return CanTake(J().redo);
}
bool CanUndoNow() {
    return CanTakeNow(J().undo);
}
bool CanRedoNow() {
    return CanTakeNow(J().redo);
}
int UndoStepCount() {
    return static_cast<int>(J().undo.size());
}
int RedoStepCount() {
    return static_cast<int>(J().redo.size());
}

std::string GetUndoCaptionText() {
    return Caption("Undo", J().undo, "");
}
std::string GetRedoCaptionText() {
    return Caption("Redo", J().redo, "Undo ");
}

bool TopUndoNeedsConfirmation() {
    // Goes by the operation, so a "Delete" step that a redo pushed still asks, although its
    // restore kind is kGroup. An empty stack gives kNone, which is not in the list.
    const UndoOperation operation = TopUndoOperation();
    return std::find(std::begin(kConfirmationKinds), std::end(kConfirmationKinds), operation) !=
           std::end(kConfirmationKinds);
}

UndoOperation TopUndoOperation() {
    return J().undo.empty() ? UndoOperation::kNone : J().undo.back()->operation;
}
UndoOperation TopRedoOperation() {
    return J().redo.empty() ? UndoOperation::kNone : J().redo.back()->operation;
}

int RemoveJournalSteps(UndoOperation kind) {
    int removed = 0;
    for (Stack* stack : {&J().undo, &J().redo}) {
        // Compares the restore kind, not the operation: removing kDelete leaves a "Delete" step
        // that was pushed by an undo or a redo, since that one has kind kGroup.
        const auto end = std::remove_if(stack->begin(), stack->end(),
                                        [&](const std::unique_ptr<TUndoClass>& s) { return s->restoreKind == kind; });
        // Counted before the erase, which invalidates both iterators.
        removed += static_cast<int>(stack->end() - end);
        stack->erase(end, stack->end());
    }
    return removed;
}

const char* UndoOperationName(UndoOperation operation) {
    // A negative value becomes a very large index in the cast, so the one comparison catches both
    // ends.
    const auto index = static_cast<size_t>(operation);
    return index < std::size(kNames) ? kNames[index] : "";
}

// The other direction can need more than the step itself holds. Undoing an import only removes
// items, for which placements are enough, but redoing it must bring them back, so its counterpart
// saves the whole job as kGroup.
UndoOperation UndoCounterpartKind(UndoOperation kind) {
    switch (kind) {
        case UndoOperation::kNone:
        case UndoOperation::kVectorTextChanged:
        case UndoOperation::kSelectionRegion:
        case UndoOperation::kHolesDiameter:
        case UndoOperation::kDeleteHoles:
            // These restore the same way in both directions, from a whole-job snapshot or through
            // the host's region selection.
            return kind;
        case UndoOperation::kMove:
        case UndoOperation::kSendToBottom:
        case UndoOperation::kRotate:
        case UndoOperation::kSendToBottom2:
        case UndoOperation::kMoveFiducial:
        case UndoOperation::kRotateFiducial:
        case UndoOperation::kAutoFiducial:
            // No item appears or vanishes in these operations, so placements are enough both ways
            // and no file is written.
            return UndoOperation::kMove;
        case UndoOperation::kImport:
        case UndoOperation::kClone:
        case UndoOperation::kGroup:
        case UndoOperation::kUnGroup:
        case UndoOperation::kDelete:
        case UndoOperation::kInsertHole:
        case UndoOperation::kInsertPad:
        case UndoOperation::kInsertText:
        case UndoOperation::kInsertVectorText:
        case UndoOperation::kNewProject:
        case UndoOperation::k2DFiducial:
            return UndoOperation::kGroup;
    }
    return UndoOperation::kGroup;
}

// ---- flags --------------------------------------------------------------------------

void SetUndoKeepHistory(bool keep) {
    J().keepHistory = keep;
}
void SetUndoSuspended(bool suspend) {
    J().suspended = suspend;
}
bool UndoSuspended() {
    return J().suspended;
}

void SetPendingUndoFile(const std::string& path) {
    // A second call before the step is recorded replaces the path. Whether the file exists is
    // checked only when the step takes it.
    J().pendingFile = path;
    J().pendingSet = true;
}

const std::string& UndoJournalFolder() {
    return J().folder;
}

void ResetUndoJournalForTesting() {
    UndoJournalHost* host = J().host;
    // The fresh Journal has no host, so the old one is put back afterwards. Its folderTick of 0
    // makes the next InitUndoJournal choose a folder name anew, and the file numbers start again
    // at 1.
    J() = Journal{};
    J().host = host;
}
