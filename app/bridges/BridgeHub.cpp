/*
 * Runs each design tool's bridge through one table of operations, shared by the synchronisation
 * and the menu. SyncBridge detects a tool, installs its bridge, writes its target settings and
 * records the outcome in the state arrays, from which the menu's enabled and checked marks are
 * read. The enable flags should be loaded before the first synchronisation, which obeys them. At
 * start-up a bridge whose detection is still pending is put off, and SyncPutOffBridges finishes it
 * later. ToggleBridge changes the allowance and removes the bridge or synchronises again.
 */
#include "app/bridges/BridgeHub.h"

#include <chrono>
#include <utility>

#include "app/bridges/AltiumConnection.h"
#include "app/bridges/BridgeTargetFill.h"
#include "app/bridges/CadstarConnection.h"
#include "app/bridges/DipTraceBridge.h"
#include "app/bridges/EasyEdaConnection.h"
#include "app/bridges/FusionInstallations.h"
#include "app/bridges/FusionSetup.h"
#include "app/bridges/InstallerServices.h"
#include "app/bridges/KiCadInstallations.h"
#include "app/bridges/KiCadPlugin.h"
#include "app/bridges/OrcadConnection.h"
#include "app/bridges/PadsBridge.h"
#include "app/bridges/SetupRuns.h"
#include "app/core/DebugLog.h"
#include "platform/IniFile.h"

namespace torvane::bridge {

// The rows stand in the order of BridgeIndex, because one index serves this table, the state
// arrays and the operations. ToggleBridge reads the last three columns only for rows whose
// toggling is false; the others get a text built from logName and last kToggleBalloonMs.
const BridgeDescription kBridges[kBridgeCount] = {
    {"KiCad", "KiCad", "KiCad1", "KiCad", true, "", "", 2000},
    {"Altium", "Altium", "Altium1", "Altium Designer", true, "", "", 2000},
    {"EasyEDA", "EasyEDA", "EasyEDA1", "EasyEDA Pro", true, "", "", 2000},
    {"OrCAD", "OrCAD", "OrCAD1", "OrCAD X / Allegro", true, "", "", 2000},
    {"Fusion", "Fusion", "Fusion1", "Autodesk Fusion", true, "", "", 2000},
    {"CADSTAR", "CADSTAR", "CADSTAR1", "CADSTAR...", false, "CADSTAR Lonvex: Installed",
     "CADSTAR Lonvex: Removed; export folders retained", 2000},
    {"DipTrace", "DipTrace", "DipTrace1", "DipTrace...", false,
     "DipTrace Lonvex: Installed. Start DipTrace PCB Layout.", "DipTrace Lonvex: Removed; export folders retained",
     3000},
    {"PADS", "PADS", "PADS1", "PADS Pro...", false, "PADS Lonvex: Installed. Start PADS Pro Layout.",
     "PADS Lonvex: Removed; export folders retained", 3000},
};

bool BridgeEnableFlags[kBridgeCount];
int32_t BridgeInstallState[kBridgeCount];
int32_t BridgeDetectState[kBridgeCount];

namespace {

constexpr int kToggleBalloonMs = 2000;

BridgeOperations operations[kBridgeCount];
BackgroundDetection backgrounds[kBridgeCount];
// The bridges the start-up synchronisation put off until their detection
// has its answer.
bool putOff[kBridgeCount];

// The operations of a bridge whose target settings are kept in `store`.
BridgeOperations WithTargetStore(std::function<bool()> detect, std::function<bool()> installOrUpdate,
                                 const BridgeTargetStore& store, std::function<bool()> remove) {
    // The lambdas keep a reference to the store, not a copy, so the store must live as long as the
    // table entry.
    return {std::move(detect), std::move(installOrUpdate), [&store] { return UpdateTargetSettings(store); },
            [&store] { return DisableTargetSettings(store); }, std::move(remove)};
}

void InstallRealOperations() {
    for (BridgeOperations& entry : operations) entry = BridgeOperations{};
    operations[KiCadBridge] = WithTargetStore(torvane::kicad::IsInstalled, torvane::kicad::InstallIfNeeded,
                                              kKiCadTargetStore, torvane::kicad::Uninstall);
    for (BackgroundDetection& entry : backgrounds) entry = BackgroundDetection{};
    backgrounds[KiCadBridge] = {torvane::kicad::StartNativeDetection, torvane::kicad::NativeDetectionPending,
                                torvane::kicad::ForgetNativeDetection};
    operations[AltiumBridge] = WithTargetStore(torvane::altium::IsInstalled, torvane::altium::InstallIfNeeded,
                                               kAltiumTargetStore, torvane::altium::Uninstall);
    operations[EasyEdaBridge] = WithTargetStore(torvane::easyeda::IsInstalled, torvane::easyeda::InstallIfNeeded,
                                                kEasyEdaTargetStore, torvane::easyeda::UninstallAll);
    operations[OrCadBridge] = WithTargetStore(torvane::orcad::IsInstalled, torvane::orcad::InstallIfNeeded,
                                              kOrcadTargetStore, torvane::orcad::Uninstall);
    operations[CadstarBridge] = {torvane::cadstar::DetectHost,
                                 torvane::cadstar::InstallIfNeeded,
                                 torvane::cadstar::UpdateTargetSettings,
                                 {},
                                 torvane::cadstar::Uninstall};
    // DipTrace and PADS write their disabled target settings inside the removal.
    operations[DipTraceBridge] = {
        torvane::diptrace::IsInstalled, torvane::diptrace::InstallIfNeeded, torvane::diptrace::UpdateTargetSettings,
        {}, torvane::diptrace::Uninstall};
    operations[PadsBridge] = {torvane::pads::IsInstalled, torvane::pads::InstallIfNeeded,
                              torvane::pads::UpdateTargetSettings, {}, torvane::pads::Uninstall};
    operations[FusionBridge] = WithTargetStore(torvane::fusion::IsInstalled, torvane::fusion::InstallIfNeeded,
                                               kFusionTargetStore, torvane::fusion::Uninstall);
}

void ResetStates() {
    for (int i = 0; i < kBridgeCount; ++i) {
        putOff[i] = false;
        // EasyEDA alone starts switched off; the others start allowed, until LoadBridgeEnableFlags
        // finds a stored value.
        BridgeEnableFlags[i] = i != EasyEdaBridge;
        BridgeInstallState[i] = -1;
        BridgeDetectState[i] = -1;
    }
}

struct HubStart {
    HubStart() {
        ResetStates();
        InstallRealOperations();
    }
};
// Fills the tables during static initialisation. It must stay below the arrays: objects of one
// source file are constructed in the order of their definitions, and the std::function entries
// must exist before they are assigned.
const HubStart hubStart;

bool Call(const std::function<bool()>& operation) {
    // An empty std::function would throw when called; here it counts as a plain no.
    return operation && operation();
}

int MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace

void SetBridgeOperations(int bridge, BridgeOperations replacement) {
    if (bridge >= 0 && bridge < kBridgeCount) operations[bridge] = std::move(replacement);
}

const BridgeOperations& GetBridgeOperations(int bridge) {
    return operations[bridge];
}

void SetBridgeBackgroundDetection(int bridge, BackgroundDetection detection) {
    if (bridge >= 0 && bridge < kBridgeCount) backgrounds[bridge] = std::move(detection);
}

// Detects the bridge and sets it up when allowed and not set up yet; true
// when it was set up now.
bool SyncBridge(int bridge) {
    const auto start = std::chrono::steady_clock::now();
    const BridgeOperations& ops = operations[bridge];
    BridgeDetectState[bridge] = Call(ops.detect) ? 1 : 0;
    bool setUp = false;
    // State 1 is left alone, so repeated synchronisations do not install again; -1 and 0 both lead
    // to an attempt.
    if (BridgeDetectState[bridge] == 1 && BridgeEnableFlags[bridge] && BridgeInstallState[bridge] != 1) {
        // Target settings are written only after a successful install. If the install succeeds and
        // the writing fails, the state becomes 0, and the next synchronisation runs both steps
        // again.
        setUp = Call(ops.installOrUpdate) && Call(ops.writeTarget);
        BridgeInstallState[bridge] = setUp ? 1 : 0;
    }
    DebugPrintf("%s Bridge: %i ms %s\r\n", kBridges[bridge].logName, MillisecondsSince(start),
                BridgeInstallState[bridge] == 1 ? "Installed" : "None");
    return setUp;
}

bool SyncAllBridges() {
    const auto start = std::chrono::steady_clock::now();
    bool any = false;
    for (int i = 0; i < kBridgeCount; ++i) {
        if (putOff[i]) continue;
        // SyncBridge stands left of the || so that it runs even after an earlier bridge has made
        // the result true.
        any = SyncBridge(i) || any;
    }
    DebugPrintf("Bridges: %i ms\r\n", MillisecondsSince(start));
    return any;
}

bool SyncAllBridgesAtStartUp() {
    const StartUpSetupBound bound;
    // The detections that ask other programs run beside the start.
    for (int i = 0; i < kBridgeCount; ++i) {
        const BackgroundDetection& background = backgrounds[i];
        if (!background.start || !background.pending) continue;
        background.start();
        // Asked after the start, so a detection that ends at once is not put off and its bridge is
        // synchronised in this very call.
        putOff[i] = background.pending();
        if (putOff[i]) DebugPrintf("%s Bridge: put off until its detection has ended\r\n", kBridges[i].logName);
    }
    return SyncAllBridges();
}

bool SyncPutOffBridges() {
    bool any = false;
    for (int i = 0; i < kBridgeCount; ++i) {
        const BackgroundDetection& background = backgrounds[i];
        // Bridges that were not put off are passed over before their pending function is asked,
        // which keeps repeated calls cheap. An empty pending function counts as ended.
        if (!putOff[i] || (background.pending && background.pending())) continue;
        putOff[i] = false;
        any = SyncBridge(i) || any;
        // Forgotten only after SyncBridge, whose detect step is what needs the answer.
        if (background.forget) background.forget();
    }
    return any;
}

bool BridgePutOff(int bridge) {
    return bridge >= 0 && bridge < kBridgeCount && putOff[bridge];
}

void LoadBridgeEnableFlags(const std::string& iniPath) {
    for (int i = 0; i < kBridgeCount; ++i) {
        std::string value;
        if (!mivra::platform::FindPrivateProfileValue(kBridgeSettingsSection, kBridges[i].settingsKey, iniPath.c_str(),
                                                      value)) {
            // A missing key leaves the flag as it was rather than switching the bridge off.
            continue;
        }
        // atoi gives 0 for an empty value or one without a leading number, so those switch the
        // bridge off; "1" or "2" switches it on.
        BridgeEnableFlags[i] = std::atoi(value.c_str()) != 0;
    }
}

bool SaveBridgeEnableFlags(const std::string& iniPath) {
    mivra::platform::IniWriteBatch batch(iniPath.c_str());
    for (int i = 0; i < kBridgeCount; ++i) {
        // Every bridge is written, also one whose key was missing, so defaults become stored
        // values.
        mivra::platform::WritePrivateProfileString(kBridgeSettingsSection, kBridges[i].settingsKey,
                                                   BridgeEnableFlags[i] ? "1" : "0", iniPath.c_str());
    }
    return batch.Commit();
}

bool IsBridgeItemEnabled(int bridge) {
    // -1 counts as enabled, so the item can be clicked before the first detection.
    return BridgeDetectState[bridge] != 0;
}

bool IsBridgeItemChecked(int bridge) {
    return BridgeEnableFlags[bridge] && BridgeInstallState[bridge] == 1;
}

BridgeBalloon ToggleBridge(int bridge) {
    const BridgeDescription& description = kBridges[bridge];
    const BridgeOperations& ops = operations[bridge];
    BridgeBalloon balloon;
    if (description.toggling) {
        const bool wasAllowed = BridgeEnableFlags[bridge];
        // Flipped first because SyncAllBridges below reads it; it stays flipped even when the
        // removal fails. A bridge that was allowed but not installed only loses its allowance:
        // neither branch below runs, and the balloon says Removed.
        BridgeEnableFlags[bridge] = !wasAllowed;
        balloon.durationMs = kToggleBalloonMs;
        const std::string prefix = std::string(description.logName) + " Lonvex plugin: ";
        if (wasAllowed && BridgeInstallState[bridge] == 1) {
            // The settings are disabled before the removal, but the result is reported only after
            // it, since a failed removal has its own message. A missing disableTarget counts as
            // success.
            const bool disabled = !ops.disableTarget || ops.disableTarget();
            if (!Call(ops.remove)) {
                // The next switch-on synchronises the bridge again and
                // rewrites its target settings.
                BridgeInstallState[bridge] = 0;
                balloon.iconId = kBalloonWarningIcon;
                // EasyEDA's extension can only be removed inside EasyEDA Pro.
                balloon.text =
                    prefix + (bridge == EasyEdaBridge ? "disabled; remove the extension in EasyEDA Pro manually"
                                                      : "removal failed");
                return balloon;
            }
            BridgeInstallState[bridge] = 0;
            // Its exporter would still hand exports to Mivra: the user must know.
            if (!disabled) {
                balloon.iconId = kBalloonWarningIcon;
                balloon.text = prefix + "removed; target settings could not be disabled";
                return balloon;
            }
        } else if (!wasAllowed && BridgeInstallState[bridge] != 1) {
            SyncAllBridges();
        }
        // Follows the outcome, not the click: when a switch-on finds no tool, the state is not 1
        // and the text is Removed.
        balloon.text = prefix + (IsBridgeItemChecked(bridge) ? "Installed" : "Removed");
        return balloon;
    }
    balloon.durationMs = description.balloonMs;
    // The check mark decides here, not the flag, so a click on an allowed bridge whose set-up
    // failed tries again instead of switching it off.
    if (!IsBridgeItemChecked(bridge)) {
        BridgeEnableFlags[bridge] = true;
        BridgeInstallState[bridge] = 0;
        SyncAllBridges();
        // After a failed set-up the text stays empty, so no balloon is shown, but the flag stays
        // set and later synchronisations try again.
        if (IsBridgeItemChecked(bridge)) balloon.text = description.installedText;
        return balloon;
    }
    // A failed removal changes neither flag nor state: the item stays checked, and the next click
    // tries the removal again.
    if (Call(ops.remove)) {
        BridgeEnableFlags[bridge] = false;
        BridgeInstallState[bridge] = 0;
        balloon.text = description.removedText;
    }
    return balloon;
}

void ResetBridgeHubForTesting() {
    ResetStates();
    InstallRealOperations();
}

}  // namespace torvane::bridge
