/*
 * Builds the settings record that tells a tool's exporter how to hand its job back to the running
 * program, and passes it to the writer of that tool's store. An update fills a local record first
 * and writes it only when the fill succeeded; switching off sends a default record down the same
 * path. The stores differ in tool name, placeholder and writer, so the code is the same for all of
 * them. A failed write is shown to the user in a balloon, while a failed fill is only returned as
 * false.
 */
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

bool Write(const BridgeTargetStore& store, const TBridgeTargetSettings& settings) {
    std::string error;
    if (store.write(settings, error)) return true;
    ShowBridgeBalloon(kBalloonWarningIcon, kSettingsWarningMs, std::string(store.tool) + " Lonvex Settings: " + error);
    return false;
}

}  // namespace

const BridgeTargetStore kKiCadTargetStore{"KiCad", "%ODBPP_ZIP%", torvane::kicad::WriteTargetSettingsFile};
const BridgeTargetStore kAltiumTargetStore{"Altium", "%ODBPP_ZIP%", torvane::altium::WriteTargetSettingsFile};
const BridgeTargetStore kEasyEdaTargetStore{"EasyEDA", "%ODBPP_ZIP%", torvane::easyeda::WriteTargetSettingsFile};
const BridgeTargetStore kOrcadTargetStore{"OrCAD", "%ODBPP%", torvane::orcad::WriteTargetSettingsFile};
const BridgeTargetStore kFusionTargetStore{"Fusion", "%ODBPP%", torvane::fusion::WriteTargetSettingsFile};

// The quotes are part of the text: "%ODBPP%" gives -open-odbpp:"%ODBPP%", which keeps a job path
// with spaces in one argument.
std::string HandOverArguments(const std::string& placeholder) {
    return "-open-odbpp:\"" + placeholder + "\"";
}

bool FillTargetSettings(const std::string& placeholder, TBridgeTargetSettings& settings) {
    const std::string exportDirectory = BridgeExportDirectory();
    const std::string program = BridgeTargetProgram();
    // Tested before the record is touched, so on false the caller's settings keep the values they
    // had.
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

bool UpdateTargetSettings(const BridgeTargetStore& store) {
    TBridgeTargetSettings settings;
    return FillTargetSettings(store.placeholder, settings) && Write(store, settings);
}

bool DisableTargetSettings(const BridgeTargetStore& store) {
    return Write(store, TBridgeTargetSettings{});
}

}  // namespace torvane::bridge
