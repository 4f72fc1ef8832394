#pragma once
// The drill data of a drill layer as the drill writers and the hole editing
// read it: holes, the tool entries of the layer, and the flag of a secondary
// drill file.  The Excellon import fills it.

#include <cstdint>
#include <memory>

#include "app/core/ProjectToolHost.h"
#include "app/core/Tarray.h"
#include "app/core/ToolRecord.h"

// One hole (inches).
struct DrillHole {
    double Diameter;
    double X, Y;
    double EndX, EndY;  // the other end of a slot
    int32_t ToolIndex;
    uint8_t Slot;  // the hole has a distinct end point
    uint8_t Deleted;
    uint8_t Selected;
    int32_t SelectionMark;
};

// A tool entry of a drill layer, one per hole size, with its tool.
struct DrillToolEntry {
    double HoleDiameter;  // inches, what the entry drills
    int32_t ToolIndex;    // the Excellon T number
    char Name[128];
    int32_t TypeCopy;
    int32_t Marker;  // 0 in tools read from a file
    int32_t HoleCount;
    ToolRecord Tool;
    // Kept in memory only: the stored entry has no room for them.
    double SecondDiameter;
    double Depth;
    uint8_t Secondary;
};

// The stored entry of the drill tool list (kDrillToolEntrySize bytes,
// little-endian): hole diameter, T number, name, type copy, marker, hole
// count, then the ToolRecord at kDrillEntryToolOffset.
void StoreDrillToolEntry(const DrillToolEntry& entry, unsigned char* bytes);
DrillToolEntry LoadDrillToolEntry(const unsigned char* bytes);

class TDrill {
public:
    TDrill();

    Tarray* Holes() { return holes_.get(); }  // DrillHole records, locked by their users
    Tarray* Tools() { return tools_.get(); }  // stored DrillToolEntry records, keyed by tool index + 1
    bool SecondaryDrill = false;              // a drill file of a layer set other than the main one

private:
    std::unique_ptr<Tarray> holes_;
    std::unique_ptr<Tarray> tools_;
};
