// mvtool gcode-isolate FILE.gbr --tools 8,16 [--rubout 32] [--mm]
//   [--side top|bottom] [--rotate DEG] [--window X0,Y0,X1,Y1]
//   [--geometry OUT.txt] OUT.GNC
// Reads a Gerber layer at 1000 dpi for each tool (mil), computes its tool
// path and contours, and writes one program: an isolation body per tool
// and, with --rubout, a rub-out body of that tool, each in nearest-next
// order, clipped to the machining window (machine inches) when one is given.
// The rub-out body is the full rub-out of the whole layer by the job layer
// (T1 = the first isolation tool, the --rubout tool in slot 0); its paths
// lie in the Gerber elements' frame, as the isolation contours do, and are
// written through the first isolation layer without offsets.
// --geometry writes what was to be cut, in machine inches, one element a
// line ("L x1 y1 x2 y2"; "A cx cy r x1 y1 x2 y2 large full", the arc from
// x1 y1 to x2 y2 that sweeps more than half a turn when large is 1, the
// whole circle when full is 1; rub-out segments "R x1 y1 x2 y2"), for tests.
// Every tool writes in one frame, the first tool's: X is the file's X, Y
// the file's Y plus the first tool's layer height (the bottom side: minus
// the file's Y).  Each tool cuts to its own depth (a V-bit the depth that
// gives its width), as the job's isolation program does.
// Prints:
//   tool T contours N length-in L   per tool
//   rubout-paths N                  with --rubout
//   origin X Y                      where the file's origin lies (machine
//                                   inches, before a rotation)
//   lines N                         lines of the program
//   feed-length-in L                XY length of the feed and arc moves

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "app/core/GcodeBuffer.h"
#include "app/core/JobToolWidths.h"
#include "app/core/Tarray.h"
#include "app/core/ToolKey.h"
#include "app/core/TrackedHeap.h"
#include "app/geometry/CNCVector.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "app/joblayer/CNCObject.h"
#include "app/joblayer/JobLayerGlobals.h"
#include "app/joblayer/JobLayerSettings.h"
#include "app/joblayer/RubOutTools.h"
#include "app/machine/CanonRecord.h"
#include "app/machine/Interpreter.h"
#include "app/machine/InterpreterDriver.h"
#include "app/toolpath/ContourConversion.h"
#include "app/toolpath/GerberToolLayer.h"
#include "app/toolpath/PolylineContour.h"
#include "app/toolpath/ToolpathComputation.h"
#include "app/writers/MachineProfile.h"
#include "app/writers/OutputTransform.h"
#include "app/writers/PeckSettings.h"
#include "app/writers/ProgramFrame.h"
#include "app/writers/ToolNames.h"
#include "app/writers/ToolParameters.h"
#include "app/writers/WriterGlobals.h"
#include "platform/AtomicFileWrite.h"
#include "tools/mvtool/Commands.h"

namespace {

constexpr double kDotsPerInch = 1000.0;

struct IsolateOptions {
    std::string input, output, geometry;
    std::vector<double> toolsMil;
    double ruboutMil = 0;
    bool metric = false;
    bool bottom = false;
    double rotateDegrees = 0;
    MachiningWindow window;
};

// The full rub-out of the whole layer with T1 = the first isolation tool
// and the rub-out tool alone; the job layer holds the paths in T1's slot 0.
std::unique_ptr<CNCObject> ComputeRubOut(const IsolateOptions& options, std::string& error) {
    JobLayerSettings settings = CurrentJobLayerSettings();
    settings.layerResolution = kDotsPerInch;
    const Length first = Length::FromMil(options.toolsMil[0]);
    SetJobInsulationTools({&first, 1});
    settings.fullRubOut = true;
    SetJobLayerSettings(settings);
    SetUsableRubOutTools({options.ruboutMil * 0.001});
    auto job = std::make_unique<CNCObject>();
    LoadGeneration.fetch_add(1);
    if (!job->LoadGerber(options.input, 0, LayerKind::kCopper, 0, 0, 0, 0, 0) || !job->GetToolLayer(0)) {
        error = job->LoadFailure.empty() ? "cannot use " + options.input : job->LoadFailure;
        return nullptr;
    }
    job->RubOutRegionCount = 1;
    job->RubOutRegions[0] = job->WholeLayerRegion();
    if (!job->BuildRubOut(1)) {
        error = "cannot rub out " + options.input + ": the layer was not traced";
        return nullptr;
    }
    return job;
}

void SetOutput(CNCVector& layer, const Gerber& gerber, double layerHeight, const IsolateOptions& options) {
    layer.Resolution = kDotsPerInch;
    layer.LayerHeight = layerHeight;
    layer.SourceFileName = options.input;
    if (options.rotateDegrees != 0)
        layer.SetRotation(options.rotateDegrees * std::numbers::pi / 180, (gerber.minX + gerber.maxX) / 2,
                          (gerber.minY + gerber.maxY) / 2);
}

// What the layer's contours are to cut, in machine inches.
void AddContourGeometry(CNCVector& layer, std::string& text) {
    char line[400];
    for (int i = 0; i < layer.ContourList->Count(); ++i) {
        ContourRecord record{};
        if (!layer.ContourList->GetAt(i, &record)) continue;
        int offset = 0;
        StreamElement element;
        while (NextStreamElement(record.elements, record.byteLength, &offset, &element)) {
            if (element.length == kLineElementBytes) {
                LineRecord l = ReadLineElement(element.body);
                layer.RotatePoint(&l.x1, &l.y1);
                layer.RotatePoint(&l.x2, &l.y2);
                std::snprintf(line, sizeof line, "L %.9f %.9f %.9f %.9f\n", OutputXInch(layer, l.x1),
                              OutputYInch(layer, l.y1), OutputXInch(layer, l.x2), OutputYInch(layer, l.y2));
            } else {
                ArcRecord a = ReadArcElement(element.body);
                // Which of the two arcs between the ends is cut: the sweep
                // in layer coordinates, before rotation and output mirroring
                // (neither changes its size).
                const double a1 = std::atan2(a.startY - a.centreY, a.startX - a.centreX);
                const double a2 = std::atan2(a.endY - a.centreY, a.endX - a.centreX);
                double sweep = std::fmod(a.counterClockwise ? a2 - a1 : a1 - a2, 2 * std::numbers::pi);
                if (sweep < 0) sweep += 2 * std::numbers::pi;
                const bool full = a.fullCircle || (a.startX == a.endX && a.startY == a.endY);
                const int large = full || sweep > std::numbers::pi ? 1 : 0;
                layer.RotatePoint(&a.centreX, &a.centreY);
                layer.RotatePoint(&a.startX, &a.startY);
                layer.RotatePoint(&a.endX, &a.endY);
                // The end points belong to the path even where they lie
                // slightly inside the circle.
                std::snprintf(
                    line, sizeof line,
                    "A %.9f %.9f %.9f %.9f %.9f %.9f %.9f %d %d\nL %.9f %.9f %.9f %.9f\nL %.9f %.9f %.9f %.9f\n",
                    OutputXInch(layer, a.centreX), OutputYInch(layer, a.centreY), a.radius / layer.Resolution,
                    OutputXInch(layer, a.startX), OutputYInch(layer, a.startY), OutputXInch(layer, a.endX),
                    OutputYInch(layer, a.endY), large, full ? 1 : 0, OutputXInch(layer, a.startX),
                    OutputYInch(layer, a.startY), OutputXInch(layer, a.startX), OutputYInch(layer, a.startY),
                    OutputXInch(layer, a.endX), OutputYInch(layer, a.endY), OutputXInch(layer, a.endX),
                    OutputYInch(layer, a.endY));
            }
            text += line;
        }
    }
}

void AddPolylineGeometry(CNCVector& layer, const Tarray& list, std::string& text) {
    char line[200];
    for (int i = 0; i < list.Count(); ++i) {
        PolylineContour record{};
        if (!list.GetAt(i, &record)) continue;
        for (int32_t k = 1; k < record.pointCount; ++k) {
            double x1 = record.points[2 * k - 2] + layer.RuboutOffsetX,
                   y1 = record.points[2 * k - 1] + layer.RuboutOffsetY;
            double x2 = record.points[2 * k] + layer.RuboutOffsetX, y2 = record.points[2 * k + 1] + layer.RuboutOffsetY;
            layer.RotatePoint(&x1, &y1);
            layer.RotatePoint(&x2, &y2);
            std::snprintf(line, sizeof line, "R %.9f %.9f %.9f %.9f\n", OutputXInch(layer, x1), OutputYInch(layer, y1),
                          OutputXInch(layer, x2), OutputYInch(layer, y2));
            text += line;
        }
    }
}

// XY length (inches) of the feed and arc moves our interpreter makes of the
// program; -1 when it refuses the program.
double FeedLength(const std::string& path) {
    auto interpreter = std::make_unique<Interpreter>();
    ProgramRun run;
    const bool done = InterpretProgram(*interpreter, path.c_str(), &run);
    std::unique_ptr<CanonRecordList> records(run.records);
    if (!done || !records) return -1;
    double length = 0, x = 0, y = 0;
    for (int i = 0; i < records->Count(); ++i) {
        CanonRecord r;
        records->GetAt(i, &r);
        if (r.Code == CANON_STRAIGHT_RAPID) {
            x = r.D0, y = r.D1;
        } else if (r.Code == CANON_STRAIGHT_FEED) {
            length += std::hypot(r.D0 - x, r.D1 - y);
            x = r.D0, y = r.D1;
        } else if (r.Code == CANON_ARC_FEED_LINE) {
            length += std::hypot(r.D2 - r.D0, r.D3 - r.D1);
            x = r.D2, y = r.D3;
        } else if (r.Code == CANON_ARC_FEED) {
            double radius = std::hypot(r.D0 - r.D4, r.D1 - r.D5);
            double a1 = std::atan2(r.D1 - r.D5, r.D0 - r.D4), a2 = std::atan2(r.D3 - r.D5, r.D2 - r.D4);
            double sweep = r.I1 > 0 ? a2 - a1 : a1 - a2;
            while (sweep <= 1e-12) sweep += 2 * std::numbers::pi;
            length += radius * sweep;
            x = r.D2, y = r.D3;
        }
    }
    return length;
}

int CountLines(const char* text, int length) {
    int lines = 0;
    for (int i = 0; i < length; ++i) lines += text[i] == '\n';
    return lines;
}

void AddRuboutTool(Tarray& list, double diameterInch, int32_t toolId) {
    std::vector<unsigned char> entry(kRuboutToolEntrySize, 0);
    ToolRecord tool{};
    tool.Diameter = diameterInch;
    tool.ToolID = toolId;
    tool.Type = 0x10000;
    std::memcpy(entry.data(), &diameterInch, 8);
    std::memcpy(entry.data() + kRuboutEntryToolOffset, &tool, sizeof tool);
    list.Put(entry.data(), 1);
}

}  // namespace

int GcodeIsolateCommand(const CommandArguments& arguments, std::FILE* out) {
    IsolateOptions options;
    const char* usage =
        "usage: gcode-isolate FILE.gbr --tools T1,T2 [--rubout T] [--mm] [--side top|bottom] "
        "[--rotate DEG] [--window X0,Y0,X1,Y1] [--geometry OUT.txt] OUT.GNC";
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--mm") {
            options.metric = true;
            continue;
        }
        if (argument == "--tools" || argument == "--rubout" || argument == "--side" || argument == "--rotate" ||
            argument == "--window" || argument == "--geometry") {
            if (i + 1 >= arguments.size()) return CommandError(out, argument + " needs a value");
            const std::string& text = arguments[++i];
            std::vector<double> values;
            if (argument == "--tools" && !ReadNumberList(text, 0.1, 1000, options.toolsMil))
                return CommandError(out, "--tools must be numbers from 0.1 to 1000 mil: " + text);
            if (argument == "--rubout" && !ReadNumber(text, 0.1, 1000, options.ruboutMil))
                return CommandError(out, "--rubout must be a number from 0.1 to 1000 mil: " + text);
            if (argument == "--side") {
                if (text != "top" && text != "bottom")
                    return CommandError(out, "--side must be top or bottom: " + text);
                options.bottom = text == "bottom";
            }
            if (argument == "--rotate" && !ReadNumber(text, -360, 360, options.rotateDegrees))
                return CommandError(out, "--rotate must be degrees from -360 to 360: " + text);
            if (argument == "--window") {
                if (!ReadNumberList(text, -1000, 1000, values) || values.size() != 4)
                    return CommandError(out, "--window must be four inch values X0,Y0,X1,Y1: " + text);
                options.window = {values[0], values[1], values[2], values[3], true};
            }
            if (argument == "--geometry") options.geometry = text;
        } else if (std::string error; !TakeFileArgument(argument, options.input, options.output, error)) {
            return CommandError(out, error);
        }
    }
    if (options.input.empty() || options.output.empty() || options.toolsMil.empty()) return CommandError(out, usage);
    if (options.toolsMil.size() > 8) return CommandError(out, "at most 8 isolation tools");

    ResetWriterGlobals();
    ResetToolStores();
    ResetMachineProfile();
    WriterGlobals.Output.MetricOutput = options.metric ? 1 : 0;
    WriterGlobals.Window = options.window;
    JobToolSlots& slots = GetToolStores().job.slots;
    Tarray ruboutTools(kRuboutToolEntrySize, 1, 4);
    GetToolStores().ruboutTools = &ruboutTools;
    SetHighestUsableRuboutTool(-1);

    for (size_t t = 0; t < options.toolsMil.size(); ++t) {
        SetToolDiameter(slots.tool[t], Length::FromMil(options.toolsMil[t]));
        slots.tool[t].ToolID = static_cast<int32_t>(t) + 1;
    }

    ClearGcodeBuffer();
    WriteGCodeHeader();
    std::string geometry;
    std::string report;
    char text[200];
    // The first tool's layer height serves every tool: a reading grown by a
    // wider tool reaches farther, which must not move its paths.
    double layerHeight = -1;
    auto toolLayer = [&](double mil, std::unique_ptr<CNCGerber>& reader, std::unique_ptr<Tarray>& registry,
                         std::string& error) -> std::unique_ptr<CNCVector> {
        double toolDots = mil * 0.001 * kDotsPerInch;
        reader = ReadGerberForTool(options.input, kDotsPerInch, toolDots, error);
        if (!reader) return nullptr;
        registry = NewArcSourceRegistry();
        auto layer = NewGerberToolLayer(*reader->Layer(), toolDots, registry.get());
        ComputeToolpath(*layer, nullptr, nullptr);
        if (layerHeight < 0) layerHeight = std::ceil(reader->Layer()->maxY) / kDotsPerInch;
        SetOutput(*layer, *reader->Layer(), layerHeight, options);
        layer->PathToolWidth = toolDots;
        return layer;
    };
    // The first isolation layer, kept to write the rub-out paths in its frame.
    std::unique_ptr<CNCGerber> firstReader;
    std::unique_ptr<Tarray> firstRegistry;
    std::unique_ptr<CNCVector> first;
    for (size_t t = 0; t < options.toolsMil.size(); ++t) {
        double mil = options.toolsMil[t];
        std::unique_ptr<CNCGerber> reader;
        std::unique_ptr<Tarray> registry;
        std::string error;
        auto layer = toolLayer(mil, reader, registry, error);
        if (!layer) {
            ClearGcodeBuffer();
            return CommandError(out, error);
        }
        ContoursToPaths(*layer, layer->PolyVector.PolyPaths, options.bottom);
        WriterGlobals.Profile.CurrentOperation = kOperationRoute;
        // The tool's own depth, as the job's isolation program cuts it.
        WriterGlobals.Profile.Depth[kOperationRoute] = GetToolDepth(slots.tool[t], kOperationRoute);
        WriterGlobals.PassDepthNote = FormatToolDepthTag(slots.tool[t], kOperationRoute);
        layer->WriteIsolationGCode(options.bottom, static_cast<int32_t>(t), static_cast<int32_t>(t), nullptr);
        int contours = layer->ContourList ? layer->ContourList->Count() : 0;
        std::snprintf(text, sizeof text, "tool %g contours %d length-in %.4f\n", mil, contours,
                      layer->TotalPathLength() / kDotsPerInch);
        report += text;
        if (layer->ContourList) AddContourGeometry(*layer, geometry);
        if (t == 0) {
            first = std::move(layer);
            firstReader = std::move(reader);
            firstRegistry = std::move(registry);
        }
    }
    if (options.ruboutMil > 0) {
        std::string error;
        std::unique_ptr<CNCObject> job = ComputeRubOut(options, error);
        if (!job) {
            ClearGcodeBuffer();
            return CommandError(out, error);
        }
        // The job layer's T1 is built from the same Gerber elements with the
        // same tool as the first isolation layer, and its rub-out points are
        // element coordinates like that layer's paths, which have no path
        // origin: the rub-out offsets are 0.
        Tarray* paths = job->GetToolLayer(0)->PolyVector.Rubout[0].Contours;
        AddRuboutTool(ruboutTools, options.ruboutMil * 0.001, static_cast<int32_t>(options.toolsMil.size()) + 1);
        SetHighestUsableRuboutTool(0);
        // The rub-out tool's own depth, as the job's rub-out program cuts it
        // (a usable rub-out tool in the route profile).
        ToolRecord tool{};
        int32_t holder = 0;
        if (GetToolByKey(kToolKeyRubout | 0, tool, holder)) {
            WriterGlobals.Profile.Depth[kOperationRubout] = WriterGlobals.Profile.Depth[kOperationRoute] =
                GetToolDepth(tool, kOperationRubout);
            WriterGlobals.PassDepthNote = FormatToolDepthTag(tool, kOperationRoute);
        }
        if (paths) {
            first->WriteRuboutGCode(paths, options.bottom, 0, 0, 0, static_cast<int32_t>(options.toolsMil.size()));
            AddPolylineGeometry(*first, *paths, geometry);
        }
        std::snprintf(text, sizeof text, "rubout-paths %d\n", paths ? paths->Count() : 0);
        report += text;
    }
    std::snprintf(text, sizeof text, "origin %.6f %.6f\n", OutputXInch(*first, 0), OutputYInch(*first, 0));
    report += text;
    WriterGlobals.PassDepthNote.clear();
    GetToolStores().ruboutTools = nullptr;
    WriteGCodeFooter();
    int length = GetGcodeBufferLength();
    int lines = CountLines(GcodeBuffer.text, length);
    bool saved = SaveGcodeBuffer(options.output.c_str());
    ClearGcodeBuffer();
    if (!saved) return CommandError(out, "cannot write " + options.output);
    if (!options.geometry.empty() &&
        mivra::platform::ReplaceFileContents(options.geometry, geometry.data(), geometry.size(),
                                             mivra::platform::TargetLink::Follow) !=
            mivra::platform::ReplaceResult::Replaced)
        return CommandError(out, "cannot write " + options.geometry);
    double feedLength = FeedLength(options.output);
    std::fprintf(out, "%slines %d\nfeed-length-in %.6f\n", report.c_str(), lines, feedLength);
    return 0;
}
