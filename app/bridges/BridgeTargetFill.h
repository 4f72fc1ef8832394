#pragma once
// Mivra as the hand-back target of a bridge's exporter.  A bridge whose
// exporter reads its target settings from a file Mivra writes has one
// store (`BridgeTargetStore`): the tool's name, the job placeholder of its
// hand-over arguments and the writer of its file.  UpdateTargetSettings
// fills the record for the running program (its path, the argument
// template, the live mailslot, the export folder) and writes it;
// DisableTargetSettings writes it switched off with every text empty.  Both
// answer their write's result and show a warning balloon with the writer's
// error when it fails.

#include <string>

#include "bridgecommon/BridgeTargetSettings.h"

namespace torvane::bridge {

inline constexpr const char* kTargetProgramName = "Mivra";
// The hand-over argument: -open-odbpp:"<placeholder>".
std::string HandOverArguments(const std::string& placeholder);

// The record for the running program; false (nothing filled) when the
// program's own path cannot be named.  `MailslotName` is the live mailslot's
// name (BridgeMailslotName), empty when there is none.
bool FillTargetSettings(const std::string& placeholder, TBridgeTargetSettings& settings);

struct BridgeTargetStore {
    const char* tool;         // "KiCad" in "KiCad Lonvex Settings: <error>"
    const char* placeholder;  // "%ODBPP_ZIP%" or "%ODBPP%"
    bool (*write)(const TBridgeTargetSettings& settings, std::string& error);
};
extern const BridgeTargetStore kKiCadTargetStore;
extern const BridgeTargetStore kAltiumTargetStore;
extern const BridgeTargetStore kEasyEdaTargetStore;
extern const BridgeTargetStore kOrcadTargetStore;
extern const BridgeTargetStore kFusionTargetStore;

bool UpdateTargetSettings(const BridgeTargetStore& store);
bool DisableTargetSettings(const BridgeTargetStore& store);

}  // namespace torvane::bridge
