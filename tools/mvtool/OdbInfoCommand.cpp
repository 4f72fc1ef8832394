// mvtool odb-info JOB: prepares an ODB++ job folder as the import does
// (checked, and copied and decoded when it holds compressed job files) and
// prints what the conversion of each step will meet.  JOB may be an archive
// of the job: it is extracted into a temporary folder first, and the lines
// of OdbJobArgument (archive, job-root, members, bytes) come first.
//   job-name NAME           as the step conversion names the job (first step)
//   matrix-layers N         layers of the matrix the first step reads
//   signal-rows LOW HIGH    its signal row range (999999 -1 without one)
//   step NAME UNITS         per step, in listing order
//   top-step NAME           the step the import starts from (none: "-")
//   layer STEP FOLDER EXT MODE
//                           per layer folder of each step: MODE features,
//                           drill, components or skip as the step conversion
//                           chooses; EXT the extension of the file it writes
//                           (".CSV" for components), "-" for none
//   working-copy yes|no     whether the job is read from a private copy
//   decoded N               compressed job files decoded into it
// The failure text of the extraction or of the preparation is printed as
// "error TEXT" (exit 1).  The working copy and the extracted archive are
// removed before the command ends.

#include <string>
#include <vector>

#include "app/odbpp/OdbFiles.h"
#include "app/odbpp/OdbImport.h"
#include "app/odbpp/OdbJobInfo.h"
#include "app/odbpp/OdbMatrix.h"
#include "app/odbpp/OdbPrepare.h"
#include "app/odbpp/OdbStepConversion.h"
#include "app/odbpp/TODBpp.h"
#include "tools/mvtool/Commands.h"
#include "tools/mvtool/OdbJobArgument.h"

namespace {

const char* ModeName(LayerConversion conversion) {
    switch (conversion) {
        case LayerConversion::Drill:
            return "drill";
        case LayerConversion::Components:
            return "components";
        case LayerConversion::Features:
            return "features";
        case LayerConversion::Skip:
            break;
    }
    return "skip";
}

std::string OutputExtension(const StepLayer& layer) {
    if (layer.conversion == LayerConversion::Skip) return "-";
    if (layer.conversion == LayerConversion::Components) return ".CSV";
    return layer.extension.empty() ? "-" : layer.extension;
}

struct JobLines {
    std::string jobName;
    int matrixLayers = 0;
    int lowestSignalRow = kNoSignalLowRow;
    int highestSignalRow = kNoSignalHighRow;
    std::vector<std::string> steps;
    std::string topStep = "-";
    std::vector<std::string> layers;
};

void ReadJob(const std::string& importRoot, JobLines& lines) {
    ResetLayerTable();
    const std::string jobRoot = FindJobRoot(importRoot);
    std::vector<OdbStep> steps;
    if (!jobRoot.empty()) ListJobSteps(jobRoot, steps);
    std::vector<OdbStepRecord> records;
    if (!jobRoot.empty() && ReadJobSteps(jobRoot, records)) {
        const int top = FindTopStep(records);
        if (top >= 0) lines.topStep = records[static_cast<size_t>(top)].step.name;
    }
    bool first = true;
    for (const OdbStep& step : steps) {
        lines.steps.push_back("step " + step.name + " " + step.units);
        const std::string stepPath = OdbPath({jobRoot, "steps", step.name});
        StepSurvey survey;
        if (!SurveyStep(stepPath.c_str(), jobRoot.c_str(), survey)) continue;
        if (first) {
            TODBpp converter;
            ReadJobInfo(converter, survey.matrixFolder.empty() ? nullptr : survey.matrixFolder.c_str(),
                        survey.layersFolder.c_str());
            lines.jobName = converter.jobName;
            lines.matrixLayers = LayerTable().count;
            lines.lowestSignalRow = LayerTable().lowestSignalRow;
            lines.highestSignalRow = LayerTable().highestSignalRow;
            first = false;
        }
        for (const StepLayer& layer : survey.layers)
            lines.layers.push_back("layer " + step.name + " " + layer.name + " " + OutputExtension(layer) + " " +
                                   ModeName(layer.conversion));
    }
}

}  // namespace

int OdbInfoCommand(const CommandArguments& arguments, std::FILE* out) {
    if (arguments.size() != 1) return CommandError(out, "usage: odb-info JOB");
    OdbJobArgument argument;
    std::string error;
    if (!argument.Open(arguments[0], error)) return CommandError(out, error);
    odb_prepare::PreparedJob job(odb_prepare::DefaultLimits());
    if (!odb_prepare::TryPrepare(job, argument.JobFolder().c_str(), error)) {
        std::string cleanupError;
        if (!odb_prepare::Cleanup(job, cleanupError)) error += "\r\n" + cleanupError;
        return CommandError(out, error);
    }
    JobLines lines;
    ReadJob(job.ImportRoot, lines);
    const bool copied = !job.WorkingDirectory.empty();
    argument.PrintArchiveLines(out);
    std::fprintf(out, "job-name %s\n", lines.jobName.c_str());
    std::fprintf(out, "matrix-layers %d\n", lines.matrixLayers);
    std::fprintf(out, "signal-rows %d %d\n", lines.lowestSignalRow, lines.highestSignalRow);
    for (const std::string& line : lines.steps) std::fprintf(out, "%s\n", line.c_str());
    std::fprintf(out, "top-step %s\n", lines.topStep.c_str());
    for (const std::string& line : lines.layers) std::fprintf(out, "%s\n", line.c_str());
    std::fprintf(out, "working-copy %s\n", copied ? "yes" : "no");
    std::fprintf(out, "decoded %u\n", copied ? job.CompressedCount : 0u);
    if (!odb_prepare::Cleanup(job, error) || !argument.Remove(error)) return CommandError(out, error);
    return 0;
}
