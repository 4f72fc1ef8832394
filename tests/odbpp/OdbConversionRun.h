#pragma once
// Runs the converter's single conversions on features text written in a
// test, and reads back what the Gerber text drew: its apertures, regions
// (with their polarity and points) and the apertures it selects.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/odbpp/TODBpp.h"
#include "tests/odbpp/GerberTextLines.h"

namespace mivra::test {

struct ConversionRun {
    bool result = false;
    std::string out;
    std::vector<std::string> lines;
    OdbConversionCounts counts;
};

// A fresh file for the converter (as LoadFile starts one), in inches unless
// the text says otherwise; the converter's diagnostics stay with it.
inline ConversionRun RunFeatures(TODBpp& converter, const std::string& text, const char* layer = "layer",
                                 bool outline = false) {
    converter.Reset();
    converter.SetUnits(true);
    converter.isOutlineLayer = outline;
    const std::string copy = text;
    const OdbLines lines = SplitOdbLines(copy);
    const OdbConversionCounts before = converter.counts;
    ConversionRun run;
    run.result = converter.ConvertFeatures(lines, layer);
    run.out.assign(converter.out ? converter.out : "", static_cast<size_t>(converter.outLength));
    run.lines = TextLines(converter.out, converter.outLength);
    run.counts.features = converter.counts.features - before.features;
    run.counts.skipped = converter.counts.skipped - before.skipped;
    return run;
}

inline ConversionRun RunDrill(TODBpp& converter, const std::string& text, bool plated) {
    converter.Reset();
    converter.SetUnits(true);
    const std::string copy = text;
    const OdbLines lines = SplitOdbLines(copy);
    const OdbConversionCounts before = converter.counts;
    ConversionRun run;
    run.result = converter.ConvertDrill(lines, "drill", plated);
    run.out.assign(converter.out ? converter.out : "", static_cast<size_t>(converter.outLength));
    run.lines = TextLines(converter.out, converter.outLength);
    run.counts.holes = converter.counts.holes - before.holes;
    run.counts.slots = converter.counts.slots - before.slots;
    run.counts.skipped = converter.counts.skipped - before.skipped;
    return run;
}

inline std::string Diagnostics(const TODBpp& converter) {
    return std::string(converter.diagnostics ? converter.diagnostics : "", static_cast<size_t>(converter.diagLength));
}

inline int CountOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// One G36 ... G37 block of the Gerber text: the polarity in force and its
// points in inches (the format is 2.6, every coordinate modal).
struct GerberRegion {
    bool dark = true;
    std::vector<std::pair<double, double>> points;
    double Area() const {
        double area = 0;
        for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++)
            area += points[j].first * points[i].second - points[i].first * points[j].second;
        return std::fabs(area / 2);
    }
};

// Coordinates of a "X...Y...D0n*" line into x, y (modal: unchanged when
// absent).
inline void ReadCoordinates(const std::string& line, double& x, double& y) {
    const size_t xAt = line.find('X'), yAt = line.find('Y');
    if (xAt != std::string::npos) x = std::strtol(line.c_str() + xAt + 1, nullptr, 10) / 1e6;
    if (yAt != std::string::npos) y = std::strtol(line.c_str() + yAt + 1, nullptr, 10) / 1e6;
}

inline std::vector<GerberRegion> Regions(const std::vector<std::string>& lines) {
    std::vector<GerberRegion> regions;
    bool dark = true, inRegion = false;
    double x = 0, y = 0;
    for (const std::string& line : lines) {
        if (line == "%LPD*%") dark = true;
        if (line == "%LPC*%") dark = false;
        if (line == "G36*") {
            inRegion = true;
            regions.push_back({dark, {}});
            continue;
        }
        if (line == "G37*") inRegion = false;
        if (line.rfind("G01X", 0) == 0 || line.rfind("G01Y", 0) == 0) {
            ReadCoordinates(line, x, y);
            if (inRegion) {
                auto& points = regions.back().points;
                const bool closing =
                    line.find("D01") != std::string::npos && !points.empty() && points.front() == std::make_pair(x, y);
                if (!closing) points.emplace_back(x, y);
            }
        }
    }
    return regions;
}

// The aperture numbers defined ("%ADDnn...") in order.
inline std::vector<int> DefinedApertures(const std::vector<std::string>& lines) {
    std::vector<int> numbers;
    for (const std::string& line : lines)
        if (line.rfind("%ADD", 0) == 0) numbers.push_back(std::atoi(line.c_str() + 4));
    return numbers;
}

// Every aperture selected ("G54Dnn*") is defined before.
inline void ExpectSelectionsDefined(const std::vector<std::string>& lines) {
    std::map<int, bool> defined;
    for (const std::string& line : lines) {
        if (line.rfind("%ADD", 0) == 0) defined[std::atoi(line.c_str() + 4)] = true;
        if (line.rfind("G54D", 0) == 0) {
            EXPECT_TRUE(defined[std::atoi(line.c_str() + 4)]) << line;
        }
    }
}

}  // namespace mivra::test
