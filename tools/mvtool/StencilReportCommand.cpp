// mvtool stencil-report FILE.gbr --thickness MM [--area-ratio R]
// [--aspect-ratio A] [--lost-area P] [--threads N] [--title TEXT] OUT.pdf:
// evaluates the apertures of a paste layer as `mvtool stencil` does and
// writes the stencil aperture report.  The title (UTF-8; the layer's file
// name without it) is the report's project line, the layer's file name its
// second header line.  Prints
//   pages N, groups N, glyphs N, fonts N, bytes N
// or "error TEXT" (such as "No groups to export to PDF.") and exit 1; no
// file is written then.

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>

#include "app/stencil/PasteLayer.h"
#include "app/stencil/ReportDriver.h"
#include "app/stencil/StencilEvaluation.h"
#include "tools/mvtool/Commands.h"

int StencilReportCommand(const CommandArguments& arguments, std::FILE* out) {
    using namespace StencilReport;
    std::string input, output, title;
    bool haveTitle = false;
    StencilUserValues values;
    double thickness = -1;
    double threads = std::clamp<int>(static_cast<int>(std::thread::hardware_concurrency()), 1, 8);
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--thickness" || argument == "--area-ratio" || argument == "--aspect-ratio" ||
            argument == "--lost-area" || argument == "--threads" || argument == "--title") {
            if (i + 1 >= arguments.size()) return CommandError(out, argument + " needs a value");
            const std::string& text = arguments[++i];
            if (argument == "--title") {
                title = text;
                haveTitle = true;
            }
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
        } else if (std::string error; !TakeFileArgument(argument, input, output, error)) {
            return CommandError(out, error);
        }
    }
    if (input.empty() || output.empty())
        return CommandError(out,
                            "usage: stencil-report FILE.gbr --thickness MM [--area-ratio R] [--aspect-ratio A] "
                            "[--lost-area P] [--threads N] [--title TEXT] OUT.pdf");
    if (thickness < 0) return CommandError(out, "--thickness is needed");
    values.thickness = thickness;

    MvVCalcBIB::Paths polygons;
    std::string error;
    if (!ReadPasteLayer(input, polygons, error)) return CommandError(out, error);
    Analysis analysis;
    analysis.settings = DefaultSettings(values, kPasteUnitsPerMm);
    const std::string layerName = std::filesystem::path(input).filename().string();
    analysis.projectTitle = haveTitle ? title : layerName;
    analysis.headerText = "Paste layer: " + layerName;
    AddApertures(analysis, polygons);
    RunOptions options;
    options.threads = static_cast<int>(threads);
    ReportSummary summary;
    try {
        RunEvaluation(analysis, options);
        ReportOptions report;
        report.documentTitle = "Mivra Stencil Aperture Report - " + analysis.projectTitle;
        summary = WriteStencilReport(analysis, output, report);
    } catch (const std::exception& e) {
        return CommandError(out, e.what());
    }
    std::fprintf(out, "pages %u\ngroups %u\nglyphs %u\nfonts %u\nbytes %llu\n", summary.pages, summary.groups,
                 summary.glyphs, summary.fonts, static_cast<unsigned long long>(summary.bytes));
    return 0;
}
