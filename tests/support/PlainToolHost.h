#pragma once
// A project tool host with nothing behind it: the job settings, the drill
// list and the drill-layer choice as plain members, no rub-out table, and
// steps after a restore that do nothing.  For fuzz targets and benchmarks
// that save or load tool-table snapshots.

#include <memory>
#include <string>

#include "app/core/ProjectToolHost.h"
#include "app/core/Tarray.h"

namespace mivra::test {

class PlainToolHost : public ProjectToolHost {
public:
    JobToolSettings job{};
    std::unique_ptr<Tarray> drills = std::make_unique<Tarray>(kDrillToolEntrySize, 1, 10);
    int32_t layerChoice = 0;

    JobToolSettings& JobSettings() override { return job; }
    bool FinalCutToolEnabled() override { return true; }
    Tarray* DrillToolList() override { return drills.get(); }
    int32_t& DrillLayerChoice() override { return layerChoice; }
    std::string RuboutToolTablePath() override { return {}; }
    void RenumberProjectTools() override {}
    void StencilOffsetRestored() override {}
    void InitToolSlotTable() override {}
};

}  // namespace mivra::test
