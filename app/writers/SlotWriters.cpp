// Slots and holes milled with a router bit: in the drill program, in depth
// passes of the peck program, and in the routed-hole passes.

#include <cmath>
#include <string>

#include "app/core/ToolKey.h"
#include "app/writers/DrillHoleWriters.h"
#include "app/writers/OperationProfile.h"
#include "app/writers/PeckSettings.h"
#include "app/writers/WriterGlobals.h"

namespace {

constexpr double kMinimumOffset = 0.0001;  // inch: a narrower outline is one straight cut

// Each slot writer tests this before it writes a block, so a slot with another tool type makes it
// return false with nothing put out. WriteRouterHole instead sends such a slot down its plain-hole
// path.
bool RoutesSlot(const DrillHole& hit, const DrillToolEntry& tool) {
    return hit.Slot && tool.Tool.Type == kToolTypeRouter;
}

// The outline of a slot at distance e round its segment: A and B beside the
// start, C and D beside the end (A and C on the left of the direction).
struct SlotOutline {
    DrillPoint p1, p2, a, b, c, d;
    double e;
    bool straight;
};

// The offset e is half the difference of slot width and cutter diameter, which brings the cutter's
// edge to the slot wall. A 0.100 slot cut with a 0.060 router gives e = 0.020; from (0,0) to (1,0)
// the points are A (0,0.02), B (0,-0.02), C (1,0.02) and D (1,-0.02).
SlotOutline OutlineOf(const DrillHole& hit, const DrillToolEntry& tool) {
    SlotOutline o;
    o.p1 = {hit.X, hit.Y};
    o.p2 = {hit.EndX, hit.EndY};
    o.e = (tool.HoleDiameter - tool.Tool.Diameter) / 2;
    // Also true when the cutter is as wide as the slot or wider (e zero or negative), and the
    // negated test catches a NaN as well. The writers then follow the centre line from p1 to p2
    // and do not use A to D.
    o.straight = !(o.e > kMinimumOffset);
    // atan2(0, 0) is 0, so a slot whose two ends coincide still gets an outline: A falls on C, B
    // on D, and the two arcs form a circle.
    const double angle = std::atan2(o.p2.y - o.p1.y, o.p2.x - o.p1.x);
    const double ox = -o.e * std::sin(angle), oy = o.e * std::cos(angle);
    o.a = {o.p1.x + ox, o.p1.y + oy};
    o.b = {o.p1.x - ox, o.p1.y - oy};
    o.c = {o.p2.x + ox, o.p2.y + oy};
    o.d = {o.p2.x - ox, o.p2.y - oy};
    return o;
}

// The router tool block; `keepSpeed` leaves the speed the tool change set.
void RouterToolBlock(const DrillToolEntry& tool, const char* name, bool giveBack, bool keepSpeed) {
    ToolBlockRules rules;
    rules.giveBackNumber = giveBack;
    rules.forgetSpeedAfterChange = !keepSpeed;
    rules.speed = DrillSpindleRpmOrDefault(tool.Tool.speed);
    rules.toolKey = tool.ToolIndex;
    rules.toolNumber = tool.Tool.ToolID;
    // The lambda refers to the caller's tool and name by reference, so it must not be kept beyond
    // this call.
    WriteHoleToolBlock(rules, [&] { return HoleToolComment(tool.Tool.Diameter, "ROUTER", HoleToolName(tool, name)); });
}

void Arc(int motion, DrillPoint from, DrillPoint to, DrillPoint centre, double feed) {
    HoleLine line;
    line.Motion(motion);
    line.X(to.x);
    line.Y(to.y);
    line.I(centre.x - from.x);
    line.J(centre.y - from.y);
    line.F(feed, true);
    line.Close();
}

void Cut(DrillPoint to, double feed) {
    HoleLine line;
    line.Motion(1);
    line.X(to.x);
    line.Y(to.y);
    line.F(feed, true);
    line.Close();
}

// G0 to the rapid height and over the start, each line only with a word.
void Approach(DrillPoint start) {
    // The height comes before the sideways move, so that the tool crosses the board at rapid
    // height.
    HoleLine up;
    up.Motion(0, true);
    up.Z(GetRapidHeight(-1), true);
    if (up.HasWords()) up.Flush();
    HoleLine over;
    over.Motion(0, true);
    over.X(start.x, true);
    over.Y(start.y, true);
    if (over.HasWords()) over.Flush();
}

// The counter-clockwise outline (or the straight cut) at one depth, as the
// peck and routed-hole programs write it.
void CounterClockwisePass(const SlotOutline& o, double depth, double plunge, double feed) {
    // A straight pass ends at p2, so each pass first goes back to p1 with G0. The tool must be out
    // of the material by then, which the callers see to with Approach or a rise between passes.
    if (o.straight) {
        HoleLine over;
        over.Motion(0);
        over.X(o.p1.x, true);
        over.Y(o.p1.y, true);
        over.Close();
        PlungeLine(depth, plunge, false, true);
        HoleLine cut;
        cut.Motion(1);
        cut.X(o.p2.x, true);
        cut.Y(o.p2.y, true);
        cut.F(feed, true);
        cut.Close();
        return;
    }
    HoleLine over;
    over.Motion(0, true);
    // Both coordinates are written (each may be needed); the block is kept
    // when either moved.
    const bool movedX = over.X(o.a.x, true);
    const bool movedY = over.Y(o.a.y, true);
    const bool moved = movedX || movedY;
    if (moved) over.Close();
    PlungeLine(depth, plunge, true, true);
    // The path is A, B, D, C, A. G3 from A to B about p1 sweeps round the outer end of the slot,
    // and the arc from D to C does the same about p2. Exchanging the end points without changing
    // the direction would sweep through the inside of the slot.
    Arc(3, o.a, o.b, o.p1, feed);
    Cut(o.d, feed);
    Arc(3, o.d, o.c, o.p2, feed);
    Cut(o.a, feed);
}

}  // namespace

// Cuts the slot in one pass at the operation's depth and ends at rapid height. Unlike the peck and
// routed-hole writers, it lets the cutting direction setting choose which way the outline runs.
bool WriteSlot(const DrillHole& hit, const DrillToolEntry& tool, const char* name) {
    if (!RoutesSlot(hit, tool)) return false;
    RouterToolBlock(tool, name, true, false);
    const SlotOutline o = OutlineOf(hit, tool);
    const double depth = GetOperationDepth(-1);
    const double plunge = PlungeRateOrDefault(tool.Tool.PlungeRate);
    const double feed = FeedRateOrDefault(tool.Tool.FeedRate);
    if (o.straight) {
        PositionLine(o.p1, true);
        PlungeLine(depth, plunge, false, true);
        HoleLine cut;
        cut.Motion(1);
        cut.X(o.p2.x);
        cut.Y(o.p2.y);
        cut.F(feed);
        cut.Close();
    } else {
        const bool climb = WriterGlobals.Programs.CuttingDirection == 2;
        // The start depends on the direction: G3 rounds the outer end going from A to B, G2 going
        // from B to A. With A (0,0.02) and B (0,-0.02) about (0,0), both arcs pass through
        // (-0.02,0).
        const DrillPoint start = climb ? o.a : o.b;
        PositionLine(start, true);
        PlungeLine(depth, plunge, true, true);
        if (climb) {
            Arc(3, o.a, o.b, o.p1, feed);
            Cut(o.d, feed);
            Arc(3, o.d, o.c, o.p2, feed);
        } else {
            Arc(2, o.b, o.a, o.p1, feed);
            Cut(o.c, feed);
            Arc(2, o.c, o.d, o.p2, feed);
        }
        // Closes the outline along the remaining long side, from C to A or from D to B.
        Cut(start, feed);
    }
    RiseLine(GetRapidHeight(-1));
    return true;
}

bool WritePeckSlot(const DrillHole& hit, const DrillToolEntry& tool, const char* name) {
    if (!RoutesSlot(hit, tool)) return false;
    RouterToolBlock(tool, name, false, false);
    const SlotOutline o = OutlineOf(hit, tool);
    const double total = GetOperationDepth(-1);
    const int passes = PeckPassCount(total, GetDrillPeckStep());
    // Relies on a pass count of at least 1.
    const double step = total / passes;
    const double plunge = PlungeRateOrDefault(tool.Tool.PlungeRate);
    const double feed = FeedRateOrDefault(tool.Tool.FeedRate);
    double depth = 0;
    for (int pass = 0; pass < passes; ++pass) {
        depth += step;
        // Adding up rounded steps can miss the total by a trace, so the last pass is set to
        // exactly the total. If the sum reaches the total early, the loop ends there and does not
        // cut the same depth twice.
        const bool last = depth >= total || pass == passes - 1;
        if (last) depth = total;
        // Needed once only, as CounterClockwisePass goes back to the start point by itself on the
        // later passes.
        if (pass == 0) Approach(o.straight ? o.p1 : o.a);
        CounterClockwisePass(o, depth, plunge, feed);
        RiseLine(step);
        if (last) break;
    }
    RiseLine(GetRapidHeight(-1));
    return true;
}

// False means the hole lies outside the work area and nothing was written. A routed slot is
// written here directly; for anything else DrillStartAndRow supplies the point that
// WriteRoutedHole mills or plunges at.
bool WriteRouterHole(const DrillHole& hit, const DrillToolEntry& tool, const char* name, double depth) {
    if (!HoleInWorkArea(hit)) return false;
    if (RoutesSlot(hit, tool)) {
        WriteRoutedSlot(hit, tool, name, depth);
        return true;
    }
    DrillStartAndRow(hit, tool, [&](DrillPoint at) { WriteRoutedHole(hit, tool, name, depth, at); });
    return true;
}

void WriteRoutedHole(const DrillHole&, const DrillToolEntry& tool, const char* name, double depth, DrillPoint at) {
    RouterToolBlock(tool, name, false, true);
    const double e = (tool.HoleDiameter - tool.Tool.Diameter) / 2;
    const double plunge = PlungeRateOrDefault(tool.Tool.PlungeRate);
    if (tool.Tool.Type == kToolTypeRouter && e > kMinimumOffset) {
        const DrillPoint start{at.x + e, at.y};
        Approach(start);
        // Approach leaves out a line that has no word, so the recorded position is set here
        // whether or not a move was written.
        WriterGlobals.State.LastX = start.x;
        WriterGlobals.State.LastY = start.y;
        PlungeLine(depth, plunge, false, false);
        HoleLine circle;
        circle.Motion(3);
        // The end point equals the start, which together with the centre offset (-e, 0) makes G3 a
        // full turn.
        circle.X(start.x);
        circle.Y(start.y);
        circle.I(-e);
        circle.J(0);
        circle.F(FeedRateOrDefault(tool.Tool.FeedRate));
        circle.Flush();
    } else {
        PositionLine(at, true);
        PlungeLine(depth, plunge, false, false);
    }
    RiseLine(GetRapidHeight(-1));
}

// Cuts a single pass at the depth the caller gives, always counter-clockwise. WritePeckSlot shares
// the same pass routine but works out its depths itself.
bool WriteRoutedSlot(const DrillHole& hit, const DrillToolEntry& tool, const char* name, double depth) {
    if (!RoutesSlot(hit, tool)) return false;
    RouterToolBlock(tool, name, false, false);
    const SlotOutline o = OutlineOf(hit, tool);
    Approach(o.straight ? o.p1 : o.a);
    CounterClockwisePass(o, depth, PlungeRateOrDefault(tool.Tool.PlungeRate), FeedRateOrDefault(tool.Tool.FeedRate));
    RiseLine(GetRapidHeight(-1));
    RiseLine(GetRapidHeight(-1));
    return true;
}
