#pragma once
// The KiCad exporter's target settings: <local app data>/KiCadOdbExport/
// settings.ini in the whole-file UTF-16LE form.  After every replacement the
// installed plug-ins' descriptions are refreshed, so that they name the
// receiving program while the hand-back is on.

#include <string>

#include "bridgecommon/BridgeTargetSettings.h"

namespace torvane::kicad {

// Empty when the local application-data folder is unknown.
std::string TargetSettingsPath();
bool WriteTargetSettingsFile(const torvane::bridge::TBridgeTargetSettings& settings, std::string& error);

}  // namespace torvane::kicad
