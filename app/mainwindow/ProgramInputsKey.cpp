/*
 * Builds a byte string from the state the job's programs are written from, so that two states can
 * be compared by comparing strings. ProgramInputsKey appends the change serial, then the items,
 * the writer settings with the work area, the tools, and last the main settings, arc tolerance and
 * desk values. The order of the additions is fixed, because the result is compared as a whole.
 * Nothing is kept between calls: the helpers read global state and append to the one InputBytes
 * they are handed.
 */
#include "app/mainwindow/ProgramInputsKey.h"

#include <cstdint>

#include "app/core/KeptByInputs.h"
#include "app/core/RubOutToolList.h"
#include "app/core/ToolKey.h"
#include "app/geometry/VectorLayerHelpers.h"
#include "app/joblayer/CNCObject.h"
#include "app/mainwindow/BoardViewGeometry.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "app/writers/WorkAreaSelection.h"
#include "app/writers/WriterGlobals.h"

namespace {

void AddItems(InputBytes& key) {
    key.Add(ObjectCount);
    for (int i = 0; i < ObjectCount; ++i) {
        const CNCObj* item = ObjectTable[i];
        // An empty place adds its null pointer too, so an item moving from one place of the table
        // to another changes the key.
        key.Add(item);
        if (!item) continue;
        const CNCObject* layer = item->Layer();
        key.Add(layer);
        // The view record is the last drawing's; the place is x and y.
        for (const auto value : {item->x, item->y, item->angle, item->pivotX, item->pivotY}) key.Add(value);
        // The casts give the list one element type, which a braced list looped over with auto
        // needs.
        for (const auto value : {int32_t(item->enabled), item->layerGroup, LayerKindNumber(item->kind), item->depth})
            key.Add(value);
        if (!layer) continue;
        // The path points are not added; address, length and count stand for them here, and edits
        // show in the change serial added first.
        for (int slot = 0; slot < CNCObject::kTools; ++slot) {
            key.Add(layer->GetToolLayer(slot));
            key.Add(layer->PathLengthInch[slot]);
            key.Add(item->GetToolPathCount(slot));
        }
    }
}

// The work area's rectangles, options and the size of its outlines (the
// mechanical contours it took when they were last built).
void AddWorkArea(InputBytes& key, const TCNCSelect* area) {
    key.Add(area);
    // With no area only the null pointer goes in, which tells this case apart from an area without
    // rectangles.
    if (!area) return;
    key.Add(area->IsActive());
    key.Add(area->Count());
    for (int i = 0; i < area->Count(); ++i) key.Add(area->RectAt(i));
    key.Add(area->ResolutionFactor);
    key.Add(area->UseMechanicalLayersAsRegions);
    key.Add(area->UseMechanicalLayerCutouts);
    for (const MvVCalcBIB::Paths* outlines : {&area->Included(), &area->Excluded()}) {
        // The number of outlines goes in first, then the size and first point of each. One outline
        // of 4 points adds 1, 4 and that point; an empty outline adds just its size of 0.
        key.Add(outlines->size());
        for (const MvVCalcBIB::Path& path : *outlines) {
            key.Add(path.size());
            if (!path.empty()) key.Add(path.front());
        }
    }
}

void AddWriterSettings(InputBytes& key) {
    const GCodeWriterGlobals& w = WriterGlobals;
    for (const bool modal :
         {w.Format.ModalX, w.Format.ModalY, w.Format.ModalZ, w.Format.ModalF, w.Format.ModalG, w.Format.IncludeN})
        key.Add(modal);
    key.Add(w.Format.StepN);
    const GCodeOutputSettings& o = w.Output;
    key.Add(o.MetricOutput);
    key.Add(o.ArcIJ);
    key.Add(o.LaserRapids);
    for (const double value : {o.MachineResolution, o.MaxSpindleRpm, o.GlobalShiftX, o.GlobalShiftY}) key.Add(value);
    key.Add(o.ToolChangeMode);
    key.Add(o.ToolNumberOffset);
    // The profile less the operation and pass being written, which the
    // builders set and put back.
    const MachineProfile& p = w.Profile;
    // Each name is an array with one entry per operation, so kOperationCount values go in for each
    // of the eight.
    for (const auto* values : {p.Depth, p.RapidHeight, p.SpindleRPM, p.FeedRate, p.PlungeRate, p.DrillSpindleRPM,
                               p.PenetrationDepth, p.PeckStep})
        for (int op = 0; op < kOperationCount; ++op) key.Add(values[op]);
    key.Add(p.G82Dwell);
    for (const int32_t value :
         {p.PeckRoute, p.PeckDrill, int32_t(p.PeckCut), int32_t(p.PeckRubout), p.PeckStencil, p.GlobalRapidHeightSteps})
        key.Add(value);
    key.Add(p.StencilThicknessMil);
    key.Add(p.ProfileName);
    for (const std::string& note : p.LoadNotes) key.Add(note);
    const ProgramSettings& s = w.Programs;
    for (const bool value :
         {s.AutoEntryPoints, s.ForcedInsulation, s.InsulationProblemDetector, s.RoutedHoleEntryInside, s.DepthLimiter,
          s.DrillToolsDescending, s.MarkingDrill, s.DisplayMillimetres})
        key.Add(value);
    for (const double value : {s.ExtraPathMil, s.BreakoutTabSize, s.DrillSlotOverlapping, s.DrillSlotDistanceInch})
        key.Add(value);
    key.Add(s.CuttingDirection);
    key.Add(s.DefDrillLayer);
    key.Add(s.SpindleSpeedSuffix);
    // The bounds go in whether or not the window is enabled, so moving them changes the key in
    // both cases.
    for (const double value : {w.Window.x0, w.Window.y0, w.Window.x1, w.Window.y1}) key.Add(value);
    key.Add(w.Window.enabled);
    key.Add(w.SurfaceCorrection);
    AddWorkArea(key, w.WorkArea);
}

void AddTools(InputBytes& key) {
    const ToolStores& stores = GetToolStores();
    const JobToolSettings& job = stores.job;
    for (const ToolRecord& tool : job.slots.tool) key.Add(tool);
    key.Add(job.slots.enabled);
    for (const ToolRecord* tool : {&job.tools.cutTool, &job.tools.singleTool, &job.tools.markingDrillTool,
                                   &job.tools.drillEpTool, &job.tools.finalCutTool})
        key.Add(*tool);
    key.Add(job.cut.drillEnabled);
    key.Add(job.cut.finalCutEnabled);
    key.Add(job.cut.finalCutPasses);
    for (const double value : {job.stencil.thicknessMil, job.stencil.toolTipMil, job.stencil.offsetMil}) key.Add(value);
    key.AddRecords(stores.ruboutTools);
    key.AddRecords(stores.drillTools);
    // One snapshot serves all three reads, so the index, the count and the entries belong
    // together.
    const auto usable = UsableRubOutSnapshot();
    key.Add(usable->highestInsulationIndex);
    key.Add(usable->entries.size());
    for (const RubOutToolEntry& entry : usable->entries) key.Add(entry);
    key.Add(JobFinalCutFeed().on);
    key.Add(JobFinalCutFeed().feedInchPerMin);
}

}  // namespace

std::string ProgramInputsKey(const BoardViewState& view) {
    InputBytes key;
    // Relaxed order is enough, as the serial is used as a plain number and not to order access to
    // the objects read below.
    key.Add(ObjectChangeSerial.load(std::memory_order_relaxed));
    AddItems(key);
    AddWriterSettings(key);
    AddTools(key);
    const MainSettings& settings = ProgramMainSettings();
    for (const int value : {int(settings.ito), settings.defDrillLayer, settings.gcodeUnitsMm, settings.t0,
                            int(settings.finalCutTool), int(settings.sde)})
        key.Add(value);
    key.Add(ArcTolerance.load(std::memory_order_relaxed));
    key.Add(view.deskHeightIn);
    key.Add(view.dotsPerInch);
    return key.Take();
}
