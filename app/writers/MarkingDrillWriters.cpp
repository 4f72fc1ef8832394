// The marking-drill and cut-drill helper holes: one short drilling step per
// hole, with the marking (or cut-drill) tool.

#include <string>

#include "app/core/ToolKey.h"
#include "app/writers/DrillHoleWriters.h"
#include "app/writers/GcodeNumbers.h"
#include "app/writers/OperationProfile.h"
#include "app/writers/PeckSettings.h"
#include "app/writers/WriterGlobals.h"

namespace {

enum class Variant { Marking, CutDrill };

// The router and drill types are matched whole before the V bits are tested. A V tool puts the low
// byte of its type into the text, so a low byte of 30 gives "V30 TOOL MARKING DRILL". A type that
// matches nothing is described by the hole's diameter, not the tool's.
std::string CycleComment(const DrillToolEntry& tool, const char* name, Variant variant) {
    const std::string kind = variant == Variant::Marking ? "MARKING DRILL" : "CUT DRILL HELPER";
    const std::string text = HoleToolName(tool, name);
    const int32_t type = tool.Tool.Type;
    if (type == kToolTypeRouter) return HoleToolComment(tool.Tool.Diameter, (kind + " ROUTER").c_str(), text);
    if (type == kToolTypeDrill) return HoleToolComment(tool.Tool.Diameter, kind.c_str(), text);
    if (type & kToolTypeV) {
        std::string vKind = "V";
        AppendInteger(vKind, type & 0xFF);
        vKind += " TOOL " + kind;
        return HoleToolComment(tool.Tool.Diameter, vKind.c_str(), text);
    }
    return HoleToolComment(tool.HoleDiameter, kind.c_str(), text);
}

void WriteCycle(const DrillToolEntry& tool, const char* name, DrillPoint at, Variant variant) {
    GCodeWriterState& state = WriterGlobals.State;
    ToolBlockRules rules;
    rules.speedSuffix = true;
    rules.speed = DrillSpindleRpmOrDefault(tool.Tool.speed);
    // Only the cut drill sets a separate change speed. It falls back to the capped spindle speed,
    // while rules.speed falls back to the drill speed.
    if (variant == Variant::CutDrill) rules.changeSpeed = SpindleRpmOrDefault(tool.Tool.speed);
    rules.forgetSpeedAfterChange = variant == Variant::CutDrill;
    rules.toolKey = tool.ToolIndex;
    rules.toolNumber = tool.Tool.ToolID;
    WriteHoleToolBlock(rules, [&] { return CycleComment(tool, name, variant); });

    HoleLine line;
    const double depth = GetOperationDepth(-1);
    const double plunge = PlungeRateOrDefault(tool.Tool.PlungeRate);
    if (variant == Variant::Marking && WriterGlobals.Output.ToolChangeMode == 1) {
        // The tool block has been handled by now, so a hole at the last position skips only the
        // move, plunge and rise.
        if (at.x == state.LastX && at.y == state.LastY) return;
        line.Motion(0);
        line.X(at.x);
        line.Y(at.y);
        line.Close();
        PlungeLine(depth, plunge, false, true);
        RiseLine(GetRapidHeight(-1));
        return;
    }
    // With modal output, G81 is left out while it is still the last motion. When it is written
    // again, the remembered retract, peck, feed and dwell are forgotten, so that none left by
    // another motion counts as current.
    if (!WriterGlobals.Format.ModalG || state.LastMotion != 81) {
        line.Text("G98 G81 ");
        state.LastMotion = 81;
        state.LastRetract = state.LastPeck = state.LastFeed = state.LastDwell = UnknownCoordinate;
    }
    line.X(at.x, true);
    line.Y(at.y, true);
    // Depths are positive downwards: 0.1 goes out as Z -0.1.
    line.Z(-depth, true);
    line.R(GetRapidHeight(-1), true);
    line.F(plunge, true);
    if (line.HasWords()) line.Flush();
}

}  // namespace

// Returns false, with nothing written, for a slot or a hole outside the work area.
bool WriteMarkingDrillHole(const DrillHole& hit, const DrillToolEntry& tool, const char* name) {
    if (!HoleInWorkArea(hit) || hit.Slot) return false;
    if (IsDrillPeckEnabled() != 0)
        WritePeckHoleCycle(hit, tool, name, {hit.X, hit.Y});
    else
        WriteMarkingDrillCycle(hit, tool, name, 0, {hit.X, hit.Y});
    return true;
}

bool WriteDrillEpHole(const DrillHole& hit, const DrillToolEntry& tool, const char* name) {
    // The tool's own step decides here, not the profile's peck switch; a step of 0.000005 counts
    // as none and gives the single cycle.
    if (tool.Tool.PeckStep >= 0.00001)
        WritePeckHoleCycle(hit, tool, name, {hit.X, hit.Y});
    else
        WriteCutDrillCycle(hit, tool, name, GetG82Dwell(), {hit.X, hit.Y});
    return true;
}

void WriteMarkingDrillCycle(const DrillHole&, const DrillToolEntry& tool, const char* name, double, DrillPoint at) {
    WriteCycle(tool, name, at, Variant::Marking);
}

void WriteCutDrillCycle(const DrillHole&, const DrillToolEntry& tool, const char* name, double, DrillPoint at) {
    WriteCycle(tool, name, at, Variant::CutDrill);
}
