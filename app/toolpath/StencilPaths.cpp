#include "app/toolpath/StencilPaths.h"

#include <cmath>
#include <string>

#include "app/core/ComputationCancelled.h"
#include "app/geometry/CNCVector.h"
#include "app/toolpath/OffsetPasses.h"
#include "app/toolpath/PathDirection.h"
#include "app/toolpath/ToolpathComputation.h"
#include "app/toolpath/ToolpathProgressRow.h"

namespace {

// Points closer than this to their neighbours (path units, 0.039 dot) are
// dropped before the offset.
constexpr double kCleaningDistance = 990.6;
// The offsetter's arc deviation: 0.25 x this many path units.
constexpr double kArcDeviationScale = 127000.0;

}  // namespace

ComputationStatus ComputeStencilPaths(CNCVector& layer, const MvVCalcBIB::Paths& input, MvVCalcBIB::Paths& output,
                                      std::atomic<uint8_t>* progress, ToolpathProgress* host, double distance) {
    using namespace MvVCalcBIB;
    const std::string label = "Stencil T" + std::to_string(layer.ToolNumber - 1) + "(" +
                              FormatToolWidth(layer.ToolWidth, host && host->MetricDisplay()) + ")";
    ToolpathProgressRow row(host, progress, label, layer.FileTitle);
    output.clear();
    const auto units = static_cast<double>(DotsToPathUnits(distance));

    MvVCalcOffset offsetter(2.0, 0.25);
    offsetter.ArcDeviation *= kArcDeviationScale;
    const double step = 100.0 / static_cast<double>(input.size() + 1);
    int lastPosted = 0;
    Path cleaned;
    Paths offset;
    for (size_t i = 0; i < input.size() && !IsComputationCancelled(); ++i) {
        offsetter.Reset();
        CleanPolygon(input[i], cleaned, kCleaningDistance);
        // A path of false orientation is turned round by the offsetter, so
        // the opposite distance moves it the same way as its siblings.
        offsetter.AddPath(cleaned, JoinRound, EndPolygon);
        offsetter.Execute(offset, PathOrientation(cleaned) ? units : -units);
        output.insert(output.end(), offset.begin(), offset.end());
        const int percent = static_cast<int>(std::floor(static_cast<double>(i) * step + 0.5));
        if (percent % 10 == 0 && percent != lastPosted) {
            row.Percent(percent);
            lastPosted = percent;
        }
    }
    // A stopped computation keeps nothing and its row says so.
    const bool cancelled = IsComputationCancelled();
    if (cancelled) output.clear();
    row.Finish();
    return cancelled ? ComputationStatus::Cancelled : ComputationStatus::Done;
}
