#include "app/bridges/BridgeTargetFill.h"

#include "app/bridges/AltiumConnection.h"
#include "app/bridges/BridgeExportDirectory.h"
#include "app/bridges/BridgeMailslot.h"
#include "app/bridges/EasyEdaConnection.h"
#include "app/bridges/FusionSetup.h"
#include "app/bridges/InstallerServices.h"
#include "app/bridges/KiCadTargetSettings.h"
#include "app/bridges/OrcadConnection.h"

namespace torvane::bridge {

namespace {

constexpr int kSettingsWarningMs = 3000;

using Writer = bool (*)(const TBridgeTargetSettings&, std::string&);

// The fill for one bridge: its placeholder, its writer and the label of its
// failure balloon.
bool UpdateWith(const std::string& placeholder, Writer writer, const char* label) {
    TBridgeTargetSettings settings;
    if (!FillTargetSettings(placeholder, settings)) return false;
    std::string error;
    if (writer(settings, error)) return true;
    ShowBridgeBalloon(kBalloonWarningIcon, kSettingsWarningMs, std::string(label) + " Lonvex Settings: " + error);
    return false;
}

}  // namespace

std::string HandOverArguments(const std::string& placeholder) {
    return "-open-odbpp:\"" + placeholder + "\"";
}

bool FillTargetSettings(const std::string& placeholder, TBridgeTargetSettings& settings) {
    const std::string exportDirectory = BridgeExportDirectory();
    const std::string program = BridgeTargetProgram();
    if (program.empty()) return false;
    settings = TBridgeTargetSettings{};
    settings.Enabled = true;
    settings.ProgramName = kTargetProgramName;
    settings.ExecutablePath = program;
    settings.Arguments = HandOverArguments(placeholder);
    settings.MailslotName = BridgeMailslotName();
    settings.ExportDirectory = exportDirectory;
    return true;
}

}  // namespace torvane::bridge

namespace torvane::kicad {

bool UpdateTargetSettings() {
    return torvane::bridge::UpdateWith("%ODBPP_ZIP%", WriteTargetSettingsFile, "KiCad");
}

bool DisableTargetSettings() {
    std::string error;
    WriteTargetSettings("", "", "", false, error);
    return true;
}

}  // namespace torvane::kicad

namespace torvane::altium {

bool UpdateTargetSettings() {
    return torvane::bridge::UpdateWith("%ODBPP_ZIP%", WriteTargetSettingsFile, "Altium");
}

bool DisableTargetSettings() {
    std::string error;
    WriteTargetSettings("", "", "", false, error);
    return true;
}

}  // namespace torvane::altium

namespace torvane::fusion {

bool UpdateTargetSettings() {
    return torvane::bridge::UpdateWith("%ODBPP%", WriteTargetSettingsFile, "Fusion");
}

bool DisableTargetSettings() {
    std::string error;
    WriteTargetSettings("", "", "", false, error);
    return true;
}

}  // namespace torvane::fusion

namespace torvane::easyeda {

bool UpdateTargetSettings() {
    return torvane::bridge::UpdateWith("%ODBPP_ZIP%", WriteTargetSettingsFile, "EasyEDA");
}

bool DisableTargetSettings() {
    std::string error;
    WriteTargetSettingsFile(torvane::bridge::TBridgeTargetSettings{}, error);
    return true;
}

}  // namespace torvane::easyeda

namespace torvane::orcad {

bool UpdateTargetSettings() {
    return torvane::bridge::UpdateWith("%ODBPP%", WriteTargetSettingsFile, "OrCAD");
}

bool DisableTargetSettings() {
    std::string error;
    WriteTargetSettings("", "", "", false, error);
    return true;
}

}  // namespace torvane::orcad
