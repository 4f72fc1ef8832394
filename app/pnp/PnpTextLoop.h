#pragma once
// Unit statements of list files, shared by the readers.

#include <cstdint>
#include <string>

#include "app/pnp/PickAndPlaceClass.h"

// The unit a line states (ASCII case ignored, anywhere in the line), the
// first match winning: "Units used: mil", "Units used: mm", "Units: MM",
// "Unit = mm" (KiCad and fixed-column), "Units: MIL", "Units: Inches",
// "UUNITS = MILLIMETERS" and "UUNITS = INCHES" (fixed-column).
bool ReadStatedUnit(const std::string& line, PnpUnitLines which, int32_t& units);

// The unit a report states by "UUNITS = MILLIMETERS|INCHES|MILS", also
// without the spaces its comma-separated copy has lost.
bool ReportStatedUnit(const std::string& text, int32_t& units);
