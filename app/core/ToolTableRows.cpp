/*
 * Holds the milling tool table in memory for a grid: loads it, splits it by a filter, sorts it,
 * finds a tool in it and saves it. The tools the filter leaves out travel along in a second list,
 * so that saving a filtered view loses none of them. Sorting works on rounded integer keys, and a
 * change counter grows with each sort and is cleared by a load or a successful save. Helpers turn
 * typed text into a diameter and give the table's path.
 */
#include "app/core/ToolTableRows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numeric>

#include "app/core/DataFolders.h"
#include "app/core/NumberText.h"
#include "app/core/ToolKey.h"
#include "app/core/ToolTableFiles.h"

namespace {

constexpr int kIgnoredFilterBit = 0x4000000;

// Halves go up, also below zero: 312.5 gives 313 and -2.5 gives -2.
long long Rounded(double value) {
    return static_cast<long long>(std::floor(value + 0.5));
}

// Comparison ends at the terminator or after 256 bytes, so a full field without a terminator is
// not overrun.
bool SameComment(const ToolRecord& a, const ToolRecord& b) {
    return std::strncmp(a.Comment, b.Comment, sizeof a.Comment) == 0;
}

}  // namespace

bool ToolTableFilterShows(const ToolRecord& tool, int filterMode, double largestDiameterInch) {
    switch (filterMode & ~kIgnoredFilterBit) {
        case 0:
            return true;
        case 16:
            // A bit test rather than equality, because a V tool's type also carries its angle.
            return (tool.Type & kToolTypeV) != 0;
        case 32:
            // 0x2B is 1 + 2 + 8 + 32, which leaves out the drill flag 4.
            return (tool.Operation & 0x2B) != 0;
        case 64:
            return tool.Type == kToolTypeRouter && (tool.Operation & 0x8) != 0;
        case kToolTableDrillBitsMode:
            return (tool.Type == kToolTypeDrill || tool.Type == kToolTypeEndMill) &&
                   tool.Diameter <= largestDiameterInch + 0.0001;
        default:
            // Mode 12, for example, shows tools that have the drill flag 4, the cut flag 8 or
            // both.
            return (tool.Operation & filterMode & ~kIgnoredFilterBit) != 0;
    }
}

ToolSortKey ToolTableSortKey(const ToolRecord& tool, int column) {
    // Steps of 0.0001 in: 0.03125 gives 313. Diameters that round alike count as equal, and the
    // next field decides.
    const long long d = Rounded(tool.Diameter * 10000.0);
    const long long t = tool.Type;
    const long long o = tool.Operation;
    switch (column) {
        case 1:
            return {d, t, o};
        case 2:
            return {t, d, o};
        case 3:
            return {o, d, t};
        case 4:
            return {Rounded(tool.speed), d, t};
        case 5:
            return {Rounded(tool.PlungeRate * 10.0), d, t};
        case 6:
            return {Rounded(tool.FeedRate * 10.0), d, t};
        default:
            // Equal keys for every row, so the stable sort leaves the rows where they are.
            return {};
    }
}

void ToolTableRows::Load(const char* path, int filterMode, double largestDiameterInch, int sortColumn,
                         bool descending) {
    // Cleared before the optional sort, so a sorted load ends with changes equal to the number of
    // shown rows.
    changes = 0;
    rows.clear();
    hidden.clear();
    for (const ListToolEntry& entry : ReadListToolTable(path)) {
        if (ToolTableFilterShows(entry.Tool, filterMode, largestDiameterInch))
            rows.push_back(entry.Tool);
        else
            hidden.push_back(entry.Tool);
    }
    if (sortColumn >= 1 && sortColumn < kToolTableColumns) Sort(sortColumn, descending);
}

bool ToolTableRows::Save(const char* path, std::string* error) {
    std::vector<ListToolEntry> entries;
    // Shown rows take the first numbers in grid order, so a save under a filter moves the hidden
    // tools to the end of the file. On failure changes keeps its value.
    for (const auto* part : {&rows, &hidden})
        for (const ToolRecord& tool : *part) entries.push_back({tool, -1.0});
    if (!SaveListToolTable(path, entries, error)) return false;
    changes = 0;
    return true;
}

void ToolTableRows::Sort(int column, bool descending) {
    std::vector<size_t> order(rows.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return ToolTableSortKey(rows[a], column) < ToolTableSortKey(rows[b], column);
    });
    // Reversing after the sort turns ties round too: of two rows with equal keys the later one
    // comes first.
    if (descending) std::reverse(order.begin(), order.end());
    std::vector<ToolRecord> sorted;
    sorted.reserve(rows.size());
    for (size_t i : order) sorted.push_back(rows[i]);
    rows = std::move(sorted);
    changes += static_cast<int>(rows.size());
}

int ToolTableRows::FindToolRow(const ToolRecord& tool) const {
    const auto near = [&](const ToolRecord& row, double within) {
        return std::fabs(row.Diameter - tool.Diameter) <= within;
    };
    const auto sameKind = [&](const ToolRecord& row) { return row.Type == tool.Type; };
    const auto sameUse = [&](const ToolRecord& row) { return sameKind(row) && row.Operation == tool.Operation; };
    // Strictest test first. Each pass goes over all rows before a looser one starts, so an exact
    // match far down beats a rough one at the top. Within a pass the first row that fits wins, not
    // the nearest.
    const std::function<bool(const ToolRecord&)> passes[] = {
        [&](const ToolRecord& r) { return near(r, 0.00005) && sameUse(r) && SameComment(r, tool); },
        [&](const ToolRecord& r) { return near(r, 0.0002) && sameUse(r) && SameComment(r, tool); },
        [&](const ToolRecord& r) { return near(r, 0.0002) && sameUse(r); },
        [&](const ToolRecord& r) { return near(r, 0.0002) && sameKind(r); },
    };
    for (const auto& pass : passes)
        for (size_t i = 0; i < rows.size(); ++i)
            if (pass(rows[i])) return static_cast<int>(i);
    int best = -1;
    double bestDistance = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!sameKind(rows[i])) continue;
        const double distance = std::fabs(rows[i].Diameter - tool.Diameter);
        // Strictly smaller, so the upper of two equally distant rows is kept.
        if (best < 0 || distance < bestDistance) {
            best = static_cast<int>(i);
            bestDistance = distance;
        }
    }
    return best;
}

double ReadTypedDiameter(const std::string& text, bool metric, std::span<const StandardDiameter> list) {
    // The label must match exactly; its value is returned as listed, without the metric
    // conversion.
    for (const StandardDiameter& row : list)
        if (text == row.name) return row.value;
    double value = ParseLeadingDouble(text.c_str());
    // The factor is 1 / 25.4. It comes before the limit of 3, which therefore applies to inches:
    // 3.175 typed as metric gives 0.125 and stays, while 31.25 typed as inches gives 0.03125.
    if (metric) value *= 0.03937007874015748;
    if (value < 0) value = 0;
    if (value >= 3) value *= 0.001;
    return value;
}

std::string ToolTableFilePath() {
    char path[kDataPathSize] = {};
    GetDataPath(path, sizeof path, "ToolTable.tbl");
    return path;
}
