/*
 * Builds the tool change block as text in the caller's scratch string and passes it to the G-code
 * buffer in one piece. While it writes, it records the last motion, height and spindle speed in
 * the shared writer state, so the text and that state must be changed together. The order keeps
 * the tool clear: it retracts and stops the spindle before the change, and sets the speed before
 * the spindle starts.
 */
#include "app/writers/ToolChange.h"

#include <cstring>
#include <string_view>

#include "app/core/AsciiText.h"
#include "app/core/GcodeBuffer.h"
#include "app/writers/GcodeLine.h"
#include "app/writers/GcodeNumbers.h"
#include "app/writers/OperationProfile.h"
#include "app/writers/WriterGlobals.h"

namespace {

// The result points into the caller's buffer, which must therefore outlive its use; a null
// description gives an empty view.
std::string_view CleanDescription(char* description) {
    if (!description) return {};
    for (char* c = description; *c; ++c)
        if (*c == '\r' || *c == '\n') *c = ' ';
    TrimRightSpaces(description);
    size_t length = std::strlen(description);
    return {description, length < kToolDescriptionLimit ? length : size_t(kToolDescriptionLimit)};
}

// Writes no line number: the first retract follows the prefix the caller left in the scratch, the
// second gets its number just before the call. The state keeps the height as given, not converted
// to output units.
void AppendRetract(std::string& scratch, double rapidHeight) {
    scratch += "G0 Z";
    AppendFixed(scratch, OutputUnits(rapidHeight), 5);
    scratch += " \r\n";
    WriterGlobals.State.LastMotion = 0;
    WriterGlobals.State.LastZ = rapidHeight;
}

void AppendSpindleSpeed(std::string& scratch, double spindleRpm) {
    AppendLineNumber(scratch);
    scratch += 'S';
    AppendFixed(scratch, spindleRpm, 0, 4);
    scratch += "\r\n";
    WriterGlobals.State.LastSpindleSpeed = spindleRpm;
}

void AppendNumberedLine(std::string& scratch, std::string_view text) {
    AppendLineNumber(scratch);
    scratch += text;
}

}  // namespace

int WriteToolChange(std::string& scratch, int32_t toolNumber, double spindleRpm, char* description) {
    double rapidHeight = GetRapidHeight(-1);
    std::string_view tool = CleanDescription(description);
    if (toolNumber < 0) toolNumber = 0;

    AppendRetract(scratch, rapidHeight);
    AppendNumberedLine(scratch, "M05\r\n");
    // The manual pause stops the program at the change of the tool named
    // (T selects it, M06 changes it), and retracts again before the spindle
    // starts.
    bool pause = WriterGlobals.Output.ToolChangeMode == 1;
    AppendLineNumber(scratch);
    scratch += pause ? "M00 T" : "T";
    AppendInteger(scratch, toolNumber);
    scratch += " M06 ";
    scratch += tool;
    scratch += "\r\n";
    AppendSpindleSpeed(scratch, spindleRpm);
    if (pause) {
        AppendLineNumber(scratch);
        AppendRetract(scratch, rapidHeight);
    }
    AppendNumberedLine(scratch, "M03\r\n");
    if (!scratch.empty()) AppendGcodeBuffer(scratch.data(), static_cast<int>(scratch.size()));
    scratch.clear();
    return 0;
}
