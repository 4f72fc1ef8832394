// mvtool odb-convert JOB OUTDIR [--step NAME]: prepares an ODB++ job as the
// import does and converts into OUTDIR the top step and every step it
// places by step-and-repeat (once per entry), or only the step named.  JOB
// may be an archive of the job: it is extracted into a temporary folder
// first, and the lines of OdbJobArgument (archive, job-root, members,
// bytes) come first.  Prints
//   top-step NAME        the step the import starts from (not with --step)
//   file KIND NAME       per file written and kept: gerber, excellon or pnp
//   copy STEP X Y ANGLE MIRROR   per placed copy: its position in the top
//                        step's frame in inches, its clockwise angle, YES/NO
//   pnp-rows N           component rows of the pick-and-place lists
//   features N           features written into the Gerber layers
//   skipped N            features and holes left out
//   holes N              holes written into the drill files
//   slots N              slots written into the drill files
//   diagnostics N        lines of the converter's diagnostics
//   note TEXT            per line of the import's notes: entries refused,
//                        copies left out (at most as many items as the main
//                        window's object table takes), layers not read whole,
//                        feature counts that differ from the declared one,
//                        signal layers without features, layers slotted by
//                        name, contours wound against their flag
// A job without its layer matrix is refused.
// A job that cannot be prepared, a missing step or a conversion that writes
// nothing is "error TEXT" (exit 1).  The working copy and the extracted
// archive are removed before the command ends.

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/core/AsciiText.h"
#include "app/objects/ObjectTable.h"
#include "app/odbpp/OdbFiles.h"
#include "app/odbpp/OdbImport.h"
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
        if (!chosen && (wanted.empty() || EqualsNoCase(step.name, wanted))) chosen = &step;
    if (!chosen) return wanted.empty() ? "the job has no step" : "no step named " + wanted;
    const std::string stepPath = OdbPath({jobRoot, "steps", chosen->name});
    if (FindLayerMatrixFile(stepPath.c_str(), jobRoot.c_str()).empty()) return kNoLayerMatrix;
    if (!ConvertStep(chosen->name.c_str(), stepPath.c_str(), outputFolder.c_str(), jobRoot.c_str(), &report))
        return "step " + chosen->name + " converted no file";
    return {};
}

// The pipeline's board for the command: every step's files go into the
// output folder, a converted step is a template of one item, copies are
// only listed.
class ConversionBoard final : public OdbImportHost {
public:
    explicit ConversionBoard(std::string folder) : folder_(std::move(folder)) {}
    std::string OutputFolder(const std::string&) override { return folder_; }
    void StepConverted(const std::string&, const std::string&, const StepConversionReport& step) override {
        report.files.insert(report.files.end(), step.files.begin(), step.files.end());
        report.features += step.features;
        report.skipped += step.skipped;
        report.holes += step.holes;
        report.slots += step.slots;
        report.diagnostics += step.diagnostics;
    }
    bool ImportOutputSet(const OdbOutputSet&, OdbTemplate& made) override {
        made.id = conversions_++;
        made.items = 1;
        ++items_;
        return true;
    }
    // As many items as the main window's object table takes.
    int FreeItemCapacity() override { return kMaxObjects - items_; }
    int ItemCapacity() override { return kMaxObjects; }
    bool PlaceCopy(const OdbTemplate&, const OdbCopy&) override {
        ++items_;
        return true;
    }
    void DeleteTemplate(const OdbTemplate&) override {}
    bool GroupImportedObjects() override { return false; }
    int NewItemCount() override { return conversions_; }

    StepConversionReport report;

private:
    std::string folder_;
    int conversions_ = 0;
    int items_ = 0;
};

// The rows of a pick-and-place list: its lines after the units and header
// lines.
long long PickAndPlaceRows(const std::string& path) {
    std::string text;
    if (!ReadOdbTextFile(path, text)) return 0;
    const long long lines = static_cast<long long>(SplitOdbLines(text).size());
    return lines > 2 ? lines - 2 : 0;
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
    StepConversionReport report;
    OdbImportResult imported;
    std::string notes;
    bool cleaned = true;
    std::string cleanupError;
    if (step.empty()) {
        ConversionBoard board(positional[1]);
        std::string summary;
        constexpr std::string_view kPreparation = "ODB++ preparation failed:\r\n";
        if (ImportOdbJob(argument.JobFolder(), summary, board, &imported) == 0)
            error = summary.empty()                     ? "nothing was converted"
                    : summary.starts_with(kPreparation) ? summary.substr(kPreparation.size())
                                                        : summary;
        report = board.report;
        cleaned = argument.Remove(cleanupError);
        notes = imported.notes;
    } else {
        odb_prepare::PreparedJob job(odb_prepare::DefaultLimits());
        if (!odb_prepare::TryPrepare(job, argument.JobFolder().c_str(), error)) {
            std::string failed;
            if (!odb_prepare::Cleanup(job, failed)) error += "\r\n" + failed;
            argument.Remove(failed);
            return CommandError(out, error);
        }
        error = ConvertJobStep(job.ImportRoot, positional[1], step, report);
        for (const std::string& note : report.notes) notes += note + "\r\n";
        cleaned = odb_prepare::Cleanup(job, cleanupError) && argument.Remove(cleanupError);
    }
    if (!error.empty()) {
        for (char& c : error)
            if (c == '\r' || c == '\n') c = ' ';
        return CommandError(out, error);
    }
    argument.PrintArchiveLines(out);
    if (!imported.topStep.empty()) std::fprintf(out, "top-step %s\n", imported.topStep.c_str());
    long long rows = 0;
    for (const auto& [kind, path] : report.files) {
        std::error_code missing;
        if (!std::filesystem::exists(path, missing)) continue;  // merged into the other side's list
        std::fprintf(out, "file %s %s\n", kind.c_str(), LastPathPart(path).c_str());
        if (kind == "pnp") rows += PickAndPlaceRows(path);
    }
    for (const OdbCopy& copy : imported.copies)
        std::fprintf(out, "copy %s %.6f %.6f %g %s\n", copy.step.c_str(), copy.xInch, copy.yInch, copy.angle,
                     copy.mirror ? "YES" : "NO");
    std::fprintf(out, "features %lld\n", static_cast<long long>(report.features));
    std::fprintf(out, "skipped %lld\n", static_cast<long long>(report.skipped));
    std::fprintf(out, "holes %lld\n", static_cast<long long>(report.holes));
    std::fprintf(out, "slots %lld\n", static_cast<long long>(report.slots));
    std::fprintf(out, "diagnostics %lld\n", static_cast<long long>(report.diagnostics));
    std::fprintf(out, "pnp-rows %lld\n", rows);
    for (std::string_view rest = notes; !rest.empty();) {
        const size_t end = rest.find("\r\n");
        if (end > 0) std::fprintf(out, "note %.*s\n", static_cast<int>(std::min(end, rest.size())), rest.data());
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
    }
    if (!cleaned) return CommandError(out, cleanupError);
    return 0;
}
