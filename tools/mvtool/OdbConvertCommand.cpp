// mvtool odb-convert JOB OUTDIR [--step NAME]: prepares an ODB++ job as the
// import does and converts one step (the first in listing order unless
// named) into OUTDIR with the step conversion.  JOB may be an archive of
// the job: it is extracted into a temporary folder first, and the lines of
// OdbJobArgument (archive, job-root, members, bytes) come first.  Prints
//   file KIND NAME       per file written: gerber, excellon or pnp, its name
//   features N           features written into the Gerber layers
//   skipped N            features and holes left out
//   holes N              holes written into the drill files
//   slots N              slots written into the drill files
//   diagnostics N        lines of the converter's diagnostics
// A job that cannot be prepared, a missing step or a conversion that writes
// nothing is "error TEXT" (exit 1).  The working copy and the extracted
// archive are removed before the command ends.

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/odbpp/OdbFiles.h"
#include "app/odbpp/OdbJobInfo.h"
#include "app/odbpp/OdbMatrix.h"
#include "app/odbpp/OdbPrepare.h"
#include "app/odbpp/OdbStepConversion.h"
#include "tools/mvtool/Commands.h"
#include "tools/mvtool/OdbJobArgument.h"

namespace {

constexpr const char* kUsage = "usage: odb-convert JOB OUTDIR [--step NAME]";

// Converts the chosen step of the prepared job; an empty error on success.
std::string ConvertJobStep(const std::string& importRoot, const std::string& outputFolder, const std::string& wanted,
                           StepConversionReport& report) {
    ResetLayerTable();
    const std::string jobRoot = FindJobRoot(importRoot);
    if (jobRoot.empty()) return "no ODB++ job (no steps folder) in " + importRoot;
    std::vector<OdbStep> steps;
    ListJobSteps(jobRoot, steps);
    const OdbStep* chosen = nullptr;
    for (const OdbStep& step : steps)
        if (!chosen && (wanted.empty() || SameTextNoCase(step.name, wanted))) chosen = &step;
    if (!chosen) return wanted.empty() ? "the job has no step" : "no step named " + wanted;
    const std::string stepPath = OdbPath({jobRoot, "steps", chosen->name});
    if (!ConvertStep(chosen->name.c_str(), stepPath.c_str(), outputFolder.c_str(), jobRoot.c_str(), &report))
        return "step " + chosen->name + " converted no file";
    return {};
}

}  // namespace

int OdbConvertCommand(const CommandArguments& arguments, std::FILE* out) {
    std::vector<std::string> positional;
    std::string step;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--step") {
            if (i + 1 >= arguments.size()) return CommandError(out, kUsage);
            step = arguments[++i];
        } else if (arguments[i].rfind("--", 0) == 0) {
            return CommandError(out, "unknown option " + arguments[i]);
        } else {
            positional.push_back(arguments[i]);
        }
    }
    if (positional.size() != 2) return CommandError(out, kUsage);
    std::error_code made;
    std::filesystem::create_directories(positional[1], made);
    if (made) return CommandError(out, "cannot create " + positional[1] + ": " + made.message());
    OdbJobArgument argument;
    std::string error;
    if (!argument.Open(positional[0], error)) return CommandError(out, error);
    odb_prepare::PreparedJob job(odb_prepare::DefaultLimits());
    if (!odb_prepare::TryPrepare(job, argument.JobFolder().c_str(), error)) {
        std::string cleanupError;
        if (!odb_prepare::Cleanup(job, cleanupError)) error += "\r\n" + cleanupError;
        return CommandError(out, error);
    }
    StepConversionReport report;
    error = ConvertJobStep(job.ImportRoot, positional[1], step, report);
    std::string cleanupError;
    const bool cleaned = odb_prepare::Cleanup(job, cleanupError) && argument.Remove(cleanupError);
    if (!error.empty()) return CommandError(out, error);
    argument.PrintArchiveLines(out);
    for (const auto& [kind, path] : report.files)
        std::fprintf(out, "file %s %s\n", kind.c_str(), LastPathPart(path).c_str());
    std::fprintf(out, "features %lld\n", static_cast<long long>(report.features));
    std::fprintf(out, "skipped %lld\n", static_cast<long long>(report.skipped));
    std::fprintf(out, "holes %lld\n", static_cast<long long>(report.holes));
    std::fprintf(out, "slots %lld\n", static_cast<long long>(report.slots));
    std::fprintf(out, "diagnostics %lld\n", static_cast<long long>(report.diagnostics));
    if (!cleaned) return CommandError(out, cleanupError);
    return 0;
}
