/*
 * Turns analysed contours into pass and fail counts, group ranges and the texts of the report.
 * Each contour is first classified into checks that were evaluated and checks that failed; the
 * counts are built from these, and the result text from the counts. A separate pass over a group
 * finds its ratio ranges and the member whose area and perimeter are shown. The group cells
 * combine both passes with the number formatters, which write N/A for values that cannot be shown.
 * The analysis is only read, so evaluation and grouping must come first.
 */
#include "app/stencil/GroupResults.h"

#include <charconv>
#include <cmath>

#include "platform/NumberText.h"

namespace StencilReport {

namespace {

// NaN fails the first comparison and infinity the second, while a ratio of zero is usable.
bool UsableRatio(double value) {
    return value >= 0 && value <= DBL_MAX;
}

std::string Whole(uint32_t value) {
    return FormatFixed(value, 0, false);
}

const Contour* ContourAt(const Analysis& analysis, uint32_t index) {
    return index < analysis.contours.size() ? &analysis.contours[index] : nullptr;
}

}  // namespace

// The two checks are independent: a contour marked as not evaluated loses its area check but can
// still have an aspect check. A check can fail only if it was evaluated, so missing data does not
// count as a failure.
ContourChecks ClassifyContour(const Settings& settings, const Contour& c) {
    ContourChecks checks;
    checks.areaEvaluated = c.result != ResultNotEvaluated && c.result != ResultExcluded && c.evaluation.valid &&
                           settings.thickness > 0 && UsableRatio(c.evaluation.params.areaRatio);
    checks.aspectEvaluated =
        c.result != ResultExcluded && c.aspectValid && settings.thickness > 0 && UsableRatio(c.aspectRatio);
    checks.areaFail = checks.areaEvaluated && !c.evaluation.params.areaRatioPass;
    checks.aspectFail = checks.aspectEvaluated && !c.aspectPass;
    return checks;
}

// Pass, fail and notEvaluated add up to total, while missing overlaps them. A contour that fails
// on area and has no aspect check adds one to fail and one to missing, but none to notEvaluated.
void CountContour(ResultCounts& counts, const ContourChecks& checks) {
    const bool both = checks.areaEvaluated && checks.aspectEvaluated;
    ++counts.total;
    if (!both) ++counts.missing;
    if (checks.areaFail) ++counts.areaFail;
    if (checks.aspectFail) ++counts.aspectFail;
    if (checks.areaFail || checks.aspectFail)
        ++counts.fail;
    else if (!both)
        ++counts.notEvaluated;
    else
        ++counts.pass;
}

// A null members pointer counts the whole analysis, whereas an empty list counts nothing. Excluded
// contours are left out of total as well, and indices out of range are skipped.
ResultCounts CountResults(const Analysis& analysis, const std::vector<uint32_t>* members) {
    ResultCounts counts;
    auto visit = [&](const Contour& c) {
        if (c.result != ResultExcluded) CountContour(counts, ClassifyContour(analysis.settings, c));
    };
    if (members) {
        for (uint32_t index : *members)
            if (const Contour* c = ContourAt(analysis, index)) visit(*c);
    } else {
        for (const Contour& c : analysis.contours) visit(c);
    }
    return counts;
}

void MinMax::Add(double value) {
    if (!(value >= min)) min = value;
    if (value > max) max = value;
    // Tells a filled range from an untouched one; GroupCellTexts prints N/A while it is false.
    set = true;
}

GroupStatistics ComputeGroupStatistics(const Analysis& analysis, const StencilGroup& group) {
    GroupStatistics s;
    for (uint32_t i : group.members) {
        const Contour* c = ContourAt(analysis, i);
        if (!c) continue;
        if (c->result != ResultNotEvaluated && c->evaluation.valid) {
            const double r = c->evaluation.params.areaRatio;
            if (UsableRatio(r)) {
                // Compared before r is added to the range, because afterwards the minimum would
                // already include r and a new lowest ratio would look like a tie. A negative
                // shownMember means that none is chosen yet.
                bool shown = s.shownMember < 0 || r < s.areaRatioRange.min;
                if (!shown && r == s.areaRatioRange.min) {
                    const Contour& current = analysis.contours[static_cast<uint32_t>(s.shownMember)];
                    // Ties go to the lower orderKey and then the lower index, so the shown member
                    // does not depend on the order of the group's list.
                    shown = c->orderKey < current.orderKey ||
                            (c->orderKey == current.orderKey && i < static_cast<uint32_t>(s.shownMember));
                }
                if (shown) {
                    s.shownMember = static_cast<int32_t>(i);
                    s.shownArea = c->evaluation.params.area;
                    s.shownPerimeter = c->evaluation.params.perimeter;
                }
                s.areaRatioRange.Add(r);
            }
        }
        if (c->aspectValid) s.aspectRatioRange.Add(c->aspectRatio);
    }
    return s;
}

// A failure outranks missing checks, which then follow on a second line: 2 failures and 3 missing
// out of 10 give FAIL (2/10) and N/E 3/10. With no contours counted the text is Not evaluated, not
// PASS.
std::string ResultText(const ResultCounts& counts) {
    std::string text;
    if (counts.fail > 0)
        text = "FAIL (" + Whole(counts.fail) + "/" + Whole(counts.total) + ")";
    else
        text = counts.missing == 0 && counts.total > 0 ? "PASS" : "Not evaluated";
    if (counts.missing > 0) text += "\nN/E " + Whole(counts.missing) + "/" + Whole(counts.total);
    return text;
}

std::string TotalVolumeText(const Analysis& analysis) {
    if (!analysis.volumeCalculated) return "Total aperture volume: N/A (not calculated).";
    if (!analysis.thicknessValid) return "Total aperture volume: N/A (invalid stencil thickness).";
    std::string text = "Total aperture volume: ";
    if (analysis.volumeMissing > 0) text += "Partial sum ";
    text += FormatVolume(analysis.totalVolume, 3) + " mm\xC2\xB3 (" + FormatVolume(analysis.totalVolumeMl, 4) + " ml)";
    if (analysis.volumeMissing > 0)
        text += " - incomplete: " + Whole(analysis.volumeMissing) + " aperture(s) not evaluated.";
    if (analysis.duplicatesOmitted > 0)
        text += " [" + Whole(analysis.duplicatesOmitted) + " coincident duplicate input(s) omitted]";
    return text;
}

// The cells follow the column order of the report, and k must be a valid group index. Area and
// perimeter come from the member with the lowest area ratio, so they belong to the ratio printed
// beside them. The member count includes excluded contours, unlike the total in the result text.
std::array<std::string, kReportColumns> GroupCellTexts(const Analysis& analysis, uint32_t k) {
    const StencilGroup& g = analysis.groups[k];
    const GroupStatistics s = ComputeGroupStatistics(analysis, g);
    const ResultCounts n = CountResults(analysis, &g.members);
    return {
        GroupName(analysis, k),
        "",
        FormatFixed(static_cast<double>(g.members.size()), 0, false),
        g.length > 0 && g.width > 0 ? FormatFixed(g.length, 3, false) + " x " + FormatFixed(g.width, 3, false) : "N/A",
        FormatMeasure(s.shownArea),
        FormatMeasure(s.shownPerimeter),
        s.areaRatioRange.set ? FormatFixed(s.areaRatioRange.min, 3, false) : "N/A",
        s.aspectRatioRange.set ? FormatFixed(s.aspectRatioRange.min, 3, false) : "N/A",
        ResultText(n),
    };
}

std::string FormatFixed(double value, unsigned decimals, bool trim) {
    if (!(value >= -DBL_MAX && value <= DBL_MAX)) return "N/A";
    if (value == 0) value = 0;  // negative zero
    std::string result = mivra::platform::FixedText(value, static_cast<int>(decimals < 9 ? decimals : 9));
    // Trimming needs a decimal point, or 100 would shrink to 1. With three decimals 2.500 becomes
    // 2.5, and 3.000 becomes 3 once its bare point is removed.
    if (trim && result.find('.') != std::string::npos) {
        result.erase(result.find_last_not_of('0') + 1);
        if (result.back() == '.') result.pop_back();
    }
    return result;
}

std::string FormatVolume(double value, unsigned decimals) {
    const double smallest = decimals == 3 ? 0.001 : 0.0001;
    // A small positive volume would otherwise round to zero and read as no volume at all.
    if (value > 0 && value < smallest) return "<" + FormatFixed(smallest, decimals, false);
    return FormatFixed(value, decimals, false);
}

std::string FormatMeasure(double value) {
    // Zero counts as having no measure here, unlike in FormatFixed, which prints it.
    if (!(value > 0 && value <= DBL_MAX)) return "N/A";
    if (value < 1e-6) return "<0.000001";
    return FormatFixed(value, 6, true);
}

std::string FormatGeneral(double value, int significantDigits) {
    if (value == 0) value = 0;
    char text[64];
    // The output has no terminating zero, so the string is built from the returned end pointer.
    // The result does not depend on the locale.
    const auto printed = std::to_chars(text, text + sizeof text, value, std::chars_format::general, significantDigits);
    return std::string(text, printed.ptr);
}

std::string FormatThreshold(double value) {
    return FormatGeneral(value, 9);
}

}  // namespace StencilReport
