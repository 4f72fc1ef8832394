// The menu's switch with the real Altium connection: switching Altium off
// writes its target settings disabled and runs one removal per installation;
// switching it on again synchronises it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/bridges/BridgeHub.h"
#include "platform/Registry.h"
#include "tests/bridges/InstallerFixtures.h"
#include "tests/support/CommandRun.h"

namespace fs = std::filesystem;
using mivra::platform::RegistryRoot;
using mivra::platform::RegistryText;
using mivra::platform::RegistryView;

namespace bridge_menu_switch_test {

void AddAltium(installer_fixtures::InstallerFixture& f, const std::string& guid) {
    const fs::path location = f.root() / ("AD" + guid);
    installer_fixtures::WriteFile(location / "X2.exe", "");
    const std::string entry = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Altium" + guid;
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"DisplayName", "Altium Designer 24.1.2"},
             {"DisplayVersion", "24.1.2.15"},
             {"UninstallString", "\"C:\\x\\u.exe\" -UniqueID:\"" + guid + "\""},
             {"InstallLocation", location.string()}}) {
        mivra::platform::RegistrySetValue(RegistryRoot::LocalMachine, entry, RegistryView::Registry32, name,
                                          RegistryText(value));
    }
    fs::create_directories(f.root() / "config/Altium" / ("AD24 " + guid));
    mivra::platform::RegistryCreateKey(RegistryRoot::CurrentUser, "Software\\Altium\\AD24 " + guid);
}

TEST(BridgeMenuSwitch, AltiumOffDisablesItsSettingsAndRemovesEveryInstallation) {
    installer_fixtures::InstallerFixture f;
    torvane::bridge::ResetBridgeHubForTesting();
    for (int i = 0; i < torvane::bridge::kBridgeCount; ++i) {
        if (i != torvane::bridge::AltiumBridge) torvane::bridge::SetBridgeOperations(i, {});
    }
    const fs::path package = f.programFolder() / "Lonvexes/AltiumDesigner";
    for (const char* file :
         {"Script/AltiumOdbExport.PrjScr", "Script/AltiumOdbExport.pas", "Script/Altium_ODBpp_WaitForm.pas",
          "Script/Altium_ODBpp_WaitForm.dfm", "Runtime/Bridge.OutJob", "Assets/odbpp-toolbar-legacy.bmp",
          "Assets/odbpp-toolbar-activebar.png"}) {
        installer_fixtures::WriteFile(package / file, "x");
    }
    installer_fixtures::CopyProgram(SETUP_STANDIN_PATH, package / "AltiumOdbExport");
    const std::string first = "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}";
    const std::string second = "{1A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4E}";
    AddAltium(f, first);
    AddAltium(f, second);

    ASSERT_TRUE(torvane::bridge::SyncAllBridges());
    ASSERT_TRUE(torvane::bridge::IsBridgeItemChecked(torvane::bridge::AltiumBridge));
    const fs::path settings = f.env().dataHome() / "AltiumOdbExport/settings.ini";
    auto text = [&] {
        return mivra::test::RunCommand("iconv -f UTF-16LE -t UTF-8 '" + settings.string() + "' | tr -d '\\r'").output;
    };
    EXPECT_NE(text().find("Enabled=1\n"), std::string::npos) << text();

    f.ClearRuns();
    const torvane::bridge::BridgeBalloon balloon = torvane::bridge::ToggleBridge(torvane::bridge::AltiumBridge);
    EXPECT_EQ(balloon.text, "Altium Lonvex plugin: Removed");
    EXPECT_EQ(text(),
              "\xEF\xBB\xBF[AfterExport]\nEnabled=0\nProgramName=\nExecutablePath=\nExecutable=\nArguments=\n"
              "MailslotName=\n\n[Export]\nDirectory=\n");
    std::vector<std::string> removals;
    for (const std::string& run : f.Runs()) {
        if (run.find("|--uninstall|") != std::string::npos) removals.push_back(run.substr(run.rfind('|') + 1));
    }
    std::sort(removals.begin(), removals.end());
    EXPECT_EQ(removals, (std::vector<std::string>{first, second})) << "one removal per installation";
    EXPECT_FALSE(torvane::bridge::IsBridgeItemChecked(torvane::bridge::AltiumBridge));

    EXPECT_EQ(torvane::bridge::ToggleBridge(torvane::bridge::AltiumBridge).text, "Altium Lonvex plugin: Installed");
    EXPECT_NE(text().find("Enabled=1\n"), std::string::npos);
    torvane::bridge::ResetBridgeHubForTesting();
}

}  // namespace bridge_menu_switch_test
