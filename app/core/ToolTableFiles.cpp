#include "app/core/ToolTableFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/core/AsciiText.h"
#include "app/core/IniSettings.h"
#include "app/core/TextFiles.h"
#include "app/core/ToolKey.h"
#include "app/core/ToolTableEntry.h"
#include "app/core/TrackedHeap.h"
#include "app/core/Utf8Files.h"
#include "platform/AtomicFileWrite.h"
#include "platform/IniFile.h"

namespace {

constexpr int32_t kIndexTypes[] = {kToolTypeDrill, kToolTypeV + 60, kToolTypeEndMill};
constexpr int32_t kIndexOperations[] = {0x1, 0x4, 0x8, 0x2};  // insulate, drill, cut, rub-out
constexpr int32_t kIndexCut = 2, kIndexEndMill = 2, kIndexVTool = 1;

// The section whose entry the file's last line belongs to when that line
// has no line break and is a key's (neither a section header nor a
// comment): the file was cut short inside it, and its key or value may have
// lost characters, so that entry is not read.  Empty for a file that ends
// whole.
std::string CutEntrySection(const char* path) {
    char* text = nullptr;
    int size = 0;
    if (TextFileEndsWithLineBreak(path) || !ReadTextFileAnsi(path, &text, &size)) return {};
    const std::string_view bytes(text, static_cast<size_t>(size));
    const size_t lineStart = bytes.find_last_of("\r\n") + 1;  // 0 when the file is one line
    const std::string_view lastLine = bytes.substr(lineStart);
    const size_t first = lastLine.find_first_not_of(" \t");
    const bool inEntry = first != std::string_view::npos && lastLine[first] != '[' && lastLine[first] != ';';
    TrackedFree(&text);
    if (!inEntry) return {};
    std::string names = mivra::platform::GetPrivateProfileText(nullptr, nullptr, "", path);
    while (!names.empty() && names.back() == '\0') names.pop_back();
    const size_t last = names.rfind('\0');
    return last == std::string::npos ? names : names.substr(last + 1);
}

bool IsSectionOf(const std::string& section, int number) {
    return !section.empty() && EqualsNoCase(section, "Tool" + std::to_string(number));
}

}  // namespace

bool HoldsIndexCodes(std::span<const ToolRecord> tools) {
    return std::any_of(tools.begin(), tools.end(),
                       [](const ToolRecord& tool) { return tool.Type == kIndexVTool || tool.Type == kIndexEndMill; });
}

void TakeIndexCodes(ToolRecord& tool) {
    if (tool.Type < 0 || tool.Type >= static_cast<int32_t>(std::size(kIndexTypes)) || tool.Operation < 0 ||
        tool.Operation >= static_cast<int32_t>(std::size(kIndexOperations)))
        return;
    const int32_t type = tool.Type, operation = tool.Operation;
    tool.Type = type == kIndexEndMill && operation == kIndexCut ? kToolTypeRouter : kIndexTypes[type];
    tool.Operation = kIndexOperations[operation];
    if (type == kIndexVTool && tool.PDZ == 0) tool.PDZ = tool.Z;
}

std::vector<ListToolEntry> ReadListToolTable(const char* path, int maxEntries) {
    std::vector<ListToolEntry> entries;
    std::vector<ToolRecord> tools;
    const std::string cut = CutEntrySection(path);
    for (int n = 1; n <= maxEntries && !IsSectionOf(cut, n); ++n) {
        ListToolEntry entry;
        double hole = 0.0;
        if (!ReadToolTableEntry(path, n, entry.Tool, &hole)) break;
        entry.HoleInch = hole;
        entries.push_back(entry);
        tools.push_back(entry.Tool);
    }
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
            for (size_t i = 0; i < entries.size(); ++i)
                WriteToolTableEntry(file, static_cast<int>(i) + 1, entries[i].Tool, entries[i].HoleInch, nullptr, 1);
        },
        error);
}

void ReadToolSlotTable(const char* path, ToolRecord* tools, uint8_t* enabled, int count) {
    const std::string cut = CutEntrySection(path);
    for (int i = 0; i < count; ++i) {
        int on = 0;
        if (!IsSectionOf(cut, i + 1)) ReadToolTableEntry(path, i + 1, tools[i], nullptr, nullptr, &on);
        enabled[i] = on ? 1 : 0;
    }
    const std::span<ToolRecord> slots(tools, static_cast<size_t>(std::max(count, 0)));
    if (HoldsIndexCodes(slots))
        for (ToolRecord& tool : slots) TakeIndexCodes(tool);
}

bool SaveToolSlotTable(const char* path, const ToolRecord* tools, const uint8_t* enabled, int count,
                       std::string* error) {
    return ReplaceToolTable(
        path, count <= 0,
        [&](const char* file) {
            for (int i = 0; i < count; ++i)
                WriteToolTableEntry(file, i + 1, tools[i], -1.0, nullptr, enabled[i] ? 1 : 0);
        },
        error);
}
