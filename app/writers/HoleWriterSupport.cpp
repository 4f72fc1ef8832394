/*
 * Turns holes, slots and tool data into G-code lines, and decides which holes are written and how
 * a slot is broken into single holes. The words of a line go through a shared writer state that
 * remembers the last value of each modal word, so the order of the calls decides what can be left
 * out. A tool change wipes part of that memory, so the tool block has to come before the moves
 * that depend on it. Slots are judged by length against hole diameter, then drilled as evenly
 * spaced points from start to end.
 */
#include "app/writers/HoleWriterSupport.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "app/core/GcodeBuffer.h"
#include "app/writers/GcodeNumbers.h"
#include "app/writers/PeckSettings.h"
#include "app/writers/ToolChange.h"
#include "app/writers/ToolNames.h"
#include "app/writers/WindowClipping.h"
#include "app/writers/WorkAreaSelection.h"
#include "app/writers/WriterGlobals.h"

namespace {

GCodeWriterState& State() {
    return WriterGlobals.State;
}

// A remembered word: written unless `allowed` and its switch let it be
// left out for an unchanged value.
bool Remembered(HoleLine& line, char letter, double value, double& last, bool leaveOut, int decimals, bool length) {
    // The comparison is exact and in inches, before conversion and rounding: two values that print
    // alike but differ in a far decimal are both written.
    if (leaveOut && value == last) return false;
    line.Word(letter, length ? OutputUnits(value) : value, decimals);
    // Stored even when leaving out was not allowed, so a forced word still lets the next equal one
    // be dropped.
    last = value;
    return true;
}

// Rows of holes along a slot stop growing here: a slot a few inches long
// with a hair-thin hole must not write millions of holes.
constexpr int kMaximumRowHoles = 100000;
constexpr double kDefaultSlotOverlapping = 0.7;

}  // namespace

bool HoleLine::Motion(int number, bool allowed) {
    if (allowed && WriterGlobals.Format.ModalG && State().LastMotion == number) return false;
    GcodeLine::Motion(number);
    State().LastMotion = number;
    return true;
}

bool HoleLine::X(double inch, bool allowed) {
    return Remembered(*this, 'X', inch, State().LastX, allowed && WriterGlobals.Format.ModalX, 5, true);
}
bool HoleLine::Y(double inch, bool allowed) {
    return Remembered(*this, 'Y', inch, State().LastY, allowed && WriterGlobals.Format.ModalY, 5, true);
}
bool HoleLine::Z(double inch, bool allowed) {
    return Remembered(*this, 'Z', inch, State().LastZ, allowed && WriterGlobals.Format.ModalZ, 5, true);
}
bool HoleLine::F(double inchPerMinute, bool allowed) {
    return Remembered(*this, 'F', inchPerMinute, State().LastFeed, allowed && WriterGlobals.Format.ModalF,
                      FeedDecimals(), true);
}
// The switch for R belongs to the GCodeFormat type, while the other words ask the Format of the
// run.
bool HoleLine::R(double inch, bool allowed) {
    return Remembered(*this, 'R', inch, State().LastRetract, allowed && GCodeFormat::ModalR, 5, true);
}
void HoleLine::Q(double inch) {
    Remembered(*this, 'Q', inch, State().LastPeck, false, 5, true);
}
// A dwell is in seconds, so it skips the unit conversion; like Q it is written even when
// unchanged.
void HoleLine::P(double seconds) {
    Remembered(*this, 'P', seconds, State().LastDwell, false, 3, false);
}
void HoleLine::I(double inch) {
    Word('I', OutputUnits(inch), 6);
}
void HoleLine::J(double inch) {
    Word('J', OutputUnits(inch), 6);
}

void HoleLine::Flush() {
    EndOverBlank();
    Write();
}

void HoleLine::Close() {
    EndKeepingBlank();
    Write();
}

namespace {

void End(HoleLine& line, bool keepBlank) {
    if (keepBlank)
        line.Close();
    else
        line.Flush();
}

}  // namespace

void PositionLine(DrillPoint at, bool keepBlank) {
    HoleLine line;
    line.Motion(0);
    line.X(at.x);
    line.Y(at.y);
    End(line, keepBlank);
}

// Takes the depth as a positive number below zero and negates it: 0.063 becomes Z -0.063 inch.
// RiseLine passes its height with the sign unchanged.
void PlungeLine(double depth, double plunge, bool allowedFeed, bool keepBlank) {
    HoleLine line;
    line.Motion(1);
    line.Z(-depth);
    line.F(plunge, allowedFeed);
    End(line, keepBlank);
}

void RiseLine(double z) {
    HoleLine line;
    line.Motion(0);
    line.Z(z);
    line.Flush();
}

// A slot passes only if both its ends do, and an active selection and an enabled window must both
// agree. Holes exactly on the window's edge count as inside.
bool HoleInWorkArea(const DrillHole& hit) {
    if (IsWorkAreaSelectionActive()) {
        const TCNCSelect& area = *WriterGlobals.WorkArea;
        if (!area.Contains({hit.X, hit.Y})) return false;
        if (hit.Slot && !area.Contains({hit.EndX, hit.EndY})) return false;
    }
    if (WriterGlobals.Window.enabled) {
        const MachiningWindow w = OrderedWindow(WriterGlobals.Window);
        auto inside = [&](double x, double y) { return x >= w.x0 && x <= w.x1 && y >= w.y0 && y <= w.y1; };
        if (!inside(hit.X, hit.Y)) return false;
        if (hit.Slot && !inside(hit.EndX, hit.EndY)) return false;
    }
    return true;
}

std::string HoleToolName(const DrillToolEntry& tool, const char* name) {
    const char* source = name ? name : tool.Tool.Comment;
    // The tool's own comment is a fixed array, so the length is bounded by its size in case no
    // terminator is found; a given name is cut at 4096 characters.
    std::vector<char> text(source, source + strnlen(source, name ? 4096 : sizeof tool.Tool.Comment));
    text.push_back('\0');
    SanitizeGCodeComment(text.data());
    return text.data();
}

std::string HoleToolComment(double widthInch, const char* kind, const std::string& name) {
    std::string text = "( ";
    AppendFixed(text, widthInch, 4);
    text += "\"/";
    AppendFixed(text, widthInch * 25.4, 3);
    text += "mm ";
    text += kind;
    text += ' ';
    text += name;
    text += " )";
    return text;
}

// Returns true only when a tool change was written. The same tool at a new speed gets an S line
// and a dwell, and at the same speed nothing; `comment` is called only for a change.
bool WriteHoleToolBlock(const ToolBlockRules& rules, const std::function<std::string()>& comment) {
    GCodeWriterState& state = State();
    std::string scratch;
    AppendLineNumber(scratch);
    if (state.LastTool == rules.toolKey) {
        if (rules.speed == state.LastSpindleSpeed) {
            // The line number was already drawn for a line that is now dropped; unless it is given
            // back, the numbering skips one step.
            if (rules.giveBackNumber && WriterGlobals.Format.IncludeN) state.LineNumber -= WriterGlobals.Format.StepN;
            return false;
        }
        state.LastSpindleSpeed = rules.speed;
        scratch += 'S';
        AppendFixed(scratch, rules.speed, 0, 4);
        scratch += ' ';
        if (rules.speedSuffix) scratch += WriterGlobals.Programs.SpindleSpeedSuffix;
        // Without a suffix the blank after the speed would end the line.
        if (scratch.back() == ' ') scratch.pop_back();
        scratch += "\r\n";
        AppendLineNumber(scratch);
        scratch += "G4 P1.5\r\n";
        AppendGcodeBuffer(scratch.data(), static_cast<int>(scratch.size()));
        return false;
    }
    std::string text = comment();
    std::vector<char> description(text.begin(), text.end());
    description.push_back('\0');
    // A negative changeSpeed means the normal speed is used for the change.
    WriteToolChange(scratch, rules.toolNumber, rules.changeSpeed >= 0 ? rules.changeSpeed : rules.speed,
                    description.data());
    state.LastTool = rules.toolKey;
    state.ForgetPosition();
    // No real feed equals -1, so the next F word is written again after the change.
    state.LastFeed = -1.0;
    if (rules.forgetSpeedAfterChange) state.LastSpindleSpeed = -1.0;
    return true;
}

int RoutePassCount(double depth, double step) {
    if (!(step >= kMinimumToolPeckStep) || !std::isfinite(step) || !(depth > 0) || !std::isfinite(depth)) return 1;
    // Rounds to the nearest count, and the small addition turns an exact half downward: depth 0.1
    // with step 0.04 gives 0.1 / 0.04001 = 2.499, so 2 passes, not 3.
    const double passes = std::floor(depth / (step + 0.00001) + 0.5);
    if (passes < 1) return 1;
    return passes > kMaximumPeckPasses ? kMaximumPeckPasses : static_cast<int>(passes);
}

// "overlapping" as the rules use it: 0 or less (or not a number) would make
// every slot a row of endless holes, so it counts as the default 0.7.
static double SlotOverlapping() {
    const double overlapping = WriterGlobals.Programs.DrillSlotOverlapping;
    return overlapping > 0 && std::isfinite(overlapping) ? overlapping : kDefaultSlotOverlapping;
}

bool IsSlotDrilledAsRow(const DrillHole& hit, const DrillToolEntry& tool) {
    const double length = std::hypot(hit.EndX - hit.X, hit.EndY - hit.Y);
    // With a 0.04 hole and overlapping 0.7, a slot of 0.028 or longer becomes a row. A shorter one
    // does so only beyond the distance setting; otherwise just its start is drilled.
    return tool.HoleDiameter * SlotOverlapping() <= length || length > WriterGlobals.Programs.DrillSlotDistanceInch;
}

int SlotRowCount(const DrillHole& hit, const DrillToolEntry& tool) {
    const double length = std::hypot(hit.EndX - hit.X, hit.EndY - hit.Y);
    // Counts the steps, not the holes: length 0.1 with a 0.04 hole at 0.7 is 0.1 / 0.028 = 3.57,
    // so 4 steps. The 1e-8 keeps the divisor above zero for a zero diameter.
    const double count =
        std::floor(length / ((tool.HoleDiameter + 1e-8) * SlotOverlapping()) + 0.5);
    if (!(count >= 1)) return 1;
    return count > kMaximumRowHoles ? kMaximumRowHoles : static_cast<int>(count);
}

void DrillStartAndRow(const DrillHole& hit, const DrillToolEntry& tool, const std::function<void(DrillPoint)>& drill) {
    drill({hit.X, hit.Y});
    if (!hit.Slot || !IsSlotDrilledAsRow(hit, tool)) return;
    const int count = SlotRowCount(hit, tool);
    // Begins at 1 because the start is already drilled, so 4 steps make 5 holes, the last at the
    // slot's end.
    for (int i = 1; i <= count; ++i) drill(SlotRowPoint(hit, i, count));
}

// `count` must not be 0; SlotRowCount gives at least 1.
DrillPoint SlotRowPoint(const DrillHole& hit, int i, int count) {
    const double t = static_cast<double>(i) / count;
    return {hit.X + (hit.EndX - hit.X) * t, hit.Y + (hit.EndY - hit.Y) * t};
}
