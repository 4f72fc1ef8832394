// mvtool stencil-report FILE.gbr --thickness MM [--area-ratio R]
// [--aspect-ratio A] [--lost-area P] [--threads N] [--title TEXT] OUT.pdf:
// evaluates the apertures of a paste layer as `mvtool stencil` does and
// writes the stencil aperture report.  The title (UTF-8; the layer's file
// name without it) is the report's project line, the layer's file name its
// second header line.  Prints
//   pages N, groups N, glyphs N, fonts N, bytes N
// or "error TEXT" (such as "No groups to export to PDF.") and exit 1; no
// file is written then.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "app/stencil/ReportDriver.h"
#include "tools/mvtool/StencilOptions.h"

int StencilReportCommand(const CommandArguments& arguments, std::FILE* out) {
    using namespace StencilReport;
    std::string input, output, title;
    bool haveTitle = false;
    StencilCommandOptions options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        std::string error;
        if (argument == "--title") {
            if (i + 1 >= arguments.size()) return CommandError(out, argument + " needs a value");
            title = arguments[++i];
            haveTitle = true;
        } else if (TakeStencilOption(arguments, i, options, error)) {
            if (!error.empty()) return CommandError(out, error);
        } else if (!TakeFileArgument(argument, input, output, error)) {
            return CommandError(out, error);
        }
    }
    if (input.empty() || output.empty())
        return CommandError(out,
                            "usage: stencil-report FILE.gbr --thickness MM [--area-ratio R] [--aspect-ratio A] "
                            "[--lost-area P] [--threads N] [--title TEXT] OUT.pdf");
    Analysis analysis;
    const std::string layerName = std::filesystem::path(input).filename().string();
    analysis.projectTitle = haveTitle ? title : layerName;
    analysis.headerText = "Paste layer: " + layerName;
    if (std::string error; !EvaluatePasteLayer(input, options, analysis, error)) return CommandError(out, error);
    ReportSummary summary;
    try {
        ReportOptions report;
        report.documentTitle = "Mivra Stencil Aperture Report - " + analysis.projectTitle;
        summary = WriteStencilReport(analysis, output, report);
    } catch (const std::exception& e) {
        return CommandError(out, e.what());
    }
    for (const std::string& warning : analysis.warnings) std::fprintf(out, "warning %s\n", warning.c_str());
    std::fprintf(out, "pages %u\ngroups %u\nglyphs %u\nfonts %u\nbytes %llu\n", summary.pages, summary.groups,
                 summary.glyphs, summary.fonts, static_cast<unsigned long long>(summary.bytes));
    return 0;
}
