#pragma once
// The bridges of the design tools, held installed and pointed at the running
// Mivra.  Once at start-up (right after the mailslot is made) and whenever
// the operator switches a bridge on, SyncAllBridges detects every design tool
// in the fixed order below, installs or updates each allowed bridge that is
// not set up yet and writes its target settings, and logs each bridge with
// its time and outcome.  The operator allows bridges through the "Lonvex
// Plugins" menu; the allowance is kept in section "ODBpp_Plugins" of the main
// settings file.  The set-up programs run at start-up open no windows of
// their own and are waited for only a few seconds together (SetupRuns.h);
// a detection that asks other programs (KiCad's kicad-cli) runs off the
// start path, and its bridge is set up once it has its answer.
// GUI thread only.

#include <cstdint>
#include <functional>
#include <string>

namespace torvane::bridge {

// The fixed order of detection, of the menu and of the settings keys.
enum BridgeIndex {
    KiCadBridge,
    AltiumBridge,
    EasyEdaBridge,
    OrCadBridge,
    FusionBridge,
    CadstarBridge,
    DipTraceBridge,
    PadsBridge,
    kBridgeCount
};

struct BridgeDescription {
    const char* logName;        // "KiCad" in "KiCad Bridge: %i ms %s"
    const char* settingsKey;    // key in "ODBpp_Plugins"
    const char* menuItem;       // object name of the menu item
    const char* caption;        // the menu item's text
    bool toggling;              // switched by its enable flag (else by its check mark)
    const char* installedText;  // balloon texts of the check-mark bridges
    const char* removedText;
    int balloonMs;
};
extern const BridgeDescription kBridges[kBridgeCount];

inline constexpr const char* kBridgeSettingsSection = "ODBpp_Plugins";
inline constexpr int kBalloonInfoIcon = 13001;

// What the synchronisation and the menu ask of one bridge; each answers yes
// or no and reports its own failures.
struct BridgeOperations {
    std::function<bool()> detect;
    std::function<bool()> installOrUpdate;
    std::function<bool()> writeTarget;
    std::function<bool()> disableTarget;  // empty: done inside remove
    std::function<bool()> remove;
};
// The operations of a bridge (tests replace them; an empty table entry
// means the tool is never found).
void SetBridgeOperations(int bridge, BridgeOperations operations);
const BridgeOperations& GetBridgeOperations(int bridge);

// A detection that Mivra's start runs off its start path: started before
// the start-up synchronisation, which puts the bridge off while it is
// pending; SyncPutOffBridges sets the bridge up once it has its answer,
// which is forgotten then.  KiCad's asks kicad-cli; tests set their own.
struct BackgroundDetection {
    std::function<void()> start;
    std::function<bool()> pending;
    std::function<void()> forget;
};
void SetBridgeBackgroundDetection(int bridge, BackgroundDetection detection);

// Per bridge: allowed by the operator (kept in the settings); -1 not
// synchronised yet, 0 failed or removed, 1 installed with target settings
// written in this run; -1 not looked for yet, 0 not found, 1 found.
extern bool BridgeEnableFlags[kBridgeCount];
extern int32_t BridgeInstallState[kBridgeCount];
extern int32_t BridgeDetectState[kBridgeCount];

// True when at least one bridge was set up in this call.
bool SyncAllBridges();
// SyncAllBridges at Mivra's start: under the start-up bound of the set-up
// runs (SetupRuns.h), so that the main window opens whatever they do; a
// bridge whose set-up was left running is not set up in this call and says
// so in its balloon.
bool SyncAllBridgesAtStartUp();
// The bridges the start-up synchronisation put off, each set up once its
// detection has its answer; true when one was set up now.  Cheap while
// nothing waits: the main window's timer calls it.
bool SyncPutOffBridges();
// Whether a bridge waits for its detection.
bool BridgePutOff(int bridge);

void LoadBridgeEnableFlags(const std::string& iniPath);
bool SaveBridgeEnableFlags(const std::string& iniPath);

// The menu item's click: switches the bridge on or off and gives the
// balloon to show.
struct BridgeBalloon {
    int iconId = kBalloonInfoIcon;
    int durationMs = 0;
    std::string text;  // empty: none
};
BridgeBalloon ToggleBridge(int bridge);

// The menu item's state: enabled while the tool was not found absent,
// checked while allowed and installed.
bool IsBridgeItemEnabled(int bridge);
bool IsBridgeItemChecked(int bridge);

// Back to the start-up state with the real operations.
void ResetBridgeHubForTesting();

}  // namespace torvane::bridge
