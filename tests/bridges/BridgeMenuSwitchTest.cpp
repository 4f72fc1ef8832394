// The menu's switch with the real Altium connection: switching Altium off
// writes its target settings disabled and runs one removal per installation;
// switching it on again synchronises it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/bridges/BridgeHub.h"
#include "tests/bridges/AltiumFixtures.h"
#include "tests/bridges/InstallerFixtures.h"

namespace fs = std::filesystem;

namespace bridge_menu_switch_test {

TEST(BridgeMenuSwitch, AltiumOffDisablesItsSettingsAndRemovesEveryInstallation) {
    installer_fixtures::InstallerFixture f;
    torvane::bridge::ResetBridgeHubForTesting();
    // Altium keeps its real operations. The others get empty ones, because switching on
    // synchronises all bridges and they would otherwise act too.
    for (int i = 0; i < torvane::bridge::kBridgeCount; ++i) {
        if (i != torvane::bridge::AltiumBridge) torvane::bridge::SetBridgeOperations(i, {});
    }
    // The package and both installations have to be in place before the first synchronisation,
    // which looks for them.
    altium_fixtures::WriteAltiumPackage(f.programFolder(), SETUP_STANDIN_PATH);
    // The first GUID sorts before the second; the removals are compared as a sorted list, so this
    // order matters and the order of the runs does not.
    const std::string first = "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}";
    const std::string second = "{1A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4E}";
    altium_fixtures::AddAltiumInstallation(f.root(), first);
    altium_fixtures::AddAltiumInstallation(f.root(), second);

    ASSERT_TRUE(torvane::bridge::SyncAllBridges());
    ASSERT_TRUE(torvane::bridge::IsBridgeItemChecked(torvane::bridge::AltiumBridge));
    // Reads the file anew at each call, so the same check serves before and after a switch.
    auto text = [&] { return altium_fixtures::AltiumSettingsText(f.env().dataHome()); };
    EXPECT_NE(text().find("Enabled=1\n"), std::string::npos) << text();

    // Drops the runs of the synchronisation, leaving those that the switch itself starts.
    f.ClearRuns();
    const torvane::bridge::BridgeBalloon balloon = torvane::bridge::ToggleBridge(torvane::bridge::AltiumBridge);
    EXPECT_EQ(balloon.text, "Altium Lonvex plugin: Removed");
    // Compares the whole file, byte order mark included: switching off must also empty the program
    // and folder entries, not just set Enabled=0.
    EXPECT_EQ(text(), altium_fixtures::kDisabledAltiumSettings);
    EXPECT_EQ(altium_fixtures::RemovedAltiumInstallations(f.logPath()), (std::vector<std::string>{first, second}))
        << "one removal per installation";
    EXPECT_FALSE(torvane::bridge::IsBridgeItemChecked(torvane::bridge::AltiumBridge));

    EXPECT_EQ(torvane::bridge::ToggleBridge(torvane::bridge::AltiumBridge).text, "Altium Lonvex plugin: Installed");
    EXPECT_NE(text().find("Enabled=1\n"), std::string::npos);
    torvane::bridge::ResetBridgeHubForTesting();
}

}  // namespace bridge_menu_switch_test
