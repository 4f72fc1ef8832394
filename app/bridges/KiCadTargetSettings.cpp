/*
 * Binds the shared target-settings file code to the KiCad bridge by supplying its program name and
 * a callback for the write.
 */
#include "app/bridges/KiCadTargetSettings.h"

#include "app/bridges/BridgeTargetFill.h"
#include "app/bridges/KiCadPlugin.h"
#include "app/bridges/TargetSettingsFile.h"

namespace torvane::kicad {

std::string TargetSettingsPath() {
    return torvane::bridge::TargetSettingsFilePath(kPluginProgramName);
}

bool WriteTargetSettingsFile(const torvane::bridge::TBridgeTargetSettings& settings, std::string& error) {
    // The callback holds the settings by reference, so it must not outlive the caller's object.
    return torvane::bridge::WriteTargetSettingsFileUtf16(kPluginProgramName, "KiCad", settings, error,
                                                         [&settings] { RefreshPluginDescriptions(settings); });
}

}  // namespace torvane::kicad
