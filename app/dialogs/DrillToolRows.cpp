/*
 * Moves drill rows between their packed list form and DrillToolEntry values, changes their tools
 * in bulk, and words the texts shown about them. LoadDrillToolRows unpacks the list, the bulk
 * functions work on the resulting vector, and StoreDrillToolRows packs it back. The functions that
 * describe a tool switch the global current operation through ProfileScope while they format, so
 * they are not free of shared state even though it is restored.
 */
#include "app/dialogs/DrillToolRows.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/core/Tarray.h"
#include "app/core/ToolKey.h"
#include "app/writers/MachineProfile.h"
#include "app/writers/OperationProfile.h"
#include "app/writers/ToolNames.h"
#include "app/writers/WriterGlobals.h"

namespace {

constexpr double kRedExcessInch = 0.00019685039370078743;  // 0.005 mm
constexpr double kQuestionedExcessInch = 0.0001;
constexpr size_t kMarkingCommentChars = 16;

// The profile in force for the texts, put back afterwards.
class ProfileScope {
public:
    // The old operation is saved before the new one is set, and the destructor restores it on
    // every way out of the scope.
    explicit ProfileScope(int operation) : saved_(WriterGlobals.Profile.CurrentOperation) {
        WriterGlobals.Profile.CurrentOperation = operation;
    }
    ~ProfileScope() { WriterGlobals.Profile.CurrentOperation = saved_; }
    // A copy would restore the saved operation a second time, so copying is ruled out.
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

private:
    int32_t saved_;
};

std::string Comment(const ToolRecord& tool) {
    // strnlen stops at the end of the field, so a comment that fills it without a final zero is
    // still read within bounds.
    return std::string(tool.Comment, strnlen(tool.Comment, sizeof tool.Comment));
}

}  // namespace

std::vector<DrillToolEntry> LoadDrillToolRows(const Tarray& list, int& changes) {
    std::vector<DrillToolEntry> rows;
    std::vector<unsigned char> bytes(kDrillToolEntrySize);
    for (int i = 0; i < list.Count(); ++i) {
        if (!list.GetAt(i, bytes.data())) continue;
        DrillToolEntry row = LoadDrillToolEntry(bytes.data());
        // A row with neither a diameter nor a type has no tool yet and gets a drill bit of the
        // hole's size. Each one counts as a change, so the caller can tell that the rows differ
        // from the list.
        if (!(row.Tool.Diameter > 0) && row.Tool.Type == 0) {
            row.Tool.Diameter = row.HoleDiameter;
            row.Tool.Type = kToolTypeDrill;
            ++changes;
        }
        rows.push_back(row);
    }
    return rows;
}

// Overwrites existing entries by position and never adds or removes one; rows beyond the end of
// the list are ignored.
void StoreDrillToolRows(const std::vector<DrillToolEntry>& rows, Tarray& list) {
    std::vector<unsigned char> bytes(kDrillToolEntrySize);
    list.Lock();
    for (size_t i = 0; i < rows.size() && static_cast<int>(i) < list.Count(); ++i) {
        StoreDrillToolEntry(rows[i], bytes.data());
        list.SetAt(static_cast<int>(i), bytes.data());
    }
    list.Unlock();
}

bool IsCountersinkRow(const DrillToolEntry& row) {
    return row.Tool.CounterSink != 0;
}

// The single test for a usable default router, shared by ApplyDefaultRouter and DefaultRouterText.
bool DefaultRouterSet(const ToolRecord& router) {
    return router.Type == kToolTypeRouter && router.Diameter > 0;
}

int ApplyDefaultRouter(std::vector<DrillToolEntry>& rows, const ToolRecord& router) {
    if (!DefaultRouterSet(router)) return 0;
    int changed = 0;
    for (DrillToolEntry& row : rows) {
        // The router must fit into the hole: a hole exactly as wide as the router is accepted, a
        // smaller one keeps its tool.
        if (IsCountersinkRow(row) || row.HoleDiameter < router.Diameter) continue;
        row.Tool = router;
        ++changed;
    }
    return changed;
}

// Countersink rows keep their type and comment and lose only their rates and diameter. The result
// is the number of rows, whether or not their values differed before.
int ResetDrillTools(std::vector<DrillToolEntry>& rows) {
    for (DrillToolEntry& row : rows) {
        row.Tool.Diameter = row.HoleDiameter;
        row.Tool.FeedRate = row.Tool.PlungeRate = row.Tool.speed = 0;
        if (!IsCountersinkRow(row)) {
            row.Tool.Type = kToolTypeDrill;
            std::memset(row.Tool.Comment, 0, sizeof row.Tool.Comment);
        }
    }
    return static_cast<int>(rows.size());
}

// For a hole of 0.0394 a tool of 0.0396 is marked, since 0.0002 exceeds the limit, and one of
// 0.0395 is not.
bool HoleCellRed(const DrillToolEntry& row) {
    return row.Tool.Diameter - row.HoleDiameter > kRedExcessInch;
}

// An empty result means that no question is needed, which SelectTool tests for. With a hole of
// 0.0394, a tool of 0.0395 is ten steps larger and asks, while 0.03949 is nine steps larger and
// passes.
std::string LargerToolQuestion(double holeInch, const ToolRecord& tool) {
    // Compared in 0.00001 inch steps, so a tool exactly 0.0001 larger asks.
    if (std::llround((tool.Diameter - holeInch) * 100000) < std::llround(kQuestionedExcessInch * 100000)) return "";
    char text[400];
    if (tool.Type == kToolTypeRouter)
        std::snprintf(text, sizeof text,
                      "For the hole with diameter %.4f\", you had chosen bigger router tool from the necessary "
                      "(%.4f\" > %.4f\")!\nDo you want to continue?",
                      holeInch, tool.Diameter, holeInch);
    else
        std::snprintf(text, sizeof text,
                      "For the hole with diameter %.4f\", you had chosen bigger drill tool (%.4f\" > %.4f\")!\n\n"
                      "Do you want to continue?",
                      holeInch, tool.Diameter, holeInch);
    return text;
}

std::string DefaultRouterText(const ToolRecord& router) {
    if (!DefaultRouterSet(router)) return "not defined!";
    // Has to be in place before the rates are worked out in the call below, and lasts until the
    // text is returned.
    const ProfileScope cut(kOperationCut);
    char text[512];
    std::snprintf(text, sizeof text, "%.4f\"/%.3fmm %s S%.0f FR%.1f PR%.1f %s", router.Diameter, router.Diameter * 25.4,
                  ToolTypeName(router.Type), SpindleRpmOrDefault(router.speed), FeedRateOrDefault(router.FeedRate),
                  PlungeRateOrDefault(router.PlungeRate), Comment(router).c_str());
    return text;
}

std::string MarkingDrillText(const ToolRecord& tool) {
    const ProfileScope route(kOperationRoute);
    std::string comment = Comment(tool);
    // A longer comment keeps its first 16 characters and gains three dots, so at most 19 are
    // shown.
    if (comment.size() > kMarkingCommentChars) comment = comment.substr(0, kMarkingCommentChars) + "...";
    char text[512];
    // The high bits tell that it is a V tool, and the low byte gives the angle: kToolTypeV + 60
    // starts the text with "V60". Types other than V tools and end mills count as not defined.
    if ((tool.Type & ~0xFFFF) == kToolTypeV)
        std::snprintf(text, sizeof text, "V%i Tool %.4f\"/%.3fmm %s S%.0f PR%.1f %s", tool.Type & 0xFF, tool.Diameter,
                      tool.Diameter * 25.4, ToolTypeName(tool.Type), SpindleRpmOrDefault(tool.speed),
                      PlungeRateOrDefault(tool.PlungeRate), comment.c_str());
    else if (tool.Type == kToolTypeEndMill)
        std::snprintf(text, sizeof text, "Stub End Mill %.4f\"/%.3fmm %s S%.0f PR%.1f %s", tool.Diameter,
                      tool.Diameter * 25.4, ToolTypeName(tool.Type), SpindleRpmOrDefault(tool.speed),
                      PlungeRateOrDefault(tool.PlungeRate), comment.c_str());
    else
        return "not defined!";
    return text;
}
