#pragma once
// The engine route (--experimental-com-export): the active design saved, its
// copper layer and component counts noted, evidence written into the run
// folder, Layout's ODB++ output engine configured with the fixed settings
// and every fabrication and assembly layer, run, and its result refused when
// the engine reports anything or the design changed meanwhile.

#include <cstdint>
#include <string>

#include "exporters/pads/Automation.h"

namespace pads_export {

struct NativeExportResult {
    std::string jobPath;  // the ODB++ job folder
    int32_t copperLayers = 0;
    int32_t componentCount = 0;
};

NativeExportResult ExportThroughEngine(uint32_t processId, AutomationBackend& backend = DefaultBackend());

}  // namespace pads_export
