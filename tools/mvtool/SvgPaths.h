#pragma once
// SVG path data of integer paths: "M x y L x y ... Z" per path, in layer
// dots (1/25,400 of a path unit), y down.

#include <string>

#include "app/toolpath/clipping/MvVCalcBIB.h"

std::string SvgPathData(const MvVCalcBIB::Paths& paths);
// One SVG group `id` holding the paths as one path element with `style`.
void AppendSvgLayer(std::string& svg, const char* id, const char* style, const MvVCalcBIB::Paths& paths);
