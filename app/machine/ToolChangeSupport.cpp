/*
 * Moves the machine to a step position and confirms that it arrived, works out the park position,
 * clears the broken-tool state and builds one-line tool descriptions. The motion functions keep no
 * state of their own; they decide from the position and halt state the command layer reports. Both
 * tool summaries run through one formatter, switched by a flag between the detailed and the short
 * form, with names drawn from a ToolTextServices that the caller can replace.
 */
#include "app/machine/ToolChangeSupport.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/machine/MachineCommandLayer.h"
#include "app/writers/DisplayValues.h"
#include "app/writers/OperationProfile.h"
#include "app/writers/ToolNames.h"

namespace {

constexpr int32_t kVToolBit = 0x80000;

// A V tool's tip width is usable within 0 to 0.05 inch.
bool IsValidToolTip(double width) {
    // Both ends count as usable; a NaN width fails the comparisons and is refused.
    return width >= 0 && width <= 0.05;
}

void Append(std::string* text, const char* format, double value) {
    char piece[64];
    std::snprintf(piece, sizeof piece, format, value);
    *text += piece;
}

void AppendLength(std::string* text, const char* format, double inches, double millimetres) {
    char piece[96];
    std::snprintf(piece, sizeof piece, format, inches, millimetres);
    *text += piece;
}

void AppendTip(std::string* text, const ToolRecord& tool) {
    // An unusable width adds nothing. Otherwise both units are rounded half up from the inch
    // value: 0.00512 gives 0.0051 inch and 0.130 mm.
    if (!IsValidToolTip(tool.ToolTip)) return;
    AppendLength(text, " Tip{%.4f\"/%.3fmm} ", std::floor(tool.ToolTip * 10000 + 0.5) * 0.0001,
                 std::floor(tool.ToolTip * 25.4 * 1000 + 0.5) * 0.001);
}

bool StandsAt(const MachineCommandLayer& machine, int32_t x, int32_t y, int32_t z) {
    // One position is fetched and all three axes are compared with it, exactly, in whole steps.
    const MachineCommandLayer::Position at = machine.MachinePosition();
    return at.x == x && at.y == y && at.z == z;
}

}  // namespace

bool MoveToAndVerify(MachineCommandLayer& machine, int32_t x, int32_t y, int32_t z, int32_t speed, int32_t settleMs) {
    if (machine.CNCMachineIsHalted()) return false;
    if (StandsAt(machine, x, y, z)) return true;
    machine.CNCMachineMoveTo(x, y, z, 0, speed);
    // A halt raised by the move command ends the attempt here, before any wait for the motion to
    // end.
    if (machine.CNCMachineIsHalted()) return false;
    machine.CNCMachineWaitMotionEnd(0);
    if (!StandsAt(machine, x, y, z)) {
        // The replacement of values below 1 comes before the cast, so a negative settle time
        // cannot turn into a huge unsigned sleep. The status is read after the pause and before
        // the second comparison.
        machine.LayerClock().SleepMs(static_cast<uint32_t>(settleMs < 1 ? 50 : settleMs));
        machine.CNCMachineReadStatus();
        if (!StandsAt(machine, x, y, z)) return false;
    }
    // Standing at the target is not enough: a halt during the wait or the pause still makes the
    // move fail.
    return !machine.CNCMachineIsHalted();
}

bool MoveToAndVerifyRetry(MachineCommandLayer& machine, int32_t x, int32_t y, int32_t z, int32_t speed,
                          int32_t settleMs) {
    if (MoveToAndVerify(machine, x, y, z, speed, settleMs)) return true;
    // The first attempt's false does not tell a halt from a missed position, so the halt is asked
    // for again. The second attempt starts with the position check, so a machine that has arrived
    // meanwhile succeeds without another move.
    if (machine.CNCMachineIsHalted()) return false;
    return MoveToAndVerify(machine, x, y, z, speed, settleMs);
}

void ComputeToolParkPosition(const MachineCommandLayer& machine, double* parkX, double* parkY) {
    // With a desk 20 wide and 16 high, all margins 1 and a park offset of 0.5, X is 18 - 0.5 =
    // 17.5 and Y is 16 - 2.5 = 13.5.
    const MachineLayerSettings& s = machine.Settings();
    // The two fixed park offsets of the tool-change positions are 0.
    const double usableWidth = s.deskWidthIn - s.deskMarginLeftIn - s.deskMarginRightIn;
    *parkX = usableWidth - s.parkOffsetIn;
    *parkY = s.deskHeightIn - (s.parkOffsetIn + s.deskMarginBottomIn + s.deskMarginTopIn + 0.0 + 0.0);
}

void ResetBrokenTool(MachineCommandLayer& machine) {
    for (auto& value : machine.brokenTool) value = 0;
    machine.Host().DebugLog("RESET BROKEN TOOL\r\n");
}

const ToolTextServices& DefaultToolTextServices() {
    // Built on the first call and kept until the program ends, so the returned reference can serve
    // as a default argument.
    static const ToolTextServices services{
        [](int32_t type) { return std::string(ToolTypeName(type)); },
        [](int32_t operations) { return OperationList(operations); },
        [](int32_t* inHolders, int32_t* undefined) { *inHolders = *undefined = 0; },
    };
    return services;
}

namespace {

// Both summaries: the type, size and operations part, then the speeds part.
bool FormatSummary(std::string* text, const ToolRecord& tool, int form, const ToolTextServices& services, bool full) {
    text->clear();
    // A tool of type 0 gets its type name alone; form 2 then leaves the text empty and the result
    // is false.
    const bool typed = tool.Type != 0;
    const bool vTool = (tool.Type & kVToolBit) != 0;
    if (form != 2) {
        *text += services.toolTypeName(tool.Type) + " ";
        if (typed) {
            // The detailed form gives a V tool both diameter and tip. The short form gives the tip
            // alone, so an unusable tip leaves no size at all.
            if (full || !vTool)
                AppendLength(text, "%.4f\"/%.3fmm ", tool.Diameter, MillimetresToThousandths(tool.Diameter));
            if (vTool) AppendTip(text, tool);
            if (full) {
                const std::string operations = services.operationList(tool.Operation);
                if (!operations.empty()) *text += "{" + operations + "} ";
            }
        }
    }
    if (form != 1 && typed) {
        // The detailed form leaves out a speed or rate of 0.0001 or less, while the short form
        // always prints one, through the OrDefault functions.
        if (!full || tool.speed > 0.0001) Append(text, "S%.0f ", SpindleRpmOrDefault(tool.speed));
        if (!full || tool.FeedRate > 0.0001) Append(text, "FR%.1f ", FeedRateOrDefault(tool.FeedRate));
        if (!full || tool.PlungeRate > 0.0001) Append(text, "PR%.1f ", PlungeRateOrDefault(tool.PlungeRate));
        if (full && tool.Comment[0] != '\0') {
            // The record's comment is bounded by its field, whether or not it
            // holds a terminator.
            std::string comment(tool.Comment, strnlen(tool.Comment, sizeof tool.Comment));
            SanitizeGCodeComment(comment.data());
            *text += comment + " ";
        }
    }
    return !text->empty();
}

}  // namespace

bool FormatToolSummaryFull(std::string* text, const ToolRecord& tool, int form, const ToolTextServices& services) {
    return FormatSummary(text, tool, form, services, true);
}

bool FormatToolSummary(std::string* text, const ToolRecord& tool, int form, const ToolTextServices& services) {
    return FormatSummary(text, tool, form, services, false);
}

std::u16string* FormatProjectToolsCount(std::u16string* text, const ToolTextServices& services) {
    // Starting from zero makes a count that the service leaves untouched print as 0.
    int32_t inHolders = 0, undefined = 0;
    services.countProjectTools(&inHolders, &undefined);
    char line[128];
    std::snprintf(line, sizeof line, "Project tools: %i in ATC tool holders, %i in undefined location", inHolders,
                  undefined);
    // Each char is widened to one char16_t, which is right because the line is plain ASCII.
    text->assign(line, line + std::char_traits<char>::length(line));
    return text;
}

int AtcPoll() {
    return 0;
}
