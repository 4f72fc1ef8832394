#include "app/joblayer/RubOutTools.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

std::mutex toolsLock;
std::vector<double> tools;

long long ToolKey(double inch) {
    return std::llround(inch * 10000.0);
}

}  // namespace

void SetUsableRubOutTools(const std::vector<double>& diametersInch) {
    std::vector<double> list;
    for (double d : diametersInch)
        if (d > 0 && std::isfinite(d)) list.push_back(d);
    std::stable_sort(list.begin(), list.end(), [](double a, double b) { return ToolKey(a) < ToolKey(b); });
    std::lock_guard<std::mutex> hold(toolsLock);
    tools = std::move(list);
}

int UsableRubOutToolCount() {
    std::lock_guard<std::mutex> hold(toolsLock);
    return static_cast<int>(tools.size());
}

bool UsableRubOutTool(int i, double& diameterInch) {
    std::lock_guard<std::mutex> hold(toolsLock);
    if (i < 0 || i >= static_cast<int>(tools.size())) return false;
    diameterInch = tools[static_cast<size_t>(i)];
    return true;
}
