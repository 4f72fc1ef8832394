#pragma once
// The pick-and-place list of a text file as CAD programs write it: a header
// line naming the columns ("Designator", "Mid X", "Ref X", "Pad X", "Layer",
// "Rotation", ...) and one component per line, the fields separated by
// commas (quoted or not) or by blanks.  Lengths may carry a unit ("mil",
// "mm", "in"); without one they are in the unit a line before the header
// states ("Units used: mil", "Unit = mm", "Units: Inches", ...), else in
// millimetres.  KiCad's position files (".pos": comment lines stating the
// unit and the writer, the header "# Ref Val Package PosX PosY Rot Side")
// are read too.  Positions are kept in inches, the file's sign, mirrored by
// the LayerMirror bits.

#include <memory>
#include <string>

#include "app/writers/PickAndPlaceList.h"

// The list, or null when the file holds no header with a designator and a
// position column, or no component.
std::unique_ptr<TPickAndPlaceClass> ReadPickAndPlaceText(const std::string& path, int mirrorFlags);
std::unique_ptr<TPickAndPlaceClass> ParsePickAndPlaceText(const std::string& text, int mirrorFlags);
