#pragma once
// Drill data delivered as a Gerber layer becomes two Excellon files beside
// it: the round flashes as holes in "<file>.DRILL" and the round draws as
// G85 slots in "<file>.DRILLSLOT".  Only standard circles outside regions
// count; tools are one per 0.00001 inch of diameter, in ascending order,
// numbered from 1 in each file over the tools that file uses.

#include <string>

class Gerber;

std::string MakeDrillFileName(const std::string& path);
std::string MakeSlotFileName(const std::string& path);

struct DrillConversionTexts {
    std::string holes, slots;
    int holeCount = 0, slotCount = 0, toolCount = 0;
};

// The two texts; false when the layer has no round flash or draw.
bool BuildDrillConversion(const Gerber& layer, DrillConversionTexts& texts);

// Writes both files (each replaced whole); true only when both were written.
bool ConvertGerberToDrill(const Gerber& layer, const std::string& path);
