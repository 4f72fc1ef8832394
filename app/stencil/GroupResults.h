#pragma once
// What the report shows of the groups: each aperture's two checks (area
// ratio and aspect ratio) counted into PASS, FAIL and N/E (not evaluated),
// the member whose area and perimeter stand for a group, the nine texts of
// a group's table row, the total-volume line, and the number formats of
// every report text.  Numbers always use "." whatever the locale; missing
// or unusable values read "N/A".  Pure functions of the analysis.

#include <array>
#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

#include "app/stencil/StencilReport.h"

namespace StencilReport {

struct ContourChecks {
    bool areaEvaluated = false;
    bool aspectEvaluated = false;
    bool areaFail = false;
    bool aspectFail = false;
};

// Every counted contour is in exactly one of pass, fail and notEvaluated;
// missing (a check not evaluated) overlaps fail.
struct ResultCounts {
    uint32_t total = 0;
    uint32_t pass = 0;
    uint32_t fail = 0;
    uint32_t notEvaluated = 0;
    uint32_t missing = 0;
    uint32_t areaFail = 0;
    uint32_t aspectFail = 0;
};

struct MinMax {
    double min = DBL_MAX;
    double max = -DBL_MAX;
    bool set = false;
    void Add(double value);
};

struct GroupStatistics {
    MinMax areaRatioRange;      // members whose area ratio is usable
    MinMax aspectRatioRange;    // members whose aspect ratio was computed
    int32_t shownMember = -1;   // lowest area ratio; then order key, then index
    double shownArea = 0;       // mm², the analyzer's
    double shownPerimeter = 0;  // mm
};

constexpr int kReportColumns = 9;

ContourChecks ClassifyContour(const Settings& settings, const Contour& contour);
void CountContour(ResultCounts& counts, const ContourChecks& checks);
// Over the listed contours, or every contour without a list; excluded
// contours (result 5) are not counted.
ResultCounts CountResults(const Analysis& analysis, const std::vector<uint32_t>* members);
GroupStatistics ComputeGroupStatistics(const Analysis& analysis, const StencilGroup& group);

// "FAIL (f/t)", "PASS" or "Not evaluated", with "\nN/E m/t" when checks
// are missing.
std::string ResultText(const ResultCounts& counts);
std::string TotalVolumeText(const Analysis& analysis);
// The cells of group k's table row: shape ID, pad image (empty), quantity,
// dimensions, area, perimeter, area ratio, aspect ratio, result.
std::array<std::string, kReportColumns> GroupCellTexts(const Analysis& analysis, uint32_t group);

// "%.*f" with at most 9 decimals, -0 as 0, "N/A" for an infinity or NaN;
// with trim, trailing zeros and a trailing point go.
std::string FormatFixed(double value, unsigned decimals, bool trim);
// Below the smallest shown amount (0.001 with 3 decimals, else 0.0001) but
// above 0: "<0.001" or "<0.0001".
std::string FormatVolume(double value, unsigned decimals);
// "N/A" unless 0 < value <= the largest double; "<0.000001" below 1e-6;
// else 6 decimals trimmed.
std::string FormatMeasure(double value);
// "%.*g" with that many significant digits, -0 as 0.
std::string FormatGeneral(double value, int significantDigits);
std::string FormatThreshold(double value);

}  // namespace StencilReport
