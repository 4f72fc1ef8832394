/*
 * Keeps the rub-out tool list, loads and saves it as a table file, and derives the usable list
 * that readers take as an immutable snapshot. The list is a map under listLock; the usable list is
 * a shared pointer swapped under usableLock. RebuildUsableRuboutTools merges the list with the
 * job's enabled tools, and a change by ReplaceRubOutToolList shows in the snapshot after the next
 * rebuild. FreeRuboutToolLists saves a modified list before dropping both.
 */
#include "app/core/RubOutToolList.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "app/core/DataFolders.h"
#include "app/core/DebugLog.h"
#include "app/core/ToolKey.h"
#include "app/core/ToolTableFiles.h"

namespace {

constexpr double kMaxRubOutDiameterInch = 0.250000001;
constexpr int kRubOutFileEntries = 8;

// The usable list in force; readers copy the pointer under the lock and
// read the list without it.
std::mutex usableLock;
std::shared_ptr<const UsableRubOutTools> usable = std::make_shared<const UsableRubOutTools>();

// The rub-out tool list: absent until loaded.
std::mutex listLock;
// An absent list differs from an empty one: with no list, WriteRuboutToolList and
// RebuildUsableRuboutTools return false. The map's order keeps the entries ascending by diameter
// key.
std::optional<std::map<int64_t, RubOutToolEntry>> list;
bool listModified = false;

RubOutToolEntry EndMill(double diameter) {
    RubOutToolEntry entry;
    entry.Diameter = diameter;
    entry.Tool.Diameter = diameter;
    entry.Tool.Type = kToolTypeEndMill;
    entry.Tool.Operation = 0x2;
    entry.Tool.PDZ = 0.003;
    entry.Tool.ToolID = -1;
    entry.Tool.TypeID = -1;
    return entry;
}

// An entry whose diameter rounds to key 0 is dropped, and a later entry with the same key replaces
// the earlier one.
void Insert(std::map<int64_t, RubOutToolEntry>& into, const RubOutToolEntry& entry) {
    const int64_t key = RubOutToolKey(entry.Diameter);
    if (key != 0) into[key] = entry;
}

}  // namespace

int64_t RubOutToolKey(double diameterInch) {
    return static_cast<int64_t>(std::floor(diameterInch * 10000.0 + 0.5));
}

ToolRecord RubOutEntryTool(const RubOutToolEntry& entry) {
    ToolRecord tool = entry.Tool;
    // Entries made by FillFirstStartRuboutTools carry just a diameter, so their blank record is
    // completed here as an end mill. A record that has a type or a diameter is returned unchanged.
    if (!(tool.Diameter > 0) && tool.Type == 0) {
        tool.Diameter = entry.Diameter;
        tool.Type = kToolTypeEndMill;
    }
    return tool;
}

std::shared_ptr<const UsableRubOutTools> UsableRubOutSnapshot() {
    std::lock_guard<std::mutex> hold(usableLock);
    return usable;
}

void PublishUsableRubOutTools(UsableRubOutTools tools) {
    // Declared before the lock guard and therefore destroyed after it: the list swapped out is
    // released once usableLock is free again.
    auto fresh = std::make_shared<const UsableRubOutTools>(std::move(tools));
    std::lock_guard<std::mutex> hold(usableLock);
    usable.swap(fresh);
    // The old list dies with its last reader, outside this lock.
}

void SetHighestUsableRuboutTool(int index) {
    // Published lists are const and may be in use by readers, so a change is made on a copy and
    // published as a new list.
    UsableRubOutTools tools = *UsableRubOutSnapshot();
    tools.highestInsulationIndex = index;
    PublishUsableRubOutTools(std::move(tools));
}

bool IsUsableRuboutToolIndex(int index) {
    return index <= UsableRubOutSnapshot()->highestInsulationIndex;
}

std::string RuboutToolTablePath() {
    char path[kDataPathSize] = {};
    GetDataPath(path, sizeof path, "RuboutToolTable.tbl");
    return path;
}

bool RubOutToolListExists() {
    std::lock_guard<std::mutex> hold(listLock);
    return list.has_value();
}

std::vector<RubOutToolEntry> RubOutToolListEntries() {
    std::lock_guard<std::mutex> hold(listLock);
    std::vector<RubOutToolEntry> out;
    if (list)
        for (const auto& [key, entry] : *list) out.push_back(entry);
    return out;
}

void ReplaceRubOutToolList(const std::vector<RubOutToolEntry>& entries) {
    std::lock_guard<std::mutex> hold(listLock);
    // Starts a new list even when entries is empty, so the list exists afterwards; the modified
    // mark makes FreeRuboutToolLists save it.
    list.emplace();
    for (const RubOutToolEntry& entry : entries) Insert(*list, entry);
    listModified = true;
}

bool RubOutToolListModified() {
    std::lock_guard<std::mutex> hold(listLock);
    return list && listModified;
}

std::vector<RubOutToolEntry> BuiltInRubOutTools() {
    std::vector<RubOutToolEntry> tools;
    for (double d : {0.01, 0.0156, 0.025, 0.0313, 0.0394, 0.0625, 0.0787, 0.125}) tools.push_back(EndMill(d));
    return tools;
}

bool ReadRuboutToolList(const RubOutListSettings& settings) {
    const std::string path = RuboutToolTablePath();
    std::map<int64_t, RubOutToolEntry> read;
    for (const ListToolEntry& listed : ReadListToolTable(path.c_str(), kRubOutFileEntries)) {
        RubOutToolEntry entry;
        entry.Tool = listed.Tool;
        entry.Diameter = entry.Tool.Diameter != 0 ? entry.Tool.Diameter : 0.0;
        // mtdiMil is in mils and the diameter in inches: a value of 20 drops a 0.0156 tool and
        // keeps a 0.025 one.
        if (settings.mtdiMil * 0.001 > entry.Diameter) continue;
        // Limits the entry's diameter, not the one in its tool record. Wider tools all get key
        // 2500, so the last one read remains.
        entry.Diameter = std::min(entry.Diameter, kMaxRubOutDiameterInch);
        Insert(read, entry);
    }
    // When the file yields no usable tool the built-in set steps in, without the mtdiMil test.
    if (read.empty())
        for (const RubOutToolEntry& entry : BuiltInRubOutTools()) Insert(read, entry);
    std::lock_guard<std::mutex> hold(listLock);
    list = std::move(read);
    listModified = false;
    return !list->empty();
}

bool FillFirstStartRuboutTools() {
    std::vector<RubOutToolEntry> bare;
    for (double d : {0.125, 0.0625, 0.03125, 0.01563}) {
        RubOutToolEntry entry;
        entry.Diameter = d;
        bare.push_back(entry);
    }
    ReplaceRubOutToolList(bare);
    WriteRuboutToolList();
    RebuildUsableRuboutTools();
    return !RubOutToolListEntries().empty();
}

bool LoadRuboutToolList(const RubOutListSettings& settings) {
    ReadRuboutToolList(settings);
    if (settings.firstStart && RubOutToolListEntries().empty()) FillFirstStartRuboutTools();
    RebuildUsableRuboutTools();
    return true;
}

bool WriteRuboutToolList(std::string* error) {
    // The helpers called here lock listLock themselves and it is not recursive, so it must not be
    // held across them.
    if (!RubOutToolListExists()) return false;
    std::vector<ListToolEntry> rows;
    for (const RubOutToolEntry& entry : RubOutToolListEntries()) {
        ListToolEntry row;
        row.Tool = entry.Tool;
        // The file stores the tool record alone, so an entry with a blank record would lose its
        // size without this.
        if (row.Tool.Diameter == 0.0 && entry.Diameter > 0) row.Tool.Diameter = entry.Diameter;
        rows.push_back(row);
    }
    std::string why;
    if (!SaveListToolTable(RuboutToolTablePath().c_str(), rows, &why)) {
        DebugPrintf("%s\r\n", why.c_str());
        if (error) *error = why;
        return false;
    }
    std::lock_guard<std::mutex> hold(listLock);
    // Cleared after a successful save; a failed one leaves the mark, and FreeRuboutToolLists tries
    // again.
    listModified = false;
    return true;
}

void FreeRuboutToolLists() {
    // Must come before the reset, which discards the entries to be saved.
    if (RubOutToolListModified()) WriteRuboutToolList();
    {
        std::lock_guard<std::mutex> hold(listLock);
        list.reset();
        listModified = false;
    }
    PublishUsableRubOutTools({});
}

// Keeps the list tools at least as wide as the threshold and adds the enabled job tools. With job
// tools 0.01 and 0.02 enabled and list tools 0.0156 and 0.025, the threshold is 0.02, the result
// is 0.01, 0.02, 0.025, and highestInsulationIndex is 1.
bool RebuildUsableRuboutTools() {
    if (!RubOutToolListExists()) {
        PublishUsableRubOutTools({});
        return false;
    }
    std::map<int64_t, RubOutToolEntry> built;
    for (const RubOutToolEntry& entry : RubOutToolListEntries()) built[RubOutToolKey(entry.Diameter)] = entry;

    const JobToolSlots& slots = GetToolStores().job.slots;
    // Slot 0 sets the starting value even when it is not enabled; enabled slots can raise it.
    double thresholdMil = slots.tool[0].Diameter * 1000.0;
    for (int i = 0; i < 8; ++i)
        if (slots.enabled[i]) thresholdMil = std::max(thresholdMil, slots.tool[i].Diameter * 1000.0);
    const double threshold = thresholdMil * 0.001;
    std::erase_if(built, [&](const auto& item) { return item.second.Diameter < threshold; });

    std::vector<int64_t> insulationKeys;
    for (int i = 0; i < 8; ++i) {
        if (!slots.enabled[i]) continue;
        const double d = slots.tool[i].Diameter;
        // The tolerance covers the trip from inches to mils and back, which can leave the
        // threshold a hair below the diameter it came from.
        if (!(threshold >= d || std::fabs(threshold - d) < 0.00001)) continue;
        const int64_t key = RubOutToolKey(d);
        if (key == 0) continue;
        // A job tool takes the place of a list tool with the same key.
        built[key] = RubOutToolEntry{d, slots.tool[i]};
        insulationKeys.push_back(key);
    }

    UsableRubOutTools tools;
    for (const auto& [key, entry] : built) {
        // Entries are visited in ascending key order, so the last match leaves the index of the
        // widest job tool.
        if (std::find(insulationKeys.begin(), insulationKeys.end(), key) != insulationKeys.end())
            tools.highestInsulationIndex = static_cast<int>(tools.entries.size());
        tools.entries.push_back(entry);
    }
    const bool any = !tools.entries.empty();
    PublishUsableRubOutTools(std::move(tools));
    return any;
}

bool SameJobTool(const ToolRecord& a, const ToolRecord& b) {
    if (a.Type != b.Type || std::fabs(a.Diameter - b.Diameter) > 0.000021) return false;
    // The tip is compared for V tools alone; other types may differ in it and still match.
    if ((a.Type & kToolTypeV) && std::fabs(a.ToolTip - b.ToolTip) > 0.000021) return false;
    return std::strncmp(a.Comment, b.Comment, sizeof a.Comment) == 0;
}

// Refreshes the job tools in the usable list from the current slots without a rebuild. The entry's
// own diameter and position stay, so highestInsulationIndex remains valid.
bool SyncRuboutToolsWithJobTools() {
    if (!RubOutToolListExists()) return false;
    UsableRubOutTools tools = *UsableRubOutSnapshot();
    const JobToolSlots& slots = GetToolStores().job.slots;
    bool replaced = false;
    for (int j = 0; j < static_cast<int>(tools.entries.size()) && j <= tools.highestInsulationIndex; ++j) {
        for (const ToolRecord& insulation : slots.tool) {
            if (!SameJobTool(tools.entries[static_cast<size_t>(j)].Tool, insulation)) continue;
            tools.entries[static_cast<size_t>(j)].Tool = insulation;
            replaced = true;
            break;
        }
    }
    // Without a match nothing is published and readers keep the present snapshot.
    if (replaced) PublishUsableRubOutTools(std::move(tools));
    return replaced;
}

// Discards the list without saving it, unlike FreeRuboutToolLists.
void ResetRubOutToolListsForTesting() {
    {
        std::lock_guard<std::mutex> hold(listLock);
        list.reset();
        listModified = false;
    }
    PublishUsableRubOutTools({});
}
