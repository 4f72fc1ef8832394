#pragma once
// Test helpers: the members of a written layer set read back as points in
// board inches (Y up): drill hits through our Excellon reader, flash points
// and the coordinate box of a Gerber member in the set's 2.5 inch format.

#define QT_NO_KEYWORDS  // the drill structures have a field named "slots"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/Tarray.h"
#include "app/writers/DrillData.h"
#include "tests/support/FileContents.h"

namespace mivra::test {

struct SetPoint {
    double x, y, d;  // inches; d: the hole diameter (0 for a Gerber point)
};

inline std::vector<SetPoint> ReadSetHits(const std::filesystem::path& file) {
    std::vector<SetPoint> hits;
    TDrill drill(file.string().c_str(), 0);
    if (!drill.Read()) return hits;
    const Tarray* holes = drill.Holes();
    for (int i = 0; holes && i < holes->Count(); ++i) {
        DrillHole hole{};
        holes->GetAt(i, &hole);
        // The reader keeps Y negated, as the layers count it.
        if (!hole.Deleted) hits.push_back({hole.X, -hole.Y, hole.Diameter});
    }
    return hits;
}

// Every coordinate word of a Gerber member (flashesOnly: D03 words); other
// files name their coordinate units per inch.
inline std::vector<SetPoint> ReadSetGerberPoints(const std::filesystem::path& file, bool flashesOnly,
                                                 double unitsPerInch = 100000) {
    std::vector<SetPoint> points;
    const std::string text = ReadFileBytes(file);
    double x = 0, y = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('*', at);
        if (end == std::string::npos) break;
        std::string word = text.substr(at, end - at);
        at = end + 1;
        word.erase(0, word.find_first_not_of("\r\n"));
        if (word.find('%') != std::string::npos || word.rfind("G04", 0) == 0) continue;
        const size_t px = word.find('X'), py = word.find('Y');
        if (px == std::string::npos && py == std::string::npos) continue;
        if (px != std::string::npos) x = std::atof(word.c_str() + px + 1) / unitsPerInch;
        if (py != std::string::npos) y = std::atof(word.c_str() + py + 1) / unitsPerInch;
        if (!flashesOnly || word.find("D03") != std::string::npos) points.push_back({x, y, 0});
    }
    return points;
}

inline bool NearPoint(const SetPoint& a, const SetPoint& b, double tolerance) {
    return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance;
}

inline size_t CountNearPoint(const std::vector<SetPoint>& points, const SetPoint& at, double tolerance) {
    return static_cast<size_t>(
        std::count_if(points.begin(), points.end(), [&](const SetPoint& p) { return NearPoint(p, at, tolerance); }));
}

}  // namespace mivra::test
