#pragma once
// The job's rub-out tools: the rub-out tool list (persistent in
// "RuboutToolTable.tbl", keyed by the diameter in units of 0.0001 inch
// rounded, key 0 never held) and the usable rub-out tools derived from it
// and the enabled insulation tools: the tools the rub-out computation and
// programs use, smallest first, the insulation tools up to the highest
// insulation index.
//
// The usable list is published as an immutable snapshot: a rebuild makes a
// new list and swaps it in, so a computation that holds a snapshot keeps
// reading the entries it started with, whatever the GUI thread rebuilds
// meanwhile.  The rub-out tool list itself lives on the GUI thread; its
// lock only guards emptying and refilling.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/core/ToolRecord.h"

// One rub-out tool: the entry's own diameter (inches, the key source), then
// the tool.  A bare entry (no positive tool Diameter and Type 0) counts as an
// end mill of the entry's diameter wherever it is shown or copied.
struct RubOutToolEntry {
    double Diameter = 0.0;
    ToolRecord Tool{};
};
static_assert(sizeof(RubOutToolEntry) == 376, "a rub-out entry keeps its stored size");

int64_t RubOutToolKey(double diameterInch);  // floor(d x 10,000 + 0.5)
// The entry's tool with a bare entry's diameter and end-mill type filled in.
ToolRecord RubOutEntryTool(const RubOutToolEntry& entry);

struct UsableRubOutTools {
    std::vector<RubOutToolEntry> entries;  // ascending by key
    int highestInsulationIndex = -1;       // the last entry that is an insulation tool; -1: none
};

// The usable list in force (never null; empty before the first rebuild).
std::shared_ptr<const UsableRubOutTools> UsableRubOutSnapshot();
void PublishUsableRubOutTools(UsableRubOutTools tools);
// The same entries with another highest insulation index.
void SetHighestUsableRuboutTool(int index);
// The usable entry at index is one of the job's insulation tools.
bool IsUsableRuboutToolIndex(int index);

// ---- the rub-out tool list -------------------------------------------------

// What the list reads from the main settings.
struct RubOutListSettings {
    double mtdiMil = 2.95;    // "MTDI[mil]": smaller tools are dropped on reading
    bool firstStart = false;  // "FirstStart"
};

std::string RuboutToolTablePath();  // "RuboutToolTable.tbl" in the data folder

bool RubOutToolListExists();
// The entries in key order (empty when the list does not exist).
std::vector<RubOutToolEntry> RubOutToolListEntries();
// Creates the list when absent, empties it under its lock and inserts the
// entries by key (key 0 skipped, a later entry of an equal key replacing an
// earlier one); marks it modified.
void ReplaceRubOutToolList(const std::vector<RubOutToolEntry>& entries);
bool RubOutToolListModified();

// Creates or empties the list, reads the file, fills the first-start tools
// when "FirstStart" is on and the list is empty, then rebuilds the usable
// list.  Returns true.
bool LoadRuboutToolList(const RubOutListSettings& settings);
// Entries "Tool1".."Tool8" up to the first refused one; tools below MTDI
// are dropped, diameters above 0.250000001 in held there; an empty result
// takes the eight built-in end mills (PDZ 0.003 in).  Clears the modified
// flag; true when the list is not empty.
bool ReadRuboutToolList(const RubOutListSettings& settings);
// Four bare entries of 0.125, 0.0625, 0.03125 and 0.01563 in, written and
// the usable list rebuilt.
bool FillFirstStartRuboutTools();
// Writes every entry (enabled, no "Hole") through a temporary file and a
// rename; false with the reason when the table could not be replaced (the
// old file stays and the list stays modified).
bool WriteRuboutToolList(std::string* error = nullptr);
// Writes a modified list, then drops both lists.
void FreeRuboutToolLists();

// The usable list from the rub-out tool list and the job's insulation tools
// (GetToolStores().job.slots): rub-out tools larger than the largest enabled
// insulation tool, behind the enabled insulation tools.  False when there is
// no rub-out tool list or the result is empty.
bool RebuildUsableRuboutTools();
// Isolation-derived usable entries take the record of the same insulation
// tool (SameJobTool) again; true when one was replaced.
bool SyncRuboutToolsWithJobTools();
// Equal Type and Comment, diameters within 0.000021 in, V tools also tips.
bool SameJobTool(const ToolRecord& a, const ToolRecord& b);

// The eight built-in rub-out end mills.
std::vector<RubOutToolEntry> BuiltInRubOutTools();

void ResetRubOutToolListsForTesting();
