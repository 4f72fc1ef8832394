#pragma once
// Toolbar activation (--activate-toolbar --caller-hwnd): Layout's top-bar
// scheme selector switched from "Standard Top Bar" to "O++ Session" through
// its automation view, only while the tested Layout is in front, no export
// or recovery is pending and the user has chosen no scheme of their own; a
// click verified by a hit test before it is posted and read back after.
// Normal ends (skipped, already active, user scheme kept, deferred,
// activated) are log lines; refusals throw BridgeError.

#include <cstdint>

#include "exporters/pads/NativeUi.h"

namespace pads_export {

inline constexpr const char* kToolbarFileVersion = "126.0.2896.9496";

// Refuses unless the program file is the tested Layout executable of the
// tested file version (its version block's FileVersion).
void VerifyToolbarOwner(const std::string& executable);

// The main wait's limit: 15 s, or MIVRA_TEST_PADS_TOOLBAR_WAIT_MS in tests.
int ToolbarWaitMs();

void ActivateToolbar(uint32_t processId, uint32_t callerWindow, NativeDesktop& desktop = DefaultDesktop());

}  // namespace pads_export
