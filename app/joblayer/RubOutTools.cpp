/*
 * Builds a sorted tool list from bare diameters, publishes it, and reads counts and diameters by
 * index. The overloads without a list take a new snapshot per call, so an index checked by one
 * call may belong to another list in the next.
 */
#include "app/joblayer/RubOutTools.h"

#include <algorithm>
#include <cmath>

void SetUsableRubOutTools(const std::vector<double>& diametersInch) {
    UsableRubOutTools tools;
    for (double d : diametersInch) {
        // Infinity and NaN go too; a NaN would break the ordering that the sort relies on.
        if (!(d > 0) || !std::isfinite(d)) continue;
        RubOutToolEntry entry;
        entry.Diameter = d;
        tools.entries.push_back(entry);
    }
    // Diameters with the same key, such as 0.0312 and 0.03121 (both 312), keep their input order.
    std::stable_sort(tools.entries.begin(), tools.entries.end(),
                     [](const RubOutToolEntry& a, const RubOutToolEntry& b) {
                         return RubOutToolKey(a.Diameter) < RubOutToolKey(b.Diameter);
                     });
    PublishUsableRubOutTools(std::move(tools));
}

int UsableRubOutToolCount(const UsableRubOutTools& tools) {
    return static_cast<int>(tools.entries.size());
}

bool UsableRubOutTool(const UsableRubOutTools& tools, int i, double& diameterInch) {
    if (i < 0 || i >= UsableRubOutToolCount(tools)) return false;
    diameterInch = tools.entries[static_cast<size_t>(i)].Diameter;
    return true;
}

int UsableRubOutToolCount() {
    return UsableRubOutToolCount(*UsableRubOutSnapshot());
}

bool UsableRubOutTool(int i, double& diameterInch) {
    return UsableRubOutTool(*UsableRubOutSnapshot(), i, diameterInch);
}
