#include "app/bridges/KiCadTargetSettings.h"

#include "app/bridges/BridgeTargetFill.h"
#include "app/bridges/KiCadPlugin.h"
#include "app/bridges/TargetSettingsFile.h"

namespace torvane::kicad {

std::string TargetSettingsPath() {
    return torvane::bridge::TargetSettingsFilePath(kPluginProgramName);
}

bool WriteTargetSettingsFile(const torvane::bridge::TBridgeTargetSettings& settings, std::string& error) {
    return torvane::bridge::WriteTargetSettingsFileUtf16(kPluginProgramName, "KiCad", settings, error,
                                                         [&settings] { RefreshPluginDescriptions(settings); });
}

bool WriteTargetSettings(const std::string& executablePath, const std::string& arguments,
                         const std::string& programName, const std::string& exportDirectory, bool enabled,
                         std::string& error) {
    return WriteTargetSettingsFile(
        torvane::bridge::TargetSettingsOf(executablePath, arguments, programName, exportDirectory, enabled), error);
}

bool WriteTargetSettings(const std::string& executablePath, const std::string& arguments,
                         const std::string& programName, bool enabled, std::string& error) {
    return WriteTargetSettings(executablePath, arguments, programName, "", enabled, error);
}

}  // namespace torvane::kicad
