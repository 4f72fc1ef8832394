/*
 * Writes the text around a program's moves: the opening and closing lines, and the comment and
 * tool change that come before a tool's work. Each function gathers its lines in a string and
 * appends them to GcodeBuffer, sharing WriterGlobals.State with the move writers. WriteGCodeHeader
 * resets that state, so it has to come first; the tool headers then make it forget the position
 * and track the last tool, and WriteGCodeFooter reads the last height to decide whether to lift.
 */
#include "app/writers/ProgramFrame.h"

#include <cmath>
#include <cstring>

#include "app/core/AsciiText.h"
#include "app/core/DataFolders.h"
#include "app/core/DateTimeTexts.h"
#include "app/core/DebugLog.h"
#include "app/core/GcodeBuffer.h"
#include "app/core/Length.h"
#include "app/core/PathParts.h"
#include "app/core/ProductTexts.h"
#include "app/core/ProgramVersion.h"
#include "app/core/RubOutToolList.h"
#include "app/core/TextFiles.h"
#include "app/core/ToolKey.h"
#include "app/geometry/CNCVector.h"
#include "app/writers/CalledToolNumber.h"
#include "app/writers/DisplayValues.h"
#include "app/writers/GcodeLine.h"
#include "app/writers/GcodeNumbers.h"
#include "app/writers/OperationProfile.h"
#include "app/writers/ToolChange.h"
#include "app/writers/ToolNames.h"
#include "app/writers/WriterGlobals.h"

namespace {

constexpr int kToolDescriptionKept = 495;

void AppendToBuffer(const std::string& text) {
    if (!text.empty()) AppendGcodeBuffer(text.data(), static_cast<int>(text.size()));
}

std::string VersionText() {
    const char* version = GetFileVersionText();
    return version ? version : VersionTextFromValue(kDefaultVersionText);
}

// One template line as the frame uses it: up to the first NUL, at most 253
// characters, trailing blanks removed.
std::string TemplateLine(const char* begin, const char* end) {
    // One byte more than the limit, for the NUL that TrimRightSpaces needs; the length is cut
    // before the copy so that it fits.
    char line[kTemplateLineLimit + 1];
    size_t length = static_cast<size_t>(end - begin);
    if (length > kTemplateLineLimit) length = kTemplateLineLimit;
    std::memcpy(line, begin, length);
    line[length] = '\0';
    TrimRightSpaces(line);
    return line;
}

// A text of at most `limit` bytes of a NUL-terminated field of that size.
std::string FieldText(const char* field, size_t limit) {
    // A field filled to its last byte has no NUL, so the search for the end must stop at the
    // limit.
    return std::string(field, strnlen(field, limit));
}

// The text in `from` must end with an opening apostrophe, which the closing "' )" pairs with: "
// from :'" and a file named board give "from :'board' )".
std::string CreationComment(const CNCVector& layer, const char* from) {
    char time[kTimeTextSize];
    char date[kDateTextDmySize];
    // A base name is never longer than the whole file name, so that length plus a NUL is enough.
    std::vector<char> base(layer.SourceFileName.size() + 1);
    ExtractFileBaseName(layer.SourceFileName.c_str(), base.data(), static_cast<int>(base.size()));
    // A file's name may hold what would end the comment.
    SanitizeGCodeComment(base.data());
    std::string text = "( Created ";
    text += TimeText(time);
    text += ' ';
    text += DateTextDMY(date);
    text += from;
    text += base.data();
    text += "' )\r\n";
    return text;
}

// `"/` with the width in inches ("%5.4f") and millimetres ("%.3f").
void AppendToolWidth(std::string& text, double inches) {
    AppendFixed(text, inches, 4, 5);
    text += "\"/";
    AppendFixed(text, MillimetresToThousandths(inches), 3);
    text += "mm ";
}

// " <type> <comment><note> )\r\n" of a tool.  The comment is made safe in
// a copy: writing a program never changes the operator's tool name.
void AppendToolTail(std::string& text, const ToolRecord& tool) {
    // The extra zero byte ends the copy even when the tool's comment fills its whole field.
    char comment[sizeof tool.Comment + 1] = {};
    std::memcpy(comment, tool.Comment, sizeof tool.Comment);
    SanitizeGCodeComment(comment);
    text += ToolTypeName(tool.Type);
    text += ' ';
    text += FieldText(comment, sizeof tool.Comment);
    text += WriterGlobals.PassDepthNote;
    text += " )\r\n";
}

struct ToolChoice {
    int32_t toolId = -1;
    double speed = 0;
    std::string comment;  // the tool comment line; empty when the selector names no tool
};

// "( Tool <label>: T<n> ": the job's label of the tool and the number the
// tool change calls it by (the set's number; outside a set CalledToolNumber
// at the tool's place among the job's tools of its kind), so that the
// comment, the tool line and the operator's prompt name the same tool.
int32_t AppendToolLabel(std::string& text, int32_t label, const ToolRecord& tool, int32_t place) {
    // Despite the name, the text is started afresh here and anything already in it is lost. The
    // returned number must be the one passed to the tool change, or the comment and the call would
    // disagree.
    const int32_t number = ToolNumberInSet(tool, place);
    text = "( Tool ";
    AppendInteger(text, label);
    text += ": T";
    AppendInteger(text, number);
    text += ' ';
    return number;
}

// The order of the tests matters: selectors 9 and 10 take the cut tool even while a stencil side
// is set, and a stencil takes any other selector before the insulation slots 0 to 7 are
// considered.
ToolChoice ChooseTool(const CNCVector& layer, int32_t selector) {
    JobToolSettings& job = GetToolStores().job;
    ToolChoice choice;
    ToolRecord* tool = nullptr;
    std::string& text = choice.comment;
    if (selector == 9 || selector == 10) {
        tool = &job.tools.cutTool;
        choice.toolId = AppendToolLabel(text, selector == 9 ? 0 : 1, *tool, 0);
        // Selector 9 shows the layer's own cut width, kept in dots: 100 dots at a resolution of
        // 1000 give 0.1 inch. Selector 10 shows the tool's diameter, which is already in inches.
        AppendToolWidth(text, selector == 9 ? layer.CutToolWidth / layer.Resolution : tool->Diameter);
        text += "Cut ";
    } else if (WriterGlobals.StencilSide != 0) {
        tool = &job.tools.singleTool;
        choice.toolId = AppendToolLabel(text, 0, *tool, 0);
        AppendToolWidth(text, layer.PathToolWidth / layer.Resolution);
        text += WriterGlobals.StencilSide == 1 ? "Top" : "Bottom";
        text += " Stencil ";
    } else if (selector >= 0 && selector <= 7) {
        tool = &job.slots.tool[selector];
        choice.toolId = AppendToolLabel(text, selector, *tool, selector);
        AppendToolWidth(text, tool->Diameter);
        text += "Insulate ";
    } else {
        // Reached by selector 8, a negative one or one above 10 when no stencil side is set; the
        // choice then keeps its empty comment and the id -1.
        LoggedBeep(0);
        return choice;
    }
    AppendToolTail(text, *tool);
    choice.speed = tool->speed;
    return choice;
}

// The tool comment as the tool line's description: at most 495 characters.
std::vector<char> Description(const std::string& comment) {
    size_t length = comment.size() < kToolDescriptionKept ? comment.size() : kToolDescriptionKept;
    std::vector<char> description(comment.begin(), comment.begin() + static_cast<long>(length));
    description.push_back('\0');
    return description;
}

void WriteToolChangeFor(int32_t toolId, double speed, std::vector<char>& description) {
    GCodeWriterState& state = WriterGlobals.State;
    // The remembered tool and spindle speed are put to -1, so that neither counts as already in
    // force when the change is written. Callers set LastTool again afterwards.
    state.LastTool = -1;
    state.LastSpindleSpeed = -1.0;
    std::string scratch;
    AppendLineNumber(scratch);
    WriteToolChange(scratch, toolId, SpindleRpmOrDefault(speed), description.data());
}

// Halves round upward: 0.03126 becomes 31.26, then 31.76 with the half added, and the floor of 31
// gives 0.031.
double RoundedThousandths(double value) {
    return std::floor(value * 1000 + 0.5) / 1000;
}

}  // namespace

// A missing path, an unreadable file and a file of blank lines all give an empty list, so callers
// cannot tell them apart.
std::vector<std::string> ReadTemplateLines(const char* name) {
    std::vector<std::string> lines, read;
    char path[kDataPathSize] = "";
    GetDataPath(path, sizeof path, name);
    if (path[0] == '\0' || !LoadTextFileToStringList(path, &read, nullptr)) return lines;
    for (const std::string& text : read) {
        std::string line = TemplateLine(text.data(), text.data() + strnlen(text.data(), text.size()));
        if (!line.empty()) lines.push_back(std::move(line));
    }
    return lines;
}

void WriteGCodeHeader() {
    std::string text = "( Mivra ";
    text += GetEditionName();
    text += 'v';
    text += VersionText();
    text += "  Last Release: ";
    text += kReleaseDateText;
    text += ' ';
    text += kBuildTagText;
    text += ")\r\n";
    // A setting the profile's loading corrected goes with every program.
    for (const std::string& note : WriterGlobals.Profile.LoadNotes) {
        // SanitizeGCodeComment works in place on NUL-terminated text, so it gets a copy and the
        // stored note stays as it was for the next program.
        std::vector<char> safe(note.begin(), note.end());
        safe.push_back('\0');
        text += "( Note: ";
        text += SanitizeGCodeComment(safe.data());
        text += " )\r\n";
    }
    // The state outlives a program; without the reset the last tool, height and position of the
    // previous one would carry over into this one.
    WriterGlobals.State.Reset();
    // Header template lines go out without a line number, unlike those of the footer.
    for (const std::string& line : ReadTemplateLines(kHeaderTemplateName)) {
        text += line;
        text += "\r\n";
    }
    AppendLineNumber(text);
    text += "G90\r\n";
    AppendLineNumber(text);
    // G90 above selects absolute coordinates; here G21 is millimetres and G20 inches. Any
    // MetricOutput other than 1 means inches.
    text += WriterGlobals.Output.MetricOutput == 1 ? "G21" : "G20";
    text += "\r\n";
    text += "( **BEGIN** )\r\n";
    AppendToBuffer(text);
}

void WriteGCodeFooter() {
    std::string text;
    double rapidHeight = GetRapidHeight(-1);
    // Lifts only from below the rapid height; a tool already at or above it gets no move. Both
    // heights are compared in internal units, and just the printed value is converted.
    if (rapidHeight > WriterGlobals.State.LastZ) {
        AppendLineNumber(text);
        text += "G00 Z";
        AppendFixed(text, OutputUnits(rapidHeight), 5);
        text += " \r\n";
    }
    text += "( **END** )\r\n";
    std::vector<std::string> lines = ReadTemplateLines(kFooterTemplateName);
    for (const std::string& line : lines) {
        AppendLineNumber(text);
        text += line;
        text += "\r\n";
    }
    // Without a usable footer template the program still turns off the coolant, stops the spindle
    // and ends, in that order. A template with even one line replaces all three, so it has to
    // bring its own stop and end codes.
    if (lines.empty()) {
        for (const char* stop : {"M09\r\n", "M05\r\n", "M02\r\n"}) {
            AppendLineNumber(text);
            text += stop;
        }
    }
    AppendToBuffer(text);
}

void CNCVector::WriteToolHeader(int32_t programIndex, int32_t toolSelector) {
    std::string text = CreationComment(*this, " from :'");
    ToolChoice tool = ChooseTool(*this, toolSelector);
    text += tool.comment;
    std::vector<char> description = Description(tool.comment);
    AppendToBuffer(text);
    GCodeWriterState& state = WriterGlobals.State;
    // Forgotten even when the tool stays, so that the next move does not rely on coordinates from
    // before this header.
    state.ForgetPosition();
    // LastTool holds the selector here, not the number the tool is called by. With a program index
    // of 1, selector 2 after selector 2 writes just the comments; index 0 forces the change.
    if (programIndex != 0 && toolSelector == state.LastTool) return;
    WriteToolChangeFor(tool.toolId, tool.speed, description);
    // Must follow the tool change, which puts LastTool to -1.
    state.LastTool = toolSelector;
}

void CNCVector::WriteRuboutHeader(bool keepTool, int32_t toolIndex) {
    std::string text = CreationComment(*this, " from Gerber:'");
    int32_t& currentOperation = WriterGlobals.Profile.CurrentOperation;
    int32_t previousOperation = currentOperation;
    ToolRecord tool{};
    int32_t holder = 0;
    // The index is merged into the low 16 bits of the key, so a larger one would spill into the
    // kind bits. When no tool is found nothing is written, not even the creation comment, which
    // has not been appended yet.
    if (toolIndex < 0 || toolIndex > 0xFFFF || !GetToolByKey(kToolKeyRubout | toolIndex, tool, holder)) {
        currentOperation = previousOperation;
        return;
    }
    // The new operation index remains set after a tool change, for the code that runs next; with
    // keepTool the previous one is put back before returning.
    currentOperation = IsUsableRuboutToolIndex(toolIndex) ? 0 : 3;
    // The record is a local one, so the new number and the cleaned comment do not reach the stored
    // tool.
    tool.ToolID = ToolNumberInSet(tool, toolIndex);
    SanitizeGCodeComment(tool.Comment);
    std::string comment = "( Tool ";
    AppendInteger(comment, toolIndex);
    comment += ": T";
    AppendInteger(comment, tool.ToolID);
    comment += ' ';
    AppendFixed(comment, RoundedThousandths(tool.Diameter), 3);
    comment += "\"/";
    // Converted from the unrounded inches: 0.03126 gives 0.794 mm, whereas the rounded 0.031 would
    // give 0.787.
    AppendFixed(comment, RoundedThousandths(MmFromInch(tool.Diameter)), 3);
    comment += "mm rubout ";
    comment += FieldText(tool.Comment, sizeof tool.Comment);
    comment += WriterGlobals.PassDepthNote;
    comment += " )\r\n";
    text += comment;
    std::vector<char> description = Description(comment);
    AppendToBuffer(text);
    WriterGlobals.State.ForgetPosition();
    if (keepTool) {
        currentOperation = previousOperation;
        return;
    }
    WriteToolChangeFor(tool.ToolID, tool.speed, description);
    // No selector from 0 up equals -1, so the next WriteToolHeader changes the tool again instead
    // of taking the rubout tool for its own.
    WriterGlobals.State.LastTool = -1;
}
