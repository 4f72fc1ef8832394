/*
 * Drives the bridge hub's synchronise and toggle calls and checks which operations run, in what
 * order, and what the user sees. The fixture gives each bridge scripted operations that append to
 * one call list and answer from per-bridge switches, so a test sets the switches, calls the hub
 * and compares the list, the balloon and the item state. Flags, install states and operations
 * belong to the hub, not to a test object, hence the resets around each use. The last test leaves
 * one real operation, the disable step, in place to fail on a real path.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/bridges/AltiumConnection.h"
#include "app/bridges/BridgeHub.h"
#include "app/bridges/EasyEdaConnection.h"
#include "app/bridges/FusionSetup.h"
#include "app/bridges/InstallerServices.h"
#include "app/bridges/KiCadTargetSettings.h"
#include "app/bridges/OrcadConnection.h"
#include "tests/core/LogCapture.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace hub = torvane::bridge;

namespace bridge_hub_test {

// Scripted operations for every bridge that record each call.
struct BridgeHubFixture : ::testing::Test {
    mivra::test::TestEnvironment env;
    mivra::test::LogCapture log;
    std::vector<std::string> calls;
    // Indexed by bridge number. The operations read these through the fixture at call time, so a
    // test may change an answer between two hub calls; a bridge left alone is not found.
    bool found[hub::kBridgeCount] = {};
    bool installs[hub::kBridgeCount] = {};
    bool removes[hub::kBridgeCount] = {};

    BridgeHubFixture() {
        hub::ResetBridgeHubForTesting();
        for (int i = 0; i < hub::kBridgeCount; ++i) {
            const std::string name = hub::kBridges[i].logName;
            // The order of the five is detect, install, write target, disable target, remove.
            // Target and disable succeed for each bridge here; `i` and `name` are captured by
            // value because the loop moves on before the hub calls them.
            hub::SetBridgeOperations(i, {[this, i, name] { return Record(name + " detect", found[i]); },
                                         [this, i, name] { return Record(name + " install", installs[i]); },
                                         [this, name] { return Record(name + " target", true); },
                                         [this, name] { return Record(name + " disable", true); },
                                         [this, i, name] { return Record(name + " remove", removes[i]); }});
        }
    }
    // The operations hold a pointer to this fixture, so the hub must not run them once it is gone.
    ~BridgeHubFixture() override { hub::ResetBridgeHubForTesting(); }
    bool Record(const std::string& call, bool answer) {
        calls.push_back(call);
        return answer;
    }
    // The bridge lines of the log, without their times.
    std::vector<std::string> LogLines() {
        std::vector<std::string> lines;
        const std::string& text = log.Text();
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find("\r\n", at);
            // On a last piece without a line end, `end` is npos and the length reaches past the
            // text, which substr cuts to what is left.
            std::string line = text.substr(at, end - at);
            const size_t ms = line.find(": ");
            const size_t unit = line.find(" ms");
            if (ms != std::string::npos && unit != std::string::npos && line.find("Bridge") != std::string::npos) {
                // Puts N for the measured time: "KiCad Bridge: 12 ms Installed" becomes "KiCad
                // Bridge: N ms Installed", so the comparison does not depend on speed.
                lines.push_back(line.substr(0, ms + 2) + "N" + line.substr(unit));
            }
            // Must come before the step below: npos + 2 wraps round to 1 and the loop would start
            // over without end.
            if (end == std::string::npos) break;
            at = end + 2;
        }
        return lines;
    }
};

TEST_F(BridgeHubFixture, SyncGoesThroughTheBridgesInTheirOrder) {
    found[hub::KiCadBridge] = installs[hub::KiCadBridge] = true;
    found[hub::AltiumBridge] = true;                                  // its installation fails
    found[hub::EasyEdaBridge] = installs[hub::EasyEdaBridge] = true;  // not allowed at first
    found[hub::FusionBridge] = installs[hub::FusionBridge] = true;
    EXPECT_TRUE(hub::SyncAllBridges());
    // How far each bridge gets shows in its calls: KiCad runs through to its target, Altium stops
    // after the failed install, and EasyEDA stops at detection although it is found and could
    // install.
    EXPECT_EQ(calls, (std::vector<std::string>{"KiCad detect", "KiCad install", "KiCad target", "Altium detect",
                                               "Altium install", "EasyEDA detect", "OrCAD detect", "Fusion detect",
                                               "Fusion install", "Fusion target", "CADSTAR detect", "DipTrace detect",
                                               "PADS detect"}));
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "KiCad Bridge: N ms Installed", "Altium Bridge: N ms None", "EasyEDA Bridge: N ms None",
                              "OrCAD Bridge: N ms None", "Fusion Bridge: N ms Installed", "CADSTAR Bridge: N ms None",
                              "DipTrace Bridge: N ms None", "PADS Bridge: N ms None", "Bridges: N ms"}));
    EXPECT_TRUE(hub::IsBridgeItemChecked(hub::KiCadBridge));
    // Found but not installed leaves Altium unchecked yet selectable; OrCAD, which was not found,
    // is greyed.
    EXPECT_FALSE(hub::IsBridgeItemChecked(hub::AltiumBridge));
    EXPECT_TRUE(hub::IsBridgeItemEnabled(hub::AltiumBridge));
    EXPECT_FALSE(hub::IsBridgeItemEnabled(hub::OrCadBridge));
    EXPECT_EQ(hub::BridgeInstallState[hub::EasyEdaBridge], -1);

    // A bridge set up once is not touched again; a failed one is retried.
    calls.clear();
    EXPECT_FALSE(hub::SyncAllBridges());
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "KiCad install"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Altium install"), 1);
}

TEST_F(BridgeHubFixture, SwitchingAToggledBridgeOffAndOn) {
    found[hub::AltiumBridge] = installs[hub::AltiumBridge] = removes[hub::AltiumBridge] = true;
    hub::SyncAllBridges();
    calls.clear();
    hub::BridgeBalloon balloon = hub::ToggleBridge(hub::AltiumBridge);
    // The settings are disabled before the removal, and no other bridge is touched when switching
    // off.
    EXPECT_EQ(calls, (std::vector<std::string>{"Altium disable", "Altium remove"}));
    EXPECT_EQ(balloon.text, "Altium Lonvex plugin: Removed");
    EXPECT_EQ(balloon.durationMs, 2000);
    EXPECT_FALSE(hub::BridgeEnableFlags[hub::AltiumBridge]);
    EXPECT_EQ(hub::BridgeInstallState[hub::AltiumBridge], 0);

    calls.clear();
    balloon = hub::ToggleBridge(hub::AltiumBridge);
    EXPECT_EQ(balloon.text, "Altium Lonvex plugin: Installed");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Altium target"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "KiCad detect"), 1) << "every bridge is synchronised";
}

// A removal that fails says so, and the next switch-on writes the target
// settings again.
TEST_F(BridgeHubFixture, FailedRemovalIsReportedAndRepairedBySwitchingOn) {
    // `removes` stays false for Fusion, so the disable step succeeds and the removal after it
    // fails. The item ends up unchecked all the same.
    found[hub::FusionBridge] = installs[hub::FusionBridge] = true;
    hub::SyncAllBridges();
    hub::BridgeBalloon balloon = hub::ToggleBridge(hub::FusionBridge);
    EXPECT_EQ(balloon.text, "Fusion Lonvex plugin: removal failed");
    EXPECT_EQ(balloon.iconId, 13000);
    EXPECT_FALSE(hub::IsBridgeItemChecked(hub::FusionBridge));
    calls.clear();
    balloon = hub::ToggleBridge(hub::FusionBridge);
    EXPECT_EQ(balloon.text, "Fusion Lonvex plugin: Installed");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Fusion target"), 1);
}

TEST_F(BridgeHubFixture, CheckMarkBridges) {
    found[hub::CadstarBridge] = installs[hub::CadstarBridge] = true;
    hub::SyncAllBridges();
    calls.clear();
    hub::BridgeBalloon balloon = hub::ToggleBridge(hub::CadstarBridge);
    EXPECT_EQ(calls.back(), "CADSTAR remove");
    EXPECT_EQ(balloon.text, "") << "a failed removal reports itself";
    // Unlike Fusion above, CADSTAR stays checked after a failed removal, so the next toggle tries
    // the removal again instead of installing.
    EXPECT_TRUE(hub::IsBridgeItemChecked(hub::CadstarBridge));
    removes[hub::CadstarBridge] = true;
    balloon = hub::ToggleBridge(hub::CadstarBridge);
    EXPECT_EQ(balloon.text, "CADSTAR Lonvex: Removed; export folders retained");
    calls.clear();
    balloon = hub::ToggleBridge(hub::CadstarBridge);
    EXPECT_EQ(balloon.text, "CADSTAR Lonvex: Installed");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "CADSTAR install"), 1);

    // Found now, but `installs` is still false, so switching on fails at the installation.
    found[hub::DipTraceBridge] = true;
    balloon = hub::ToggleBridge(hub::DipTraceBridge);
    EXPECT_EQ(balloon.text, "") << "installation failed";
    EXPECT_EQ(balloon.durationMs, 3000);
}

TEST_F(BridgeHubFixture, EnableFlagsInTheSettings) {
    const std::string ini = (env.root() / "Mivra.INI").string();
    // Each value is the opposite of the bridge's starting flag, so both checks prove that the file
    // was read.
    mivra::test::WriteFileBytes(ini, "[ODBpp_Plugins]\r\nKiCad=0\r\nEasyEDA=1\r\n");
    hub::LoadBridgeEnableFlags(ini);
    EXPECT_FALSE(hub::BridgeEnableFlags[hub::KiCadBridge]);
    EXPECT_TRUE(hub::BridgeEnableFlags[hub::EasyEdaBridge]);
    EXPECT_TRUE(hub::BridgeEnableFlags[hub::AltiumBridge]) << "a missing key keeps the default";
    hub::BridgeEnableFlags[hub::PadsBridge] = false;
    ASSERT_TRUE(hub::SaveBridgeEnableFlags(ini));
    // Keys already in the file keep their place, which leaves EasyEDA ahead of Altium; the missing
    // ones follow in bridge order.
    EXPECT_EQ(mivra::test::ReadFileBytes(ini),
              "[ODBpp_Plugins]\r\nKiCad=0\r\nEasyEDA=1\r\nAltium=1\r\nOrCAD=1\r\nFusion=1\r\nCADSTAR=1\r\n"
              "DipTrace=1\r\nPADS=0\r\n");
}

// Switching off a bridge whose target settings cannot be written switched
// off (a folder stands where the file goes): the bridge's real store says
// why in a balloon, and the switch's own balloon warns that its exporter
// still hands exports to Mivra.
TEST(BridgeHubDisable, AFailedDisableWriteReachesTheUser) {
    // The paths are kept as functions because they are asked for once the case's own test
    // environment exists.
    const struct {
        int bridge;
        std::string (*path)();
    } cases[] = {{hub::KiCadBridge, torvane::kicad::TargetSettingsPath},
                 {hub::AltiumBridge, torvane::altium::TargetSettingsPath},
                 {hub::EasyEdaBridge, torvane::easyeda::SettingsFilePath},
                 {hub::OrCadBridge, torvane::orcad::TargetSettingsPath},
                 {hub::FusionBridge, torvane::fusion::TargetSettingsPath}};
    for (const auto& c : cases) {
        const std::string name = hub::kBridges[c.bridge].logName;
        mivra::test::TestEnvironment env;
        std::vector<std::string> balloons;
        hub::SetBridgeBalloonSink([&balloons](int, int, const std::string& text) { balloons.push_back(text); });
        hub::ResetBridgeHubForTesting();
        // With empty operations the other bridges add no balloons, so the count below belongs to
        // this case alone.
        for (int i = 0; i < hub::kBridgeCount; ++i)
            if (i != c.bridge) hub::SetBridgeOperations(i, {});
        const auto yes = [] { return true; };
        // The bridge's own disable step is fetched while the arguments are built, before the new
        // set replaces it. The other four simply succeed, so no target file is written yet.
        hub::SetBridgeOperations(c.bridge, {yes, yes, yes, hub::GetBridgeOperations(c.bridge).disableTarget, yes});
        // EasyEDA starts switched off and would not be installed by the synchronisation otherwise.
        hub::BridgeEnableFlags[c.bridge] = true;
        hub::SyncAllBridges();
        ASSERT_TRUE(hub::IsBridgeItemChecked(c.bridge)) << name;
        // The child makes the folder non-empty, so a file cannot be renamed over it. An empty path
        // is skipped, as it would create "in-the-way" in the working directory.
        if (!c.path().empty()) std::filesystem::create_directories(std::filesystem::path(c.path()) / "in-the-way");

        const hub::BridgeBalloon balloon = hub::ToggleBridge(c.bridge);
        EXPECT_EQ(balloon.text, name + " Lonvex plugin: removed; target settings could not be disabled");
        EXPECT_EQ(balloon.iconId, hub::kBalloonWarningIcon) << name;
        ASSERT_EQ(balloons.size(), 1u) << name;
        // rfind from position 0 matches at the very start or not at all, so this is a prefix test.
        EXPECT_EQ(balloons[0].rfind(name + " Lonvex Settings: ", 0), 0u) << balloons[0];
        EXPECT_FALSE(hub::IsBridgeItemChecked(c.bridge)) << name;
        // The sink refers to this round's `balloons`, which ends with the loop body.
        hub::SetBridgeBalloonSink({});
        hub::ResetBridgeHubForTesting();
    }
}

}  // namespace bridge_hub_test
