#pragma once
// The widths the job's tools cut, read from the job's tool records
// (GetToolStores().job), the one place a tool's size is held: the eight
// insulation slots with their enabled flags (slot 0, always enabled, is the
// insulation width every layer is isolated with) and the cut tool.  Read on
// the thread that owns the job's tools (the window's, or a command's own);
// a computation on another thread works with the widths taken for it.

#include <span>

#include "app/core/Length.h"
#include "app/core/ToolRecord.h"

struct JobToolWidths {
    static constexpr int kSlots = 8;
    Length insulation[kSlots];
    bool enabled[kSlots] = {true};
    Length cut;

    // The widest enabled insulation tool (slot 0 at least).
    Length WidestInsulation() const;
    friend bool operator==(const JobToolWidths&, const JobToolWidths&) = default;
};

inline Length ToolDiameter(const ToolRecord& tool) {
    return Length::FromInch(tool.Diameter);
}
inline void SetToolDiameter(ToolRecord& tool, Length diameter) {
    tool.Diameter = diameter.Inch();
}

// The job's tool widths now.
JobToolWidths CurrentJobToolWidths();
// Slot 0's diameter.
Length JobInsulationWidth();
Length JobCutWidth();
// The first slots take the widths, in order, and are enabled; the others
// keep their widths and are disabled.  At most eight widths are taken.
void SetJobInsulationTools(std::span<const Length> widths);
