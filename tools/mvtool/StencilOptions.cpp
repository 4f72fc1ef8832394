/*
 * Turns the shared stencil options into settings and runs the aperture evaluation with them. A
 * command first offers each argument to the option parser, which fills the options object, then
 * hands that object over with the paste layer's path. The evaluation reads the polygons, derives
 * the settings, adds the apertures and runs, and both stages report failure through an error text.
 */
#include "tools/mvtool/StencilOptions.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "app/stencil/PasteLayer.h"

// hardware_concurrency may return 0 when the count is unknown; the clamp turns that into 1, and 16
// into 8.
StencilCommandOptions::StencilCommandOptions()
    : threads(std::clamp<int>(static_cast<int>(std::thread::hardware_concurrency()), 1, 8)) {}

bool TakeStencilOption(const CommandArguments& arguments, size_t& i, StencilCommandOptions& options,
                       std::string& error) {
    const std::string& argument = arguments[i];
    if (argument != "--thickness" && argument != "--area-ratio" && argument != "--aspect-ratio" &&
        argument != "--lost-area" && argument != "--threads")
        return false;
    if (i + 1 >= arguments.size()) {
        error = argument + " needs a value";
        // True means the option was recognised, not that it was valid, so the caller must also
        // look at error.
        return true;
    }
    const std::string& text = arguments[++i];
    StencilReport::StencilUserValues& values = options.values;
    double threads = options.threads;
    if (argument == "--thickness" && !ReadNumber(text, 1e-6, 10, options.thickness))
        error = "--thickness must be a number above 0 up to 10: " + text;
    else if (argument == "--area-ratio" && !ReadNumber(text, 0, 100, values.minAreaRatio))
        error = "--area-ratio must be a number from 0 to 100: " + text;
    else if (argument == "--aspect-ratio" && !ReadNumber(text, 1e-6, 100, values.minAspectRatio))
        error = "--aspect-ratio must be a number above 0 up to 100: " + text;
    else if (argument == "--lost-area" && !ReadNumber(text, 0, 100, values.maxLostAreaPercent))
        error = "--lost-area must be a number from 0 to 100: " + text;
    else if (argument == "--threads") {
        // Parsed into a local, so a rejected value such as 2.5, which truncates to 2, leaves
        // options.threads unchanged.
        if (!ReadNumber(text, 1, 8, threads) || threads != static_cast<int>(threads))
            error = "--threads must be a whole number from 1 to 8: " + text;
        else
            options.threads = static_cast<int>(threads);
    }
    return true;
}

bool EvaluatePasteLayer(const std::string& input, const StencilCommandOptions& options,
                        StencilReport::Analysis& analysis, std::string& error) {
    using namespace StencilReport;
    // The initial -1 marks a missing thickness; accepted values start at 1e-6.
    if (options.thickness < 0) {
        error = "--thickness is needed";
        return false;
    }
    StencilUserValues values = options.values;
    values.thickness = options.thickness;
    MvVCalcBIB::Paths polygons;
    if (!ReadPasteLayer(input, polygons, error, &analysis.warnings)) return false;
    analysis.settings = DefaultSettings(values, kPasteUnitsPerMm);
    AddApertures(analysis, polygons);
    RunOptions run;
    run.threads = options.threads;
    // Exceptions from the run become an error text here, so callers handle one kind of failure.
    try {
        RunEvaluation(analysis, run);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    return true;
}
