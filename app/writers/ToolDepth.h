#pragma once
// The cutting depth of a tool under an operation, and the depth tag that
// tool comments carry (" {Z-0.0050"/-0.127mm, TH01} ").  Depths in inches,
// positive downwards.

#include <string>

struct ToolRecord;

// A depth is usable when 0.00001 < |depth| < 0.43501 inch.
constexpr double kToolDepthLimit = 0.43501;
bool IsToolDepthSet(double depth);

// The depth in use: the tool's working depth when usable; for a V tool the
// depth at which it cuts its diameter (an unusable tip width is cleared in
// the record first; the stencil thickness is added under the stencil
// operation); the operation's penetration depth for a tool without a set
// depth; otherwise the set depth, which becomes the working depth.
// `operation` -1 is the current one; `holder` (may be null) receives the
// tool's holder number.
double GetToolDepth(ToolRecord& tool, int operation, int* holder = nullptr);

// base + (width - tip) / (2 tan(angle / 2)) for a V tool (angle in the low
// byte of the type), base + extra otherwise; any one length unit.
double ToolDepthForCutWidth(double width, double tip, int type, double base, double extra = 0);

// " {Z%.4f\"/%.3fmm, TH%02i} " of GetToolDepth: the depth negated, rounded
// to 0.0001 inch and 0.001 mm.
std::string FormatToolDepthTag(ToolRecord& tool, int operation);
// The same with the depth limited to `maximumDepth`.
std::string FormatToolDepthTagClamped(ToolRecord& tool, int operation, double maximumDepth);
