/*
 * Turns the tool paths that the table's items already hold into G-code for one board side. A
 * builder checks the scope, picks the items of its side and asks their layers to write into the
 * shared GcodeBuffer; the insulation and rub-out programs first group the items by depth and split
 * each depth into passes. Depths, peck settings and tags reach the writers through the global
 * writer state, and for cuts through the job's own cut tool record, so both are changed for a
 * while and put back by scope objects or saved copies. A builder's result tells whether an item
 * wrote anything.
 */
#include "app/objects/MillingPrograms.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "app/core/GcodeBuffer.h"
#include "app/core/ToolKey.h"
#include "app/geometry/CNCVector.h"
#include "app/joblayer/CNCObject.h"
#include "app/joblayer/RubOutTools.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "app/writers/CalledToolNumber.h"
#include "app/writers/DisplayValues.h"
#include "app/writers/OperationProfile.h"
#include "app/writers/OutputTransform.h"
#include "app/writers/PeckSettings.h"
#include "app/writers/ProgramAssembly.h"
#include "app/writers/ProgramFrame.h"
#include "app/writers/ToolNames.h"
#include "app/writers/ToolParameters.h"
#include "app/writers/WriterGlobals.h"

namespace {

MachineProfile& Profile() {
    return WriterGlobals.Profile;
}

bool DepthLimiter() {
    return WriterGlobals.Programs.DepthLimiter;
}

// Group 1 is side 1, the side that is written mirrored; a layer of any other group counts as side
// 0.
int SideOf(const CNCObject& layer) {
    return layer.LayerGroup == 1 ? 1 : 0;
}

// The layer that holds an outline's cut contours.
CNCVector* CutLayer(const CNCObject& layer) {
    return IsOutlineKind(layer.Kind) ? layer.GetToolLayer(0) : nullptr;
}

// Rub-out paths of slot i of a layer: false when the slot holds none.
bool HasRuboutPaths(const CNCObject& layer, int slot) {
    // The rub-out contours of all slots hang on tool layer 0, so slot indexes its Rubout array and
    // not the tool layers. A slot outside the array counts as empty, so callers need not check the
    // index first.
    const CNCVector* t1 = layer.GetToolLayer(0);
    if (!t1 || slot < 0 || slot >= CNCObject::kRubOutSlots) return false;
    const Tarray* paths = t1->PolyVector.Rubout[slot].Contours;
    return paths && paths->Count() > 0;
}

// The profile's peck switch of the route, cut, rub-out or stencil operation.
int32_t PeckSwitch(int operation) {
    const MachineProfile& p = Profile();
    return operation == kOperationRoute    ? p.PeckRoute
           : operation == kOperationCut    ? p.PeckCut
           : operation == kOperationRubout ? p.PeckRubout
                                           : p.PeckStencil;
}

// The cut and rub-out switches are narrowed to a byte. The values passed here are 0, 1 or one read
// earlier by PeckSwitch, so nothing is lost.
void SetPeckSwitch(int operation, int32_t value) {
    MachineProfile& p = Profile();
    if (operation == kOperationRoute)
        p.PeckRoute = value;
    else if (operation == kOperationCut)
        p.PeckCut = static_cast<uint8_t>(value);
    else if (operation == kOperationRubout)
        p.PeckRubout = static_cast<uint8_t>(value);
    else
        p.PeckStencil = value;
}

// The profile's five depths, put back when the scope ends.
class SavedDepths {
public:
    // The copy is taken at construction, so the object has to be declared before the first change
    // of a depth in its scope.
    SavedDepths() {
        for (int i = 0; i < kOperationCount; ++i) depths_[i] = Profile().Depth[i];
        passDepth_ = Profile().CurrentPassDepth;
    }
    ~SavedDepths() {
        for (int i = 0; i < kOperationCount; ++i) Profile().Depth[i] = depths_[i];
        Profile().CurrentPassDepth = passDepth_;
    }
    SavedDepths(const SavedDepths&) = delete;
    SavedDepths& operator=(const SavedDepths&) = delete;
    // Gives the depth as it stood at construction, whatever the profile holds by now.
    double operator[](int operation) const { return depths_[operation]; }

private:
    double depths_[kOperationCount];
    double passDepth_;
};

}  // namespace

// ---- shared pieces -------------------------------------------------------------

std::vector<DepthGroup> GroupItemsByDepth(const std::vector<CNCObj*>& items) {
    // The map keeps its groups sorted by key, so shallow groups are written before deep ones.
    std::map<int64_t, DepthGroup> groups;
    for (CNCObj* item : items) {
        const double depth = item->Layer() ? item->Layer()->ObjectDepthInch : 0;
        // Rounds to the nearest 0.0001 inch: 0.0625 gives 625.5, floored to 625, key 626, and
        // 0.06251 gives 625.6 and the same key. An item without a layer or a depth gets key 1.
        const int64_t key = static_cast<int64_t>(std::floor(depth * 10000 + 0.5)) + 1;
        DepthGroup& group = groups[key];
        // The first item fixes the depth of the group; later items that round to the same key are
        // cut at that depth, not at their own.
        if (group.items.empty()) group.depth = depth;
        group.items.push_back(item);
    }
    std::vector<DepthGroup> ordered;
    for (auto& [key, group] : groups) ordered.push_back(std::move(group));
    return ordered;
}

// The depth is divided evenly by the pass count, so a pass can be shallower than step. With a
// count of 3, a depth of 0.06 gives passes at 0.02, 0.04 and 0.06.
std::vector<double> PassDepths(double depth, double step, bool peck) {
    const int passes = peck ? PeckPassCount(depth, step) : 1;
    const double passStep = depth / passes;
    std::vector<double> depths;
    double running = 0;
    for (int pass = 1; pass <= passes; ++pass) {
        running += passStep;
        // Summed steps can miss the full depth by a rounding error, so the last pass takes depth
        // itself. A depth of 0 meets the test at once and gives one pass of 0.
        if (running >= depth || pass == passes) {
            depths.push_back(depth);
            break;
        }
        depths.push_back(running);
    }
    return depths;
}

// The initializers read the switch and the step before the body changes them. Turning pecking off
// leaves the step alone, but the destructor writes both back in every case.
PeckOverride::PeckOverride(const ToolRecord& tool, int operation)
    : operation_(operation), savedSwitch_(PeckSwitch(operation)), savedStep_(Profile().PeckStep[operation]) {
    if (IsPositiveLength(tool.PeckStep)) {
        Profile().PeckStep[operation] = tool.PeckStep;
        SetPeckSwitch(operation, 1);
    } else if (IsNoneValue(tool.PeckStep)) {
        SetPeckSwitch(operation, 0);
    }
}

// Overrides of different operations do not touch each other. Two of the same operation must end in
// reverse order, as nested scopes do, or the outer tool's values would stay in the profile.
PeckOverride::~PeckOverride() {
    Profile().PeckStep[operation_] = savedStep_;
    SetPeckSwitch(operation_, savedSwitch_);
}

// ---- the builders -----------------------------------------------------------------

bool MillingJobBuilders::FinalCutEnabled() const {
    return GetToolStores().job.cut.finalCutEnabled != 0;
}

// Collects tools by the paths the items hold, so an insulation slot or rub-out tool without paths
// is left out even when the job enables it. The items of both sides are gathered first, and
// SideItems applies the item scope to them.
std::vector<ToolRecord> MillingJobBuilders::SetTools() {
    const JobToolSettings& job = GetToolStores().job;
    std::vector<CNCObj*> all = SideItems(0, [](CNCObj&) { return true; });
    const std::vector<CNCObj*> bottom = SideItems(1, [](CNCObj&) { return true; });
    all.insert(all.end(), bottom.begin(), bottom.end());
    auto any = [&](const std::function<bool(const CNCObj&, const CNCObject&)>& test) {
        // SideItems drops items without a layer, which is why Layer() is dereferenced here without
        // a test.
        return std::any_of(all.begin(), all.end(), [&](CNCObj* item) { return test(*item, *item->Layer()); });
    };
    std::vector<ToolRecord> tools;
    for (int slot = 0; slot < 8; ++slot)
        if (job.slots.enabled[slot] && any([slot](const CNCObj& item, const CNCObject& layer) {
                return !item.IsStencilLayer() && IsIsolatedKind(layer.Kind) && layer.GetToolLayer(slot);
            }))
            tools.push_back(job.slots.tool[slot]);
    // Named with its class so that the base version runs; a plain call would come back to this
    // override without end.
    const std::vector<ToolRecord> holes = DrillJobBuilders::SetTools();
    tools.insert(tools.end(), holes.begin(), holes.end());
    // A layer has a fixed number of rub-out slots, so the smaller of the two counts bounds the
    // loop.
    const int ruboutTools = std::min(UsableRubOutToolCount(), static_cast<int>(CNCObject::kRubOutSlots));
    for (int i = 0; i < ruboutTools; ++i) {
        ToolRecord tool{};
        int32_t holder = 0;
        if (GetToolByKey(kToolKeyRubout | i, tool, holder) &&
            any([i](const CNCObj&, const CNCObject& layer) { return HasRuboutPaths(layer, i); }))
            tools.push_back(tool);
    }
    // One cut layer on either side is enough to list the cut tool; the final-cut tool joins it
    // when the job enables final cuts.
    if (any([](const CNCObj&, const CNCObject& layer) { return CutLayer(layer) != nullptr; })) {
        tools.push_back(job.tools.cutTool);
        if (FinalCutEnabled()) tools.push_back(job.tools.finalCutTool);
    }
    if (any([](const CNCObj& item, const CNCObject&) { return item.IsStencilLayer(); }))
        tools.push_back(job.tools.singleTool);
    return tools;
}

void MillingJobBuilders::PrepareItem(CNCObj& item) {
    if (CNCObject* layer = item.Layer()) {
        const std::string& file = item.ChosenFileName();
        // Programs are written from the copper layer as well as from tool layers, so each one that
        // exists gets the name.
        if (CNCVector* copper = layer->CopperLayer()) copper->SourceFileName = file;
        for (int t = 0; t < CNCObject::kTools; ++t)
            if (CNCVector* tool = layer->GetToolLayer(t)) tool->SourceFileName = file;
    }
    PlaceItem(item);
}

void MillingJobBuilders::PlaceItem(CNCObj& item) {
    item.UpdateView(nullptr);
}

bool MillingJobBuilders::WriteVectorText(CNCObj& item, bool mirror, int32_t counter, int slot) {
    CNCObject* layer = item.Layer();
    if (!layer) return false;
    // The copper layer is asked before tool layer 0, and the first one with a stroke program
    // decides the result: if it writes nothing, the other is not tried.
    for (CNCVector* vector : {layer->CopperLayer(), layer->GetToolLayer(0)})
        if (vector && vector->HasPncProgram()) return vector->WritePncGCode(mirror ? 1 : 0, counter, slot);
    return false;
}

// The filter runs after the layer test, so a filter may use Layer() directly. It runs before the
// item scope test, so it also sees items outside the scope.
std::vector<CNCObj*> MillingJobBuilders::SideItems(int side, const std::function<bool(CNCObj&)>& filter) const {
    std::vector<CNCObj*> items;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        CNCObject* layer = item ? item->Layer() : nullptr;
        if (!layer || !item->enabled || SideOf(*layer) != side || !filter(*item)) continue;
        if (scope_.item != 0 && item->id != scope_.item) continue;
        items.push_back(item);
    }
    return items;
}

// To be called once the item is placed, since both the rotation and the output position come from
// tool layer 0. Each call adds to the list, which grows until TakeJoinedCopper empties it.
void MillingJobBuilders::NoteJoinedCopper(const CNCObj& item, int side) {
    const CNCObject* layer = item.Layer();
    const CNCVector* copper = layer ? layer->CopperLayer() : nullptr;
    const CNCVector* paths = layer ? layer->GetToolLayer(0) : nullptr;
    // The places are read only when JoinedDone is set; until then the item counts as having none.
    if (!copper || !paths || !layer->JoinedDone.load()) return;
    for (const JoinedCopperPoint& place : copper->JoinedPlaces) {
        double x = place.x, y = place.y;
        paths->RotatePoint(&x, &y);
        joined_.push_back({side, item.id, OutputXInch(*paths, x), OutputYInch(*paths, y)});
    }
}

// Each slot's section is built alone in the buffer, copied to joined and cleared away, so a slot
// that writes nothing can be dropped without touching the sections before it.
bool MillingJobBuilders::BuildInsulationProgram(int side) {
    if (!InScope(SideCode(kProcessInsulationTop, side))) return false;
    const JobToolSlots& slots = GetToolStores().job.slots;
    std::string joined;
    bool any = false;
    for (int k = 0; k < 8; ++k) {
        // In descending order k = 0 is slot 7 and k = 7 is slot 0.
        const int slot = settings_.insulationAscending ? k : 7 - k;
        if (!slots.enabled[slot] || (scope_.insulationSlot >= 0 && slot != scope_.insulationSlot)) continue;
        ClearGcodeBuffer();
        // The header is asked for until one section has been kept: a dropped section takes its
        // header with it, so the next slot has to write it again.
        if (!WriteInsulationToolPasses(side, slot, !any)) {
            ClearGcodeBuffer();
            continue;
        }
        const int length = GetGcodeBufferLength();
        if (length <= 0) continue;
        joined.append(GcodeBuffer.text, static_cast<size_t>(length));
        ClearGcodeBuffer();
        any = true;
    }
    ClearGcodeBuffer();
    // With no section kept the program ends here with an empty buffer. Otherwise the joined
    // sections go back in and share one footer.
    if (!any) return false;
    AppendGcodeBuffer(joined.data(), static_cast<int>(joined.size()));
    WriteGCodeFooter();
    return true;
}

// Returns true only when an item wrote something, so a section that consists of the header alone
// counts as empty.
bool MillingJobBuilders::WriteInsulationToolPasses(int side, int slot, bool header) {
    if (slot < 0 || slot > 7) return false;
    WriterGlobals.PassDepthNote.clear();
    if (header) WriteGCodeHeader();
    const std::vector<CNCObj*> items = SideItems(side, [](CNCObj& item) { return !item.IsStencilLayer(); });
    ToolRecord& tool = GetToolStores().job.slots.tool[slot];
    const int32_t holder = GetToolHolderNumber(tool);
    MachineProfile& profile = Profile();
    // Taken before SelectPassDepth, so noted holds the depths that the caller left in the profile.
    const SavedDepths noted;
    // A tool without a depth of its own cuts the operation's whole depth,
    // not the pass depth of an earlier program.
    SelectPassDepth(kOperationRoute);
    if (!DepthLimiter()) profile.Depth[kOperationRoute] = GetToolDepth(tool, kOperationRoute);
    const bool mirror = side == 1;
    int written = 0;
    for (const DepthGroup& group : GroupItemsByDepth(items)) {
        const bool own = group.depth > 0;
        // Set anew for each group, so that a group without a depth of its own does not inherit the
        // depth of the group before it.
        profile.Depth[kOperationRoute] = own ? group.depth : noted[kOperationRoute];
        // It lives for one group and has to stand before the two peck queries below, which then
        // answer for this tool.
        const PeckOverride peckOverride(tool, kOperationRoute);
        const double target = own ? group.depth : GetToolDepth(tool, kOperationRoute);
        if (!DepthLimiter() && !own) profile.Depth[kOperationRoute] = target;
        const bool peck = IsRoutePeckEnabled() != 0;
        const std::vector<double> passes = PassDepths(target, GetRoutePeckStep(), peck);
        int32_t counter = 0;
        for (size_t pass = 0; pass < passes.size(); ++pass) {
            std::string tag = FormatPassDepthTag(passes[pass], holder);
            // Without an own depth and without pecking there is a single pass at the tool's depth,
            // so the tool's depth tag replaces the pass tag.
            if (!own && !peck) tag = FormatToolDepthTag(tool, kOperationRoute);
            WriterGlobals.PassDepthNote = tag;
            // With the depth limiter the pass depth stays at the incoming route depth in every
            // pass, and the counter restarts. For two isolated items and three passes the counter
            // runs from 0 to 5 without the limiter, and is 0 and 1 in each pass with it.
            profile.CurrentPassDepth = DepthLimiter() ? noted[kOperationRoute] : passes[pass];
            if (DepthLimiter()) counter = 0;
            // Loaded programs and vector text are written once, in the first
            // pass of slot 0's section.
            const bool once = slot == 0 && pass == 0;
            for (CNCObj* item : group.items) {
                CNCObject& layer = *item->Layer();
                PrepareItem(*item);
                if (IsIsolatedKind(layer.Kind)) {
                    CNCVector* paths = layer.GetToolLayer(slot);
                    // The counter below advances even when this item has no paths for the slot, so
                    // the number of a later item does not depend on which items wrote.
                    if (paths && paths->WriteIsolationGCode(mirror, counter, slot, layer.CopperLayer())) ++written;
                    // Done after the item is placed and its paths are written, and in slot 0's
                    // first pass alone, so that later passes do not record the same places again.
                    if (slot == 0 && pass == 0) NoteJoinedCopper(*item, side);
                    ++counter;
                } else if (layer.Kind == LayerKind::kGCode && once) {
                    if (layer.CopperLayer() && layer.CopperLayer()->WriteLoadedGCode(mirror)) ++written;
                } else if (layer.Kind == LayerKind::kVectorText && once) {
                    if (WriteVectorText(*item, mirror, counter, slot)) ++written;
                    ++counter;
                }
            }
        }
    }
    return written > 0 && GetGcodeBufferLength() > 0;
}

// Unlike the insulation program, this one writes straight into the buffer: the header, a comment
// line per tool found, then the sections. When it returns false the buffer still holds header and
// footer, so callers must go by the result.
bool MillingJobBuilders::BuildRuboutProgram(int side) {
    if (!InScope(SideCode(kProcessRuboutTop, side))) return false;
    MachineProfile& profile = Profile();
    const SavedDepths noted;
    WriterGlobals.PassDepthNote.clear();
    ClearGcodeBuffer();
    WriteGCodeHeader();
    const int tools = std::min(UsableRubOutToolCount(), static_cast<int>(CNCObject::kRubOutSlots));
    std::string comments;
    auto inScope = [this](int tool) { return scope_.ruboutTool < 0 || tool == scope_.ruboutTool; };
    for (int i = 0; i < tools; ++i) {
        if (!inScope(i)) continue;
        ToolRecord tool{};
        int32_t holder = 0;
        double diameter = 0;
        if (!GetToolByKey(kToolKeyRubout | i, tool, holder)) continue;
        UsableRubOutTool(i, diameter);
        const int32_t number = ToolNumberInSet(tool, i);
        // The text is placed between parentheses, where a closing parenthesis of its own would end
        // the G-code comment early.
        SanitizeGCodeComment(tool.Comment);
        // A tool for which IsUsableRuboutToolIndex holds works with the route depth and peck
        // settings, the others with those of the rub-out operation.
        const int operation = IsUsableRuboutToolIndex(i) ? kOperationRoute : kOperationRubout;
        SelectPassDepth(operation);
        char line[512];
        std::snprintf(line, sizeof line, "( Tool %i: T%i %.4f rubout %s%s )\r\n", i, number, diameter,
                      FormatToolDepthTag(tool, operation).c_str(), tool.Comment);
        comments += line;
    }
    if (!comments.empty()) AppendGcodeBuffer(comments.data(), static_cast<int>(comments.size()));
    bool any = false;
    for (int i = 0; i < tools; ++i) {
        if (!inScope(i)) continue;
        // Marks where the section starts, so that an empty one can be cut off again while the
        // header and earlier sections stay.
        const int mark = GetGcodeBufferLength();
        if (!DepthLimiter()) {
            // Each tool starts from the depths noted on entry. A tool that works by the route
            // settings gets the route depth in the rub-out place too.
            profile.Depth[kOperationRubout] =
                IsUsableRuboutToolIndex(i) ? noted[kOperationRoute] : noted[kOperationRubout];
            profile.Depth[kOperationRoute] = noted[kOperationRoute];
        }
        if (WriteRuboutToolPasses(side, i))
            any = true;
        else
            TruncateGcodeBuffer(mark);
    }
    WriteGCodeFooter();
    return any;
}

bool MillingJobBuilders::WriteRuboutToolPasses(int side, int index) {
    WriterGlobals.PassDepthNote.clear();
    const std::vector<CNCObj*> items = SideItems(side, [](CNCObj& item) { return item.Layer()->GetToolLayer(0); });
    ToolRecord tool{};
    int32_t holder = 0;
    if (!GetToolByKey(kToolKeyRubout | index, tool, holder)) return false;
    // The holder number from the key lookup is replaced by the one for the record itself, which
    // then goes into the pass tags.
    holder = GetToolHolderNumber(tool);
    const bool derived = IsUsableRuboutToolIndex(index);
    const int operation = derived ? kOperationRoute : kOperationRubout;
    MachineProfile& profile = Profile();
    const SavedDepths noted;
    // Both operations are overridden because the switch and step are read from the route or the
    // rub-out settings, depending on derived. The overrides last for the whole section.
    const PeckOverride ruboutPeck(tool, kOperationRubout);
    const PeckOverride routePeck(tool, kOperationRoute);
    SelectPassDepth(operation);
    if (!DepthLimiter())
        profile.Depth[kOperationRubout] = profile.Depth[kOperationRoute] = GetToolDepth(tool, kOperationRubout);
    // Read after the tool's depth was applied: groups without a depth of their own return to these
    // values and not to the ones in noted.
    const double startRubout = profile.Depth[kOperationRubout], startRoute = profile.Depth[kOperationRoute];
    const bool mirror = side == 1;
    int written = 0;
    for (const DepthGroup& group : GroupItemsByDepth(items)) {
        const bool own = group.depth > 0;
        profile.Depth[kOperationRubout] = own ? group.depth : startRubout;
        profile.Depth[kOperationRoute] = own ? group.depth : startRoute;
        const double step = derived ? GetRoutePeckStep() : GetRuboutPeckStep();
        const double target = own ? group.depth : GetToolDepth(tool, operation);
        if (!DepthLimiter() && !own) profile.Depth[kOperationRubout] = profile.Depth[kOperationRoute] = target;
        const bool peck = derived ? IsRoutePeckEnabled() != 0 : IsRuboutPeckEnabled() != 0;
        int32_t counter = 0;
        for (double depth : PassDepths(target, step, peck)) {
            std::string tag = FormatPassDepthTag(depth, holder);
            // The tag states the depth the pass cuts at: an insulation tool
            // that rubs out cuts in the route profile's passes.
            if (!own && !peck) tag = FormatToolDepthTag(tool, operation);
            WriterGlobals.PassDepthNote = tag;
            // As in the insulation passes, the limiter holds the pass depth at the value noted on
            // entry, here that of the operation the tool works by.
            profile.CurrentPassDepth =
                DepthLimiter() ? (derived ? noted[kOperationRoute] : noted[kOperationRubout]) : depth;
            if (DepthLimiter()) counter = 0;
            for (CNCObj* item : group.items) {
                CNCObject& layer = *item->Layer();
                // The side filter asks for tool layer 0 alone, so items without contours in this
                // tool's slot are passed over here.
                if (!HasRuboutPaths(layer, index)) continue;
                PrepareItem(*item);
                // Here the counter advances only after a write that succeeded: if the second of
                // three items writes nothing, the first and third get 0 and 1.
                if (layer.WriteRuboutProgram(index, mirror, counter) != 0) {
                    ++written;
                    ++counter;
                }
            }
        }
    }
    return written > 0 && GetGcodeBufferLength() > 0;
}

// Writes the cut or the final cut. cutTool refers to the job's own record, so edits are seen by
// whatever reads the job, and the copy has to be written back before returning.
bool MillingJobBuilders::BuildCut(int side, bool finalCut) {
    if (!InScope(SideCode(finalCut ? kProcessFinalCutTop : kProcessCutTop, side))) return false;
    WriterGlobals.PassDepthNote.clear();
    MachineProfile& profile = Profile();
    const uint8_t savedPeck = profile.PeckCut;
    const double savedStep = profile.PeckStep[kOperationCut];
    ToolRecord& cutTool = GetToolStores().job.tools.cutTool;
    bool result = false;
    const SavedDepths passDepth;
    SelectPassDepth(kOperationCut);
    {
        const PeckOverride peckOverride(cutTool, kOperationCut);
        const ToolRecord savedTool = cutTool;
        // The switch is cleared after the override was applied, so a peck step of the tool cannot
        // turn pecking back on for the final cut. A feed rate setting of 0 leaves the tool's own.
        if (finalCut) {
            cutTool.PeckStep = 0;
            if (settings_.finalCutFeedRate > 0) cutTool.FeedRate = settings_.finalCutFeedRate;
            profile.PeckCut = 0;
        }
        if (IsCutPeckEnabled()) {
            result = WritePeckCutProgram(side);
        } else {
            ClearGcodeBuffer();
            WriteGCodeHeader();
            const SavedDepths noted;
            if (!DepthLimiter()) profile.Depth[kOperationCut] = GetToolDepth(cutTool, kOperationCut);
            WriterGlobals.PassDepthNote = FormatToolDepthTag(cutTool, kOperationCut);
            int written = 0;
            int32_t counter = 0;
            for (CNCObj* item : SideItems(side, [](CNCObj& item) { return CutLayer(*item.Layer()) != nullptr; })) {
                PrepareItem(*item);
                // Selector 9 goes with the cut tool; WritePeckCutProgram passes 10 once the
                // final-cut tool has taken over.
                if (CutLayer(*item->Layer())->WriteCutGCode(side == 1, counter, 9)) ++written;
                ++counter;
            }
            WriteGCodeFooter();
            result = written > 0 && GetGcodeBufferLength() > 0;
        }
        cutTool = savedTool;
    }
    profile.PeckCut = savedPeck;
    profile.PeckStep[kOperationCut] = savedStep;
    return result;
}

// The pass loop encloses the item loop, so all items are cut at one depth before any is cut
// deeper.
bool MillingJobBuilders::WritePeckCutProgram(int side) {
    JobToolSettings& job = GetToolStores().job;
    ToolRecord& cutTool = job.tools.cutTool;
    const ToolRecord savedTool = cutTool;
    MachineProfile& profile = Profile();
    const SavedDepths noted;
    WriterGlobals.PassDepthNote.clear();
    ClearGcodeBuffer();
    if (!DepthLimiter()) profile.Depth[kOperationCut] = GetToolDepth(cutTool, kOperationCut);
    WriteGCodeHeader();
    const double depth = GetToolDepthPlain(cutTool, kOperationCut);
    const std::vector<double> passes = PassDepths(depth, GetCutPeckStep(), true);
    const int count = static_cast<int>(passes.size());
    const int finalPasses = job.cut.finalCutEnabled ? job.cut.finalCutPasses : 0;
    int32_t selector = 9;
    int written = 0;
    int32_t counter = 0;
    const std::vector<CNCObj*> items = SideItems(side, [](CNCObj& item) { return CutLayer(*item.Layer()) != nullptr; });
    for (int j = 0; j < count; ++j) {
        // With 5 passes and 2 final passes the switch comes at j = 3, so passes 3 and 4 use the
        // final-cut tool. The first pass keeps the cut tool even if the job asks for as many final
        // passes as there are passes, and the selector test makes the switch happen once.
        if (finalPasses > 0 && j > 0 && j >= count - finalPasses && selector == 9) {
            cutTool = job.tools.finalCutTool;
            selector = 10;
        }
        WriterGlobals.PassDepthNote = FormatPassDepthTag(passes[static_cast<size_t>(j)], GetToolHolderNumber(cutTool));
        profile.CurrentPassDepth = DepthLimiter() ? noted[kOperationCut] : passes[static_cast<size_t>(j)];
        if (DepthLimiter()) counter = 0;
        for (CNCObj* item : items) {
            PrepareItem(*item);
            if (CutLayer(*item->Layer())->WriteCutGCode(side == 1, counter, selector)) ++written;
            ++counter;
        }
    }
    WriteGCodeFooter();
    // The job's own record was overwritten, so a return added above this line would leave the
    // final-cut tool in its place.
    cutTool = savedTool;
    return written > 0 && GetGcodeBufferLength() > 0;
}
