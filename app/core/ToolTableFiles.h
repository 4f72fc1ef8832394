#pragma once
// Tool tables on disk.  A list table: entries "Tool1", "Tool2" ... read
// from 1 up to the first missing or disabled entry, and saved whole.  A
// slot table: a fixed number of entries read and written by number, each
// keeping its enabled flag.  Every save writes a fresh file under a
// temporary name in the same folder and renames it over the table, so a
// failed save keeps the old table and says why.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/core/ToolRecord.h"

// Tables of earlier releases coded a tool's type and operation as small
// indices (Type 0 drill, 1 V tool, 2 end mill; Operation 0 insulate,
// 1 drill, 2 cut, 3 rub-out) where the program reads type codes and
// operation flags.  A table is of that kind when one of its tools has the
// Type 1 or 2, which no type code is; its tools with index codes are then
// read as what those meant: a V tool as V60 cut at its stored depth "Z"
// (these records give no tip narrower than their width), an end mill that
// cuts as a router bit.  Both readers below apply it.
bool HoldsIndexCodes(std::span<const ToolRecord> tools);
void TakeIndexCodes(ToolRecord& tool);

struct ListToolEntry {
    ToolRecord Tool{};
    double HoleInch = -1.0;  // the hole a drill-table entry serves; below 0: no "Hole" key
};

// The entries up to the first refused one (at most maxEntries).
std::vector<ListToolEntry> ReadListToolTable(const char* path, int maxEntries = 100000);
// Entries 1..n, every one enabled.  False, with the reason in *error, when
// the table could not be replaced; the old file is then unchanged.
bool SaveListToolTable(const char* path, const std::vector<ListToolEntry>& entries, std::string* error);

// Entries 1..count into tools[] and enabled[] (0 for a missing entry, whose
// record keeps its contents).
void ReadToolSlotTable(const char* path, ToolRecord* tools, uint8_t* enabled, int count);
// Entries 1..count with their enabled flags, no "Hole" or "TH.State".
bool SaveToolSlotTable(const char* path, const ToolRecord* tools, const uint8_t* enabled, int count,
                       std::string* error);
