/*
 * Brings a job's tool records into a consistent state and turns them into the texts of the tool
 * buttons. The normalisation edits the records in place and reports whether one changed, while the
 * formatters work on copies and return strings. Captions collect short entries and join them with
 * commas; hints build one full line per tool and join those, both stopping near a length limit.
 * Each hint line is made under an operation that is put into the shared writer profile for that
 * time and then taken out again.
 */
#include "app/writers/JobToolSummaries.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/core/Length.h"
#include "app/core/RubOutToolList.h"
#include "app/core/ToolKey.h"
#include "app/writers/CalledToolNumber.h"
#include "app/writers/DisplayValues.h"
#include "app/writers/OperationProfile.h"
#include "app/writers/ToolNames.h"
#include "app/writers/ToolParameters.h"
#include "app/writers/WriterGlobals.h"

namespace {

constexpr int32_t kV90 = kToolTypeV + 90;

// The profile of an operation in force for a scope.
class OperationScope {
public:
    // Saves before it overwrites, so scopes can nest: an inner one gives back the operation its
    // outer scope had set.
    explicit OperationScope(int operation) : saved_(WriterGlobals.Profile.CurrentOperation) {
        WriterGlobals.Profile.CurrentOperation = operation;
    }
    // Runs on every way out, an exception from a string allocation included, so the shared profile
    // does not keep the operation.
    ~OperationScope() { WriterGlobals.Profile.CurrentOperation = saved_; }
    // A copy would put the saved operation back a second time, possibly over one set in between.
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

private:
    int32_t saved_;
};

bool IsRouter(const ToolRecord& tool) {
    return (tool.Type & kToolTypeRouter) != 0;
}

// The comparison is exact; the result tells the caller whether the record was written.
bool SetDiameter(ToolRecord& tool, double inch) {
    if (tool.Diameter == inch) return false;
    tool.Diameter = inch;
    return true;
}

std::string LengthText(double inch, bool metric) {
    char text[64];
    std::snprintf(text, sizeof text, metric ? "%.3f" : "%.1f", metric ? MmFromInch(inch) : MilFromInch(inch));
    return text;
}

// Entries joined by ", ", stopping once the text passes `limit`.
std::string Caption(const std::string& label, const std::vector<std::string>& entries, const std::string& none,
                    size_t limit) {
    std::string text = label + ": ";
    if (entries.empty()) return text + none;
    // The length is tested before an entry is added, so entries stay whole and the last one can
    // carry the text beyond the limit.
    for (size_t i = 0; i < entries.size() && text.size() <= limit; ++i) {
        if (i > 0) text += ", ";
        text += entries[i];
    }
    return text;
}

std::string Comment(ToolRecord& tool) {
    // Works on the array inside the record, which is why the formatters hand in a copy of their
    // own. The length is bounded by the array's size, so a comment that fills it without a
    // terminating zero is still read correctly.
    SanitizeGCodeComment(tool.Comment);
    return std::string(tool.Comment, strnlen(tool.Comment, sizeof tool.Comment));
}

// Lines joined by "\r\n" after a head, stopping within 256 characters of
// the limit.
std::string Hint(const char* head, const std::vector<std::string>& lines, size_t limit) {
    std::string text = head;
    if (lines.empty()) return text + "none";
    for (size_t i = 0; i < lines.size(); ++i) {
        // With a limit of 8192 no line is started once the text has 7936 characters; lines are
        // left out whole, not cut.
        if (text.size() + 256 >= limit) break;
        if (i > 0) text += "\r\n";
        text += lines[i];
    }
    return text;
}

}  // namespace

bool InitToolSlotTable(JobToolSettings& job, ToolRecord& defaultRouter, double stencilDiameterMil) {
    bool changed = false;
    for (ToolRecord& slot : job.slots.tool) {
        if (slot.Type != 0) continue;
        slot.Type = kV90;
        changed = true;
    }
    // Slot 0 is switched on in every case, and this is not reported as a change.
    job.slots.enabled[0] = 1;
    ToolRecord& cut = job.tools.cutTool;
    if (cut.Type == 0) {
        cut.Type = kToolTypeRouter;
        changed = true;
    }
    ToolRecord& stencil = job.tools.singleTool;
    // Mils become inches: 8 gives 0.008. A value of 0 leaves the stencil tool's own diameter.
    if (stencilDiameterMil > 0) changed |= SetDiameter(stencil, stencilDiameterMil * 0.001);
    for (ToolRecord* tool : {&stencil, &job.tools.markingDrillTool}) {
        if (tool->Type != 0) continue;
        tool->Type = kV90;
        changed = true;
    }
    // Written as a negation so that a diameter that is not a number also clears the record.
    if (!(IsRouter(defaultRouter) && defaultRouter.Diameter > 0)) {
        const ToolRecord empty{};
        // Compared before clearing, so that a record already empty is not reported as a change.
        if (std::memcmp(&defaultRouter, &empty, sizeof empty) != 0) changed = true;
        defaultRouter = empty;
    }
    return changed;
}

std::string FormatDrillToolsText(const std::vector<SizedTool>& tools, bool metric, const std::string& label,
                                 const std::string& none) {
    std::vector<std::string> entries;
    for (const SizedTool& entry : tools) {
        const ToolRecord& tool = entry.tool;
        const std::string hole = LengthText(entry.sizeInch, metric);
        // The order of the tests decides: the router flag wins over the V flag, and type 0 shows
        // the hole size alone. A 40 mil hole routed with a 30 mil tool reads "40.0(r30.0)".
        if (IsRouter(tool)) {
            entries.push_back(hole + "(r" + LengthText(tool.Diameter, metric) + ")");
        } else if (tool.Type == 0) {
            entries.push_back(hole);
        } else if ((tool.Type & kToolTypeV) != 0) {
            entries.push_back("F" + hole + "(Z" + LengthText(tool.Z, metric) + ")");
        } else if (std::floor(tool.Diameter * 10000 + 0.5) == std::floor(entry.sizeInch * 10000 + 0.5)) {
            // Sizes are compared in whole ten-thousandths of an inch: 0.04003 and 0.04 both round
            // to 400 and show one number, while 0.0401 gives 401 and shows the drill's diameter
            // too.
            entries.push_back(hole);
        } else {
            entries.push_back(hole + "(d" + LengthText(tool.Diameter, metric) + ")");
        }
    }
    return Caption(label, entries, none, 2032);
}

std::string FormatRuboutToolsText(const std::vector<double>& diametersInch, bool metric, const std::string& label,
                                  const std::string& none) {
    std::vector<std::string> entries;
    // The test comes before the decrement, so the unsigned index ends at 0 without wrapping and an
    // empty list gives no entry.
    for (size_t i = diametersInch.size(); i-- > 0;) entries.push_back(LengthText(diametersInch[i], metric));
    return Caption(label, entries, none, 4080);
}

std::string FormatInsulationToolLine(int number, ToolRecord tool, double diameterInch, int operation) {
    // Stays in force until the depth tag in the return statement has been made.
    const OperationScope scope(operation);
    char text[600];
    const std::string comment = Comment(tool);
    // A text longer than the buffer is cut at its end; the depth tag is added afterwards and is
    // kept.
    std::snprintf(text, sizeof text, "T%i %.4f\"/%.3fmm %s S%.0f FR%.1f PR%.1f %s", number, diameterInch,
                  MillimetresToThousandths(diameterInch), ToolTypeName(tool.Type), SpindleRpmOrDefault(tool.speed),
                  FeedRateOrDefault(tool.FeedRate), PlungeRateOrDefault(tool.PlungeRate), comment.c_str());
    return text + FormatToolDepthTag(tool, operation);
}

std::string FormatInsulationToolsHint(const JobToolSlots& slots) {
    std::vector<std::string> lines;
    for (int t = 0; t < 8; ++t)
        if (slots.enabled[t])
            lines.push_back(
                FormatInsulationToolLine(ToolNumberInSet(slots.tool[t], t), slots.tool[t], slots.tool[t].Diameter, 0));
    return Hint("insulate tool(s):\r\n", lines, 8192);
}

std::string FormatCutToolHint(const ToolRecord& cutTool) {
    return "cutting tool:\r\n" +
           FormatInsulationToolLine(ToolNumberInSet(cutTool, 0), cutTool, cutTool.Diameter, kOperationCut);
}

std::string FormatStencilToolText(const ToolRecord& stencilTool, double offsetMil) {
    char offset[96];
    // An offset of 2 mil reads "2.0mil/0.051mm".
    std::snprintf(offset, sizeof offset, "stencil tool offset: %.1fmil/%.3fmm", offsetMil, offsetMil * 25.4 * 0.001);
    return "stencil tool:\r\n" +
           FormatInsulationToolLine(ToolNumberInSet(stencilTool, 0), stencilTool, stencilTool.Diameter,
                                    kOperationStencil) +
           "\r\n" + offset;
}

std::string FormatDrillToolsHint(const std::vector<SizedTool>& tools) {
    // Covers the whole loop, as the defaults for speed and rates are fetched anew for each tool.
    const OperationScope scope(kOperationDrill);
    std::vector<std::string> lines;
    for (size_t i = 0; i < tools.size(); ++i) {
        ToolRecord tool = tools[i].tool;
        const double hole = tools[i].sizeInch;
        const std::string comment = Comment(tool);
        char text[700];
        // Numbered by the place in the list from 1, not by the number the tool is called with.
        std::snprintf(text, sizeof text, "Hole %i %.3f\"/%.3fmm(%c%.3f\"/%.3fmm) %s S%.0f FR%.1f PR%.1f %s",
                      static_cast<int>(i + 1), hole, MmFromInch(hole), IsRouter(tool) ? 'R' : 'D', tool.Diameter,
                      MmFromInch(tool.Diameter), ToolTypeName(tool.Type), DrillSpindleRpmOrDefault(tool.speed),
                      FeedRateOrDefault(tool.FeedRate), PlungeRateOrDefault(tool.PlungeRate), comment.c_str());
        lines.push_back(text + FormatToolDepthTag(tool, kOperationDrill));
    }
    return Hint("drill tools:\r\n", lines, 8192);
}

std::string FormatRuboutToolsHint(const std::vector<SizedTool>& tools) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < tools.size(); ++i) {
        // The profile follows from the place in the list, not from the record, so reordering the
        // list can give a tool another profile.
        const int operation = IsUsableRuboutToolIndex(static_cast<int>(i)) ? kOperationRoute : kOperationRubout;
        const int place = static_cast<int>(i);
        lines.push_back(FormatInsulationToolLine(ToolNumberInSet(tools[i].tool, place), tools[i].tool,
                                                 tools[i].sizeInch, operation));
    }
    return Hint("rubout tools:\r\n", lines, 4096);
}
