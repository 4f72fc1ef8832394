// Mivra's Altium connection driving the real AltiumOdbExport over a fixture
// installation: install, status, update and removal through the program's
// installer verbs, with the exit codes Mivra reads and the profile that
// results.

#include <gtest/gtest.h>

#include "app/bridges/AltiumConnection.h"
#include "bridgecommon/BfmManifest.h"
#include "platform/Registry.h"
#include "setup/altium/AltiumInstaller.h"
#include "setup/altium/RcsRegistration.h"
#include "tests/bridges/InstallerFixtures.h"

namespace altium_connection_run_test {

using namespace installer_fixtures;
using mivra::platform::RegistryRoot;
using mivra::platform::RegistryView;

// Builds one Altium instance and a shipped package in a fixture, then drives the program in two
// ways: directly with installer verbs, to read exit codes, and through InstallIfNeeded and
// Uninstall, as Mivra does. The steps share one profile and must keep their order, since each
// expects the state the previous one left: not installed, installed, unchanged by an update,
// removed, and finally without a profile file. The GUID ties the uninstall entry, the profile
// folder and the user's registry branch together.
const std::string kGuid = "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}";

TEST(AltiumConnectionRun, MivraInstallsReportsUpdatesAndRemovesThroughTheProgram) {
    InstallerFixture fixture;
    const fs::path messages = fixture.root() / "messages.log";
    fixture.env().SetVariable("MIVRA_BRIDGE_MESSAGE_LOG", messages.string());
    const fs::path location = fixture.root() / "AltiumInstall";
    WriteFile(location / "X2.exe", "");
    WriteFile(location / "System" / "AdvPcb.rcs",
              "Tree TopBarPCB Caption='PCB'\r\n  Link TopBarPCB010 PLID='Y' End\r\nEnd\r\n");
    const std::string entry = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Altium";
    // The instance's GUID is given in the -UniqueID part of the uninstall command, and
    // InstallLocation leads to the resources written above.
    for (const auto& [name, value] : {std::pair<const char*, std::string>{"DisplayName", "Altium Designer 24"},
                                      {"DisplayVersion", "24.1.2.15"},
                                      {"UninstallString", "\"C:\\x\\uninstall.exe\" -UniqueID:\"" + kGuid + "\""},
                                      {"InstallLocation", location.string()}})
        ASSERT_TRUE(mivra::platform::RegistrySetValue(RegistryRoot::LocalMachine, entry, RegistryView::Registry32, name,
                                                      mivra::platform::RegistryText(value)));
    // The folder and the registry branch below carry the same name, prefix and GUID alike; profile
    // matching refuses an instance whose two names disagree.
    const fs::path profile = fixture.root() / "config" / "Altium" / ("AD24 " + kGuid);
    // The file has to exist before an install, or the instance is skipped, as the last step shows.
    WriteFile(profile / "DXP.RCS", "Tree PCBCustom Caption='[Custom]'\r\nEnd\r\n");
    ASSERT_TRUE(mivra::platform::RegistryCreateKey(RegistryRoot::CurrentUser, "Software\\Altium\\AD24 " + kGuid));

    const fs::path package = fixture.programFolder() / "Lonvexes" / "AltiumDesigner";
    for (const char* file :
         {"Script/AltiumOdbExport.PrjScr", "Script/AltiumOdbExport.pas", "Script/Altium_ODBpp_WaitForm.pas",
          "Script/Altium_ODBpp_WaitForm.dfm", "Runtime/Bridge.OutJob", "Assets/odbpp-toolbar-legacy.bmp",
          "Assets/odbpp-toolbar-activebar.png", "Assets/odbpp-toolbar-ad26-16.png"})
        WriteFile(package / file, file);
    // Copied before the manifests are written, so that they are made from the complete package.
    CopyProgram(ALTIUM_ODB_EXPORT_PATH, package / "AltiumOdbExport");
    // As the package is shipped: every folder with its manifest.
    for (const fs::path& folder : {package, package / "Script", package / "Runtime", package / "Assets"}) {
        std::string message;
        ASSERT_TRUE(bridge_files::WriteManifest(folder.string(), message)) << message;
    }
    const std::string program = (package / "AltiumOdbExport").string();

    // Keeps two results apart: the expectation fails when the program could not be run, while a
    // nonzero exit code is handed back for the caller to compare.
    auto exitCode = [&](const std::vector<std::string>& arguments) {
        torvane::bridge::SetupRun run;
        std::string error;
        EXPECT_TRUE(torvane::altium::RunBridgeInstaller(program, arguments, run, error)) << error;
        return run.exitCode;
    };
    const std::string runtime = altium_installer::RuntimeFolder();
    // The last two names are the tree and link of the AdvPcb.rcs written above. This newer toolbar
    // goes with the activebar image, while the classic one gets the legacy bitmap.
    const altium_registration::Spec spec{runtime + "/AltiumOdbExport.PrjScr", runtime + "/odbpp-toolbar-activebar.png",
                                         "Export PCB through Altium Lonvex", "TopBarPCB", "TopBarPCB010"};
    std::string error;

    // 10 says that the instance is there but not registered; the same call gives 0 once the
    // install has run.
    EXPECT_EQ(exitCode({"--status", "--quiet"}), 10u);
    EXPECT_EQ(exitCode({"--status", "--force"}), 2u);
    // Compares the whole file, so it also shows that the quiet status before it wrote no message.
    EXPECT_EQ(ReadFile(messages), "error\tAltium Lonvex\tInvalid installer command line.\n");
    ASSERT_TRUE(torvane::altium::InstallIfNeeded());
    EXPECT_TRUE(altium_registration::ValidateRcs(ReadFile(profile / "DXP.RCS"), spec, true, error)) << error;
    // The deployed copy gets the .exe suffix, which the packaged program lacks.
    EXPECT_TRUE(fs::is_regular_file(fs::path(runtime) / "AltiumOdbExport.exe"));
    EXPECT_EQ(exitCode({"--status", "--quiet"}), 0u);

    const std::string installed = ReadFile(profile / "DXP.RCS");
    ASSERT_TRUE(torvane::altium::InstallIfNeeded());  // an update that finds everything in place
    // A repeated install must leave the profile byte for byte as it was, not add a second
    // registration.
    EXPECT_EQ(ReadFile(profile / "DXP.RCS"), installed);

    ASSERT_TRUE(torvane::altium::Uninstall());
    // With false the check passes only for a profile that no longer holds the registration.
    EXPECT_TRUE(altium_registration::ValidateRcs(ReadFile(profile / "DXP.RCS"), spec, false, error)) << error;
    EXPECT_EQ(exitCode({"--status", "--quiet"}), 10u);
    // No instance of the fixture has this GUID, which gives 20 and not the 10 of an instance
    // without registration.
    EXPECT_EQ(exitCode({"--status", "--quiet", "--profile", "{00000000-0000-0000-0000-000000000000}"}), 20u);

    // A profile that cannot be served: the user reads the program's reason.
    fs::remove(profile / "DXP.RCS");
    EXPECT_FALSE(torvane::altium::InstallIfNeeded());
    // The comparison takes in the whole list, so the install, update and removal above must not
    // have left a balloon of their own.
    EXPECT_EQ(fixture.balloons(),
              std::vector<std::string>{"Altium Lonvex: AltiumOdbExport failed with exit code 40. Altium Designer 24 "
                                       "24.1.2.15: Skipped: DXP.RCS does not exist; initialize this Altium profile "
                                       "first."});
}

}  // namespace altium_connection_run_test
