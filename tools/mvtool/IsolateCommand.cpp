// mvtool isolate FILE --tools D1,D2,... [--workers N] OUT.svg: loads a Gerber
// layer into a job layer with the isolation tools T1, T2, ... of the given
// diameters (mil; T1 an insulation width the paths are computed for, the
// others above 0 and at most 1000), runs its jobs under the worker limit, waits, writes the
// copper outline and every tool's contours as SVG layers (layer dots, y
// down) and prints:
//   tool D contours N length-in L   per tool, in tool order
//   jobs-run N                      jobs that ran
//   max-concurrent N                most jobs running at one time
//   wall-ms N                       time of the load and its computation

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "app/core/JobToolWidths.h"
#include "app/joblayer/CNCObject.h"
#include "app/joblayer/InsulationWidthRange.h"
#include "app/joblayer/JobCounters.h"
#include "app/joblayer/JobLayerGlobals.h"
#include "app/joblayer/JobLayerSettings.h"
#include "platform/AtomicFileWrite.h"
#include "tools/mvtool/Commands.h"
#include "tools/mvtool/SvgPaths.h"

namespace {

constexpr double kUnitsPerDot = 25400.0;

// Closed length of the paths, dots.
double PathsLength(const MvVCalcBIB::Paths& paths) {
    double length = 0;
    for (const auto& path : paths) {
        for (size_t i = 0; i < path.size(); ++i) {
            const auto& a = path[i];
            const auto& b = path[(i + 1) % path.size()];
            length += std::hypot(double(b.X) - a.X, double(b.Y) - a.Y);
        }
    }
    return length / kUnitsPerDot;
}

// Records job starts and ends: how many ran and how many at most at once.
struct JobTally {
    std::mutex lock;
    int running = 0;
    int maxRunning = 0;
    int started = 0;
};

}  // namespace

int IsolateCommand(const CommandArguments& arguments, std::FILE* out) {
    std::string input, output;
    std::vector<std::string> toolNames;
    std::vector<double> tools;
    double workers = 0;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--tools" || argument == "--workers") {
            if (i + 1 >= arguments.size()) return CommandError(out, argument + " needs a value");
            const std::string& text = arguments[++i];
            if (argument == "--tools" && (!ReadNumberList(text, 1e-9, 1000, tools, &toolNames) ||
                                          tools.size() > static_cast<size_t>(CNCObject::kTools)))
                return CommandError(out,
                                    "--tools must list 1 to 8 diameters in mil, above 0 and at most 1000: " + text);
            if (argument == "--tools" && !InsulationWidthComputable(Length::FromMil(tools.front())))
                return CommandError(out, "--tools: " + InsulationWidthRefusal(Length::FromMil(tools.front()), false));
            if (argument == "--workers" && (!ReadNumber(text, 1, 256, workers) || workers != std::floor(workers)))
                return CommandError(out, "--workers must be a whole number from 1 to 256: " + text);
        } else if (!argument.empty() && argument[0] == '-') {
            return CommandError(out, "unknown option: " + argument);
        } else if (input.empty()) {
            input = argument;
        } else if (output.empty()) {
            output = argument;
        } else {
            return CommandError(out, "too many arguments: " + argument);
        }
    }
    if (input.empty() || output.empty())
        return CommandError(out, "usage: isolate FILE --tools D1,D2,... [--workers N] OUT.svg");
    if (tools.empty()) return CommandError(out, "--tools is needed");

    std::vector<Length> widths;
    for (double mil : tools) widths.push_back(Length::FromMil(mil));
    SetJobInsulationTools(widths);
    if (workers > 0) joblayer::SetWorkerLimit(static_cast<int>(workers));

    JobTally tally;
    joblayer::SetJobObserver([&tally](const void*, int, joblayer::JobEvent event) {
        std::lock_guard<std::mutex> hold(tally.lock);
        if (event == joblayer::JobEvent::Started) {
            ++tally.started;
            tally.maxRunning = std::max(tally.maxRunning, ++tally.running);
        } else {
            --tally.running;
        }
    });

    const auto started = std::chrono::steady_clock::now();
    CNCObject layer;
    LoadGeneration.fetch_add(1);
    const bool loaded = layer.LoadGerber(input, 0, LayerKind::kCopper, 0, 0, 0, 0, 0);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    joblayer::SetJobObserver(nullptr);
    if (!loaded || !layer.CopperLayer())
        return CommandError(out, layer.LoadFailure.empty() ? "cannot use " + input : layer.LoadFailure);

    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\">\n";
    AppendSvgLayer(svg, "copper", "fill=\"#b87333\" fill-rule=\"nonzero\"", layer.CopperLayer()->PolyVector.PolyPaths);
    std::string lines;
    for (size_t t = 0; t < tools.size(); ++t) {
        const CNCVector* tool = layer.GetToolLayer(static_cast<int>(t));
        static const MvVCalcBIB::Paths kNone;
        const MvVCalcBIB::Paths& paths = tool ? tool->PolyVector.PolyPaths : kNone;
        const std::string id = "tool-T" + std::to_string(t + 1);
        AppendSvgLayer(svg, id.c_str(), "fill=\"none\" stroke=\"#0050c0\" stroke-width=\"0.5\"", paths);
        char line[160];
        std::snprintf(line, sizeof line, "tool %s contours %zu length-in %.3f\n", toolNames[t].c_str(), paths.size(),
                      PathsLength(paths) / CurrentJobLayerSettings().layerResolution);
        lines += line;
    }
    svg += "</svg>\n";
    if (mivra::platform::ReplaceFileContents(output, svg.data(), svg.size(), mivra::platform::TargetLink::Follow) !=
        mivra::platform::ReplaceResult::Replaced)
        return CommandError(out, "cannot write " + output);
    std::fprintf(out, "%sjobs-run %d\nmax-concurrent %d\nwall-ms %lld\n", lines.c_str(), tally.started,
                 tally.maxRunning,
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
    return 0;
}
