// mvtool job-programs [--top F] [--bottom F] [--outline F] [--paste F]
//   [--tools D1,D2,...] [--profile P.mpf] [--rubout-all] [--workers N] OUTDIR
// Imports the Gerber files as one job under the machine profile (copper of
// both sides, the outline as a mechanical layer, the paste layer as a
// stencil, cut by the 8-mil stencil tool), enables one insulation slot per
// diameter (inches), computes the tool paths as object jobs (with
// --rubout-all also a rub-out region over every copper item, the insulation
// tools rubbing out), builds every program
// as the program assembly does and writes each as OUTDIR/<process>.ngc.
// --workers sets the thread setting ("Multithreading2").  Prints:
//   note TEXT                 what the profile's loading corrected
//   workers N                 the worker limit the batch ran under
//   programs N                programs written
//   program NAME LINES        per file, in process-list order
//   extent SIDE X0 Y0 X1 Y1   machine inches the side's items cover
//   tool-max-in D             the largest tool of the job
// The hole and export options are JobProgramsExtras'.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/GcodeBuffer.h"
#include "app/core/IniSettings.h"
#include "app/core/JobToolWidths.h"
#include "app/core/Tarray.h"
#include "app/core/ToolKey.h"
#include "app/geometry/CNCVector.h"
#include "app/joblayer/CNCObject.h"
#include "app/joblayer/JobLayerGlobals.h"
#include "app/joblayer/JobLayerSettings.h"
#include "app/joblayer/RubOutTools.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ItemThreads.h"
#include "app/objects/MillingPrograms.h"
#include "app/objects/ObjectJobs.h"
#include "app/objects/ObjectTable.h"
#include "app/writers/MachineProfile.h"
#include "app/writers/OperationSettings.h"
#include "app/writers/OutputTransform.h"
#include "app/writers/PeckSettings.h"
#include "app/writers/ProgramAssembly.h"
#include "app/writers/ToolNames.h"
#include "app/writers/WriterGlobals.h"
#include "platform/AtomicFileWrite.h"
#include "tools/mvtool/Commands.h"
#include "tools/mvtool/JobProgramsExtras.h"

namespace {

constexpr double kDotsPerInch = 1000.0;

struct JobFile {
    const char* option;
    LayerKind kind;
    int side;
    bool stencil;
    std::string path;
};

// The job's output placement: the files' own frame, as the drill files'
// holes are written.  A layer's points (its copper's element frame, in
// which its tool layers write too) plus the copper layer's origin are its
// copper raster's dots; taking that origin off gives the files' dots, Y
// negated: the top side writes the files' X and Y, the bottom side the
// files' X and minus Y.
class ToolJobBuilders : public MillingJobBuilders {
public:
    ToolJobBuilders(MillingProgramSettings settings, std::vector<DrillJobLayer> drills = {})
        : MillingJobBuilders([drills] { return drills; }, settings) {}

    static void Place(CNCObject& item) {
        const CNCVector* copper = item.CopperLayer();
        if (!copper) return;
        const double originX = copper->OriginX, originY = copper->OriginY;
        auto place = [&](CNCVector& layer) {
            layer.Resolution = kDotsPerInch;
            layer.LayerHeight = 0;
            layer.OutputShiftX = -originX;
            layer.OutputShiftY = -originY;
            layer.BottomOffsetY = 0;
        };
        place(*item.CopperLayer());
        for (int t = 0; t < CNCObject::kTools; ++t)
            if (CNCVector* tool = item.GetToolLayer(t)) place(*tool);
    }

protected:
    void PlaceItem(CNCObj& item) override {
        if (item.Layer()) Place(*item.Layer());
    }
};

int CountLines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// A list file name of a process: its list text with characters a file name
// should not hold replaced.
std::string ProcessFileName(const char* text) {
    std::string name;
    for (const char* c = text; *c; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c)) || *c == '-' || *c == '_')
            name += *c;
        else if (*c == ' ')
            name += '_';
    }
    return name;
}

void AddRuboutEntry(Tarray& list, int index, const ToolRecord& tool) {
    std::vector<unsigned char> entry(kRuboutToolEntrySize, 0);
    std::memcpy(entry.data(), &tool.Diameter, 8);
    std::memcpy(entry.data() + kRuboutEntryToolOffset, &tool, sizeof tool);
    list.Put(entry.data(), static_cast<uint64_t>(index + 1));
}

}  // namespace

int JobProgramsCommand(const CommandArguments& arguments, std::FILE* out) {
    std::vector<JobFile> files = {{"--top", LayerKind::kCopper, 0, false, ""},
                                  {"--bottom", LayerKind::kCopper, 1, false, ""},
                                  {"--outline", LayerKind::kMechanical, 0, false, ""},
                                  {"--paste", LayerKind::kCopper, 0, true, ""}};
    std::vector<double> tools;
    std::string profile, folder;
    bool ruboutAll = false;
    double workers = 0;
    JobProgramExtras extras;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        std::string extraError;
        if (TakeJobProgramExtra(arguments, i, extras, extraError)) {
            if (!extraError.empty()) return CommandError(out, extraError);
            continue;
        }
        if (argument == "--rubout-all") {
            ruboutAll = true;
            continue;
        }
        auto file = std::find_if(files.begin(), files.end(), [&](const JobFile& f) { return argument == f.option; });
        if (file != files.end() || argument == "--tools" || argument == "--profile" || argument == "--workers") {
            if (i + 1 >= arguments.size()) return CommandError(out, argument + " needs a value");
            const std::string& value = arguments[++i];
            if (file != files.end()) {
                file->path = value;
            } else if (argument == "--tools") {
                if (!ReadNumberList(value, 0.0001, 1, tools) || tools.size() > 8)
                    return CommandError(out, "--tools must list 1 to 8 diameters in inches from 0.0001 to 1: " + value);
            } else if (argument == "--profile") {
                profile = value;
            } else if (!ReadNumber(value, 1, 128, workers) || workers != std::floor(workers)) {
                return CommandError(out, "--workers must be a whole number from 1 to 128: " + value);
            }
        } else if (!argument.empty() && argument[0] == '-') {
            return CommandError(out, "unknown option: " + argument);
        } else if (folder.empty()) {
            folder = argument;
        } else {
            return CommandError(out, "too many arguments: " + argument);
        }
    }
    const char* usage =
        "usage: job-programs [--top F] [--bottom F] [--outline F] [--paste F] [--tools D1,D2,...] "
        "[--profile P.mpf] [--rubout-all] [--workers N] [--drill F.drl] [--drill-bottom F.drl] [--marking] "
        "[--entry-points] [--export DIR [--prefix P] [--ext E]] OUTDIR";
    if (folder.empty()) return CommandError(out, usage);
    if (std::none_of(files.begin(), files.end(), [](const JobFile& f) { return !f.path.empty(); }) &&
        extras.drillPath[0].empty() && extras.drillPath[1].empty())
        return CommandError(out, "no layer file given");
    for (const JobFile& file : files)
        if (!file.path.empty() && !std::filesystem::is_regular_file(file.path))
            return CommandError(out, "cannot read " + file.path);
    if (!profile.empty() && !std::filesystem::is_regular_file(profile))
        return CommandError(out, "cannot read " + profile);
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return CommandError(out, "no such folder: " + folder);
    if (tools.empty()) tools = {0.008};

    // The machine profile and the job's tools.
    ResetWriterGlobals();
    ResetToolStores();
    ResetMachineProfile();
    JobToolSettings& job = GetToolStores().job;
    if (!profile.empty()) {
        for (const std::string& note :
             LoadOperationSettingsFrom(profile.c_str(), WriterGlobals.Output.MachineResolution))
            std::fprintf(out, "note %s\n", note.c_str());
        job.cut.finalCutEnabled = IniFileReadInt(profile.c_str(), "CUT", "FinalCutEnabled", 0) != 0 ? 1 : 0;
        job.cut.finalCutPasses = IniFileReadInt(profile.c_str(), "CUT", "FinalCutPasses", 1);
    }
    InsulationToolEntry entries[8];
    for (int t = 0; t < 8; ++t) {
        ToolRecord tool{};
        tool.Type = kToolTypeEndMill;
        tool.Operation = 3;
        tool.ToolID = t + 1;
        tool.Diameter = t < static_cast<int>(tools.size()) ? tools[static_cast<size_t>(t)] : 0.1 + t;
        entries[t] = {tool, static_cast<uint8_t>(t < static_cast<int>(tools.size()) ? 1 : 0)};
    }
    BuildToolDiameterList(entries, nullptr);
    job.tools.cutTool.Type = kToolTypeEndMill;
    job.tools.cutTool.ToolID = 10;
    job.tools.finalCutTool = job.tools.cutTool;
    job.tools.finalCutTool.ToolID = 11;
    job.tools.singleTool.Type = kToolTypeEndMill;
    job.tools.singleTool.ToolID = 12;
    JobLayerSettings settings = CurrentJobLayerSettings();
    settings.layerResolution = kDotsPerInch;
    settings.stencilFirstValue = settings.stencilSecondValue = job.tools.singleTool.Diameter * 1000;
    settings.fullRubOut = true;
    std::vector<double> ruboutDiameters;
    Tarray ruboutTools(kRuboutToolEntrySize, 1, 8);
    GetToolStores().ruboutTools = &ruboutTools;
    double largest = job.tools.cutTool.Diameter;
    for (int t = 0; t < 8; ++t) {
        if (!job.slots.enabled[t]) continue;
        largest = std::max(largest, job.slots.tool[t].Diameter);
        AddRuboutEntry(ruboutTools, static_cast<int>(ruboutDiameters.size()), job.slots.tool[t]);
        ruboutDiameters.push_back(job.slots.tool[t].Diameter);
    }
    SetJobLayerSettings(settings);
    SetUsableRubOutTools(ruboutDiameters);
    // Every rub-out tool is an insulation tool that also rubs out.
    SetHighestUsableRuboutTool(static_cast<int>(ruboutDiameters.size()) - 1);
    if (workers > 0) SetThreadSetting(static_cast<int>(workers));
    std::string extrasError;
    if (!LoadJobProgramExtras(extras, extrasError)) {
        GetToolStores().ruboutTools = nullptr;
        return CommandError(out, extrasError);
    }

    // The layers load with the copper alone; their tool paths are the
    // batch's object jobs.
    HoldNewLayers = true;
    std::string failure;
    for (const JobFile& file : files) {
        if (file.path.empty()) continue;
        auto item = std::make_unique<CNCObj>();
        LoadGeneration.fetch_add(1);
        if (!item->LoadGerber(file.path, 0, file.stencil ? 1 : 0, 0, 0, 0, false, file.kind)) {
            failure = item->Layer() && !item->Layer()->LoadFailure.empty() ? item->Layer()->LoadFailure
                                                                           : "cannot use " + file.path;
            break;
        }
        item->SetKind(file.kind);
        item->SetLayer(file.side);
        if (!AddObjectToTable(item.get())) {
            failure = "the object table is full";
            break;
        }
        item.release();
    }
    HoldNewLayers = false;
    auto cleanUp = [&] {
        GetToolStores().ruboutTools = nullptr;
        FreeObjectTable();
    };
    if (!failure.empty()) {
        cleanUp();
        return CommandError(out, failure);
    }
    std::string report;
    FitJobDrills(extras, report);
    if (extras.workArea) report += "workarea rectangles " + std::to_string(extras.workArea->Count()) + "\n";
    const int limit = ComputeAllObjects(false);
    if (ruboutAll) {
        for (int i = 0; i < ObjectCount; ++i) {
            CNCObject* layer = ObjectTable[i]->Layer();
            if (layer && layer->Kind == LayerKind::kCopper && !layer->StencilFlag)
                ObjectTable[i]->AddRuboutRegion(layer->WholeLayerRegion());
        }
        ComputeAllRubOuts(1, false);
    }

    // The programs, as entering CNC mode builds them.
    MillingProgramSettings programSettings;
    ToolJobBuilders builders(programSettings, extras.jobLayers);
    ProgramSlots slots;
    BuildAllPrograms(builders, slots);
    int written = 0;
    char line[400];
    for (const ProcessListEntry& entry : MakeProcessList(slots, false)) {
        const std::string* text = slots.Text(entry.code);
        if (!text) continue;
        const std::string path = (std::filesystem::path(folder) / (ProcessFileName(entry.text) + ".ngc")).string();
        if (mivra::platform::ReplaceFileContents(path, text->data(), text->size(),
                                                 mivra::platform::TargetLink::Follow) !=
            mivra::platform::ReplaceResult::Replaced) {
            cleanUp();
            return CommandError(out, "cannot write " + path);
        }
        std::snprintf(line, sizeof line, "program %s %d\n", ProcessFileName(entry.text).c_str(), CountLines(*text));
        report += line;
        ++written;
    }
    // What the items of each side cover, in machine inches.
    for (int side = 0; side < 2; ++side) {
        double box[4] = {1e300, 1e300, -1e300, -1e300};
        for (int i = 0; i < ObjectCount; ++i) {
            CNCObject* layer = ObjectTable[i]->Layer();
            CNCVector* t1 = layer ? layer->GetToolLayer(0) : nullptr;
            if (!t1 || (layer->LayerGroup == 1 ? 1 : 0) != side) continue;
            ToolJobBuilders::Place(*layer);
            t1->BottomSide = side == 1;
            const double x0 = -t1->BaseOriginX, y0 = -t1->BaseOriginY;
            double out4[4];
            OutputBoxInch(*t1, x0, y0, x0 + layer->WidthDots, y0 + layer->HeightDots, out4);
            box[0] = std::min(box[0], out4[0]);
            box[1] = std::min(box[1], out4[1]);
            box[2] = std::max(box[2], out4[2]);
            box[3] = std::max(box[3], out4[3]);
        }
        if (box[0] > box[2]) continue;
        std::snprintf(line, sizeof line, "extent %s %.5f %.5f %.5f %.5f\n", side == 0 ? "top" : "bottom", box[0],
                      box[1], box[2], box[3]);
        report += line;
    }
    ExportJobPrograms(extras, slots, report);
    cleanUp();
    std::fprintf(out, "workers %d\nprograms %d\n%stool-max-in %.5f\n", limit, written, report.c_str(), largest);
    return 0;
}
