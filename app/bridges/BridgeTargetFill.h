#pragma once
// Mivra as the hand-back target of a bridge's exporter: UpdateTargetSettings
// fills the target settings for the running program (its path, the bridge's
// argument template, the live mailslot, the export folder) and writes them
// with the bridge's own writer, showing a warning balloon with the writer's
// error when that fails; DisableTargetSettings writes them switched off with
// every text empty (its outcome is not looked at: it always answers true).

#include <string>

#include "bridgecommon/BridgeTargetSettings.h"

namespace torvane::bridge {

inline constexpr const char* kTargetProgramName = "Mivra";
// The hand-over argument: -open-odbpp:"<placeholder>".
std::string HandOverArguments(const std::string& placeholder);

// The record of the fill-and-write family's single values (no mailslot).
TBridgeTargetSettings TargetSettingsOf(const std::string& executablePath, const std::string& arguments,
                                       const std::string& programName, const std::string& exportDirectory,
                                       bool enabled);

// The record for the running program; false (nothing filled) when the
// program's own path cannot be named.  `MailslotName` is the live mailslot's
// name (BridgeMailslotName), empty when there is none.
bool FillTargetSettings(const std::string& placeholder, TBridgeTargetSettings& settings);

}  // namespace torvane::bridge

namespace torvane::kicad {
bool UpdateTargetSettings();
bool DisableTargetSettings();
}  // namespace torvane::kicad

namespace torvane::altium {
bool UpdateTargetSettings();
bool DisableTargetSettings();
}  // namespace torvane::altium

namespace torvane::fusion {
bool UpdateTargetSettings();
bool DisableTargetSettings();
}  // namespace torvane::fusion

namespace torvane::easyeda {
bool UpdateTargetSettings();
bool DisableTargetSettings();
}  // namespace torvane::easyeda

namespace torvane::orcad {
bool UpdateTargetSettings();
bool DisableTargetSettings();
}  // namespace torvane::orcad
