#pragma once
// The milling programs of one board side, written from the tool paths the
// items of the object table already hold: the insulation program (a section
// per enabled insulation slot), the rub-out program (a section per usable
// rub-out tool) and the cut program with its final-cut variant.  Items are
// grouped by their own depth; each group is cut in peck passes when the
// profile pecks, and every pass's tool comments carry its depth tag.
//
// What always holds: every builder puts back the writer state it changed
// (the profile's depths, peck switches and steps, the cut tool) before it
// returns, so the next builder starts from the profile's values.  Each
// builder leaves its program in GcodeBuffer, as BuildAllPrograms expects.

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "app/writers/DrillProgramBuilder.h"
#include "app/writers/ProgramAssembly.h"

class CNCObj;

// The settings of the milling programs that the main settings and the cut
// tool dialog hold.
struct MillingProgramSettings {
    bool insulationAscending = false;  // "ITO": slots 0 to 7 (else 7 down to 0)
    double finalCutFeedRate = 0;       // inch/min; 0 keeps the cut tool's
};

// The depth groups of items, ascending by key floor(depth x 10,000 + 0.5)
// + 1; a group's depth is its first item's own depth (0: none).
struct DepthGroup {
    double depth = 0;
    std::vector<CNCObj*> items;
};
std::vector<DepthGroup> GroupItemsByDepth(const std::vector<CNCObj*>& items);

// The passes of a cut `depth` deep in steps of `step` when pecking (one
// pass otherwise): the running depth of each pass, the last exactly the
// full depth.  A step under 0.0001 inch is one pass; the count is capped as
// the hole programs' are.
std::vector<double> PassDepths(double depth, double step, bool peck);

// A tool's peck override for an operation's profile (route, cut or
// rub-out): a step of 0.000099999 or more turns pecking on with that step,
// -0.00001 or less turns it off, anything between leaves the profile.  The
// profile's switch and step come back when the scope ends.
class PeckOverride {
public:
    PeckOverride(const ToolRecord& tool, int operation);
    ~PeckOverride();
    PeckOverride(const PeckOverride&) = delete;
    PeckOverride& operator=(const PeckOverride&) = delete;

private:
    int operation_;
    int32_t savedSwitch_;
    double savedStep_;
};

// What a build writes: every program or those of one process code, of
// every enabled item or one item (its id) alone, and of the insulation and
// rub-out programs every enabled slot and usable tool or one of them.  A
// program of one item and one tool is that part's own program: what the
// export would write were it the whole job.
struct ProgramScope {
    int32_t process = 0;      // 0: every process
    uint32_t item = 0;        // 0: every item
    int insulationSlot = -1;  // -1: every enabled slot
    int ruboutTool = -1;      // -1: every usable rub-out tool
};

// The processes BuildAllPrograms asks of the job: the hole programs of
// DrillJobBuilders, the insulation, rub-out, cut, final-cut and stencil
// programs over the object table.  The main window and the tools derive
// from it for the item placement and the writers they add.
class MillingJobBuilders : public DrillJobBuilders {
public:
    MillingJobBuilders(std::function<std::vector<DrillJobLayer>()> drillLayers, MillingProgramSettings settings)
        : DrillJobBuilders(std::move(drillLayers)), settings_(settings) {}

    void SetScope(const ProgramScope& scope) { scope_ = scope; }
    bool FinalCutEnabled() const override;
    bool InScope(int32_t process) const { return scope_.process == 0 || scope_.process == process; }
    // The tools of the set: the insulation slots the enabled copper items
    // have paths of (slot order), the hole programs' tools, the rub-out
    // tools with paths, the cut tool, the final-cut tool, the stencil tool.
    std::vector<ToolRecord> SetTools() override;
    bool BuildInsulationProgram(int side) override;
    bool BuildRuboutProgram(int side) override;
    bool BuildCutProgram(int side) override { return BuildCut(side, false); }
    bool BuildFinalCutProgram(int side) override { return BuildCut(side, true); }
    // The stencil program of one side: the shown stencil items grouped by
    // their own depth, each group in the stencil profile's passes.
    bool WriteStencilProgram(int side) override;
    std::vector<JoinedCopperMark> TakeJoinedCopper() override { return std::exchange(joined_, {}); }

    // One insulation slot's section (with the program header when asked).
    bool WriteInsulationToolPasses(int side, int slot, bool header);
    // One usable rub-out tool's section.
    bool WriteRuboutToolPasses(int side, int tool);
    bool BuildCut(int side, bool finalCut);
    bool WritePeckCutProgram(int side);

protected:
    // Before an item's layers are written: they name the item's file for
    // the programs' creation comments, then PlaceItem.
    void PrepareItem(CNCObj& item);
    // Brings an item's view and output placement up to date.
    virtual void PlaceItem(CNCObj& item);
    // A vector-text item's strokes in an insulation pass (the layer that
    // holds the stroke program writes them); false when it wrote nothing.
    virtual bool WriteVectorText(CNCObj& item, bool mirror, int32_t counter, int slot);

private:
    // The enabled items of a side, in table order, that pass the filter.
    std::vector<CNCObj*> SideItems(int side, const std::function<bool(CNCObj&)>& filter) const;
    // The item's joined copper, where the first tool's paths just written
    // for it put it.
    void NoteJoinedCopper(const CNCObj& item, int side);

    MillingProgramSettings settings_;
    ProgramScope scope_;
    std::vector<JoinedCopperMark> joined_;
};
