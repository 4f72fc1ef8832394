// The drill, peck-drilling and countersink hole writers.

#include "app/writers/DrillHoleWriters.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/core/GcodeBuffer.h"
#include "app/core/ToolKey.h"
#include "app/toolpath/MachineCommandTexts.h"
#include "app/writers/GcodeNumbers.h"
#include "app/writers/OperationProfile.h"
#include "app/writers/PeckSettings.h"
#include "app/writers/ToolParameters.h"
#include "app/writers/WriterGlobals.h"

namespace {

constexpr double kMinimumRoutingRadius = 0.0001;  // inch: a narrower ring is plunged
constexpr double kMinimumDwell = 0.0001;          // seconds: a shorter dwell is no dwell

GCodeWriterState& State() {
    return WriterGlobals.State;
}

// How far the tool centre runs from the hole centre: a 0.125 hole with a 0.0625 tool gives
// 0.03125. A tool as wide as the hole or wider gives 0 or less, which the callers plunge instead.
double RoutingRadius(const DrillToolEntry& tool) {
    return (tool.HoleDiameter - tool.Tool.Diameter) / 2;
}

bool IsRouter(const DrillToolEntry& tool) {
    return tool.Tool.Type == kToolTypeRouter;
}

void AppendText(const std::string& text) {
    if (!text.empty()) AppendGcodeBuffer(text.data(), static_cast<int>(text.size()));
}

// "( %.4f"/%.3fmm ROUTER|DRILL name )": a router or drill bit by its own
// width, any other tool by the hole's.
std::string DrillComment(const DrillToolEntry& tool, const char* name) {
    const std::string text = HoleToolName(tool, name);
    if (IsRouter(tool)) return HoleToolComment(tool.Tool.Diameter, "ROUTER", text);
    if (tool.Tool.Type == kToolTypeDrill) return HoleToolComment(tool.Tool.Diameter, "DRILL", text);
    return HoleToolComment(tool.HoleDiameter, "DRILL", text);
}

// Two numbers identify the tool: the key is the entry's T number, while the tool number comes from
// the ToolID of its tool record.
ToolBlockRules DrillRules(const DrillToolEntry& tool, bool speedSuffix) {
    ToolBlockRules rules;
    rules.speedSuffix = speedSuffix;
    rules.speed = DrillSpindleRpmOrDefault(tool.Tool.speed);
    rules.toolKey = tool.ToolIndex;
    rules.toolNumber = tool.Tool.ToolID;
    return rules;
}

void WriteSpindleStart() {
    const std::string& start = SpindleStartCommandText();
    // Tested before the line number is added, so that an empty command leaves no line holding just
    // a number.
    if (start.empty()) return;
    std::string line;
    AppendLineNumber(line);
    line += start;
    line += "\r\n";
    AppendText(line);
}

// The tool block of the drill and peck writers.
void DrillToolBlock(const DrillToolEntry& tool, const char* name, bool peck) {
    // Called for each position, but the spindle start follows only when WriteHoleToolBlock reports
    // a block.
    if (!WriteHoleToolBlock(DrillRules(tool, !peck), [&] { return DrillComment(tool, name); })) return;
    if (peck) AppendText("\r\n");
    WriteSpindleStart();
}

// G0 to the position, G1 to the depth, G0 back to `up`; every word written.
void PlainDrilling(HoleLine& line, DrillPoint at, double depth, double plunge, double up) {
    // The positioning line is flushed before PlungeLine, so the tool is over the hole before it
    // goes down. The peck writer passes its clearance as `up`, not the rapid height.
    line.Motion(0);
    line.X(at.x);
    line.Y(at.y);
    line.Flush();
    PlungeLine(depth, plunge, false, false);
    RiseLine(up);
}

// Nothing is drilled twice at the same place in a row.
bool RepeatedPosition(DrillPoint at) {
    // An exact comparison: a position that differs in the last bit is drilled again.
    return at.x == State().LastX && at.y == State().LastY;
}

void RoutedCircle(HoleLine& line, DrillPoint at, double r, double depth, double plunge, double feed) {
    // The circle starts at its leftmost point. With the centre at X 1 and r 0.03125 that is
    // 0.96875, and an inside entry plunges at 0.97075, clear of the final wall. The min() keeps
    // the entry from passing the centre of a very small ring.
    const DrillPoint start{at.x - r, at.y};
    const bool inside = WriterGlobals.Programs.RoutedHoleEntryInside;
    const DrillPoint entry = inside ? DrillPoint{at.x - r + std::min(r, 0.002), at.y} : start;
    line.Motion(0);
    line.X(entry.x);
    line.Y(entry.y);
    line.Flush();
    PlungeLine(depth, plunge, false, false);
    if (inside) {
        HoleLine out;
        out.Motion(1);
        out.X(start.x);
        out.Y(start.y);
        out.F(feed);
        out.Flush();
    }
    HoleLine circle;
    circle.Motion(WriterGlobals.Programs.CuttingDirection == 2 ? 3 : 2);
    circle.X(start.x);
    circle.Y(start.y);
    circle.I(at.x - start.x);
    circle.J(0);
    circle.F(feed);
    circle.Flush();
    if (inside) {
        // Leaves the wall before the tool rises.
        HoleLine back;
        back.Motion(1);
        back.X(entry.x);
        back.Y(entry.y);
        back.Flush();
    }
    RiseLine(GetRapidHeight(-1));
}

void CannedCycle(HoleLine& line, DrillPoint at, double dwell, double plunge) {
    GCodeWriterState& state = State();
    const bool modalG = WriterGlobals.Format.ModalG;
    bool dwellWords = false;
    // A dwell of 0.00005 selects G81, one of 0.5 selects G82. With modal G words the cycle is
    // named only when it changes.
    if (dwell < kMinimumDwell) {
        if (!modalG || state.LastMotion != 81) {
            line.Text("G98 G81 ");
            state.LastMotion = 81;
            // Forgetting these values makes the new cycle write its own R and F instead of relying
            // on words given before it. LastDwell is forgotten too, so a later G82 writes its P.
            state.LastRetract = state.LastFeed = state.LastPeck = state.LastDwell = UnknownCoordinate;
        }
    } else if (!modalG || state.LastMotion != 82) {
        line.Text("G82 G98 ");
        state.LastMotion = 82;
        state.LastRetract = state.LastFeed = state.LastPeck = UnknownCoordinate;
        dwellWords = true;
    }
    line.X(at.x, true);
    line.Y(at.y, true);
    line.Z(-GetOperationDepth(-1), true);
    line.R(GetRapidHeight(-1), true);
    // P is considered only on a line that also writes G82.
    if (dwellWords && dwell != state.LastDwell) line.P(dwell);
    line.F(plunge, true);
    // Words equal to the last ones may be left out, so a repeated hit can end with no words and
    // then writes no line.
    if (line.HasWords()) line.Flush();
}

}  // namespace

// False means the hole lies outside the work area and nothing was written. A slot that WriteSlot
// does not take goes on as a plain hole at the positions DrillStartAndRow hands back, all with the
// dwell read here.
bool WriteHole(const DrillHole& hit, const DrillToolEntry& tool, const char* name) {
    if (!HoleInWorkArea(hit)) return false;
    if (hit.Slot && WriteSlot(hit, tool, name)) return true;
    const double dwell = GetG82Dwell();
    DrillStartAndRow(hit, tool, [&](DrillPoint at) { WriteHoleCycle(hit, tool, name, dwell, at); });
    return true;
}

void WriteHoleCycle(const DrillHole&, const DrillToolEntry& tool, const char* name, double dwell, DrillPoint at) {
    DrillToolBlock(tool, name, false);
    HoleLine line;
    const double depth = GetOperationDepth(-1);
    const double plunge = PlungeRateOrDefault(tool.Tool.PlungeRate);
    const double rapid = GetRapidHeight(-1);
    // The order of the tests matters: laser rapids come before the router test, so even a router
    // then writes plain moves and no circle. The canned cycle is what remains for other tools when
    // ToolChangeMode is not 1.
    if (WriterGlobals.Output.LaserRapids) {
        PlainDrilling(line, at, depth, plunge, rapid);
    } else if (IsRouter(tool)) {
        const double r = RoutingRadius(tool);
        if (r > kMinimumRoutingRadius)
            RoutedCircle(line, at, r, depth, plunge, FeedRateOrDefault(tool.Tool.FeedRate));
        else if (!RepeatedPosition(at))
            PlainDrilling(line, at, depth, plunge, rapid);
    } else if (WriterGlobals.Output.ToolChangeMode == 1) {
        if (!RepeatedPosition(at)) PlainDrilling(line, at, depth, plunge, rapid);
    } else {
        CannedCycle(line, at, dwell, plunge);
    }
}

// Same order as WriteHole: the work area first, then the slot writer, then the peck cycle for
// whatever that did not take.
bool WritePeckHole(const DrillHole& hit, const DrillToolEntry& tool, const char* name) {
    if (!HoleInWorkArea(hit)) return false;
    if (hit.Slot && WritePeckSlot(hit, tool, name)) return true;
    DrillStartAndRow(hit, tool, [&](DrillPoint at) { WritePeckHoleCycle(hit, tool, name, at); });
    return true;
}

void WritePeckHoleCycle(const DrillHole&, const DrillToolEntry& tool, const char* name, DrillPoint at) {
    DrillToolBlock(tool, name, true);
    GCodeWriterState& state = State();
    // The tool's own total depth and peck step win when positive; otherwise the operation's depth
    // and the general step apply.
    const double total = tool.Tool.PDZ > 0 ? tool.Tool.PDZ : GetOperationDepth(-1);
    const double toolStep = tool.Tool.PeckStep > 0 ? tool.Tool.PeckStep : GetDrillPeckStep();
    const int passes = PeckPassCount(total, toolStep);
    // Equal steps replace the requested one, so the last pass ends on the total: 0.1 in 4 passes
    // gives 0.025 each. The pass count must be at least 1, since it divides here.
    const double step = total / passes;
    // The height between pecks: 0.025 for a step of 0.025, but 0.02 for a step of 0.01.
    const double clearance = std::max(step, 0.02);
    const double plunge = PlungeRateOrDefault(tool.Tool.PlungeRate);
    const double rapid = GetRapidHeight(-1);

    // Here the control does the pecking: one G83 line replaces the pass loop, which is why this
    // branch returns.
    if (IsDrillPeckEnabled() == 2 && tool.Tool.Type == kToolTypeDrill) {
        HoleLine up;
        up.Motion(0);
        up.Word('Z', OutputUnits(rapid), 4);
        up.Flush();
        // The Z word above was written already converted to output units, so the height is
        // recorded by hand, unconverted.
        state.LastZ = rapid;
        PositionLine(at, false);
        state.LastRetract = state.LastFeed = state.LastPeck = state.LastDwell = UnknownCoordinate;
        HoleLine cycle;
        cycle.Text("G98 G83 ");
        // With 83 recorded, a later G81 or G82 sees a different motion and names its cycle again.
        state.LastMotion = 83;
        cycle.X(at.x);
        cycle.Y(at.y);
        cycle.Z(-GetOperationDepth(-1));
        cycle.R(rapid);
        cycle.Q(GetDrillPeckStep());
        cycle.F(plunge);
        cycle.Flush();
        return;
    }

    const bool router = IsRouter(tool);
    const double r = RoutingRadius(tool);
    // Plain passes serve laser rapids, a tool other than a router under ToolChangeMode 1, and a
    // router too wide to circle in the hole.
    const bool plain = WriterGlobals.Output.LaserRapids || (!router && WriterGlobals.Output.ToolChangeMode == 1) ||
                       (router && r <= kMinimumRoutingRadius);
    // A circling router starts at the rightmost point, unlike RoutedCircle, which starts at the
    // leftmost.
    const DrillPoint entry = router && !plain ? DrillPoint{at.x + r, at.y} : at;
    double depth = 0;
    for (int pass = 0; pass < passes; ++pass) {
        depth += step;
        const bool last = depth >= total || pass == passes - 1;
        // Set exactly, so that rounding in the repeated sum neither stops short of the total nor
        // passes it.
        if (last) depth = total;
        if (plain) {
            HoleLine line;
            PlainDrilling(line, at, depth, plunge, clearance);
        } else {
            // Only the first pass travels to the hole; later ones start where the previous pass
            // ended, at the clearance height.
            if (pass == 0) {
                HoleLine up;
                up.Motion(0, true);
                up.Z(rapid, true);
                if (up.HasWords()) up.Flush();
                HoleLine over;
                over.Motion(0, true);
                over.X(entry.x, true);
                over.Y(entry.y, true);
                if (over.HasWords()) over.Flush();
            }
            if (router) {
                PlungeLine(depth, plunge, false, false);
                state.LastX = entry.x;
                state.LastY = entry.y;
                HoleLine circle;
                circle.Motion(3);
                circle.X(entry.x);
                circle.Y(entry.y);
                circle.I(-r);
                circle.J(0);
                circle.F(FeedRateOrDefault(tool.Tool.FeedRate));
                circle.Flush();
                RiseLine(clearance);
            } else {
                HoleLine cycle;
                if (!WriterGlobals.Format.ModalG || state.LastMotion != 81) {
                    cycle.Text("G98 G81 ");
                    state.LastMotion = 81;
                    // A cycle that starts again needs its R word (rs274 refuses it otherwise).
                    state.LastRetract = state.LastFeed = state.LastPeck = UnknownCoordinate;
                }
                cycle.X(at.x, true);
                cycle.Y(at.y, true);
                // Each pass is a G81 of its own with a deeper Z, such as -0.025, -0.05, -0.075 and
                // -0.1. F is always written on the first pass and may be left out later when
                // unchanged.
                cycle.Z(-depth, true);
                cycle.R(clearance, true);
                cycle.F(plunge, pass != 0);
                if (cycle.HasWords()) cycle.Flush();
            }
        }
        if (last) break;
    }
    // The passes rise to the clearance only, so the way to the next hole needs this last lift.
    RiseLine(rapid);
}

// Uses the start point of the hit alone and calls neither the slot writers nor DrillStartAndRow,
// so a slot gets one countersink at its start.
bool WriteCountersinkHole(const DrillHole& hit, const DrillToolEntry& tool, const char* name) {
    if (!HoleInWorkArea(hit)) return false;
    ToolBlockRules rules = DrillRules(tool, false);
    rules.forgetSpeedAfterChange = true;
    DrillToolEntry tagged = tool;
    const bool changed = WriteHoleToolBlock(rules, [&] {
        std::string text = "( Countersink: ";
        AppendFixed(text, tool.HoleDiameter, 4);
        text += "\"/";
        AppendFixed(text, tool.HoleDiameter * 25.4, 3);
        text += "mm V";
        // The low byte of the type is printed as the V angle, so 90 reads V90, followed by the
        // degree sign as a single byte, not as UTF-8.
        AppendInteger(text, tool.Tool.Type & 0xFF);
        text += '\xB0';
        text += ' ';
        text += FormatToolDepthTag(tagged.Tool, -1);
        text += HoleToolName(tool, name);
        text += " )";
        return text;
    });
    if (changed) WriteSpindleStart();
    // Both depths are held as positive numbers and negated here, because Z takes a signed height:
    // a Tool.Z of 0.06 is cut at -0.06. The operation depth replaces the tool's own when the
    // limiter is on.
    const double depth = WriterGlobals.Programs.DepthLimiter ? -GetOperationDepth(-1) : -tool.Tool.Z;
    const double rapid = GetRapidHeight(-1);
    HoleLine over;
    over.Motion(0, true);
    over.X(hit.X, true);
    over.Y(hit.Y, true);
    over.Z(rapid, true);
    if (over.HasWords()) over.Flush();
    HoleLine down;
    down.Motion(1, true);
    down.Z(depth, true);
    down.F(PlungeRateOrDefault(tool.Tool.PlungeRate), true);
    if (down.HasWords()) down.Flush();
    HoleLine rise;
    rise.Motion(0, true);
    rise.Z(rapid, true);
    if (rise.HasWords()) rise.Flush();
    return true;
}
