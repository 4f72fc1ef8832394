// mvtool gcode-drill FILE.drl [--mm] [--format I.D:L|T|N:in|mm] [--peck [1|2]]
// [--router-mil D] [--countersink] OUT.GNC: the drill program of a job of
// this one file (top side, the default machine profile, a drill per size,
// the file's coordinates as machine coordinates); --peck drills in depth
// passes (1, also without a number) or G83 cycles (2), --router-mil gives
// every size a router of D mil (slots milled, holes routed), --countersink
// writes the file's countersink program.
//   tools N    distinct tool numbers
//   holes N    holes written
//   slots N    slots in the file (routed ones too)
//   unread-routes N   circular rout moves of the file, not read
//   lines N    lines of the program
// A file without holes is refused.

#include <cctype>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "app/core/GcodeBuffer.h"
#include "app/core/ProjectToolHost.h"
#include "app/core/Tarray.h"
#include "app/core/ToolKey.h"
#include "app/geometry/CNCVector.h"
#include "app/writers/DrillData.h"
#include "app/writers/DrillHits.h"
#include "app/writers/DrillProgramBuilder.h"
#include "app/writers/WriterGlobals.h"
#include "tools/mvtool/Commands.h"

int GcodeDrillCommand(const CommandArguments& arguments, std::FILE* out) {
    std::string input, output, error;
    ExcellonFormat format = ExcellonDefaults();
    bool millimetres = false, countersink = false;
    int peck = 0;
    double routerMil = 0;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--mm") {
            millimetres = true;
        } else if (argument == "--countersink") {
            countersink = true;
        } else if (argument == "--peck" &&
                   (i + 1 >= arguments.size() || arguments[i + 1].size() != 1 || !std::isdigit(arguments[i + 1][0]))) {
            peck = 1;
        } else if (argument == "--router-mil") {
            if (i + 1 >= arguments.size()) return CommandError(out, argument + " needs a value");
            const std::string& value = arguments[++i];
            char* end = nullptr;
            routerMil = std::strtod(value.c_str(), &end);
            if (end == value.c_str() || *end || !(routerMil > 0 && routerMil <= 1000))
                return CommandError(out, "--router-mil must be a width of more than 0 and at most 1000 mil: " + value);
        } else if (argument == "--format" || argument == "--peck") {
            if (i + 1 >= arguments.size()) return CommandError(out, argument + " needs a value");
            const std::string& value = arguments[++i];
            if (argument == "--format") {
                if (!ParseExcellonFormat(value, format))
                    return CommandError(out, "--format must be I.D:L|T|N:in|mm: " + value);
            } else if (value == "1" || value == "2") {
                peck = value[0] - '0';
            } else {
                return CommandError(out, "--peck must be 1 or 2: " + value);
            }
        } else if (!TakeFileArgument(argument, input, output, error)) {
            return CommandError(out, error);
        }
    }
    if (input.empty() || output.empty())
        return CommandError(out,
                            "usage: gcode-drill FILE.drl [--mm] [--format I.D:L|T|N:in|mm] [--peck [1|2]] "
                            "[--router-mil D] [--countersink] OUT.GNC");
    std::unique_ptr<TDrill> drill = ReadDrillFile(input, 0, format, error);
    if (!drill) return CommandError(out, error);
    if (drill->Holes()->Count() == 0) return CommandError(out, input + " holds no holes");
    drill->CounterSink = countersink ? 1 : 0;

    ResetWriterGlobals();
    ResetToolStores();
    WriterGlobals.Output.MetricOutput = millimetres ? 1 : 0;
    WriterGlobals.Profile.PeckDrill = peck;
    // Hole coordinates are layer inches with Y negated: at one dot per inch
    // and a zero layer height the output transform gives them back as the
    // file has them.
    // A router for every hole size through the project drill tool list.
    Tarray routers(kDrillToolEntrySize, 1, 16);
    if (routerMil > 0) {
        std::vector<unsigned char> bytes(kDrillToolEntrySize);
        for (int i = 0; i < drill->Holes()->Count(); ++i) {
            DrillHole hole{};
            if (!drill->Holes()->GetAt(i, &hole)) continue;
            DrillToolEntry entry{};
            entry.HoleDiameter = hole.Diameter;
            entry.Tool.Type = kToolTypeRouter;
            entry.Tool.Diameter = routerMil / 1000;
            entry.Tool.ToolID = -1;
            std::snprintf(entry.Name, sizeof entry.Name, "router %.1f mil", routerMil);
            StoreDrillToolEntry(entry, bytes.data());
            routers.Put(bytes.data(), static_cast<uint64_t>(DrillToolKey(hole.Diameter)));
        }
        GetToolStores().drillTools = &routers;
    }
    CNCVector layer(0, nullptr, nullptr, nullptr, input.c_str(), nullptr, 0, 0, 0, 0);
    layer.Resolution = 1;
    layer.LayerHeight = 0;
    const std::vector<DrillJobLayer> job = {{&layer, drill.get(), 0, true}};
    if (countersink)
        BuildCountersinkProgram(job, 0);
    else
        BuildDrillProgram(job, 0);
    GetToolStores().drillTools = nullptr;
    if (!SaveGcodeBuffer(output.c_str())) return CommandError(out, "cannot write " + output);

    std::set<int32_t> tools;
    for (const auto& [key, entry] : GetProgramToolList()) tools.insert(entry.ToolIndex);
    int slots = 0;
    for (int i = 0; i < drill->Holes()->Count(); ++i) {
        DrillHole hole{};
        if (drill->Holes()->GetAt(i, &hole) && hole.Slot) ++slots;
    }
    int lines = 0;
    for (int i = 0; i < GcodeBuffer.length; ++i) lines += GcodeBuffer.text[i] == '\n';
    std::fprintf(out, "tools %zu\n", tools.size());
    std::fprintf(out, "holes %d\n", HolesWrittenByLastProgram());
    std::fprintf(out, "slots %d\n", slots);
    std::fprintf(out, "unread-routes %d\n", drill->UnreadRoutes);
    std::fprintf(out, "lines %d\n", lines);
    ClearGcodeBuffer();
    return 0;
}
