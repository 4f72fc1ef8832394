// The drill layer's own Excellon save and the tool table shared with the
// layer set's drill members.

#include "app/writers/ExcellonWriter.h"

#include <algorithm>
#include <cstring>
#include <functional>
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

// "X%.5fY%.5f"; a negative zero is written as 0.
void AppendDecimalPoint(std::string& text, double x, double y) {
    AppendFixedLine(text, "X", x + 0.0, 5);
    AppendFixedLine(text, "Y", y + 0.0, 5);
}

}  // namespace

void AppendToolNumber(std::string& text, int number) {
    text += 'T';
    if (number >= 0 && number < 10) text += '0';
    AppendInteger(text, number);
}

double ExcellonX(double x, int flags) {
    return (flags & kExcellonMirrorX) ? -x : x;
}

double ExcellonY(double y, int flags) {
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
        if (drillToolList && key >= 0 && drillToolList->Get(stored.data(), static_cast<uint64_t>(key))) {
            tool = LoadDrillToolEntry(stored.data());
        } else {
            tool.HoleDiameter = holes[i].Diameter;
            std::string name = "drill d=";
            AppendFixed(name, holes[i].Diameter, 3);
            std::strncpy(tool.Name, name.c_str(), sizeof tool.Name - 1);
        }
        tool.ToolIndex = static_cast<int32_t>(tools.size()) + 1;
        if (tool.Tool.Type == 0 || tool.Tool.Diameter == 0) {
            tool.Tool.Diameter = tool.HoleDiameter;
            tool.Tool.Type = kDrillBitType;
        }
        byKey[key] = tools.size();
        tools.push_back(tool);
    }
    for (DrillHole& hole : holes) {
        const DrillToolEntry& tool = tools[byKey[DrillToolKey(hole.Diameter)]];
        hole.Diameter = tool.HoleDiameter;
        hole.ToolIndex = tool.ToolIndex;
    }
    return tools;
}

std::vector<size_t> DrillToolFileOrder(const std::vector<DrillToolEntry>& tools) {
    std::vector<size_t> order(tools.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto rank = [&](size_t i) {
        return std::make_tuple(DrillToolKey(tools[i].Tool.Diameter), DrillToolKey(tools[i].HoleDiameter), i);
    };
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return rank(a) < rank(b); });
    return order;
}

bool HoleOfTool(const DrillHole& hole, const DrillToolEntry& tool) {
    return hole.Diameter == tool.HoleDiameter || DrillToolKey(hole.Diameter) == DrillToolKey(tool.HoleDiameter);
}

std::string WriterVersionText() {
    return FileVersionTextOrDefault();
}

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

void AppendExcellonToolTable(std::string& text, const std::vector<DrillToolEntry>& tools,
                             const std::vector<size_t>& order, const char* unitsLine, double diameterFactor) {
    text += "M48\r\nM72\r\n";
    text += unitsLine;
    for (size_t n = 0; n < order.size(); ++n) {
        AppendToolNumber(text, static_cast<int>(n) + 1);
        AppendFixedLine(text, "C", tools[order[n]].HoleDiameter * diameterFactor, 5);
        text += "\r\n";
    }
    text += "%\r\n";
}

bool AppendExcellonBody(std::string& text, const std::vector<DrillHole>& holes,
                        const std::vector<DrillToolEntry>& tools, const std::vector<size_t>& order,
                        const std::function<bool(const DrillToolEntry&)>& writesTool,
                        const std::function<bool(double x, double y)>& appendPoint, int32_t& plainCount,
                        int32_t& slotCount) {
    for (size_t n = 0; n < order.size(); ++n) {
        const DrillToolEntry& tool = tools[order[n]];
        if (!writesTool(tool)) continue;
        bool started = false;
        for (const DrillHole& hole : holes) {
            if (!HoleOfTool(hole, tool)) continue;
            if (!started) {
                AppendToolNumber(text, static_cast<int>(n) + 1);
                text += "\r\n";
                started = true;
            }
            if (!appendPoint(hole.X, hole.Y)) return false;
            if (hole.Slot) {
                text += "G85";
                if (!appendPoint(hole.EndX, hole.EndY)) return false;
            }
            ++(hole.Slot ? slotCount : plainCount);
            text += "\r\n";
        }
    }
    text += "M30\r\n";
    return true;
}

ExcellonText ExcellonFileText(const std::vector<DrillHole>& holeList, const char* title, int flags,
                              const GerberExportPlacement& frame, const Tarray* drillToolList) {
    ExcellonText out;
    std::vector<DrillHole> holes = holeList;
    const std::vector<DrillToolEntry> tools = DrillToolsOfHoles(holes, drillToolList);
    const std::vector<size_t> order = DrillToolFileOrder(tools);
    std::string& text = out.text;
    if (title) {
        AppendExportComments(text, kExcellonComments, title, frame);
        text += "; INCH 2.5 LZ ABS \r\n";
    }
    AppendExcellonToolTable(text, tools, order, "", 1.0);
    out.toolCount = static_cast<int32_t>(tools.size());
    AppendExcellonBody(
        text, holes, tools, order, [](const DrillToolEntry&) { return true; },
        [&](double x, double y) {
            AppendDecimalPoint(text, ExcellonX(x, flags), ExcellonY(y, flags));
            return true;
        },
        out.holeCount, out.slotCount);
    return out;
}

std::vector<DrillHole> DrillHolesOf(const TDrill& drill) {
    std::vector<DrillHole> holes;
    const Tarray* list = drill.Holes();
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
    if (file.holeCount + file.slotCount == 0) return false;
    return WriteWholeFile(path, file.text.data(), static_cast<int>(file.text.size()));
}
