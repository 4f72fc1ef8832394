/*
 * Turns integer clipping paths into SVG path text by dividing coordinates by 25,400, so 50,800
 * prints as 2.0000, and puts all paths of a layer into one path element, where a fill rule works
 * across them.
 */
#include "tools/mvtool/SvgPaths.h"

#include <cstdio>

std::string SvgPathData(const MvVCalcBIB::Paths& paths) {
    constexpr double kUnitsPerDot = 25400.0;
    std::string data;
    char text[96];
    for (const auto& path : paths) {
        for (size_t i = 0; i < path.size(); ++i) {
            std::snprintf(text, sizeof text, "%c%.4f %.4f ", i == 0 ? 'M' : 'L', path[i].X / kUnitsPerDot,
                          path[i].Y / kUnitsPerDot);
            data += text;
        }
        data += "Z\n";
    }
    return data;
}

void AppendSvgLayer(std::string& svg, const char* id, const char* style, const MvVCalcBIB::Paths& paths) {
    // Holds 19 fixed characters and the terminator, so id and style together may take 140;
    // snprintf cuts off the rest.
    char text[160];
    std::snprintf(text, sizeof text, "<g id=\"%s\"><path %s d=\"", id, style);
    svg += text;
    svg += SvgPathData(paths);
    svg += "\"/></g>\n";
}
