/*
 * Translates between the job's tool records and Length values. Nothing is cached: each read goes
 * to GetToolStores().job at the time of the call, and the setter writes to the same records. Slot
 * 0 counts as enabled whatever its stored byte says.
 */
#include "app/core/JobToolWidths.h"

#include <algorithm>

#include "app/core/ToolKey.h"

Length JobToolWidths::WidestInsulation() const {
    Length widest = insulation[0];
    for (int slot = 1; slot < kSlots; ++slot)
        if (enabled[slot]) widest = std::max(widest, insulation[slot]);
    return widest;
}

JobToolWidths CurrentJobToolWidths() {
    const JobToolSettings& job = GetToolStores().job;
    JobToolWidths widths;
    for (int slot = 0; slot < JobToolWidths::kSlots; ++slot) {
        widths.insulation[slot] = ToolDiameter(job.slots.tool[slot]);
        widths.enabled[slot] = slot == 0 || job.slots.enabled[slot] != 0;
    }
    widths.cut = ToolDiameter(job.tools.cutTool);
    return widths;
}

Length JobInsulationWidth() {
    return ToolDiameter(GetToolStores().job.slots.tool[0]);
}

Length JobCutWidth() {
    return ToolDiameter(GetToolStores().job.tools.cutTool);
}

void SetJobInsulationTools(std::span<const Length> widths) {
    JobToolSlots& slots = GetToolStores().job.slots;
    for (int slot = 0; slot < JobToolWidths::kSlots; ++slot) {
        const bool given = static_cast<size_t>(slot) < widths.size();
        if (given) SetToolDiameter(slots.tool[slot], widths[static_cast<size_t>(slot)]);
        // Two widths enable slots 0 and 1 and disable 2 to 7; an empty span leaves slot 0 enabled
        // with its old diameter.
        slots.enabled[slot] = given || slot == 0 ? 1 : 0;
    }
}
