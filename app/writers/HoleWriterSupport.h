#pragma once
// What the hole writers (drill, peck, countersink, marking, slot and routed
// hole) share: the line with modal words, the hole filter, and the tool
// block that starts a hole with a new tool or a new speed.  Hit coordinates
// are machine inches; the writer memory's LastX/LastY hold machine inches
// while a hole program is written.

#include <cstdint>
#include <functional>
#include <string>

#include "app/writers/DrillData.h"
#include "app/writers/GcodeLine.h"

// A point of a hole in machine inches.
struct DrillPoint {
    double x, y;
};

// A line of a hole writer.  Every written word updates the writer memory;
// a word "allowed" under its modal switch is left out when the switch is on
// and the value equals the remembered one.  Lengths and feeds go out in
// program units; the memory keeps inches.
class HoleLine : public GcodeLine {
public:
    // "G%i ": with `allowed`, left out when "Modal_G" is on and the motion
    // is already current.  The motion becomes current.
    bool Motion(int number, bool allowed = false);
    bool X(double inch, bool allowed = false);
    bool Y(double inch, bool allowed = false);
    bool Z(double inch, bool allowed = false);
    bool F(double inchPerMinute, bool allowed = false);
    bool R(double inch, bool allowed = false);  // the cycle retract; R is always modal
    void Q(double inch);
    void P(double seconds);
    void I(double inch);
    void J(double inch);

    // Ends the line over its last blank and appends it.
    void Flush();
    // Ends the line after its last blank and appends it.
    void Close();
};

// Whole lines every hole writer uses, each with a number of its own:
// "G0 X Y" (every word), "G1 Z-depth F" (F left out when `allowedFeed` and
// unchanged) and "G0 Z".  `keepBlank` ends the line after its last blank.
void PositionLine(DrillPoint at, bool keepBlank);
void PlungeLine(double depth, double plunge, bool allowedFeed, bool keepBlank);
void RiseLine(double z);

// False when the work-area selection or the machining window leaves out the
// hit's start point, or a slot's end point.
bool HoleInWorkArea(const DrillHole& hit);

// The tool name of a hole's comments: the caller's name, else the assigned
// tool's comment, with parentheses made safe.
std::string HoleToolName(const DrillToolEntry& tool, const char* name);

// "( %.4f\"/%.3fmm <kind> <name> )" with the width in inches and millimetres.
std::string HoleToolComment(double widthInch, const char* kind, const std::string& name);

// How a writer's tool block treats the speed and the line number.
struct ToolBlockRules {
    bool speedSuffix = false;    // "SufSnnn" after the S word of a speed change
    bool giveBackNumber = true;  // an unchanged speed gives the taken number back
    bool forgetSpeedAfterChange = false;
    double speed = 0;         // the spindle speed compared and written
    double changeSpeed = -1;  // the speed of a tool change when not `speed` (0 or more)
    int32_t toolKey = 0;      // what LastTool holds for this tool
    int32_t toolNumber = 0;   // the T word
};

// The tool block of a hole: with the tool current, a speed change writes
// "S" and "G4 P1.5" lines; with another tool the comment (made only then)
// goes with the tool-change block, and the position memory is forgotten.
// True when the tool changed.
bool WriteHoleToolBlock(const ToolBlockRules& rules, const std::function<std::string()>& comment);

// The passes of a routed-hole round: floor(depth / (step + 0.00001) + 0.5),
// at least 1 and at most kMaximumPeckPasses; a step below 0.0001 inch or
// not finite gives one pass.
int RoutePassCount(double depth, double step);

// The spacing rule of slots that are not milled: a row of holes follows the
// one at the start when the slot is at least the hole diameter x
// "overlapping" long or longer than "distance[in]".  An "overlapping" of 0
// or less counts as 0.7.
bool IsSlotDrilledAsRow(const DrillHole& hit, const DrillToolEntry& tool);
// The holes of the row after the start: floor(L / ((d + 1e-8) x
// "overlapping") + 0.5), at least 1, capped so a row stays finite.
int SlotRowCount(const DrillHole& hit, const DrillToolEntry& tool);
DrillPoint SlotRowPoint(const DrillHole& hit, int i, int count);
// Drills the hit's start and, for a slot drilled as a row, the row after it.
void DrillStartAndRow(const DrillHole& hit, const DrillToolEntry& tool, const std::function<void(DrillPoint)>& drill);
