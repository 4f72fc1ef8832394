#pragma once
// The hand-off of a validated job to Mivra with the target-settings rules
// of the PADS bridge ("PADS" 0.1.2, BridgeTarget.ini of the state directory
// unless another file is named, no clearance), on the shared core of
// bridgecommon/Handoff.  The path goes on the clipboard first.

#include <functional>
#include <string>

#include "bridgecommon/Handoff.h"

namespace pads_export {

const bridge_handoff::Policy& PadsHandoffPolicy();

// Puts the path on the clipboard; true when it worked.
using ClipboardPublisher = std::function<bool(const std::string& path)>;

// "mailslot", "launch" or "clipboard-only"; a failure throws BridgeError, a
// job Mivra did not import NotDeliveredError.  `imported` gets what Mivra
// said it imported.
std::string HandOffJob(const std::string& job, const std::string& settingsPath, const ClipboardPublisher& clipboard,
                       std::string* imported = nullptr);

}  // namespace pads_export
