/*
 * Works out, assigns and checks the machine tool numbers of a list of tool keys, and cleans the
 * file-name texts kept with them. ProjectToolKeys builds the list, and the numbering functions
 * read each key's record through GetToolByKey. RenumberTools and NumberToolsAsCalled store changes
 * in the job, while CheckToolNumbers only reports. Row order matters: when different tools share a
 * number, the earlier row keeps it.
 */
#include "app/dialogs/OutputToolNumbers.h"

#include <algorithm>
#include <filesystem>

#include "app/core/AsciiText.h"
#include "app/core/ProjectToolHost.h"
#include "app/core/Tarray.h"
#include "app/core/TextRewrites.h"
#include "app/core/ToolKey.h"
#include "app/joblayer/RubOutTools.h"
#include "app/writers/CalledToolNumber.h"
#include "app/writers/ToolNames.h"

namespace {

constexpr size_t kExtensionLimit = 31;

// Reads the entry into a scratch buffer just to learn whether that works; entrySize must be the
// entry size of the list, as GetAt fills the buffer.
bool Readable(Tarray* list, int32_t n, size_t entrySize) {
    if (!list || n < 0 || n >= list->Count()) return false;
    std::vector<unsigned char> bytes(entrySize);
    return list->GetAt(n, bytes.data()) != 0;
}

bool Read(int32_t key, ToolRecord& tool) {
    int32_t holder = 0;
    return GetToolByKey(key, tool, holder);
}

// SanitizeFileNameChars changes a zero-terminated buffer in place, hence the copy with an added
// terminator.
std::string Sanitized(std::string text) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    SanitizeFileNameChars(buffer.data(), '~');
    return buffer.data();
}

void AppendNumberChange(std::string& text, const char* pattern, int32_t from, int32_t to) {
    char line[64];
    std::snprintf(line, sizeof line, pattern, from, to);
    text += line;
}

}  // namespace

// The upper 16 bits of a key give the kind and the lower 16 the index: kToolKeyDrill | 3 gives
// class 1 and place 3. Use the outputs only when the result is true, since toolClass may be set
// before a failure.
bool ResolveToolNumber(int32_t key, int32_t& toolClass, int32_t& number) {
    const int32_t kind = key & ~0xFFFF, n = key & 0xFFFF;
    ToolStores& stores = GetToolStores();
    // The tool's place among its program's tools, as the writers call it.
    int32_t place = 0;
    switch (kind) {
        case kToolKeyInsulation:
            toolClass = 0;
            place = n;
            break;
        case kToolKeyCut:
            toolClass = 2;
            break;
        case kToolKeyStencil:
            toolClass = 4;
            break;
        case kToolKeyRubout:
            if (!stores.ruboutTools) return false;
            toolClass = 3;
            // An index past the end of the list still resolves, with place 0; only an entry inside
            // the list that cannot be read fails.
            if (n >= stores.ruboutTools->Count()) break;
            if (!Readable(stores.ruboutTools, n, kRuboutToolEntrySize)) return false;
            place = n;
            break;
        case kToolKeyDrill:
            if (!Readable(stores.drillTools, n, kDrillToolEntrySize)) return false;
            toolClass = 1;
            place = n;
            break;
        case kToolKeyMarkingDrill:
        case kToolKeyDrillEp:
            toolClass = 1;
            break;
        default:
            return false;
    }
    number = CalledNumberOfKey(key, place);
    return true;
}

// The cut tool is listed unconditionally. A missing drill list adds no rows.
std::vector<int32_t> ProjectToolKeys(bool markingDrill) {
    std::vector<int32_t> keys;
    ToolStores& stores = GetToolStores();
    for (int32_t slot = 0; slot < 8; ++slot)
        if (stores.job.slots.enabled[slot]) keys.push_back(kToolKeyInsulation | slot);
    keys.push_back(kToolKeyCut);
    for (int32_t i = 0; i < UsableRubOutToolCount(); ++i) keys.push_back(kToolKeyRubout | i);
    if (stores.drillTools)
        for (int32_t i = 0; i < stores.drillTools->Count(); ++i) keys.push_back(kToolKeyDrill | i);
    if (markingDrill) keys.push_back(kToolKeyMarkingDrill);
    return keys;
}

// All rows are read before any is changed, so a failed read leaves the job as it was. With first =
// 1 and different tools numbered 0, 3, 3, the highest is 3: the first row becomes 4 and the third
// 5. Changes are appended to text, which is not cleared.
bool RenumberTools(const std::vector<int32_t>& rows, int32_t first, int& count, std::string& text) {
    count = 0;
    std::vector<ToolRecord> tools(rows.size());
    int32_t highest = first;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!Read(rows[i], tools[i])) return false;
        highest = std::max(highest, tools[i].ToolID);
    }
    // Logs the old number before overwriting it. Raising highest each time keeps new numbers
    // distinct, and updating the local record lets later comparisons see the new number.
    auto renumber = [&](size_t i, const char* pattern) {
        AppendNumberChange(text, pattern, tools[i].ToolID, highest + 1);
        tools[i].ToolID = ++highest;
        SetToolByKey(rows[i], tools[i], false);
        ++count;
    };
    for (size_t i = 0; i < rows.size(); ++i)
        if (tools[i].ToolID < first) renumber(i, "\r\n T%i -> T%i");
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (tools[j].ToolID == tools[i].ToolID && !SameTool(tools[j], tools[i])) {
                renumber(i, " T%i -> T%i\r\n");
                // The new number is above all others, so no further clash is possible for this
                // row.
                break;
            }
    return true;
}

// Stores row by row, so when a later row fails, the earlier ones keep their new numbers.
bool NumberToolsAsCalled(const std::vector<int32_t>& rows) {
    for (int32_t key : rows) {
        ToolRecord tool{};
        int32_t toolClass = 0, number = 0;
        if (!Read(key, tool) || !ResolveToolNumber(key, toolClass, number)) return false;
        if (number == tool.ToolID) continue;
        tool.ToolID = number;
        SetToolByKey(key, tool, false);
    }
    return true;
}

// Counts findings, not rows: three different tools all numbered 5 give one clash for the second
// row and two for the third, so count is 3. Text is appended to, while count and firstProblem are
// reset.
bool CheckToolNumbers(const std::vector<int32_t>& rows, int32_t first, int& count, std::string& text,
                      int& firstProblem) {
    count = 0;
    firstProblem = -1;
    std::vector<ToolRecord> tools(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        if (!Read(rows[i], tools[i])) return false;
    // Writes each group's heading once, before its first finding. The smallest row is kept because
    // a later pass may find a problem in an earlier row.
    auto problem = [&](size_t row, bool& opened, const char* heading) {
        if (!opened) text += heading;
        opened = true;
        ++count;
        if (firstProblem < 0 || static_cast<int>(row) < firstProblem) firstProblem = static_cast<int>(row);
    };
    char line[64];
    bool invalid = false, duplicate = false, same = false;
    for (size_t i = 0; i < rows.size(); ++i)
        if (tools[i].ToolID < first) {
            problem(i, invalid, "Invalid tool numbers:\r\n");
            std::snprintf(line, sizeof line, "\r\n T%i ", tools[i].ToolID);
            text += line;
        }
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (tools[j].ToolID == tools[i].ToolID && !SameTool(tools[j], tools[i])) {
                problem(i, duplicate, "Duplicate numbers of different tools:\r\n");
                std::snprintf(line, sizeof line, " T%i\r\n", tools[i].ToolID);
                text += line;
            }
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (SameTool(tools[j], tools[i]) && tools[j].ToolID != tools[i].ToolID) {
                problem(i, same, "Same tools with different numbers:\r\n");
                std::snprintf(line, sizeof line, " T%i == T%i\r\n", tools[j].ToolID, tools[i].ToolID);
                text += line;
            }
    return true;
}

// Blanks go first so that the dot of " .nc" is found, and the dot goes before the cut so that it
// does not use up one of the 31 characters. Only one dot is removed: "..nc" keeps its second.
std::string StoredExtension(const std::string& typed) {
    std::string text(TrimAscii(typed, " "));
    if (!text.empty() && text[0] == '.') text.erase(0, 1);
    if (text.size() > kExtensionLimit) text.resize(kExtensionLimit);
    return Sanitized(text);
}

std::string ProjectNamePrefix(const std::string& projectPath) {
    std::string normal = projectPath;
    // Backslashes are not separators on every platform, so they are converted before the path is
    // split.
    std::replace(normal.begin(), normal.end(), '\\', '/');
    // Only the last extension is dropped: "amp.v2.prj" gives "amp.v2".
    const std::string base = std::filesystem::path(normal).stem().string();
    if (base.empty() || base == "Mivra") return "";
    return Sanitized(base);
}

std::string StoredNamePrefix(const std::string& typed) {
    return Sanitized(typed);
}
