#pragma once
// The effective parameters of a tool: a tool record may carry its own depth,
// speeds and peck step; where it carries none, the machine profile's value
// for the operation (0 route, 1 drill, 2 cut, 3 rub-out, 4 stencil, -1 the
// current one) applies.  Also the depth of a V-shaped tool, the depth tag of
// tool comments (read back by ParseToolDescriptionTags), the machine work
// area in steps, and the backup of every tool setting around a history copy.

#include <cstdint>
#include <optional>
#include <string>

#include "app/core/ToolRecord.h"

// A depth is usable when 0.00001 < |depth| < ToolDepthLimit (inches).
constexpr double ToolDepthLimit = 0.43501;

// The depth in use: the effective depth when usable; for a V tool the depth
// at which it cuts its diameter (a tip outside 0..0.05 in is reset to 0 in
// the record; a V angle outside 1..179 degrees is invalid and logged, and
// the set or operation depth applies); a set depth of 0 takes the
// operation's depth; otherwise the set depth becomes the effective depth.
// holder, when given, receives the tool-holder number.
double GetToolDepth(ToolRecord& tool, int operation, int32_t* holder = nullptr);
// The same with the operation's depth setting (no peck-pass override).
double GetToolDepthPlain(ToolRecord& tool, int operation, int32_t* holder = nullptr);
double GetToolSpindleSpeed(const ToolRecord& tool, int operation, int32_t* holder = nullptr);
double GetToolFeedRate(const ToolRecord& tool, int operation, int32_t* holder = nullptr);
double GetToolPlungeRate(const ToolRecord& tool, int operation, int32_t* holder = nullptr);
double GetToolPeckStep(const ToolRecord& tool, int operation, int32_t* holder = nullptr);

bool IsSpindleSpeedSet(double rpm);
bool IsFeedRateSet(double rate);
bool IsPlungeRateSet(double rate);
bool IsPeckStepSet(double inches);
bool IsToolDepthSet(double inches);

// A V tool's effective depth set to 0, so that the next GetToolDepth
// recomputes it; false (nothing changed) while computation jobs run or for
// a tool that is not V-shaped.
bool ResetVToolDepth(ToolRecord& tool, int runningJobs);

// The V angle in degrees (the type's low byte) when it is 1..179, else 0.
int ValidVAngle(int32_t typeFlags);
// base + extra for a tool without the V flag (or with an invalid angle);
// for a V tool base + max(0, width - tip) / (2 tan(angle / 2)), in any one
// length unit.
double ToolDepthForCutWidth(double width, double tip, int32_t typeFlags, double base, double extra = 0);
// The cone depth of a diameter is ConeDepthForDiameter (DrillHits.h).
// A tool width as a refusal names it: millimetres to 0.001, mils to 0.01.
std::string ToolWidthText(double inch, bool metric);
// Whether a tool cuts the width it claims.  A V tool with no depth of its
// own takes the depth its width asks for (GetToolDepth); it cannot cut
// narrower than its flat tip, and where that depth comes out 0 it never
// enters the material: false for such a tool (width below the tip, or a
// derived depth of 0).  True for every other tool, and for a V tool whose
// depth is set or whose angle is not 1..179 degrees (the set depth
// applies).
bool VToolCutsItsWidth(const ToolRecord& tool, int operation);
// The box text that refuses such a tool (`toolName` as "insulation tool
// T0"): its V angle, its tip and the width (ToolWidthText); empty when the tool cuts its width.
std::string VToolWidthRefusal(const ToolRecord& tool, int operation, const std::string& toolName, bool metric);
// The tool's shape as the tool dialogs picture it: V for a V tool, else by
// the whole type: an end mill, a drill bit or a router bit; none for any
// other type.
enum class ToolShape { kDrill, kRouter, kEndMill, kV };
std::optional<ToolShape> ToolShapeOf(int32_t typeFlags);

// " {Z%.4f\"/%.3fmm, TH%02i} " of a pass depth (negated, inches and
// millimetres rounded to their printed digits) and a holder number.
std::string FormatPassDepthTag(double depth, int32_t holder);
// That tag of the tool's depth and holder.
std::string FormatToolDepthTag(ToolRecord& tool, int operation);
// The same with the depth first held to maximumDepth.
std::string FormatToolDepthTagClamped(ToolRecord& tool, int operation, double maximumDepth);

// Copies the job's tool settings and every record of the rub-out (at most 8)
// and drill tool lists (the whole list) of GetToolStores(); true.
bool BackupToolSettings();
// Puts the backup back: the job's tools, and both lists emptied and filled
// again under the key round(first double x 10000); false without a backup.
bool RestoreToolSettings();
