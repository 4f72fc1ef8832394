// The command line, the running check and the status report of the program
// as built, and Mivra's OrCAD connection running it.

#include <gtest/gtest.h>

#include "app/bridges/OrcadConnection.h"
#include "platform/Registry.h"
#include "setup/orcad/OrcadOptions.h"
#include "setup/orcad/OrcadStatus.h"
#include "tests/bridges/InstallerFixtures.h"
#include "tests/bridges/RunningProgram.h"
#include "tests/support/SetupVersionBlock.h"
#include "tests/orcad_setup/OrcadSetupFixture.h"

namespace orcad_setup_test {

// Compared whole with the output, final line end included, so a change to the program's usage text
// has to be made here too.
const std::string kUsage = "Usage: OrcadExportSetup.exe /install|/update|/uninstall|/status\n";

TEST(OrcadEntry, UnusableCommandLines) {
    OrcadUser user;
    // In order: no word at all; an option with its value but no command; /package without its
    // value; a word too many; an unknown command; /test-home without its value.
    const std::vector<std::vector<std::string>> lines = {
        {}, {"/package", "x"}, {"/install", "/package"}, {"/install", "extra"}, {"/repair"}, {"/status", "/test-home"}};
    for (const auto& words : lines) {
        const mivra::test::CommandResult run = user.Run(words, false);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.output, kUsage);
        // The refusal has to come before the first write: not even the data folder may be there.
        EXPECT_FALSE(fs::exists(user.data));
    }
    const mivra::test::CommandResult run = user.Run({"/INSTALL"});
    EXPECT_EQ(run.exitCode, 0) << "a command in capitals: " << run.output;
}

// HOME, then the user's stored environment, then HOMEDRIVE with HOMEPATH,
// then USERPROFILE.
TEST(OrcadEntry, HomeFolderRule) {
    mivra::test::TestEnvironment env;
    env.SetVariable("MIVRA_REGISTRY_DIR", (env.root() / "registry").string());
    // An empty HOME counts as not set, so the search goes on; with nothing stored yet, "/drive"
    // and "/path" are joined to "/drive/path".
    env.SetVariable("HOME", "");
    env.SetVariable("HOMEDRIVE", "/drive");
    env.SetVariable("HOMEPATH", "/path");
    env.SetVariable("USERPROFILE", "/profile");
    EXPECT_EQ(orcad_setup::FindHomeFolder(), "/drive/path");
    // HOMEDRIVE is still "/drive", but half of the pair is not enough, and the rule falls through
    // to USERPROFILE.
    env.SetVariable("HOMEPATH", "");
    EXPECT_EQ(orcad_setup::FindHomeFolder(), "/profile");
    using namespace mivra::platform;
    // Stored as REG_EXPAND_SZ, so the reference has to be expanded when read: %USERPROFILE% is
    // "/profile" here, which gives "/profile/stored".
    ASSERT_TRUE(RegistrySetValue(RegistryRoot::CurrentUser, "Environment", RegistryView::Default, "HOME",
                                 RegistryText("%USERPROFILE%/stored", REG_EXPAND_SZ)));
    EXPECT_EQ(orcad_setup::FindHomeFolder(), "/profile/stored");
    // The stored value is still in place; HOME of the process goes before it.
    env.SetVariable("HOME", "/home/u");
    EXPECT_EQ(orcad_setup::FindHomeFolder(), "/home/u");
}

// A running Allegro (by its Windows or Linux name, any case) keeps the
// start-up files from being changed; the status report and the test option
// go on.
TEST(OrcadEntry, RunningDesignToolRefusesChanges) {
    for (const char* name : {"ALLEGRO.EXE", "allegro", "orcadx.exe"}) {
        SCOPED_TRACE(name);
        OrcadUser user;
        bridge_test::RunningProgram tool(user.env.root() / "tools" / name);
        ASSERT_TRUE(tool.running());
        mivra::test::CommandResult run = user.Run({"/install"});
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_EQ(run.output, "OrCAD X / Allegro is running. Close it and try again.\n");
        EXPECT_FALSE(fs::exists(user.skill));
        EXPECT_EQ(user.Run({"/status"}).exitCode, 0);
        run = user.Run({"/install", "/test-ignore-running"});
        EXPECT_EQ(run.exitCode, 0) << run.output;
    }
}

// Lays out three Allegro trees and one exporter, then takes them away or damages them step by
// step. The same user is kept throughout, so each report depends on the changes made before it.
TEST(OrcadStatus, ReportOfFixtureTrees) {
    OrcadUser user;
    const fs::path cadence = user.env.root() / "cadence";
    installer_fixtures::CopyProgram(ALLEGRO_STANDIN_24_PATH, cadence / "SPB_24.1/tools/bin/allegro.exe");
    installer_fixtures::CopyProgram(ALLEGRO_STANDIN_25_PATH, cadence / "SPB_25.1/tools/bin/allegro");
    installer_fixtures::CopyProgram(ALLEGRO_STANDIN_24_PATH, user.env.root() / "cds/tools/bin/allegro.exe");
    // One byte is enough: the exporter is detected by its place and name, not by its content.
    mivra::test::WriteFileInFolders(user.env.root() / "siemens/v1/bin/brd2odb.exe", "x");
    user.env.SetVariable("CDSROOT", (user.env.root() / "cds").string());
    user.env.SetVariable("MIVRA_CADENCE_ROOT", cadence.string());
    user.env.SetVariable("MIVRA_BRD2ODB_ROOT", (user.env.root() / "siemens").string());
    user.env.SetVariable("ALLEGRO_BRD2ODB", "");
    ASSERT_EQ(user.Run({"/install"}).exitCode, 0);
    // The 25.1 under the Cadence root is reported although CDSROOT names a 24.1 tree.
    mivra::test::CommandResult run = user.Run({"/status"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "OrCAD X / Allegro: Detected\nVersion: 25.1.0.0\nPath: " +
                              (cadence / "SPB_25.1/tools/bin/allegro").string() +
                              "\nSiemens ODB++ Inside: Detected\nExporter: " +
                              (user.env.root() / "siemens/v1/bin/brd2odb.exe").string() +
                              "\nRuntime SKILL: Present\nRuntime Tcl: Present\nHelper EXE: Present\n"
                              "SKILL startup blocks: 1\nTcl startup blocks: 1\nBridgeTarget.ini: Absent\n"
                              "Installation: Healthy\n");

    // Two 24.1 copies are left, one under CDSROOT and one in SPB_24.1; the one under CDSROOT is
    // expected.
    fs::remove_all(cadence / "SPB_25.1");
    user.env.SetVariable("MIVRA_BRD2ODB_ROOT", (user.env.root() / "none").string());
    run = user.Run({"/status"});
    // Cut before "Runtime SKILL", so only the detection lines are compared; the installation
    // itself has not changed.
    EXPECT_EQ(run.output.substr(0, run.output.find("Runtime")),
              "OrCAD X / Allegro: Detected\nVersion: 24.1.0.0\nPath: " +
                  (user.env.root() / "cds/tools/bin/allegro.exe").string() + "\nSiemens ODB++ Inside: Not detected\n")
        << "without a 25.1 the first found stays";

    // A program file without a readable version still counts as found: its path is reported with
    // an empty version, and the SPB_24.1 copy does not take its place.
    mivra::test::WriteFileBytes(user.env.root() / "cds/tools/bin/allegro.exe", "no version block");
    run = user.Run({"/status"});
    EXPECT_NE(run.output.find("\nVersion: \nPath: " + (user.env.root() / "cds/tools/bin/allegro.exe").string() + "\n"),
              std::string::npos)
        << run.output;
}

TEST(OrcadStatus, Verdicts) {
    using orcad_setup::Inventory;
    struct Case {
        Inventory inventory;
        const char* verdict;
    };
    // Healthy needs exactly 1 for both counts and the three flags after them set. A count of 2 is
    // as incomplete as a 0 beside a 1, and so is one missing flag of the three. The last two flags
    // do not decide: both are set in the "Not installed" row, where everything else is zero or
    // false.
    const Case cases[] = {
        {{1, 1, true, true, true, false, false}, "Healthy"},
        {{0, 0, false, false, false, true, true}, "Not installed"},
        {{2, 1, true, true, true, false, false}, "Incomplete"},
        {{0, 1, false, false, false, false, false}, "Incomplete"},
        {{1, 1, true, false, true, true, true}, "Incomplete"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        orcad_setup::WriteStatusReport({}, c.inventory, out);
        const std::string text = out.str();
        // The verdict is the last line of the report, so the text from the last "Installation: "
        // on is that line alone.
        EXPECT_EQ(text.substr(text.rfind("Installation: ")), std::string("Installation: ") + c.verdict + "\n");
    }
}

// Mivra's OrCAD connection installs and removes through the program as
// built, with the user's real folders (the test's own).
TEST(OrcadEntry, MivraConnectionRunsTheRealProgram) {
    installer_fixtures::InstallerFixture f;
    const fs::path package = f.programFolder() / "Lonvexes/OrCAD";
    installer_fixtures::CopyProgram(ORCAD_EXPORT_SETUP_PATH, package / "OrcadExportSetup");
    // Each file holds its own relative path as content, and its folder gets a manifest once the
    // file is there.
    for (const char* file : {"Skill/orcad_lon_vex.il", "Tcl/orcad_odbpp_menu.tcl", "Bin/OrcadExportHelper"}) {
        mivra::test::WriteFileInFolders(package / file, file);
        std::string message;
        ASSERT_TRUE(bridge_files::WriteManifest((package / file).parent_path().string(), message)) << message;
    }
    installer_fixtures::CopyProgram(ALLEGRO_STANDIN_25_PATH, f.root() / "cds/tools/bin/allegro");
    f.env().SetVariable("CDSROOT", (f.root() / "cds").string());
    f.env().SetVariable("MIVRA_CADENCE_ROOT", (f.root() / "none").string());

    // The user's SKILL start-up file is UTF-16LE, which the set-up keeps.
    const fs::path skill = f.env().homeDir() / "pcbenv/orcadx.ilinit";
    // The length is given because the text holds zero bytes: without it the string would end after
    // 3 bytes. The mark takes 2 bytes and the four characters 2 each, 10 in all.
    mivra::test::WriteFileInFolders(skill, std::string("\xFF\xFE(\0)\0\r\0\n\0", 10));
    EXPECT_FALSE(torvane::orcad::IsPackageInstalled());
    EXPECT_TRUE(torvane::orcad::InstallIfNeeded());
    EXPECT_TRUE(torvane::orcad::IsPackageInstalled());
    EXPECT_FALSE(torvane::orcad::PackageNeedsUpdate(package.string()));
    // The mark and the user's line stay at the front, byte for byte; the block goes behind them.
    EXPECT_EQ(Bytes(skill).substr(0, 10), std::string("\xFF\xFE(\0)\0\r\0\n\0", 10));
    const fs::path backups = f.env().dataHome() / "OrcadOdbExport/Backups";
    EXPECT_TRUE(torvane::orcad::InstallIfNeeded());
    // A run of the set-up leaves a folder of its own under Backups, so one folder after two calls
    // shows that the second returned true without starting the program.
    EXPECT_EQ(std::distance(fs::directory_iterator(backups), fs::directory_iterator()), 1)
        << "installed: no second run";
    EXPECT_TRUE(torvane::orcad::Uninstall());
    EXPECT_FALSE(torvane::orcad::IsPackageInstalled());
}

// The version block that Mivra reads before it runs the program.
TEST(OrcadEntry, VersionBlock) {
    // The install test expects Version=0.5.3 in the install record; a new release number changes
    // both expectations.
    mivra::test::ExpectSetupVersionBlock(ORCAD_EXPORT_SETUP_PATH, "0.5.3.0", "OrCAD Lonvex", "OrCAD Lonvex Setup");
}

}  // namespace orcad_setup_test
