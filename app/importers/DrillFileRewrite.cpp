/*
 * Turns a drill layer's current holes back into Excellon text, writes it, and then brings the
 * layer's tool list and the tool number of its holes in line with that file. Text and renumbering
 * each derive their tools from the hole list through the same helper, so both must see the same
 * holes and project tools. The layer in memory is touched only after the file was written. Batch
 * rewriting and marking holes by size build on the same layer data.
 */
#include "app/importers/DrillFileRewrite.h"

#include <map>
#include <set>

#include "app/core/FileHandles.h"
#include "app/core/Tarray.h"
#include "app/writers/DrillHits.h"
#include "app/writers/GcodeNumbers.h"

namespace {

// The tools of the rewrite and the hole list they were made from.
struct RewriteTools {
    std::vector<DrillHole> holes;
    std::vector<DrillToolEntry> tools;
    // Indexes into tools in file order: the entry at position n becomes tool n + 1, so an order of
    // 2, 0, 1 makes tools[2] the first tool.
    std::vector<size_t> order;
};

RewriteTools ToolsOf(const TDrill& drill, const Tarray* projectDrillTools) {
    RewriteTools out;
    out.holes = DrillHolesOf(drill);
    out.tools = DrillToolsOfHoles(out.holes, projectDrillTools);
    out.order = DrillToolFileOrder(out.tools);
    return out;
}

// The reader's tool list in the file's numbering; each size keeps the tool
// the layer had assigned to it.
void RenumberReaderTools(TDrill& drill, const RewriteTools& rewrite) {
    Tarray* tools = drill.Tools();
    Tarray* holes = drill.Holes();
    if (!tools || !holes) return;
    std::vector<unsigned char> bytes(kDrillToolEntrySize);
    std::map<int64_t, DrillToolEntry> assigned;
    for (int i = 0; i < tools->Count(); ++i)
        if (tools->GetAt(i, bytes.data())) {
            const DrillToolEntry entry = LoadDrillToolEntry(bytes.data());
            // emplace keeps the first entry when two tools share a size key. The old list has to
            // be collected here because it is cleared below.
            assigned.emplace(DrillToolKey(entry.HoleDiameter), entry);
        }
    std::map<int64_t, int32_t> numbers;
    tools->Lock();
    tools->Clear();
    for (size_t n = 0; n < rewrite.order.size(); ++n) {
        const DrillToolEntry& made = rewrite.tools[rewrite.order[n]];
        const int64_t key = DrillToolKey(made.HoleDiameter);
        const auto found = assigned.find(key);
        DrillToolEntry entry = found != assigned.end() ? found->second : made;
        // The assigned entry was matched by key only, so the diameter is taken from the hole list
        // the file was made from.
        entry.HoleDiameter = made.HoleDiameter;
        entry.ToolIndex = static_cast<int32_t>(n) + 1;
        StoreDrillToolEntry(entry, bytes.data());
        tools->Put(bytes.data(), static_cast<uint64_t>(entry.ToolIndex) + 1);
        numbers[key] = entry.ToolIndex;
    }
    tools->Unlock();
    holes->Lock();
    for (int i = 0; i < holes->Count(); ++i) {
        DrillHole hole{};
        if (!holes->GetAt(i, &hole)) continue;
        const auto found = numbers.find(DrillToolKey(hole.Diameter));
        // A hole whose size key has no new number keeps its old index.
        if (found != numbers.end()) hole.ToolIndex = found->second;
        holes->SetAt(i, &hole);
    }
    holes->Unlock();
}

}  // namespace

ExcellonText DrillItemExcellonText(const TDrill& drill, const char* comment, const Tarray* projectDrillTools) {
    const RewriteTools rewrite = ToolsOf(drill, projectDrillTools);
    ExcellonText out;
    std::string& text = out.text;
    if (comment) text += "; Mivra v" + WriterVersionText() + " '" + comment + "'\r\n";
    ExcellonLines lines(text, {});
    AppendExcellonToolTable(lines, rewrite.tools, rewrite.order, "", 1.0);
    out.toolCount = static_cast<int32_t>(rewrite.tools.size());
    // The reader's mirror flags undone: bit 0 negated X, bit 1 negated Y
    // (which the hole list holds negated once more).
    const int flags = (drill.MirrorX ? kExcellonMirrorX : 0) | (drill.MirrorY ? kExcellonKeepY : 0);
    AppendExcellonBody(
        lines, rewrite.holes, rewrite.tools, rewrite.order, [](const DrillToolEntry&) { return true; },
        [flags](double& x, double& y) {
            // Adding 0.0 turns a negative zero, as negating a coordinate of 0 gives, into plain
            // zero, so no "-0" reaches the number formatter.
            x = ExcellonX(x, flags) + 0.0;
            y = ExcellonY(y, flags) + 0.0;
        },
        out.holeCount, out.slotCount);
    return out;
}

bool ExportDrillItemExcellon(TDrill& drill, const char* comment, const Tarray* projectDrillTools, const char* path,
                             ExcellonText* written) {
    if (drill.CounterSink || !drill.Holes()) return false;
    ExcellonText file = DrillItemExcellonText(drill, comment, projectDrillTools);
    const char* target = path ? path : drill.Path();
    // An empty path is refused like a missing one. Returning here leaves tools, holes and the
    // caller's text untouched.
    if (!target || !target[0] || !WriteWholeFile(target, file.text.data(), static_cast<int>(file.text.size())))
        return false;
    // The holes have not changed since the text was built, so this second derivation yields the
    // numbering just written. It must run before the holes get their new indexes.
    RenumberReaderTools(drill, ToolsOf(drill, projectDrillTools));
    drill.SetToolFilePath("");
    // The file was written in inches, so the layer's unit flag has to follow.
    drill.Inches = 1;
    if (written) *written = std::move(file);
    return true;
}

int ReexportDrillFiles(const std::vector<TDrill*>& changed, const char* comment, const Tarray* projectDrillTools) {
    std::set<const TDrill*> done;
    int written = 0;
    for (TDrill* drill : changed) {
        // The insert comes last, so only layers that can be rewritten enter the set. A layer whose
        // write failed is not tried again when it is listed twice, and it is not counted.
        if (!drill || drill->CounterSink || !done.insert(drill).second) continue;
        if (ExportDrillItemExcellon(*drill, comment, projectDrillTools)) ++written;
    }
    return written;
}

// Sizes are compared by key, not as raw doubles, so marking groups holes the way the renumbering
// does. Holes already marked count again, and marks on other sizes stay.
int MarkHolesOfSize(TDrill& drill, double diameter) {
    Tarray* holes = drill.Holes();
    if (!holes) return 0;
    int marked = 0;
    holes->Lock();
    for (int i = 0; i < holes->Count(); ++i) {
        DrillHole hole{};
        if (!holes->GetAt(i, &hole) || DrillToolKey(hole.Diameter) != DrillToolKey(diameter)) continue;
        hole.Selected = 1;
        hole.SelectionMark = 1;
        // GetAt filled a local copy, so the marks reach the list only through this call.
        holes->SetAt(i, &hole);
        ++marked;
    }
    holes->Unlock();
    return marked;
}
