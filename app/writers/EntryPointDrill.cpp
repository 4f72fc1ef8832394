/*
 * Gathers the points where cut programs plunge and writes a program that drills one hole at each.
 * BeginEntryPointCollection opens a list, AddEntryPoint fills it and EndEntryPointCollection hands
 * it to its side. WriteEntryPointProgram reads the open list, not a side's, so it has to run after
 * the points are added and before the collection is ended. One mutex guards the lists, and readers
 * get copies.
 */
#include "app/writers/EntryPointDrill.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "app/core/GcodeBuffer.h"
#include "app/core/TextRewrites.h"
#include "app/core/ToolKey.h"
#include "app/writers/CalledToolNumber.h"
#include "app/writers/DrillHoleWriters.h"
#include "app/writers/DrillProgramBuilder.h"
#include "app/writers/GcodeNumbers.h"
#include "app/writers/OperationProfile.h"
#include "app/writers/ProgramFrame.h"
#include "app/writers/ToolNames.h"
#include "app/writers/ToolParameters.h"
#include "app/writers/WriterGlobals.h"

namespace {

// Points keyed by themselves, so a point met twice is kept once.  Doubles
// rather than the original's floats: the holes must land exactly where the
// cut program plunges, as a G-code reader reads both.
using PointSet = std::set<std::pair<double, double>>;

// Guards the three pointers below. It is not recursive, so a function holding it must not call
// another that locks; Copy takes no lock and relies on its caller's.
std::mutex listLock;
std::unique_ptr<PointSet> sideLists[2];
std::unique_ptr<PointSet> openList;

int SideIndex(int side) {
    // Any value other than 1 falls to slot 0, so the index stays within sideLists.
    return side == 1 ? 1 : 0;
}

std::vector<EntryPoint> Copy(const PointSet* set) {
    std::vector<EntryPoint> points;
    if (set)
        for (const auto& [x, y] : *set) points.push_back({x, y});
    return points;
}

void AppendText(const std::string& text) {
    if (!text.empty()) AppendGcodeBuffer(text.data(), static_cast<int>(text.size()));
}

// The tool's name inside a comment: its parentheses become braces.
std::string BracedName(const ToolRecord& tool) {
    // The length is bounded by the array, so a Comment that fills it without a terminator is not
    // read past its end.
    std::string name(tool.Comment, strnlen(tool.Comment, sizeof tool.Comment));
    for (char& c : name) {
        // A ')' in the name would end the G-code comment early and leave the rest to be read as
        // commands.
        if (c == '(') c = '{';
        if (c == ')') c = '}';
    }
    return name;
}

void AppendDiameters(std::string& text, double inches) {
    AppendFixed(text, inches, 4);
    text += "\"/";
    AppendFixed(text, inches * 25.4, 3);
    text += "mm";
}

}  // namespace

void BeginEntryPointCollection(int side, bool drillEnabled) {
    std::lock_guard lock(listLock);
    sideLists[SideIndex(side)].reset();
    // A list still open from an earlier Begin is dropped here with its points.
    openList = drillEnabled ? std::make_unique<PointSet>() : nullptr;
}

int AddEntryPoint(double x, double y) {
    std::lock_guard lock(listLock);
    if (!openList) return 0;
    // The comparison is exact: two points differing in the last bit count as two holes.
    return openList->emplace(x, y).second ? 1 : 0;
}

void EndEntryPointCollection(int side) {
    std::lock_guard lock(listLock);
    if (openList && openList->empty()) openList.reset();
    // The move leaves openList null. A second call for the same side without a Begin between would
    // therefore replace its list with none.
    sideLists[SideIndex(side)] = std::move(openList);
}

void FreeEntryPointLists() {
    std::lock_guard lock(listLock);
    sideLists[0].reset();
    sideLists[1].reset();
    openList.reset();
}

std::vector<EntryPoint> EntryPointList(int side) {
    std::lock_guard lock(listLock);
    return Copy(sideLists[SideIndex(side)].get());
}

std::vector<EntryPoint> OpenEntryPoints() {
    std::lock_guard lock(listLock);
    return Copy(openList.get());
}

// Takes a number of steps that grows with the square of the point count. For (3,0), (1,0), (0,2)
// the order is 1, 0, 2: from the origin the squared distances are 9, 1 and 4, then from (1,0) they
// are 4 and 5.
std::vector<int> EntryPointTour(const std::vector<EntryPoint>& points) {
    std::vector<int> remaining(points.size());
    for (size_t i = 0; i < remaining.size(); ++i) remaining[i] = static_cast<int>(i);
    std::vector<int> order;
    double x = 0, y = 0;
    while (!remaining.empty()) {
        size_t best = 0;
        double bestDistance = 1e300;
        for (size_t k = 0; k < remaining.size(); ++k) {
            const EntryPoint& p = points[static_cast<size_t>(remaining[k])];
            const double dx = (p.x - x) * (p.x - x);
            // The x part alone can rule a point out before y is looked at. Using >= keeps the
            // earlier point on a tie.
            if (dx >= bestDistance) continue;
            const double dy = (p.y - y) * (p.y - y);
            if (dy >= bestDistance || dx + dy >= bestDistance) continue;
            bestDistance = dx + dy;
            best = k;
        }
        const int chosen = remaining[best];
        order.push_back(chosen);
        // Erasing in place keeps the indices ascending, which the tie rule relies on; swapping
        // with the last would break it.
        remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(best));
        x = points[static_cast<size_t>(chosen)].x;
        y = points[static_cast<size_t>(chosen)].y;
    }
    return order;
}

bool WriteEntryPointProgram(bool drillEnabled) {
    // Leaves before the buffer is cleared, so its earlier text stays.
    if (!drillEnabled) return false;
    WriterGlobals.PassDepthNote.clear();
    ClearGcodeBuffer();
    WriteGCodeHeader();

    // The open list, from its last point to its first.
    std::vector<EntryPoint> points = OpenEntryPoints();
    // The copy is ascending by x, then y; reversed, equal distances in the tour go to the point
    // with the larger x, then the larger y.
    std::reverse(points.begin(), points.end());
    int written = 0;
    if (!points.empty()) {
        ToolRecord tool = GetToolStores().job.tools.drillEpTool;
        const int32_t number = ToolNumberInSet(tool, 0);
        const bool router = tool.Type == kToolTypeRouter;
        const std::string tag = FormatToolDepthTag(tool, kOperationDrill);
        std::string text = ProgramCreatedLine(" from mechanical files DRILL CUT");
        if (!router) {
            text += "( Hole 1 ";
            AppendFixed(text, tool.Diameter, 4);
            text += "\", Tool ";
            AppendInteger(text, number);
            text += ": ";
            AppendFixed(text, tool.Diameter, 4);
            text += " DRILL " + tag + BracedName(tool) + " )\r\n";
        }
        AppendText(text);
        GCodeWriterState& state = WriterGlobals.State;
        // With the position unknown, coordinates left by an earlier program do not count as the
        // current place.
        state.LastX = state.LastY = state.LastZ = UnknownCoordinate;

        DrillToolEntry entry{};
        entry.HoleDiameter = tool.Diameter;
        entry.ToolIndex = number;
        entry.TypeCopy = tool.Type;
        entry.Tool = tool;
        entry.Tool.ToolID = number;
        MachineProfile& profile = WriterGlobals.Profile;
        // The profile is shared with the other writers, so the drill depth is changed only for
        // these holes and put back after the loop. A return added in between would leave the
        // tool's depth in force.
        const double savedDepth = profile.Depth[kOperationDrill];
        if (!WriterGlobals.Programs.DepthLimiter) profile.Depth[kOperationDrill] = GetToolDepth(tool, kOperationDrill);

        std::string comment = "( *** Hole ";
        AppendFixed(comment, tool.Diameter, 4);
        comment += "\" T";
        AppendInteger(comment, number);
        comment += ' ';
        AppendDiameters(comment, tool.Diameter);
        comment += router ? " DRILL CUT ROUTER S" : " DRILL CUT S";
        AppendFixed(comment, SpindleRpmOrDefault(tool.speed), 0);
        comment += " PR";
        AppendFixed(comment, PlungeRateOrDefault(tool.PlungeRate), 1);
        if (router) {
            comment += " FR";
            AppendFixed(comment, FeedRateOrDefault(tool.FeedRate), 1);
        }
        comment += " *** )\r\n";
        AppendText(comment);

        for (int index : EntryPointTour(points)) {
            const EntryPoint& p = points[static_cast<size_t>(index)];
            DrillHole hole{};
            hole.Diameter = tool.Diameter;
            // Start and end are the same point, which makes this a plain hole without length.
            hole.X = hole.EndX = p.x;
            hole.Y = hole.EndY = p.y;
            if (WriteDrillEpHole(hole, entry, tag.c_str())) ++written;
        }
        profile.Depth[kOperationDrill] = savedDepth;
    }
    // With no points the program still gets its header and footer, but the result is false.
    WriteGCodeFooter();
    return written > 0;
}
