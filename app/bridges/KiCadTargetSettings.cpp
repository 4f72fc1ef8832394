#include "app/bridges/KiCadTargetSettings.h"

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
    torvane::bridge::TBridgeTargetSettings settings;
    settings.Enabled = enabled;
    settings.ProgramName = programName;
    settings.ExecutablePath = executablePath;
    settings.Arguments = arguments;
    settings.ExportDirectory = exportDirectory;
    return WriteTargetSettingsFile(settings, error);
}

bool WriteTargetSettings(const std::string& executablePath, const std::string& arguments,
                         const std::string& programName, bool enabled, std::string& error) {
    return WriteTargetSettings(executablePath, arguments, programName, "", enabled, error);
}

}  // namespace torvane::kicad
