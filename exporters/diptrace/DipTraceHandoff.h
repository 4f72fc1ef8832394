#pragma once
// The DipTrace exporter's hand-off of a finished job to Mivra: the job on the
// clipboard first, then the target that Mivra registered in BridgeTarget.ini
// (section AfterExport): the running instance's mailslot, else the program
// started with the request.  Built on the shared hand-off core with the
// DipTrace rules (its policy record).
#include <functional>
#include <string>

#include "bridgecommon/Handoff.h"

namespace diptrace_bridge {

bridge_handoff::Policy DipTracePolicy();

// Puts the path on the clipboard; true when both forms were set.
using ClipboardPublisher = std::function<bool(const std::string& path)>;

// Hands the job over and returns the route: "mailslot", "launch" or
// "clipboard-only"; `imported` gets what Mivra said it imported.  A job that
// Mivra did not import throws NotDeliveredError.  An empty settings path
// means BridgeTarget.ini in the data folder; an empty clearance adds no
// -space: word.
std::string DispatchJob(const std::string& odbPath, const std::string& settingsPath, const std::string& spaceText,
                        const ClipboardPublisher& publish, std::string* imported = nullptr);

}  // namespace diptrace_bridge
