#pragma once
// The dialog route (--gui-export, and the O++ menu): Layout's own
// "ODB++Design Output" dialog operated from outside the editor, between
// checks of the board's set-up profile before and after, backups of the
// editor's set-up files in the run folder, the editor's prompts answered,
// its completion log checked, the job validated against the profile's
// layers, and the rewritten profile restored.

#include <cstdint>

#include "exporters/pads/EngineExport.h"
#include "exporters/pads/NativeUi.h"

namespace pads_export {

NativeExportResult ExportThroughDialog(uint32_t processId, bool reviewDescriptions,
                                       AutomationBackend& backend = DefaultBackend(),
                                       NativeDesktop& desktop = DefaultDesktop());

}  // namespace pads_export
