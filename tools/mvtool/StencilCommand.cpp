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
//   aperture INDEX RESULT AREA CX CY GROUP CONTAINER
// (mm², mm; GROUP and CONTAINER, the contour it lies inside, -1 for none),
// each followed, when the contour has notes, by
//   notes INDEX TEXT

#include <cstdio>
#include <string>
#include <vector>

#include "tools/mvtool/StencilOptions.h"

int StencilCommand(const CommandArguments& arguments, std::FILE* out) {
    using namespace StencilReport;
    std::string input, extra;
    StencilCommandOptions options;
    bool listApertures = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        std::string error;
        if (argument == "--apertures") {
            listApertures = true;
        } else if (TakeStencilOption(arguments, i, options, error)) {
            if (!error.empty()) return CommandError(out, error);
        } else if (!TakeFileArgument(argument, input, extra, error) || !extra.empty()) {
            return CommandError(out, error.empty() ? "too many arguments: " + argument : error);
        }
    }
    if (input.empty())
        return CommandError(out,
                            "usage: stencil FILE.gbr --thickness MM [--area-ratio R] [--aspect-ratio A] "
                            "[--lost-area P] [--threads N] [--apertures]");
    Analysis analysis;
    if (std::string error; !EvaluatePasteLayer(input, options, analysis, error)) return CommandError(out, error);

    double area = 0;
    int results[kResultCodeCount] = {};
    for (const Contour& c : analysis.contours) {
        area += c.area;
        if (c.result >= 0 && c.result < kResultCodeCount) ++results[c.result];
    }
    for (const std::string& warning : analysis.warnings) std::fprintf(out, "warning %s\n", warning.c_str());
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
            std::fprintf(out, "aperture %zu %d %.6f %.6f %.6f %d %d\n", i, c.result, c.area, c.centroid.X, c.centroid.Y,
                         groupOf[i], c.container);
            if (!c.notes.empty()) std::fprintf(out, "notes %zu %s\n", i, c.notes.c_str());
        }
    }
    return 0;
}
