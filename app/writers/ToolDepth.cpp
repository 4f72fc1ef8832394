/*
 * Chooses the depth a tool cuts at and formats it for tool comments. GetToolDepth tries the
 * working depth, then the V geometry, then the set depth or the operation's penetration depth;
 * both tag functions go through it and so can change the tool record too.
 */
#include "app/writers/ToolDepth.h"

#include <cmath>

#include "app/core/ToolKey.h"
#include "app/core/ToolRecord.h"
#include "app/writers/GcodeNumbers.h"
#include "app/writers/MachineProfile.h"
#include "app/writers/OperationProfile.h"
#include "app/writers/WriterGlobals.h"

namespace {

std::string DepthTag(double depth, int holder) {
    std::string text = " {Z";
    AppendFixed(text, -std::floor(depth * 10000 + 0.5) / 10000, 4);
    text += "\"/";
    AppendFixed(text, -std::floor(depth * 25.4 * 1000 + 0.5) / 1000, 3);
    text += "mm, TH";
    if (holder >= 0 && holder < 10) text += '0';  // "%02i"
    AppendInteger(text, holder);
    text += "} ";
    return text;
}

}  // namespace

bool IsToolDepthSet(double depth) {
    return std::fabs(depth) > 0.00001 && std::fabs(depth) < kToolDepthLimit;
}

double ToolDepthForCutWidth(double width, double tip, int type, double base, double extra) {
    if (!(type & kToolTypeV)) return base + extra;
    const double angle = (type & 0xFF) * M_PI / 180;
    if (angle <= 0) return base;
    return base + (width - tip) / (2 * std::tan(angle / 2));
}

double GetToolDepth(ToolRecord& tool, int operation, int* holder) {
    if (holder) *holder = GetToolHolderNumber(tool);
    if (IsToolDepthSet(tool.PDZ)) return tool.PDZ;
    if (tool.Type & kToolTypeV) {
        if (!(tool.ToolTip >= 0 && tool.ToolTip <= 0.05)) tool.ToolTip = 0;
        const int resolved = operation < 0 ? WriterGlobals.Profile.CurrentOperation : operation;
        const double baseMil = resolved == kOperationStencil ? WriterGlobals.Profile.StencilThicknessMil : 0;
        // Works in mils because the stencil thickness is in mils, then returns to inches. The
        // result is not stored, so a later change of diameter or operation takes effect.
        return ToolDepthForCutWidth(tool.Diameter * 1000, tool.ToolTip * 1000, tool.Type, baseMil) * 0.001;
    }
    if (tool.Z == 0) return GetPenetrationDepth(operation);
    tool.PDZ = tool.Z;
    return tool.Z;
}

std::string FormatToolDepthTag(ToolRecord& tool, int operation) {
    int holder = 0;
    const double depth = GetToolDepth(tool, operation, &holder);
    return DepthTag(depth, holder);
}

std::string FormatToolDepthTagClamped(ToolRecord& tool, int operation, double maximumDepth) {
    int holder = 0;
    double depth = GetToolDepth(tool, operation, &holder);
    // Only the tag is limited; the working depth in the record is not.
    if (depth > maximumDepth) depth = maximumDepth;
    return DepthTag(depth, holder);
}
