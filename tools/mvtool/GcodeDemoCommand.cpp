// mvtool gcode-demo OUT.GNC [--mm]: writes a program frame with the default
// machine profile: the header from the HEADER.GC template, a tool header,
// rapid, laser-rapid and feed moves, arcs in the R, I/J, half-turn and full
// circle forms, a tool change, and the footer.
//   file PATH / lines N / bytes N

#include <cmath>

#include "app/core/GcodeBuffer.h"
#include "app/core/ToolKey.h"
#include "app/geometry/CNCVector.h"
#include "app/writers/OperationProfile.h"
#include "app/writers/PeckSettings.h"
#include "app/writers/ProgramFrame.h"
#include "app/writers/WriterGlobals.h"
#include "tools/mvtool/Commands.h"

namespace {

// The demo layer: 1,000 dots to the inch on a board 2 inches high, top side.
constexpr double kResolution = 1000;
constexpr double kBoardHeight = 2;

struct Point {
    double x, y;  // machine inches
};

double Dx(Point p) {
    return p.x * kResolution;
}
double Dy(Point p) {
    return (kBoardHeight - p.y) * kResolution;
}

// An arc given on the machine: `turn` radians about the centre, counter-
// clockwise or not.  The layer's Y runs down, so the machine's sense of
// rotation is passed as it is and the turn gives the short/long choice.
void Arc(CNCVector& layer, Point start, Point end, Point centre, bool counterClockwise, double turn, double feed) {
    bool full = start.x == end.x && start.y == end.y;
    layer.WriteArcMove(full, counterClockwise, Dx(start), Dy(start), Dx(end), Dy(end), Dx(centre), Dy(centre), 0, turn,
                       feed, turn <= M_PI);
}

void Cut(CNCVector& layer, Point p, double feed) {
    layer.WriteFeedMove(Dx(p), Dy(p), UnknownCoordinate, feed);
}

void Plunge(CNCVector& layer, Point p) {
    double rapid = GetRapidHeight(-1);
    layer.WriteRapidMove(Dx(p), Dy(p), rapid);
    layer.WriteFeedMove(Dx(p), Dy(p), -GetOperationDepth(-1), GetPlungeRate(-1));
}

void WriteDemoProgram(CNCVector& layer) {
    const double feed = GetFeedRate(-1);
    WriteGCodeHeader();
    layer.WriteToolHeader(0, 0);
    Plunge(layer, {0.5, 0.5});
    Cut(layer, {1.5, 0.5}, feed);
    Arc(layer, {1.5, 0.5}, {2.0, 1.0}, {1.5, 1.0}, true, M_PI / 2, feed);    // R, short
    Arc(layer, {2.0, 1.0}, {1.5, 1.5}, {2.0, 1.5}, true, 1.5 * M_PI, feed);  // R, long
    WriterGlobals.Output.ArcIJ = true;
    Arc(layer, {1.5, 1.5}, {1.0, 1.0}, {1.5, 1.0}, true, M_PI / 2, feed);  // I and J
    Arc(layer, {1.0, 1.0}, {1.0, 0.6}, {1.0, 0.8}, false, M_PI, feed);     // half turn
    Arc(layer, {1.0, 0.6}, {1.0, 0.6}, {1.0, 0.8}, true, 2 * M_PI, feed);  // full circle
    WriterGlobals.Output.ArcIJ = false;
    layer.WriteRapidMove(Dx({1.0, 0.6}), Dy({1.0, 0.6}), GetRapidHeight(-1));
    WriterGlobals.Output.LaserRapids = true;
    layer.WriteRapidMove(Dx({0.25, 0.25}), Dy({0.25, 0.25}), GetRapidHeight(-1));
    WriterGlobals.Output.LaserRapids = false;

    layer.WriteToolHeader(1, 4);
    Plunge(layer, {0.25, 0.25});
    for (Point p : {Point{1.75, 0.25}, Point{1.75, 1.75}, Point{0.25, 1.75}, Point{0.25, 0.25}}) Cut(layer, p, feed);
    layer.WriteRapidMove(UnknownCoordinate, UnknownCoordinate, GetRapidHeight(-1));
    WriteGCodeFooter();
}

int CountLines(const char* text, int length) {
    int lines = 0;
    for (int i = 0; i < length; ++i) lines += text[i] == '\n';
    return lines;
}

}  // namespace

int GcodeDemoCommand(const CommandArguments& arguments, std::FILE* out) {
    std::string path;
    bool metric = false;
    for (const std::string& argument : arguments) {
        if (argument == "--mm") {
            metric = true;
        } else if (!argument.empty() && argument[0] == '-') {
            return CommandError(out, "unknown option " + argument);
        } else if (path.empty()) {
            path = argument;
        } else {
            return CommandError(out, "usage: mvtool gcode-demo OUT.GNC [--mm]");
        }
    }
    if (path.empty()) return CommandError(out, "usage: mvtool gcode-demo OUT.GNC [--mm]");

    ResetWriterGlobals();
    ResetToolStores();
    ResetMachineProfile();
    WriterGlobals.Output.MetricOutput = metric ? 1 : 0;
    WriterGlobals.Profile.CurrentOperation = 0;
    CNCVector layer(0, nullptr, nullptr, nullptr, "gcode-demo", nullptr, 0, 0, 0, 0);
    layer.Resolution = kResolution;
    layer.LayerHeight = kBoardHeight;
    layer.SourceFileName = "gcode-demo.gbr";
    JobToolSlots& slots = GetToolStores().job.slots;
    slots.tool[0].ToolID = 1;
    std::snprintf(slots.tool[0].Comment, sizeof slots.tool[0].Comment, "engraver (30 degrees)");
    slots.tool[4].ToolID = 2;
    slots.tool[4].speed = 30000;

    ClearGcodeBuffer();
    WriteDemoProgram(layer);
    int length = GetGcodeBufferLength();
    int lines = CountLines(GcodeBuffer.text, length);
    bool saved = SaveGcodeBuffer(path.c_str());
    ClearGcodeBuffer();
    if (!saved) return CommandError(out, "cannot write " + path);
    std::fprintf(out, "file %s\nlines %d\nbytes %d\n", path.c_str(), lines, length);
    return 0;
}
