#pragma once
// Test helpers for the converter's Gerber text: its lines without CR LF, and
// the outline primitives of its aperture macros as point lists.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace mivra::test {

inline std::vector<std::string> TextLines(const char* text, int32_t length) {
    std::vector<std::string> lines;
    std::istringstream in(std::string(text ? text : "", static_cast<size_t>(length)));
    for (std::string line; std::getline(in, line);) {
        EXPECT_TRUE(!line.empty() && line.back() == '\r') << "every line ends with CR LF: " << line;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

using OutlinePoints = std::vector<std::pair<double, double>>;

// Every "4,..." line: its points in order (the closing point checked and
// left out).
inline std::vector<OutlinePoints> OutlinePrimitives(const char* text, int32_t length) {
    std::vector<OutlinePoints> primitives;
    for (const std::string& line : TextLines(text, length)) {
        if (line.rfind("4,", 0) != 0) continue;
        std::vector<double> values;
        std::istringstream fields(line.substr(0, line.size() - 1));  // without the "*"
        for (std::string field; std::getline(fields, field, ',');) values.push_back(std::stod(field));
        const int n = static_cast<int>(values.at(2));
        EXPECT_EQ(values.size(), static_cast<size_t>(2 * n + 6)) << line;
        if (values.size() != static_cast<size_t>(2 * n + 6)) continue;
        EXPECT_EQ(values[3], values[2 * n + 3]) << "closed: " << line;
        EXPECT_EQ(values[4], values[2 * n + 4]) << "closed: " << line;
        OutlinePoints points;
        for (int i = 0; i < n; ++i) points.emplace_back(values[3 + 2 * i], values[4 + 2 * i]);
        primitives.push_back(points);
    }
    return primitives;
}

// Signed (counter-clockwise positive).
inline double OutlineArea(const OutlinePoints& points) {
    double area = 0;
    for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++)
        area += points[j].first * points[i].second - points[i].first * points[j].second;
    return area / 2;
}

}  // namespace mivra::test
