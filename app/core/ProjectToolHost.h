#pragma once
// What the tool-table snapshots of a project need from their owner: the
// job's tool settings, the drill tool list and the drill-layer choice, the
// rub-out tool table file, and the steps that follow a restore.  The main
// window implements it; the snapshots touch these only through it.

#include <cstdint>
#include <string>

#include "app/core/JobToolSettings.h"

class Tarray;

// An entry of the drill tool list: 520 bytes, keyed by the hole size in
// units of 1/10,000 inch.  The hole size (double, inches) comes first and the
// assigned ToolRecord last; the bytes between belong to the drill import.
constexpr int kDrillToolEntrySize = 520;
constexpr int kDrillEntryHoleOffset = 0;
constexpr int kDrillEntryToolOffset = kDrillToolEntrySize - int(sizeof(ToolRecord));

class ProjectToolHost {
public:
    virtual ~ProjectToolHost() = default;

    virtual JobToolSettings& JobSettings() = 0;
    // The main setting "FinalCutTool": while off, the final cut stays disabled.
    virtual bool FinalCutToolEnabled() = 0;

    // The drill tool list, or null while none exists.  Callers hold its own
    // lock while they walk or change it.
    virtual Tarray* DrillToolList() = 0;
    virtual int32_t& DrillLayerChoice() = 0;

    // The rub-out tool table file "RuboutToolTable.tbl" of the program data folder.
    virtual std::string RuboutToolTablePath() = 0;

    // Numbers the project's tools 1 to n again after the drill list was rebuilt.
    virtual void RenumberProjectTools() = 0;
    // After a restore of the job tool settings: the stencil offset's working
    // copy and the raster values derived from it, then the tool slot table.
    virtual void StencilOffsetRestored() = 0;
    virtual void InitToolSlotTable() = 0;
};
