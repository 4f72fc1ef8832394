/*
 * Moves the job's insulation tools and the rub-out dialog's tools between memory and their table
 * files. The insulation functions work directly on the slots in ToolStores, while the rub-out
 * functions share one file-local slot array and a flag telling whether it has been filled. That
 * array is filled from the rub-out tool list or from its file, changed through the reference
 * handed out, then stored back to the list or saved. Failed saves go to the debug log and, when
 * asked for, to the caller's string.
 */
#include "app/core/ToolSlotTables.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "app/core/DataFolders.h"
#include "app/core/DebugLog.h"
#include "app/core/FileSystem.h"
#include "app/core/RubOutToolList.h"
#include "app/core/ToolKey.h"
#include "app/core/ToolTableFiles.h"

namespace {

// Callers get a reference to this array, so their edits are what the next store or save sees.
ToolSlotArray ruboutSlots{};
bool ruboutSlotsPrepared = false;

std::string DataFile(const char* name) {
    char path[kDataPathSize] = {};
    GetDataPath(path, sizeof path, name);
    return path;
}

// Passes the save result through unchanged, so a save can end with it; error may be null.
bool Report(bool saved, const std::string& why, std::string* error) {
    if (!saved) {
        DebugPrintf("%s\r\n", why.c_str());
        if (error) *error = why;
    }
    return saved;
}

}  // namespace

bool LoadInsulationToolTable() {
    JobToolSlots& slots = GetToolStores().job.slots;
    ReadToolSlotTable(DataFile("InsulationToolTable2.tbl").c_str(), slots.tool, slots.enabled, 8);
    return true;
}

bool SaveInsulationToolTable(std::string* error) {
    const JobToolSlots& slots = GetToolStores().job.slots;
    std::string why;
    const bool saved =
        SaveToolSlotTable(DataFile("InsulationToolTable2.tbl").c_str(), slots.tool, slots.enabled, 8, &why);
    return Report(saved, why, error);
}

ToolSlotArray& RuboutDialogSlots() {
    return ruboutSlots;
}

bool RuboutDialogSlotsPrepared() {
    return ruboutSlotsPrepared;
}

bool PrepareRuboutDialogTools() {
    if (!RubOutToolListExists()) return false;
    const std::vector<RubOutToolEntry> entries = RubOutToolListEntries();
    for (size_t i = 0; i < entries.size() && i < ruboutSlots.size(); ++i) {
        ruboutSlots[i].tool = RubOutEntryTool(entries[i]);
        ruboutSlots[i].enabled = 1;
    }
    return true;
}

// The flag is set even when there is no tool list to copy, so a later save does not try to fill
// the slots again.
void PrepareRuboutDialog() {
    PrepareRuboutDialogTools();
    ruboutSlotsPrepared = true;
}

// Disabled slots are left out, so storing removes their tools from the list. The usable tools are
// rebuilt after the list is replaced because they must follow the new one.
void StoreRuboutDialogTools() {
    if (!RubOutToolListExists()) return;
    std::vector<RubOutToolEntry> entries;
    for (const ToolSlot& slot : ruboutSlots)
        if (slot.enabled) entries.push_back({slot.tool.Diameter, slot.tool});
    ReplaceRubOutToolList(entries);
    RebuildUsableRuboutTools();
}

void SortRuboutDialogSlots(ToolSlotArray& slots) {
    for (;;) {
        std::array<size_t, 8> order{};
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        const auto key = [&](size_t i) {
            // Diameters compare in steps of 0.00001 in. The index comes last so that equal tools
            // keep their order, which std::sort alone does not promise.
            return std::make_tuple(slots[i].enabled ? 0 : 1,
                                   static_cast<long long>(std::floor(slots[i].tool.Diameter * 100000.0 + 0.5)), i);
        };
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key(a) < key(b); });
        ToolSlotArray sorted{};
        for (size_t i = 0; i < order.size(); ++i) sorted[i] = slots[order[i]];
        slots = sorted;
        bool disabled = false;
        for (size_t i = 0; i + 1 < slots.size() && !disabled; ++i) {
            if (!slots[i].enabled || !slots[i + 1].enabled) continue;
            if (std::fabs(slots[i].tool.Diameter - slots[i + 1].tool.Diameter) < 0.000999999999) {
                slots[i + 1].enabled = 0;
                disabled = true;
            }
        }
        if (!disabled) return;
    }
}

bool SaveRuboutToolTable(std::string* error) {
    // Without this a save before the first run of the dialog would write unfilled slots over the
    // table.
    if (!ruboutSlotsPrepared) PrepareRuboutDialog();
    ToolRecord tools[8];
    uint8_t enabled[8];
    for (size_t i = 0; i < 8; ++i) {
        tools[i] = ruboutSlots[i].tool;
        enabled[i] = ruboutSlots[i].enabled;
    }
    std::string why;
    const bool saved = SaveToolSlotTable(DataFile("RuboutToolTable2.tbl").c_str(), tools, enabled, 8, &why);
    return Report(saved, why, error);
}

bool LoadRuboutToolTable() {
    const std::string path = DataFile("RuboutToolTable2.tbl");
    // No file yet is no failure: slots and flag stay as they are, and a later save still fills
    // them from the list.
    if (!PathExists(path.c_str())) return true;
    ToolRecord tools[8];
    uint8_t enabled[8];
    // The current tools go in first because a missing entry leaves its record untouched, and all
    // eight records are copied back below.
    for (size_t i = 0; i < 8; ++i) tools[i] = ruboutSlots[i].tool;
    ReadToolSlotTable(path.c_str(), tools, enabled, 8);
    for (size_t i = 0; i < 8; ++i) ruboutSlots[i] = {tools[i], enabled[i]};
    ruboutSlotsPrepared = true;
    return true;
}

void ResetRuboutDialogSlotsForTesting() {
    ruboutSlots = {};
    ruboutSlotsPrepared = false;
}
