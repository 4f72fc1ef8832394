// The drill layer's own Excellon save and the tool table shared with the
// layer set's drill members.

#include "app/writers/ExcellonWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <tuple>

#include "app/core/FileHandles.h"
#include "app/core/ProgramVersion.h"
#include "app/core/Tarray.h"
#include "app/writers/DrillHits.h"
#include "app/writers/GcodeNumbers.h"

namespace {

constexpr int32_t kDrillBitType = 0x20000;

void AppendFixedLine(std::string& text, const char* prefix, double value, int decimals) {
    text += prefix;
    AppendFixed(text, value, decimals);
}

// "T%02i" or "T%i".
void AppendToolNumber(std::string& text, int number, bool padded) {
    text += 'T';
    // Padded, 5 becomes "T05" while 12 stays "T12".
    if (padded && number >= 0 && number < 10) text += '0';
    AppendInteger(text, number);
}

}  // namespace

// Opens the header; tool definitions follow, and EndHeader must close it before the first
// SelectTool.
void ExcellonLines::Header(std::initializer_list<std::string_view> lines) {
    Line("M48");
    for (std::string_view line : lines) Line(line);
}

void ExcellonLines::Line(std::string_view line) {
    text_ += line;
    EndLine();
}

void ExcellonLines::DefineTool(int number, double diameter) {
    AppendToolNumber(text_, number, form_.paddedToolDefinitions);
    AppendFixedLine(text_, "C", diameter, form_.diameterDecimals);
    EndLine();
}

void ExcellonLines::EndHeader() {
    Line("%");
}

void ExcellonLines::SelectTool(int number) {
    AppendToolNumber(text_, number, form_.paddedToolSelections);
    EndLine();
}

// The line is ended even when a coordinate did not fit, so on false the text holds a broken line
// and the caller must discard it or go by the result.
bool ExcellonLines::Hole(double x, double y) {
    const bool written = Point(x, y);
    EndLine();
    return written;
}

bool ExcellonLines::Slot(double startX, double startY, double endX, double endY) {
    bool written = Point(startX, startY);
    text_ += "G85";
    // Point stands first in the condition so that the end is written even if the start failed.
    written = Point(endX, endY) && written;
    EndLine();
    return written;
}

void ExcellonLines::End() {
    Line("M30");
}

bool ExcellonLines::Point(double x, double y) {
    // Kept in a variable so that Y is written whether or not X fitted.
    const bool xWritten = Coordinate('X', x);
    return Coordinate('Y', y) && xWritten;
}

bool ExcellonLines::Coordinate(char axis, double value) {
    // The axis letter goes out before the range check, so a refused value leaves the bare letter
    // behind.
    text_ += axis;
    const ExcellonNumberForm& form = form_.coordinates;
    // Factor 0 selects decimal text; otherwise the value becomes a whole number of 1/factor units.
    if (form.factor == 0) {
        AppendFixed(text_, value, form.decimals);
        return std::isfinite(value);
    }
    // Halves round upwards, not away from zero: 12.5 gives 13 and -12.5 gives -12.
    const double scaled = std::floor(value * form.factor + 0.5);
    // Tested before the cast, which is undefined for a double out of range; the negated form also
    // catches NaN.
    if (!(scaled >= std::numeric_limits<int32_t>::min() && scaled <= std::numeric_limits<int32_t>::max())) return false;
    const auto integer = static_cast<int64_t>(scaled);
    if (form.plusSign && integer >= 0) {
        text_ += '+';
        // The plus sign takes one place of the width, so width 6 leaves 5 for the number.
        AppendZeroPadded(text_, integer, form.width - 1);
    } else {
        AppendZeroPadded(text_, integer, form.width);
    }
    return true;
}

void ExcellonLines::EndLine() {
    text_ += form_.lineEnd;
}

double ExcellonX(double x, int flags) {
    return (flags & kExcellonMirrorX) ? -x : x;
}

double ExcellonY(double y, int flags) {
    // The default is the reverse of x: with flags 0, x is kept and y is negated.
    return (flags & kExcellonKeepY) ? y : -y;
}

std::vector<DrillToolEntry> DrillToolsOfHoles(std::vector<DrillHole>& holes, const Tarray* drillToolList) {
    std::vector<DrillToolEntry> tools;
    std::map<int64_t, size_t> byKey;
    std::vector<unsigned char> stored(kDrillToolEntrySize);
    for (size_t i = holes.size(); i-- > 0;) {
        const int64_t key = DrillToolKey(holes[i].Diameter);
        if (byKey.count(key)) continue;
        DrillToolEntry tool{};
        // The size key doubles as the index into the tool list. A negative key is kept out because
        // the unsigned cast would turn it into a huge index.
        if (drillToolList && key >= 0 && drillToolList->Get(stored.data(), static_cast<uint64_t>(key))) {
            tool = LoadDrillToolEntry(stored.data());
        } else {
            tool.HoleDiameter = holes[i].Diameter;
            std::string name = "drill d=";
            AppendFixed(name, holes[i].Diameter, 3);
            // The entry starts zeroed and the last byte is not copied to, so a cut name still ends
            // in a terminator.
            std::strncpy(tool.Name, name.c_str(), sizeof tool.Name - 1);
        }
        tool.ToolIndex = static_cast<int32_t>(tools.size()) + 1;
        // If either field is missing both are replaced: a tool with a type but diameter 0 becomes
        // a drill bit of the hole's size.
        if (tool.Tool.Type == 0 || tool.Tool.Diameter == 0) {
            tool.Tool.Diameter = tool.HoleDiameter;
            tool.Tool.Type = kDrillBitType;
        }
        byKey[key] = tools.size();
        tools.push_back(tool);
    }
    // Holes that share a key may differ slightly in diameter. Each takes its tool's exact value
    // here, so that later comparisons with == find it.
    for (DrillHole& hole : holes) {
        const DrillToolEntry& tool = tools[byKey[DrillToolKey(hole.Diameter)]];
        hole.Diameter = tool.HoleDiameter;
        hole.ToolIndex = tool.ToolIndex;
    }
    return tools;
}

// Returns indices into `tools`. A tool's T number in the file is its place in this order plus 1,
// not its ToolIndex: in the 0.03 and 0.04 case, 0.03 comes first and is T1.
std::vector<size_t> DrillToolFileOrder(const std::vector<DrillToolEntry>& tools) {
    std::vector<size_t> order(tools.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto rank = [&](size_t i) {
        // Tool diameter decides, then hole diameter. The index comes last so that no two entries
        // rank equal and std::sort gives the same order each time.
        return std::make_tuple(DrillToolKey(tools[i].Tool.Diameter), DrillToolKey(tools[i].HoleDiameter), i);
    };
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return rank(a) < rank(b); });
    return order;
}

bool HoleOfTool(const DrillHole& hole, const DrillToolEntry& tool) {
    // The key comparison also accepts holes whose diameter was not first set to the tool's.
    return hole.Diameter == tool.HoleDiameter || DrillToolKey(hole.Diameter) == DrillToolKey(tool.HoleDiameter);
}

std::string WriterVersionText() {
    return FileVersionTextOrDefault();
}

// Writes three comments: title, origin and scale. `title` must not be null, since a std::string is
// built from it; callers test it first.
void AppendExportComments(std::string& text, const ExportCommentForm& form, const char* title,
                          const GerberExportPlacement& frame) {
    // A title may not end its comment line or start a command.
    std::string safe = title;
    for (char& c : safe)
        if (c == '*' || c == '%' || c == '\r' || c == '\n') c = '_';
    text += form.open;
    text += "Mivra v" + WriterVersionText() + " '" + safe + "'" + form.titleEnd;
    text += form.open;
    AppendFixedLine(text, "Origin: (", frame.OriginXInch, 5);
    AppendFixedLine(text, ",", frame.OriginYInch, 5);
    text += std::string(")") + form.valueEnd;
    text += form.open;
    AppendFixedLine(text, "Scale: (", frame.ScaleXPercent, 4);
    AppendFixedLine(text, ":", frame.ScaleYPercent, 4);
    text += std::string(")") + form.valueEnd;
}

void AppendExcellonToolTable(ExcellonLines& lines, const std::vector<DrillToolEntry>& tools,
                             const std::vector<size_t>& order, std::string_view unitsLine, double diameterFactor) {
    lines.Header({"M72"});
    if (!unitsLine.empty()) lines.Line(unitsLine);
    for (size_t n = 0; n < order.size(); ++n)
        lines.DefineTool(static_cast<int>(n) + 1, tools[order[n]].HoleDiameter * diameterFactor);
    lines.EndHeader();
}

// Goes through all holes once per tool, which groups them by tool and keeps list order within
// each.
bool AppendExcellonBody(ExcellonLines& lines, const std::vector<DrillHole>& holes,
                        const std::vector<DrillToolEntry>& tools, const std::vector<size_t>& order,
                        const std::function<bool(const DrillToolEntry&)>& writesTool,
                        const std::function<void(double& x, double& y)>& map, int32_t& plainCount, int32_t& slotCount) {
    bool allWritten = true;
    for (size_t n = 0; n < order.size(); ++n) {
        const DrillToolEntry& tool = tools[order[n]];
        // A skipped tool keeps its number: if the second is left out, the third is still selected
        // as T3, as the table defines it.
        if (!writesTool(tool)) continue;
        bool started = false;
        for (const DrillHole& hole : holes) {
            if (!HoleOfTool(hole, tool)) continue;
            // The selection waits for the first matching hole, so a tool without holes gets no
            // line here.
            if (!started) {
                lines.SelectTool(static_cast<int>(n) + 1);
                started = true;
            }
            double x = hole.X, y = hole.Y, endX = hole.EndX, endY = hole.EndY;
            map(x, y);
            if (hole.Slot) map(endX, endY);
            // The write stands left of && so that a failed hole does not stop the later ones from
            // being written.
            allWritten = (hole.Slot ? lines.Slot(x, y, endX, endY) : lines.Hole(x, y)) && allWritten;
            // Counts are added to the caller's values, and a hole that did not fit is counted too;
            // the result tells whether all fitted.
            ++(hole.Slot ? slotCount : plainCount);
        }
    }
    lines.End();
    return allWritten;
}

ExcellonText ExcellonFileText(const std::vector<DrillHole>& holeList, const char* title, int flags,
                              const GerberExportPlacement& frame, const Tarray* drillToolList) {
    ExcellonText out;
    // Works on a copy because DrillToolsOfHoles changes diameters and tool numbers.
    std::vector<DrillHole> holes = holeList;
    const std::vector<DrillToolEntry> tools = DrillToolsOfHoles(holes, drillToolList);
    const std::vector<size_t> order = DrillToolFileOrder(tools);
    std::string& text = out.text;
    if (title) {
        AppendExportComments(text, kExcellonComments, title, frame);
        text += "; INCH 2.5 LZ ABS \r\n";
    }
    ExcellonLines lines(text, {});
    // Diameters stay in inches with factor 1, and the empty units text leaves that line out.
    AppendExcellonToolTable(lines, tools, order, "", 1.0);
    out.toolCount = static_cast<int32_t>(tools.size());
    AppendExcellonBody(
        lines, holes, tools, order, [](const DrillToolEntry&) { return true; },
        [flags](double& x, double& y) {
            // A negative zero is written as 0.
            x = ExcellonX(x, flags) + 0.0;
            y = ExcellonY(y, flags) + 0.0;
        },
        out.holeCount, out.slotCount);
    return out;
}

std::vector<DrillHole> DrillHolesOf(const TDrill& drill) {
    std::vector<DrillHole> holes;
    const Tarray* list = drill.Holes();
    // A drill without a hole list gives an empty result, the same as one whose holes are all
    // deleted.
    if (!list) return holes;
    holes.reserve(static_cast<size_t>(list->Count()));
    for (int i = 0; i < list->Count(); ++i) {
        DrillHole hole{};
        // A hole marked by the region delete is not written.
        if (list->GetAt(i, &hole) && !hole.Deleted) holes.push_back(hole);
    }
    return holes;
}

bool ExportExcellonFile(const TDrill& drill, const char* path, const char* title, int flags,
                        const GerberExportPlacement& frame, const Tarray* drillToolList) {
    if (!drill.Holes()) return false;
    const ExcellonText file = ExcellonFileText(DrillHolesOf(drill), title, flags, frame, drillToolList);
    // With nothing to write it returns before the file is opened, so a file already at `path` is
    // left as it was.
    if (file.holeCount + file.slotCount == 0) return false;
    return WriteWholeFile(path, file.text.data(), static_cast<int>(file.text.size()));
}
