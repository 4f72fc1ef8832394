#include "app/bridges/BridgeTargetFill.h"

#include <mutex>

#include "app/bridges/AltiumConnection.h"
#include "app/bridges/BridgeExportDirectory.h"
#include "app/bridges/FusionSetup.h"
#include "app/bridges/InstallerServices.h"
#include "app/bridges/KiCadTargetSettings.h"

namespace torvane::bridge {

namespace {

constexpr int kSettingsWarningMs = 3000;

std::mutex mailslotSourceMutex;
std::function<std::string()> mailslotSource;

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

void SetBridgeMailslotNameSource(std::function<std::string()> source) {
    std::lock_guard<std::mutex> lock(mailslotSourceMutex);
    mailslotSource = std::move(source);
}

bool FillTargetSettings(const std::string& placeholder, TBridgeTargetSettings& settings) {
    const std::string exportDirectory = BridgeExportDirectory();
    const std::string program = BridgeProgramPath();
    if (program.empty()) return false;
    std::function<std::string()> source;
    {
        std::lock_guard<std::mutex> lock(mailslotSourceMutex);
        source = mailslotSource;
    }
    settings = TBridgeTargetSettings{};
    settings.Enabled = true;
    settings.ProgramName = kTargetProgramName;
    settings.ExecutablePath = program;
    settings.Arguments = HandOverArguments(placeholder);
    settings.MailslotName = source ? source() : "";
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
