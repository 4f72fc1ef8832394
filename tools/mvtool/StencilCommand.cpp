// mvtool stencil FILE.gbr --thickness MM [--area-ratio R] [--aspect-ratio A]
// [--lost-area P] [--threads N] [--apertures]: evaluates the apertures of a
// paste layer (the dialog's defaults where an option is missing; --lost-area
// 0 switches the offset-based check off) and prints:
//   apertures N                 contours evaluated
//   area-mm2 A                  sum of the normalised areas
//   result CODE N               for codes 0..5
//   groups N
//   group NAME QTY LENGTH WIDTH per group (mm)
// With --apertures also, per contour in input order,
//   aperture INDEX RESULT AREA CX CY GROUP    (mm², mm; GROUP -1 for none)

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "app/stencil/PasteLayer.h"
#include "app/stencil/StencilEvaluation.h"
#include "tools/mvtool/Commands.h"

int StencilCommand(const CommandArguments& arguments, std::FILE* out) {
    using namespace StencilReport;
    std::string input, extra;
    StencilUserValues values;
    double thickness = -1;
    double threads = std::clamp<int>(static_cast<int>(std::thread::hardware_concurrency()), 1, 8);
    bool listApertures = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--apertures") {
            listApertures = true;
        } else if (argument == "--thickness" || argument == "--area-ratio" || argument == "--aspect-ratio" ||
                   argument == "--lost-area" || argument == "--threads") {
            if (i + 1 >= arguments.size()) return CommandError(out, argument + " needs a value");
            const std::string& text = arguments[++i];
            if (argument == "--thickness" && !ReadNumber(text, 1e-6, 10, thickness))
                return CommandError(out, "--thickness must be a number above 0 up to 10: " + text);
            if (argument == "--area-ratio" && !ReadNumber(text, 0, 100, values.minAreaRatio))
                return CommandError(out, "--area-ratio must be a number from 0 to 100: " + text);
            if (argument == "--aspect-ratio" && !ReadNumber(text, 1e-6, 100, values.minAspectRatio))
                return CommandError(out, "--aspect-ratio must be a number above 0 up to 100: " + text);
            if (argument == "--lost-area" && !ReadNumber(text, 0, 100, values.maxLostAreaPercent))
                return CommandError(out, "--lost-area must be a number from 0 to 100: " + text);
            if (argument == "--threads" && (!ReadNumber(text, 1, 8, threads) || threads != static_cast<int>(threads)))
                return CommandError(out, "--threads must be a whole number from 1 to 8: " + text);
        } else if (std::string error; !TakeFileArgument(argument, input, extra, error) || !extra.empty()) {
            return CommandError(out, error.empty() ? "too many arguments: " + argument : error);
        }
    }
    if (input.empty())
        return CommandError(out,
                            "usage: stencil FILE.gbr --thickness MM [--area-ratio R] [--aspect-ratio A] "
                            "[--lost-area P] [--threads N] [--apertures]");
    if (thickness < 0) return CommandError(out, "--thickness is needed");
    values.thickness = thickness;

    MvVCalcBIB::Paths polygons;
    std::string error;
    if (!ReadPasteLayer(input, polygons, error)) return CommandError(out, error);
    Analysis analysis;
    analysis.settings = DefaultSettings(values, kPasteUnitsPerMm);
    AddApertures(analysis, polygons);
    RunOptions options;
    options.threads = static_cast<int>(threads);
    try {
        RunEvaluation(analysis, options);
    } catch (const std::exception& e) {
        return CommandError(out, e.what());
    }

    double area = 0;
    int results[kResultCodeCount] = {};
    for (const Contour& c : analysis.contours) {
        area += c.area;
        if (c.result >= 0 && c.result < kResultCodeCount) ++results[c.result];
    }
    std::fprintf(out, "apertures %zu\narea-mm2 %.6f\n", analysis.contours.size(), area);
    for (int code = 0; code < kResultCodeCount; ++code) std::fprintf(out, "result %d %d\n", code, results[code]);
    std::fprintf(out, "groups %zu\n", analysis.groups.size());
    for (uint32_t g = 0; g < analysis.groups.size(); ++g) {
        const StencilGroup& group = analysis.groups[g];
        std::fprintf(out, "group %s %zu %.4f %.4f\n", GroupName(analysis, g).c_str(), group.members.size(),
                     group.length, group.width);
    }
    if (listApertures) {
        std::vector<int> groupOf(analysis.contours.size(), -1);
        for (uint32_t g = 0; g < analysis.groups.size(); ++g)
            for (uint32_t m : analysis.groups[g].members) groupOf[m] = static_cast<int>(g);
        for (size_t i = 0; i < analysis.contours.size(); ++i) {
            const Contour& c = analysis.contours[i];
            std::fprintf(out, "aperture %zu %d %.6f %.6f %.6f %d\n", i, c.result, c.area, c.centroid.X, c.centroid.Y,
                         groupOf[i]);
        }
    }
    return 0;
}
