#pragma once
// SVG path data of integer paths: "M x y L x y ... Z" per path, in layer
// dots (1/25,400 of a path unit), y down.

#include <string>

#include "app/toolpath/clipping/MvVCalcBIB.h"

std::string SvgPathData(const MvVCalcBIB::Paths& paths);
