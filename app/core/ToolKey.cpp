/*
 * Finds the record behind a tool key and copies it out or replaces it. Insulation slots and single
 * tools are held in the global stores; rub-out and drill tools sit in lists that it only points
 * to. List entries travel as whole byte copies in which just the tool part is exchanged, so their
 * other fields survive a write. A write can also carry the record's PDZ to matching tools. Nothing
 * here locks the stores, so callers must keep concurrent access apart.
 */
#include "app/core/ToolKey.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "app/core/MachineOperation.h"
#include "app/core/ProjectToolHost.h"
#include "app/core/RubOutToolList.h"
#include "app/core/Tarray.h"

namespace {

ToolStores stores{InitialJobToolSettings()};
FinalCutFeedSettings finalCutFeed;

ToolRecord InsulationTool(double diameter, int32_t type) {
    ToolRecord tool{};
    tool.Diameter = diameter;
    tool.Operation = kToolForInsulation;
    tool.ToolTip = 0.0045;
    tool.Type = type;
    return tool;
}

// The single record of a kind and its operation index; null for the kinds
// kept in slots or lists.
ToolRecord* SingleRecord(int32_t kind, int32_t* operation) {
    // The returned pointer leads into the global stores, so writing through it changes the job
    // itself. For other kinds operation is left as it was, which lets GetToolByKey keep its -1.
    JobTools& tools = stores.job.tools;
    switch (kind) {
        case kToolKeyCut:
            *operation = kOperationCut;
            return &tools.cutTool;
        case kToolKeyStencil:
            *operation = kOperationStencil;
            return &tools.singleTool;
        case kToolKeyMarkingDrill:
            *operation = kOperationDrill;
            return &tools.markingDrillTool;
        case kToolKeyDrillEp:
            *operation = kOperationDrill;
            return &tools.drillEpTool;
        case kToolKeyFinalCut:
            *operation = kOperationCut;
            return &tools.finalCutTool;
        default:
            return nullptr;
    }
}

// A list entry with its tool at `toolOffset`; reading refuses entries of
// another size.
struct ListEntry {
    // Raw bytes, because the rub-out and drill lists have different entry layouts. The tool is
    // moved with memcpy, so its offset need not be aligned.
    std::vector<unsigned char> bytes;
    int toolOffset;

    ToolRecord Tool() const {
        ToolRecord tool;
        std::memcpy(&tool, bytes.data() + toolOffset, sizeof tool);
        return tool;
    }
    void SetTool(const ToolRecord& tool) { std::memcpy(bytes.data() + toolOffset, &tool, sizeof tool); }
};

bool ReadEntry(Tarray* list, int index, int entrySize, int toolOffset, ListEntry& entry) {
    // The record size must match because the buffer is sized from entrySize, not from the list.
    if (!list || index < 0 || index >= list->Count() || list->RecordSize() != entrySize) return false;
    entry.bytes.assign(static_cast<size_t>(entrySize), 0);
    entry.toolOffset = toolOffset;
    return list->GetAt(index, entry.bytes.data()) == 1;
}

// Without a list of its own the job's rub-out tools are the usable ones:
// entry i is the tool whose paths rub-out slot i holds.
bool ReadRuboutEntry(int index, ListEntry& entry) {
    if (stores.ruboutTools)
        return ReadEntry(stores.ruboutTools, index, kRuboutToolEntrySize, kRuboutEntryToolOffset, entry);
    // Holding the shared pointer keeps the snapshot alive until the entry has been copied. The
    // tool is then set on a local copy, so the snapshot stays unchanged.
    const std::shared_ptr<const UsableRubOutTools> usable = UsableRubOutSnapshot();
    if (index < 0 || static_cast<size_t>(index) >= usable->entries.size()) return false;
    RubOutToolEntry tool = usable->entries[static_cast<size_t>(index)];
    tool.Tool = RubOutEntryTool(tool);
    entry.bytes.assign(static_cast<size_t>(kRuboutToolEntrySize), 0);
    entry.toolOffset = kRuboutEntryToolOffset;
    // The memcpy below relies on this struct having exactly the layout of a list entry; the build
    // stops if either drifts.
    static_assert(sizeof tool == kRuboutToolEntrySize && offsetof(RubOutToolEntry, Tool) == kRuboutEntryToolOffset);
    std::memcpy(entry.bytes.data(), &tool, sizeof tool);
    return true;
}

bool ReadDrillEntry(int index, ListEntry& entry) {
    return ReadEntry(stores.drillTools, index, kDrillToolEntrySize, kDrillEntryToolOffset, entry);
}

// Every entry of a list for which `matches` holds takes the depth.
template <typename Match>
void PropagateDepth(Tarray* list, int entrySize, int toolOffset, double depth, Match matches) {
    if (!list) return;
    for (int i = 0; i < list->Count(); ++i) {
        ListEntry entry;
        // An entry that cannot be read is skipped, and the rest still receive the depth.
        if (!ReadEntry(list, i, entrySize, toolOffset, entry)) continue;
        ToolRecord tool = entry.Tool();
        if (!matches(tool)) continue;
        tool.PDZ = depth;
        entry.SetTool(tool);
        list->SetAt(i, entry.bytes.data());
    }
}

// Diameter is ignored in the match, so one depth reaches every size of the same kind of tool.
// Without a rub-out list this does nothing; the usable tools read by ReadRuboutEntry are not
// changed.
void PropagateToRubout(const ToolRecord& record) {
    PropagateDepth(stores.ruboutTools, kRuboutToolEntrySize, kRuboutEntryToolOffset, record.PDZ,
                   [&](const ToolRecord& tool) { return ToolsEqualExceptDiameter(tool, record); });
}

bool StoreListEntry(Tarray* list, int number, int entrySize, int toolOffset, const ToolRecord& record) {
    ListEntry entry;
    // Reading first checks list, index and record size, and fetches the bytes around the tool that
    // must be written back unchanged. A null list fails here, so a rub-out tool can be stored only
    // when a list has been handed over.
    if (!ReadEntry(list, number, entrySize, toolOffset, entry)) return false;
    entry.SetTool(record);
    return list->SetAt(number, entry.bytes.data()) == 1;
}

}  // namespace

JobToolSettings InitialJobToolSettings() {
    JobToolSettings job{};
    const double diameters[8] = {0.006, 0.007, 0.008, 0.009, 0.010, 0.012, 0.0156, 0.03125};
    // V types carry the point angle in their low bits, so kToolTypeV + 30 is 0x8001E. The entries
    // pair by index with diameters: slot 0 is a 0.006 V tool of 30 degrees.
    const int32_t types[8] = {kToolTypeV + 30,  kToolTypeV + 45,  kToolTypeV + 60,  kToolTypeV + 90,
                              kToolTypeEndMill, kToolTypeEndMill, kToolTypeEndMill, kToolTypeEndMill};
    for (int i = 0; i < 8; ++i) job.slots.tool[i] = InsulationTool(diameters[i], types[i]);
    job.tools.cutTool.Diameter = 0.0394;
    job.tools.singleTool.Diameter = 0.008;
    job.tools.markingDrillTool = InsulationTool(0.008, kToolTypeV + 90);
    job.tools.markingDrillTool.PDZ = 0.003;
    job.tools.drillEpTool.Diameter = 0.0394;
    job.tools.drillEpTool.Type = kToolTypeDrill;
    job.tools.drillEpTool.Operation = kToolForDrill;
    return job;
}

FinalCutFeedSettings& JobFinalCutFeed() {
    return finalCutFeed;
}

ToolStores& GetToolStores() {
    return stores;
}

void ResetToolStores() {
    // Assigned in place, so references from GetToolStores stay valid. The list pointers become
    // null, but the lists are not freed because they belong to others.
    stores = ToolStores{InitialJobToolSettings()};
    finalCutFeed = FinalCutFeedSettings{};
}

// Splits the key and copies the record from its store. Key 0x10003 has kind 0x10000 and number 3,
// so it reads insulation slot 3. A false result does not mean untouched outputs: TypeID is still
// set, and the operation may be too. A list entry that cannot be read leaves the operation at -1.
bool GetToolByKey(int32_t key, ToolRecord& record, int32_t& holder, int32_t* operationIndex) {
    int32_t operation = -1;
    int32_t kind = ToolKeyKind(key);
    int32_t number = ToolKeyNumber(key);
    bool found = false;
    if (kind == kToolKeyInsulation) {
        operation = kOperationRoute;
        // The number comes from a 16-bit mask and cannot be negative, so the upper bound is
        // enough.
        if (number < 8) {
            record = stores.job.slots.tool[number];
            found = true;
        }
    } else if (ToolRecord* single = SingleRecord(kind, &operation)) {
        // Copied before the number is checked: key 0x20001 returns false, yet record then holds
        // the cut tool.
        record = *single;
        found = number == 0;
    } else if (kind == kToolKeyRubout) {
        ListEntry entry;
        if (ReadRuboutEntry(number, entry)) {
            record = entry.Tool();
            operation = kOperationRubout;
            found = true;
        }
    } else if (kind == kToolKeyDrill) {
        ListEntry entry;
        if (ReadDrillEntry(number, entry)) {
            record = entry.Tool();
            // A drill without a diameter of its own takes the one stored at kDrillEntryHoleOffset.
            // This changes the returned copy, not the list entry.
            if (record.Diameter == 0)
                std::memcpy(&record.Diameter, entry.bytes.data() + kDrillEntryHoleOffset, sizeof(double));
            operation = kOperationDrill;
            found = true;
        }
    }
    if (operationIndex) *operationIndex = operation;
    holder = found ? GetToolHolderNumber(record) : 0;
    // Set after the copy, which would otherwise overwrite it with the stored TypeID.
    record.TypeID = key;
    return found;
}

// Replaces the addressed tool, then spreads the depth by rules that differ per kind. Insulation
// reaches rub-out tools, rub-out reaches its own list and the insulation slots, and a cut tool
// reaches drills equal to it in diameter as well. The kinds handled by the default branch spread
// nothing.
bool SetToolByKey(int32_t key, const ToolRecord& record, bool propagateDepth) {
    int32_t kind = ToolKeyKind(key);
    int32_t number = ToolKeyNumber(key);
    int32_t operation = -1;
    switch (kind) {
        case kToolKeyInsulation:
            if (number >= 8) return false;
            stores.job.slots.tool[number] = record;
            if (propagateDepth) PropagateToRubout(record);
            return true;
        case kToolKeyCut:
            stores.job.tools.cutTool = record;
            if (propagateDepth)
                PropagateDepth(stores.drillTools, kDrillToolEntrySize, kDrillEntryToolOffset, record.PDZ,
                               [&](const ToolRecord& tool) { return ToolsEqual(tool, record); });
            return true;
        case kToolKeyRubout: {
            // Stored before anything is spread, so a refused entry leaves the other tools' depths
            // alone.
            if (!StoreListEntry(stores.ruboutTools, number, kRuboutToolEntrySize, kRuboutEntryToolOffset, record))
                return false;
            if (propagateDepth) {
                PropagateToRubout(record);
                for (ToolRecord& slot : stores.job.slots.tool)
                    if (ToolsEqualExceptDiameter(slot, record)) slot.PDZ = record.PDZ;
            }
            return true;
        }
        case kToolKeyDrill:
            if (!StoreListEntry(stores.drillTools, number, kDrillToolEntrySize, kDrillEntryToolOffset, record))
                return false;
            // The match accepts everything: one depth goes to the whole drill list, whatever the
            // type or diameter.
            if (propagateDepth)
                PropagateDepth(stores.drillTools, kDrillToolEntrySize, kDrillEntryToolOffset, record.PDZ,
                               [](const ToolRecord&) { return true; });
            return true;
        default:
            if (ToolRecord* single = SingleRecord(kind, &operation)) {
                *single = record;
                return true;
            }
            return false;
    }
}

int32_t FindToolHolder(const ToolRecord&) {
    return 0;
}

int32_t GetToolHolderNumber(const ToolRecord& record) {
    int32_t holder = FindToolHolder(record);
    if (holder <= 0) holder = FindToolHolder(record);
    // Anything not positive is reported as 0, so callers need to test for one "no holder" value
    // only.
    return holder > 0 ? holder : 0;
}

bool ToolsEqualExceptDiameter(const ToolRecord& a, const ToolRecord& b) {
    if (a.Type != b.Type || a.Operation != b.Operation) return false;
    // Types are already known to be equal here, so testing the V bit of one is enough. For other
    // tools a differing ToolTip does not matter.
    if ((a.Type & kToolTypeV) && a.ToolTip != b.ToolTip) return false;
    // PDZ is deliberately not part of the comparison: tools with different depths must still
    // match, or spreading a depth would find nothing to update. Z is compared exactly, so copied
    // values match while recomputed ones may not.
    return a.Z == b.Z;
}

bool ToolsEqual(const ToolRecord& a, const ToolRecord& b) {
    return ToolsEqualExceptDiameter(a, b) && a.Diameter == b.Diameter;
}
