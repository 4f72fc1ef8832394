#pragma once
// List tool tables: a tool-table file whose entries "Tool1", "Tool2" ... are
// read from 1 up to the first missing or disabled entry, and saved whole.
// A save writes a fresh file under a temporary name in the same folder and
// renames it over the table, so a failed save keeps the old table.

#include <string>
#include <vector>

#include "app/core/ToolRecord.h"

struct ListToolEntry {
    ToolRecord Tool{};
    double HoleInch = -1.0;  // the hole a drill-table entry serves; below 0: no "Hole" key
};

// The entries up to the first refused one (at most maxEntries).
std::vector<ListToolEntry> ReadListToolTable(const char* path, int maxEntries = 100000);
// Entries 1..n, every one enabled.  False, with the reason in *error, when
// the table could not be replaced; the old file is then unchanged.
bool SaveListToolTable(const char* path, const std::vector<ListToolEntry>& entries, std::string* error);
