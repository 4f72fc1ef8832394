#pragma once
// The apertures of a paste layer: the Gerber layer's dark shapes united into
// polygons by the tool-path computation with no tool width (outer rings and
// their holes, in engine units: kPasteUnitsPerMm to the millimetre, Y as the
// layer's dots run).

#include <string>
#include <vector>

#include "app/toolpath/clipping/MvVCalcBIB.h"

namespace StencilReport {

constexpr double kPasteDotsPerInch = 1000;
constexpr double kPasteUnitsPerMm = 25400.0 * kPasteDotsPerInch / 25.4;

// false, with the error text, when the file does not read as a Gerber layer
// or draws beyond the coordinates the evaluation holds (about ±2,147 mm).
// `warnings`, when given, gets what the reader found for the user (a file
// cut short before its end code, a block not applied) and names by D code
// every flash and draw that adds nothing to the apertures, and why.
bool ReadPasteLayer(const std::string& path, MvVCalcBIB::Paths& polygons, std::string& error,
                    std::vector<std::string>* warnings = nullptr);

}  // namespace StencilReport
