#pragma once
// The rows of the milling tool table ("ToolTable.tbl") as its editor and
// picker hold them, without a window: the tools a filter mode shows, in grid
// order, and the file's other tools, which a save writes back behind them.
// Grid row r (1..) is rows[r - 1]; the header row holds no tool.

#include <span>
#include <string>
#include <vector>

#include "app/core/StandardToolDiameters.h"
#include "app/core/ToolRecord.h"

// The picker's mode for drill bits and stub end mills up to a diameter.
constexpr int kToolTableDrillBitsMode = 256;

// Filter modes of the picker (bit 0x4000000 ignored): 0 every tool, 16 V
// tools, 32 tools of an insulate, rub-out, cut or stencil operation, 64
// router bits of the cut operation, 256 drill bits and stub end mills up to
// the largest diameter + 0.0001 in; any other mode: tools whose operation
// shares a bit with it.
bool ToolTableFilterShows(const ToolRecord& tool, int filterMode, double largestDiameterInch);

// The sort columns: 1 diameter, 2 type, 3 operation, 4 speed, 5 plunge rate,
// 6 feed rate; any other column keeps the row order.
constexpr int kToolTableColumns = 10;

struct ToolTableRows {
    std::vector<ToolRecord> rows;    // shown tools, grid rows 1..n
    std::vector<ToolRecord> hidden;  // tools the filter left out, in file order
    int changes = 0;

    // Entries from 1 up to the first refused one, split by the filter; then
    // sorted when the column is 1 .. kToolTableColumns - 1.
    void Load(const char* path, int filterMode, double largestDiameterInch, int sortColumn, bool descending);
    // The rows, then the hidden tools, as entries 1.. (enabled, no "Hole"),
    // through a temporary file; changes back to 0 on success.
    bool Save(const char* path, std::string* error);
    // Ascending by the column's fields compared in order (diameter: diameter,
    // type, operation), then by the row; descending is that order reversed.
    // Every row counts as a change.
    void Sort(int column, bool descending);
    // The row (index into rows) that best matches the tool, -1 when no row
    // has its type: diameter within 0.00005 in with type, operation and
    // comment; within 0.0002 in with the same three; with type and
    // operation; with type; else the nearest diameter of the type.
    int FindToolRow(const ToolRecord& tool) const;
};

// The comparison tuple of a row for a sort column (rounded as the table
// shows the values).
struct ToolSortKey {
    long long first = 0, second = 0, third = 0;
    auto operator<=>(const ToolSortKey&) const = default;
};
ToolSortKey ToolTableSortKey(const ToolRecord& tool, int column);

// A diameter typed into a tool editor: a list label gives its value;
// otherwise the leading number, converted from millimetres when metric;
// negative gives 0, and 3 or more is taken as thousandths of an inch.
double ReadTypedDiameter(const std::string& text, bool metric, std::span<const StandardDiameter> list);

// The path of "ToolTable.tbl" in the data folder.
std::string ToolTableFilePath();
