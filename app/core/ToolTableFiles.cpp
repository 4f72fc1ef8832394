/*
 * Reads and saves whole tool tables on top of the single-entry functions. Both readers first
 * collect their entries and only then translate index codes, because one tool's type decides for
 * the whole table. Both savers hand a callback that writes the entries to a shared routine, which
 * builds a sibling file and puts it in the table's place only when everything was written.
 */
#include "app/core/ToolTableFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/core/IniSettings.h"
#include "app/core/ToolKey.h"
#include "app/core/ToolTableEntry.h"
#include "app/core/Utf8Files.h"
#include "platform/AtomicFileWrite.h"

namespace {

// Position is the stored index, so the order of both arrays is part of the file format.
constexpr int32_t kIndexTypes[] = {kToolTypeDrill, kToolTypeV + 60, kToolTypeEndMill};
constexpr int32_t kIndexOperations[] = {0x1, 0x4, 0x8, 0x2};  // insulate, drill, cut, rub-out
constexpr int32_t kIndexCut = 2, kIndexEndMill = 2, kIndexVTool = 1;

}  // namespace

// Type 0 is no evidence, since a section without "Type" also reads as 0.
bool HoldsIndexCodes(std::span<const ToolRecord> tools) {
    return std::any_of(tools.begin(), tools.end(),
                       [](const ToolRecord& tool) { return tool.Type == kIndexVTool || tool.Type == kIndexEndMill; });
}

// Both codes must be in range or the record is left alone. Type 2 with Operation 2 becomes a
// router with flag 0x8, but Type 2 with Operation 1 an end mill with flag 0x4. Translated types
// lie beyond the index range, so a second call changes nothing.
void TakeIndexCodes(ToolRecord& tool) {
    if (tool.Type < 0 || tool.Type >= static_cast<int32_t>(std::size(kIndexTypes)) || tool.Operation < 0 ||
        tool.Operation >= static_cast<int32_t>(std::size(kIndexOperations)))
        return;
    const int32_t type = tool.Type, operation = tool.Operation;
    tool.Type = type == kIndexEndMill && operation == kIndexCut ? kToolTypeRouter : kIndexTypes[type];
    tool.Operation = kIndexOperations[operation];
    // Only a working depth of 0 is filled from Z; one that was stored is kept.
    if (type == kIndexVTool && tool.PDZ == 0) tool.PDZ = tool.Z;
}

std::vector<ListToolEntry> ReadListToolTable(const char* path, int maxEntries) {
    std::vector<ListToolEntry> entries;
    std::vector<ToolRecord> tools;
    for (int n = 1; n <= maxEntries; ++n) {
        ListToolEntry entry;
        double hole = 0.0;
        if (!ReadToolTableEntry(path, n, entry.Tool, &hole)) break;
        entry.HoleInch = hole;
        entries.push_back(entry);
        tools.push_back(entry.Tool);
    }
    // Must wait for the last entry: a drill of Type 0 in "Tool1" is translated only because, say,
    // "Tool2" has Type 2.
    if (HoldsIndexCodes(tools))
        for (ListToolEntry& entry : entries) TakeIndexCodes(entry.Tool);
    return entries;
}

namespace {

// Writes the entries through `write(file)` into a fresh file under a
// temporary sibling name and renames it over the table.
template <typename Write>
bool ReplaceToolTable(const char* path, bool empty, Write write, std::string* error) {
    const std::string temporary = mivra::platform::TemporarySiblingName(path);
    bool written;
    {
        // This scope closes the batch before the file is reopened, renamed or removed below.
        IniFileWriteBatch batch(temporary.c_str());
        write(temporary.c_str());
        written = batch.Commit();
    }
    // An empty table is an empty file, so that a later read finds no entry.
    if (written && empty) {
        std::FILE* file = Utf8FOpen(temporary.c_str(), "wb");
        written = file && std::fclose(file) == 0;
    }
    if (written && std::rename(temporary.c_str(), path) == 0) return true;
    // Taken before the cleanup, as std::remove can overwrite errno.
    const int cause = errno;
    std::remove(temporary.c_str());
    if (error) *error = std::string("cannot save the tool table ") + path + ": " + std::strerror(cause);
    return false;
}

}  // namespace

bool SaveListToolTable(const char* path, const std::vector<ListToolEntry>& entries, std::string* error) {
    return ReplaceToolTable(
        path, entries.empty(),
        [&](const char* file) {
            // Numbers run from 1 without gaps and every entry is enabled, because the list reader
            // stops at the first one that is missing or disabled.
            for (size_t i = 0; i < entries.size(); ++i)
                WriteToolTableEntry(file, static_cast<int>(i) + 1, entries[i].Tool, entries[i].HoleInch, nullptr, 1);
        },
        error);
}

void ReadToolSlotTable(const char* path, ToolRecord* tools, uint8_t* enabled, int count) {
    for (int i = 0; i < count; ++i) {
        int on = 0;
        // The result is ignored: a disabled slot is read in full and a missing one keeps its
        // record, and the loop goes on in both cases.
        ReadToolTableEntry(path, i + 1, tools[i], nullptr, nullptr, &on);
        enabled[i] = on ? 1 : 0;
    }
    // A negative count would turn into a huge size_t, so it is cut to 0.
    const std::span<ToolRecord> slots(tools, static_cast<size_t>(std::max(count, 0)));
    if (HoldsIndexCodes(slots))
        for (ToolRecord& tool : slots) TakeIndexCodes(tool);
}

bool SaveToolSlotTable(const char* path, const ToolRecord* tools, const uint8_t* enabled, int count,
                       std::string* error) {
    return ReplaceToolTable(
        path, count <= 0,
        [&](const char* file) {
            // Disabled slots are written as well, so their tools survive a save and a load.
            for (int i = 0; i < count; ++i)
                WriteToolTableEntry(file, i + 1, tools[i], -1.0, nullptr, enabled[i] ? 1 : 0);
        },
        error);
}
