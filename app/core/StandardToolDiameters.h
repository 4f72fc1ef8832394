#pragma once
// The standard tool diameters that the tool editors offer: one list per
// display unit, each starting with "undef" (0.0); values in inches.

#include <span>

// A row of a value table: the text a list shows and the value it stands for.
struct ValueRow {
    const char* name;
    double value;
};
using StandardDiameter = ValueRow;

// The millimetre list (86 entries) or the inch list (59 entries).
std::span<const StandardDiameter> StandardDiameters(bool metric);
