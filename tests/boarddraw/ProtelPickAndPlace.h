#pragma once
// protel-pnp's pick-and-place CSV read for the tests (the program reads
// such lists through its installed reader): mils, y turned downwards.

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/writers/PickAndPlaceList.h"

namespace mivra::test {

// The quoted fields of one CSV line.
inline std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.push_back(field);
            field.clear();
        } else if (c != '\r') {
            field += c;
        }
    }
    fields.push_back(field);
    return fields;
}

inline double Inches(const std::string& mils) {
    return std::stod(mils) / 1000;
}

// The list in layer terms: x as in the file, y downwards (the layer's).
inline TPickAndPlaceClass ReadProtelList(const std::string& path) {
    TPickAndPlaceClass list;
    list.ColumnFlags =
        kPnpColumnFootprint | kPnpColumnsMiddle | kPnpColumnsReference | kPnpColumnsPad | kPnpColumnComment;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        const std::vector<std::string> f = Fields(line);
        if (f.size() < 11) continue;
        PNP_COMPONENT_STRUCT c{};
        std::strncpy(c.Designator, f[0].c_str(), sizeof c.Designator - 1);
        std::strncpy(c.Footprint, f[1].c_str(), sizeof c.Footprint - 1);
        c.MidX = Inches(f[2]), c.MidY = -Inches(f[3]);
        c.RefX = Inches(f[4]), c.RefY = -Inches(f[5]);
        c.PadX = Inches(f[6]), c.PadY = -Inches(f[7]);
        c.Side = f[8].empty() ? ' ' : f[8][0];
        c.Rotation = std::stod(f[9]);
        std::strncpy(c.Comment, f[10].c_str(), sizeof c.Comment - 1);
        list.Records.push_back(c);
    }
    return list;
}

}  // namespace mivra::test
