#pragma once
// Analyses made by hand for the report tests: contours with chosen check
// outcomes and outlines, grouped as the test says.

#include <cmath>
#include <cstdint>
#include <vector>

#include "app/stencil/StencilReport.h"

namespace mivra::test {

// A contour's check outcomes: result code, area ratio (NAN: no usable
// evaluation) and whether it passes, aspect ratio (NAN: not computed) and
// whether it passes.
struct ContourOutcome {
    int32_t result = StencilReport::ResultPass;
    double areaRatio = 1.0;
    bool areaPass = true;
    double aspectRatio = 2.0;
    bool aspectPass = true;
};

inline StencilReport::Contour MakeContour(const ContourOutcome& outcome, double area = 1, double perimeter = 4) {
    StencilReport::Contour c;
    c.result = outcome.result;
    c.evaluation.valid = !std::isnan(outcome.areaRatio);
    c.evaluation.params.areaRatio = std::isnan(outcome.areaRatio) ? 0 : outcome.areaRatio;
    c.evaluation.params.areaRatioPass = outcome.areaPass;
    c.evaluation.params.area = area;
    c.evaluation.params.perimeter = perimeter;
    c.aspectValid = !std::isnan(outcome.aspectRatio);
    c.aspectRatio = c.aspectValid ? outcome.aspectRatio : 0;
    c.aspectPass = outcome.aspectPass;
    return c;
}

// Settings of a 0.125 mm stencil with the dialog's thresholds, 1000 units
// per mm.
inline StencilReport::Settings ReportSettings(double thickness = 0.125) {
    StencilReport::Settings s;
    s.scale = 1000;
    s.thickness = thickness;
    s.minAreaRatio = 0.7;
    s.minAspectRatio = 1.5;
    return s;
}

// A rectangle outline of length × width mm centred on (x, y), in units of
// 1000 per mm, with its centroid.
inline void SetRectangleOutline(StencilReport::Contour& c, double length, double width, double x = 0, double y = 0) {
    const int32_t l = static_cast<int32_t>(std::lround(length * 500)),
                  w = static_cast<int32_t>(std::lround(width * 500));
    const int32_t cx = static_cast<int32_t>(std::lround(x * 1000)), cy = static_cast<int32_t>(std::lround(y * 1000));
    c.inputPath = {{cx - l, cy - w}, {cx + l, cy - w}, {cx + l, cy + w}, {cx - l, cy + w}};
    c.centroid = {x, y};
}

// One group per entry of `sizes`, holding that many passing 1 × 0.5 mm
// rectangles.
inline StencilReport::Analysis GroupsOfRectangles(const std::vector<uint32_t>& sizes) {
    StencilReport::Analysis analysis;
    analysis.settings = ReportSettings();
    for (uint32_t count : sizes) {
        StencilReport::StencilGroup group;
        group.representative = static_cast<uint32_t>(analysis.contours.size());
        group.length = 1;
        group.width = 0.5;
        for (uint32_t i = 0; i < count; ++i) {
            group.members.push_back(static_cast<uint32_t>(analysis.contours.size()));
            StencilReport::Contour c = MakeContour({}, 0.5, 3);
            SetRectangleOutline(c, 1, 0.5);
            analysis.contours.push_back(c);
        }
        analysis.groups.push_back(group);
    }
    analysis.volumeCalculated = analysis.thicknessValid = true;
    return analysis;
}

}  // namespace mivra::test
