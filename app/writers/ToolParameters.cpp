/*
 * Works out the values a tool really runs with: each getter takes the tool record's own value when
 * it counts as set and otherwise asks for the operation's value. Depth is the special case, since
 * a V tool without a set depth derives one from its width, tip and angle, and the lookup may write
 * into the record. The width check and the comment tags build on that same lookup. Backup and
 * restore share one file-level copy, so a restore needs a backup before it and uses it up.
 */
#include "app/writers/ToolParameters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <vector>

#include "app/core/DebugLog.h"
#include "app/core/Length.h"
#include "app/core/ProjectToolHost.h"
#include "app/core/Tarray.h"
#include "app/core/ToolKey.h"
#include "app/writers/DisplayValues.h"
#include "app/writers/OperationProfile.h"
#include "app/writers/WriterGlobals.h"

namespace {

constexpr int kMaxRuboutBackup = 8;

void GiveHolder(const ToolRecord& tool, int32_t* holder) {
    if (holder) *holder = GetToolHolderNumber(tool);
}

bool IsVTool(const ToolRecord& tool) {
    return (tool.Type & kToolTypeV) != 0;
}

// Tries the sources in order: PDZ, the V geometry, the operation's depth when Z is 0, then Z. A
// derived V depth is returned without being stored, so a changed diameter or tip takes effect on
// the next call, whereas Z is copied into PDZ, and a usable copy then wins over later edits of Z.
double ToolDepthWith(ToolRecord& tool, int operation, int32_t* holder, double (*operationDepth)(int)) {
    GiveHolder(tool, holder);
    if (IsToolDepthSet(tool.PDZ)) return tool.PDZ;
    if (IsVTool(tool)) {
        if (ValidVAngle(tool.Type) != 0) {
            if (!IsValidToolTip(tool.ToolTip)) tool.ToolTip = 0;
            const int resolved = operation < 0 ? WriterGlobals.Profile.CurrentOperation : operation;
            // For a stencil the thickness is the base depth, so the V reaches the wanted width at
            // the bottom of the sheet and not at its surface.
            const double baseMil = resolved == kOperationStencil ? WriterGlobals.Profile.StencilThicknessMil : 0;
            return InchFromMil(
                ToolDepthForCutWidth(MilFromInch(tool.Diameter), MilFromInch(tool.ToolTip), tool.Type, baseMil));
        }
        DebugPrintf("Tool: V angle %i is not 1..179 degrees, the set depth applies\n", tool.Type & 0xFF);
    }
    if (tool.Z == 0) return operationDepth(operation);
    tool.PDZ = tool.Z;
    return tool.PDZ;
}

// The backup of every tool setting; a history copy keeps whole lists.
struct ToolSettingsBackup {
    JobToolSettings job;
    std::vector<std::vector<char>> rubout;
    std::vector<std::vector<char>> drill;
    bool valid = false;
};
ToolSettingsBackup backup;

void CopyList(Tarray* list, size_t limit, std::vector<std::vector<char>>& into) {
    into.clear();
    if (!list) return;
    list->Lock();
    std::vector<char> record(static_cast<size_t>(list->RecordSize()));
    // The limit is tested before the read, so at most that many records are copied; a failed read
    // ends the list.
    for (int i = 0; into.size() < limit && list->GetAt(i, record.data()); ++i) into.push_back(record);
    list->Unlock();
}

void RefillList(Tarray* list, const std::vector<std::vector<char>>& records) {
    if (!list) return;
    list->Lock();
    list->Clear();
    for (const std::vector<char>& record : records) {
        if (static_cast<int>(record.size()) != list->RecordSize()) continue;
        double first = 0;
        std::memcpy(&first, record.data(), sizeof first);
        // The key is rebuilt from the record's first double: 0.0315 gives 315.
        list->Put(record.data(), static_cast<uint64_t>(std::llround(first * 10000)));
    }
    list->Unlock();
}

}  // namespace

double GetToolDepth(ToolRecord& tool, int operation, int32_t* holder) {
    return ToolDepthWith(tool, operation, holder, GetPenetrationDepth);
}

double GetToolDepthPlain(ToolRecord& tool, int operation, int32_t* holder) {
    return ToolDepthWith(tool, operation, holder, GetPenetrationDepthSetting);
}

double GetToolSpindleSpeed(const ToolRecord& tool, int operation, int32_t* holder) {
    GiveHolder(tool, holder);
    // The tool's own speed is returned as it stands; only the fallback goes through
    // GetSpindleRpmCapped.
    return IsSpindleSpeedSet(tool.speed) ? tool.speed : GetSpindleRpmCapped(operation);
}

double GetToolFeedRate(const ToolRecord& tool, int operation, int32_t* holder) {
    GiveHolder(tool, holder);
    return IsFeedRateSet(tool.FeedRate) ? tool.FeedRate : GetFeedRate(operation);
}

double GetToolPlungeRate(const ToolRecord& tool, int operation, int32_t* holder) {
    GiveHolder(tool, holder);
    return IsPlungeRateSet(tool.PlungeRate) ? tool.PlungeRate : GetPlungeRate(operation);
}

double GetToolPeckStep(const ToolRecord& tool, int operation, int32_t* holder) {
    GiveHolder(tool, holder);
    return IsPeckStepSet(tool.PeckStep) ? tool.PeckStep : GetPeckStep(operation);
}

bool IsSpindleSpeedSet(double rpm) {
    // Zero, negative and NaN values fail the test and count as not set.
    return rpm > 0.000001;
}
bool IsFeedRateSet(double rate) {
    return rate > 0.000001;
}
bool IsPlungeRateSet(double rate) {
    return rate > 0.000001;
}
bool IsPeckStepSet(double inches) {
    return inches >= 0.0001;
}
bool IsToolDepthSet(double inches) {
    // The sign is ignored, so a negative depth of usable size counts as set and is returned with
    // its sign.
    const double size = std::fabs(inches);
    return size > 0.00001 && size < ToolDepthLimit;
}

bool ResetVToolDepth(ToolRecord& tool, int runningJobs) {
    if (runningJobs != 0 || !IsVTool(tool)) return false;
    tool.PDZ = 0;
    return true;
}

int ValidVAngle(int32_t typeFlags) {
    const int angle = typeFlags & 0xFF;
    return angle >= 1 && angle <= 179 ? angle : 0;
}

double ToolDepthForCutWidth(double width, double tip, int32_t typeFlags, double base, double extra) {
    if (!(typeFlags & kToolTypeV)) return base + extra;
    const int angle = ValidVAngle(typeFlags);
    if (angle == 0) return base + extra;
    // Dividing by 360 instead of 180 halves the angle while turning it into radians. Width 10, tip
    // 4 and 90 degrees give 6 / (2 tan 45) = 3 on top of base; a width below the tip adds 0. The
    // extra argument plays no part here.
    return base + std::max(0.0, width - tip) / (2 * std::tan(angle * std::numbers::pi / 360));
}

std::string ToolWidthText(double inch, bool metric) {
    char text[32];
    if (metric)
        std::snprintf(text, sizeof text, "%.3f mm", MmFromInch(inch));
    else
        std::snprintf(text, sizeof text, "%.2f mil", MilFromInch(inch));
    return text;
}

bool VToolCutsItsWidth(const ToolRecord& tool, int operation) {
    if (!IsVTool(tool) || ValidVAngle(tool.Type) == 0 || IsToolDepthSet(tool.PDZ)) return true;
    ToolRecord derived = tool;  // GetToolDepth clears an unusable tip in its record
    const double depth = GetToolDepthPlain(derived, operation, nullptr);
    // A width equal to the tip has a cone depth of 0, so it passes only when a stencil thickness
    // makes the total positive.
    return derived.Diameter >= derived.ToolTip && depth > 0;
}

std::string VToolWidthRefusal(const ToolRecord& tool, int operation, const std::string& toolName, bool metric) {
    if (VToolCutsItsWidth(tool, operation)) return {};
    const auto width = [metric](double inch) { return ToolWidthText(inch, metric); };
    const double tip = IsValidToolTip(tool.ToolTip) ? tool.ToolTip : 0;
    return "The " + toolName + " (V" + std::to_string(ValidVAngle(tool.Type)) + ", tip " + width(tip) +
           ") cannot cut a width of " + width(tool.Diameter) +
           ": a V tool cuts nothing narrower than its tip, and at its tip it does not reach below the surface.";
}

std::optional<ToolShape> ToolShapeOf(int32_t typeFlags) {
    // The V flag is enough by itself, whatever angle the low byte holds; the other shapes need the
    // whole value to match, so an extra bit gives none.
    if (typeFlags & kToolTypeV) return ToolShape::kV;
    if (typeFlags == kToolTypeEndMill) return ToolShape::kEndMill;
    if (typeFlags == kToolTypeDrill) return ToolShape::kDrill;
    if (typeFlags == kToolTypeRouter) return ToolShape::kRouter;
    return std::nullopt;
}

std::string FormatPassDepthTag(double depth, int32_t holder) {
    const double inches = -RoundToStep(depth, 0.0001);
    const double mm = -RoundToStep(MmFromInch(depth), 0.001);
    char text[96];
    // Adding 0.0 turns a negative zero into plain zero, so a depth of 0 prints without a minus
    // sign. A depth of 0.05 with holder 3 prints Z-0.0500"/-1.270mm, TH03.
    std::snprintf(text, sizeof text, " {Z%.4f\"/%.3fmm, TH%02i} ", inches + 0.0, mm + 0.0, holder);
    return text;
}

std::string FormatToolDepthTag(ToolRecord& tool, int operation) {
    int32_t holder = 0;
    const double depth = GetToolDepth(tool, operation, &holder);
    return FormatPassDepthTag(depth, holder);
}

std::string FormatToolDepthTagClamped(ToolRecord& tool, int operation, double maximumDepth) {
    int32_t holder = 0;
    const double depth = GetToolDepth(tool, operation, &holder);
    return FormatPassDepthTag(std::min(depth, maximumDepth), holder);
}

bool BackupToolSettings() {
    ToolStores& stores = GetToolStores();
    backup.job = stores.job;
    CopyList(stores.ruboutTools, kMaxRuboutBackup, backup.rubout);
    CopyList(stores.drillTools, SIZE_MAX, backup.drill);
    backup.valid = true;
    return true;
}

bool RestoreToolSettings() {
    if (!backup.valid) return false;
    ToolStores& stores = GetToolStores();
    // Slots and tools are put back by name, although the backup holds the whole job settings, so a
    // member added to JobToolSettings is not restored unless it is named here.
    stores.job.slots = backup.job.slots;
    stores.job.tools = backup.job.tools;
    RefillList(stores.ruboutTools, backup.rubout);
    RefillList(stores.drillTools, backup.drill);
    backup.rubout.clear();
    backup.drill.clear();
    backup.valid = false;
    return true;
}
