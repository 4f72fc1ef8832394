/*
 * Computes the stencil layers' tool paths and writes the stencil program for one side.
 * ComputeAllStencils stores the tool diameter and offset in the job layer settings, then starts
 * the items' calculations. WriteStencilProgram later takes tool layer 0 of each layer and writes
 * it once per depth pass, grouped by item depth. While writing, it changes the shared writer
 * globals and profile, and puts the stencil depth and pass depth back before the footer.
 */
#include "app/objects/StencilProgram.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/core/GcodeBuffer.h"
#include "app/core/ToolKey.h"
#include "app/geometry/CNCVector.h"
#include "app/joblayer/CNCObject.h"
#include "app/joblayer/JobLayerSettings.h"
#include "app/objects/CNCObj.h"
#include "app/objects/MillingPrograms.h"
#include "app/objects/ObjectJobs.h"
#include "app/objects/ObjectTable.h"
#include "app/writers/OperationProfile.h"
#include "app/writers/PeckSettings.h"
#include "app/writers/ProgramAssembly.h"
#include "app/writers/ProgramFrame.h"
#include "app/writers/ToolParameters.h"
#include "app/writers/WriterGlobals.h"

namespace {

bool IsStencilCopper(const CNCObj& item) {
    // Reads the layer's kind without a null check of its own; the caller tests Layer() first.
    return item.IsStencilLayer() && item.Layer()->Kind == LayerKind::kCopper;
}

// The stencil depth tag of a pass: " {Z%.4f\"/%.3fmm} " (no holder: the
// stencil tool is the program's one tool).
std::string StencilPassTag(double depth) {
    char text[64];
    // Depths are positive downwards and printed negative: 0.005 inch gives Z-0.0050 and -0.127mm.
    // Adding 0.0 turns a negative zero into a plain one, so depth 0 prints without a minus sign.
    std::snprintf(text, sizeof text, " {Z%.4f\"/%.3fmm} ", -std::round(depth * 10000) / 10000 + 0.0,
                  -std::round(depth * 25.4 * 1000) * 0.001 + 0.0);
    return text;
}

// The side marked for the writers while a stencil program is written
// (1 top, 2 bottom), 0 again at the end.
class StencilSideScope {
public:
    explicit StencilSideScope(int side) { WriterGlobals.StencilSide = side == 1 ? 2 : 1; }
    ~StencilSideScope() { WriterGlobals.StencilSide = 0; }
    StencilSideScope(const StencilSideScope&) = delete;
    StencilSideScope& operator=(const StencilSideScope&) = delete;
};

}  // namespace

bool StencilDiameterAccepted(double diameterMil, double minimumMil) {
    // Both limits are accepted; a minimum above the maximum accepts nothing.
    return diameterMil >= minimumMil && diameterMil <= kMaximumStencilToolMil;
}

int ComputeAllStencils(double diameterMil, double offsetMil, bool showProgress) {
    JobLayerSettings settings = CurrentJobLayerSettings();
    settings.stencilFirstValue = settings.stencilSecondValue = diameterMil;
    settings.stencilOffsetMil = offsetMil;
    // The settings are stored before any calculation starts, and stay changed even when no stencil
    // item is found.
    SetJobLayerSettings(settings);
    std::vector<CNCObj*> items;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        if (item && item->Layer() && IsStencilCopper(*item)) items.push_back(item);
    }
    if (items.empty()) return 0;
    StartObjectJobs(static_cast<int>(items.size()), showProgress);
    int started = 0;
    for (CNCObj* item : items) started += item->Calculate() != 0 ? 1 : 0;
    FinishObjectJobs();
    EndBusyState(showProgress);
    return started;
}

bool MillingJobBuilders::WriteStencilProgram(int side) {
    // Tested before anything is touched, so a side out of scope leaves the buffer and the globals
    // as they were.
    if (!InScope(SideCode(kProcessStencilTop, side))) return false;
    const StencilSideScope marked(side);
    WriterGlobals.PassDepthNote.clear();
    ClearGcodeBuffer();
    WriteGCodeHeader();
    ToolRecord& tool = GetToolStores().job.tools.singleTool;
    MachineProfile& profile = WriterGlobals.Profile;
    // Noted before the peck override and SelectPassDepth run, so that the values put back at the
    // end are those found on entry.
    const double notedDepth = profile.Depth[kOperationStencil];
    const double notedPassDepth = profile.CurrentPassDepth;
    const bool limiter = WriterGlobals.Programs.DepthLimiter;
    const PeckOverride peckOverride(tool, kOperationStencil);
    SelectPassDepth(kOperationStencil);
    if (!limiter) profile.Depth[kOperationStencil] = GetToolDepth(tool, kOperationStencil);
    const double startDepth = profile.Depth[kOperationStencil];
    std::vector<CNCObj*> items;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        CNCObject* layer = item ? item->Layer() : nullptr;
        // LayerGroup 1 belongs to side 1; every other value counts as side 0.
        if (layer && item->enabled && item->IsStencilLayer() && (layer->LayerGroup == 1 ? 1 : 0) == side)
            items.push_back(item);
    }
    int processed = 0, sections = 0;
    int32_t section = 0;
    for (const DepthGroup& group : GroupItemsByDepth(items)) {
        // A group depth above 0 is the items' own and replaces the tool's depth; otherwise the
        // tool's depth is the target. Setting the profile depth anew for each group keeps one
        // group's depth from carrying over to the next.
        const bool own = group.depth > 0;
        profile.Depth[kOperationStencil] = own ? group.depth : startDepth;
        const double target = own ? group.depth : GetToolDepth(tool, kOperationStencil);
        if (!limiter && !own) profile.Depth[kOperationStencil] = target;
        const bool peck = IsStencilPeckEnabled() != 0;
        for (double depth : PassDepths(target, GetStencilPeckStep(), peck)) {
            std::string tag = StencilPassTag(depth);
            // With the depth limiter each pass carries the same start depth; without it, the depth
            // of the pass itself.
            profile.CurrentPassDepth = limiter ? startDepth : depth;
            // A single pass at the tool's depth takes the tool's usual tag; own depths and peck
            // passes keep the tag with their numbers.
            if (!own && !peck) tag.clear();
            if (tag.empty()) tag = FormatToolDepthTag(tool, kOperationStencil);
            WriterGlobals.PassDepthNote = tag;
            for (CNCObj* item : group.items) {
                CNCObject& layer = *item->Layer();
                CNCVector* paths = layer.GetToolLayer(0);
                // The selection above lets stencil layers of other kinds through; they are dropped
                // here, as are layers without tool layer 0.
                if (layer.Kind != LayerKind::kCopper || !paths) continue;
                PrepareItem(*item);
                ++processed;
                // Section numbers run on through all passes and groups, and advance even when a
                // call reports failure; only successful calls count in sections.
                if (paths->WriteIsolationGCode(side == 1, section++, 0, nullptr)) ++sections;
            }
        }
    }
    profile.Depth[kOperationStencil] = notedDepth;
    profile.CurrentPassDepth = notedPassDepth;
    WriteGCodeFooter();
    // processed counts an item once per pass, so one item in three passes adds 3. When nothing was
    // written the result is false, though the buffer still holds the header and footer.
    return processed > 0 && sections > 0;
}
