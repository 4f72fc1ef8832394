#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/bridges/FusionSetup.h"
#include "app/bridges/InstallerServices.h"
#include "app/bridges/SetupRuns.h"
#include "bridgecommon/BfmManifest.h"
#include "bridgecommon/BridgeFiles.h"
#include "tests/bridges/FusionFixtures.h"
#include "tests/bridges/InstallerFixtures.h"

namespace fs = std::filesystem;

namespace fusion_setup_test {

// The files directly in the add-in folder. The same list fills the package, installs the add-in
// and drives the missing-file test, so a new payload file has to be added here to be covered by
// all three.
const char* const kAddInFiles[] = {"Torvane_FusionOdbExport.py",
                                   "Torvane_FusionOdbExport.manifest",
                                   "archive_validation.py",
                                   "stackup_compat.py",
                                   "save_policy.py",
                                   "fusion_spacing.py"};
const char* const kIcons[] = {"16x16.png", "32x32.png", "64x64.png"};

// A Fusion package with the set-up stand-in (version 0.1.8.0 with the
// policy), one detected Fusion in the deployment folder, and the user's
// profile in the configuration folder.
struct FusionSetupFixture : ::testing::Test {
    // Must stay the first member: package and user are computed from it during initialization.
    installer_fixtures::InstallerFixture f;
    fs::path package = f.programFolder() / "Lonvexes" / "Fusion";
    fs::path user = f.root() / "config";

    FusionSetupFixture() {
        installer_fixtures::CopyProgram(SETUP_STANDIN_PATH, package / "FusionExportSetup");
        // Each file holds its own name as content, which makes the files differ from one another.
        for (const char* name : kAddInFiles) installer_fixtures::WriteFile(package / "AddIn" / name, name);
        for (const char* icon : kIcons) installer_fixtures::WriteFile(package / "AddIn/resources/lon_vex" / icon, icon);
        installer_fixtures::WriteFile(package / "Bin/FusionExportHelper.exe", "helper");
        // Manifests are written once the folders hold their files. EXPECT_TRUE is used because the
        // ASSERT macros return from the function, which a constructor does not allow.
        for (const char* folder : {"AddIn", "AddIn/resources/lon_vex", "Bin"}) {
            std::string message;
            EXPECT_TRUE(bridge_files::WriteManifest((package / folder).string(), message)) << message;
        }
        fusion_fixtures::MakeFusion(f.env().dataHome() / "Autodesk/webdeploy/production/abc");
    }

    fs::path AddInFolder(const fs::path& appData) {
        return appData / "Autodesk/Autodesk Fusion 360/API/AddIns/Torvane_FusionOdbExport";
    }
    // The add-in as the set-up installs it: every packaged file at its
    // package time.
    void InstallAddIn(const fs::path& appData) {
        const fs::path folder = AddInFolder(appData);
        std::vector<std::pair<fs::path, fs::path>> files;
        for (const char* name : kAddInFiles) files.emplace_back(package / "AddIn" / name, folder / name);
        for (const char* icon : kIcons) {
            files.emplace_back(package / "AddIn/resources/lon_vex" / icon, folder / "resources/lon_vex" / icon);
        }
        // The helper comes from the package's Bin folder, beside AddIn, but is installed inside
        // the add-in folder.
        files.emplace_back(package / "Bin/FusionExportHelper.exe", folder / "Bin/FusionExportHelper.exe");
        for (const auto& [source, target] : files) {
            fs::create_directories(target.parent_path());
            std::string message;
            // A failure here leaves the helper and not the test that called it; the checks after
            // the call still run.
            ASSERT_TRUE(bridge_files::InstallFileLocked(source.string(), target.string(), message)) << message;
        }
    }
    // The verbs of the recorded set-up runs.
    std::vector<std::string> Verbs() {
        std::vector<std::string> verbs;
        // A run is logged as program|folder|verb, so the text after the last bar is the verb:
        // "FusionExportSetup|<package>|/install" gives "/install".
        for (const std::string& run : f.Runs()) verbs.push_back(run.substr(run.rfind('|') + 1));
        return verbs;
    }
};

TEST_F(FusionSetupFixture, RunsOnlyWhatTheProfilesNeed) {
    using List = std::vector<std::string>;
    EXPECT_TRUE(torvane::fusion::InstallIfNeeded());
    EXPECT_EQ(Verbs(), List{"/install"}) << "nothing installed yet";

    // The log grows with each run, so it is emptied before the next step to show that step's runs
    // alone.
    f.ClearRuns();
    InstallAddIn(user);
    EXPECT_TRUE(torvane::fusion::InstallIfNeeded());
    EXPECT_EQ(Verbs(), List{}) << "current everywhere: no process";

    // No clearing is needed before this step, since the one before it started nothing and the log
    // is still empty.
    fs::remove(AddInFolder(user) / "resources/lon_vex/32x32.png");
    EXPECT_TRUE(torvane::fusion::InstallIfNeeded());
    EXPECT_EQ(Verbs(), List{"/update"}) << "an icon is not part of completeness";

    f.ClearRuns();
    // A missing script makes the add-in incomplete, so the answer is /install and not the /update
    // that a missing icon gets.
    fs::remove(AddInFolder(user) / "save_policy.py");
    EXPECT_TRUE(torvane::fusion::InstallIfNeeded());
    EXPECT_EQ(Verbs(), List{"/install"});
    ASSERT_EQ(f.Runs().size(), 1u);
    // The whole record is checked once, to show that the set-up is given the package folder along
    // with the verb.
    EXPECT_EQ(f.Runs()[0], "FusionExportSetup|" + package.string() + "|/install");
}

TEST_F(FusionSetupFixture, SetupFailuresAndTheirMessages) {
    std::string message;
    f.Script({{"/install", "7"}});
    EXPECT_FALSE(torvane::fusion::RunInstall(package.string(), message));
    EXPECT_EQ(message, "Fusion Lonvex Setup failed with exit code 7.");
    EXPECT_FALSE(torvane::fusion::InstallIfNeeded());

    fs::remove(package / "FusionExportSetup");
    f.ClearRuns();
    EXPECT_FALSE(torvane::fusion::RunUpdate(package.string(), message));
    // rfind with position 0 tests for a prefix. An update without the set-up program is answered
    // with the policy text, while RunSetup below names the missing file.
    EXPECT_EQ(message.rfind(torvane::bridge::kTimestampPolicyText, 0), 0u) << message;
    EXPECT_FALSE(torvane::fusion::RunSetup(package.string(), "/uninstall", message));
    EXPECT_EQ(message,
              "Fusion Lonvex package is incomplete: FusionExportSetup is missing from " + package.string() + ".");
    EXPECT_TRUE(f.Runs().empty());
}

// The user learns why the add-in was not set up: a package that lacks the
// set-up or a file of its payload runs nothing and names the file; a set-up
// that fails says so with its code.
TEST_F(FusionSetupFixture, IncompletePackageAndFailedSetupReachTheBalloon) {
    std::vector<std::string> payload{"FusionExportSetup", "Bin/FusionExportHelper.exe"};
    for (const char* name : kAddInFiles) payload.push_back(std::string("AddIn/") + name);
    for (const char* icon : kIcons) payload.push_back(std::string("AddIn/resources/lon_vex/") + icon);
    // Balloons cannot be cleared, so this counts those already checked; the range from here to the
    // end holds what the current step added.
    size_t shown = 0;
    for (const std::string& name : payload) {
        SCOPED_TRACE(name);
        const fs::path aside = f.root() / "aside";
        // Moving the file away and back leaves exactly one file missing in each round, and the
        // next round starts from a complete package.
        fs::rename(package / name, aside);
        EXPECT_FALSE(torvane::fusion::InstallIfNeeded());
        EXPECT_TRUE(f.Runs().empty());
        // Comparing the whole new range proves that one balloon appeared, not merely that the
        // expected one is among several.
        EXPECT_EQ(std::vector<std::string>(f.balloons().begin() + shown, f.balloons().end()),
                  std::vector<std::string>{"Fusion Lonvex package is incomplete: " + name + " is missing from " +
                                           package.string() + "."});
        shown = f.balloons().size();
        fs::rename(aside, package / name);
    }
    f.Script({{"/install", "7", "say", "Operation failed: The Fusion add-in folder is not writable."}});
    EXPECT_FALSE(torvane::fusion::InstallIfNeeded());
    EXPECT_EQ(std::vector<std::string>(f.balloons().begin() + shown, f.balloons().end()),
              std::vector<std::string>{"Fusion Lonvex: Fusion Lonvex Setup failed with exit code 7. Operation "
                                       "failed: The Fusion add-in folder is not writable."});
}

TEST_F(FusionSetupFixture, AtStartUpASetupStillRunningIsLeftWithANote) {
    f.Script({{"/install", "0", "sleep", std::to_string(torvane::bridge::kStartUpSetupBoundMs + 1000)}});
    {
        // The shorter wait applies while this object lives, hence the block around the call.
        const torvane::bridge::StartUpSetupBound bound;
        EXPECT_FALSE(torvane::fusion::InstallIfNeeded());
    }
    ASSERT_EQ(f.balloons().size(), 1u);
    EXPECT_EQ(f.balloons()[0].rfind("Fusion Lonvex: Set-up still running at Mivra's start;", 0), 0u) << f.balloons()[0];
}

// With no Fusion detected, removal still reaches the user's profile that
// holds the add-in, while installing has nothing to serve.
TEST_F(FusionSetupFixture, RemovalReachesProfilesWithoutFusion) {
    // Takes away the one Fusion the fixture provides; the add-in in the user's profile is all that
    // is left to find.
    fs::remove_all(f.env().dataHome() / "Autodesk");
    InstallAddIn(user);
    std::string message;
    EXPECT_FALSE(torvane::fusion::RunInstall(package.string(), message));
    EXPECT_EQ(message, "Autodesk Fusion was not detected. Start Fusion once and retry.");
    EXPECT_TRUE(torvane::fusion::Uninstall());
    // A single run in the log also shows that the refused install above never started the set-up.
    EXPECT_EQ(Verbs(), std::vector<std::string>{"/uninstall"});
}

// A set-up older than 0.1.7.0 may serve the user's own profile only.
TEST_F(FusionSetupFixture, OldSetupServesOnlyTheUsersOwnProfile) {
    std::string program = installer_fixtures::ReadFile(package / "FusionExportSetup");
    const size_t at = program.find("FileVersion=0.1.8.0");
    ASSERT_NE(at, std::string::npos);
    // Old and new text are both 19 characters long, so the rest of the program keeps its place and
    // the file still runs.
    program.replace(at, 19, "FileVersion=0.1.6.9");
    installer_fixtures::WriteFile(package / "FusionExportSetup", program);
    fs::permissions(package / "FusionExportSetup", fs::perms(0755));
    ASSERT_EQ(torvane::bridge::FileVersionText((package / "FusionExportSetup").string()), "0.1.6.9");

    std::string message;
    // The one detected Fusion uses the user's own profile, which the old set-up may serve.
    EXPECT_TRUE(torvane::fusion::RunInstall(package.string(), message)) << message;

    const fs::path second = fusion_fixtures::MakeProfile(f.root() / "second");
    const fs::path portable = f.root() / "portable";
    fusion_fixtures::MakeFusion(portable / "bin");
    // The saved list ties a second Fusion to a profile that is not the user's own. That one entry
    // is enough to refuse the whole install, though the user's profile alone would be accepted.
    ASSERT_TRUE(fusion_fixtures::WriteUtf16Ini(
        f.env().dataHome() / "FusionOdbExport/Installation.ini",
        {"[Fusion]", "Count=1", "Executable0=" + (portable / "bin/Fusion360.exe").string(),
         "AppData0=" + second.string()}));
    // The successful install above was logged; clearing it lets the last check prove that the
    // refusal comes before any run.
    f.ClearRuns();
    EXPECT_FALSE(torvane::fusion::RunInstall(package.string(), message));
    EXPECT_EQ(message, "This Fusion profile requires Bridge Setup 0.1.7 or newer.");
    EXPECT_TRUE(f.Runs().empty());
}

TEST_F(FusionSetupFixture, TargetSettingsFile) {
    std::string message;
    // The settings are written and then read back through the shared reader. The arguments contain
    // quotes and percent signs, which have to survive the trip through the INI file unchanged.
    ASSERT_TRUE(torvane::fusion::WriteTargetSettingsFile(
        {true, "Mivra", "/opt/mivra/Mivra", "-open-odbpp:\"%ODBPP%\"", "", "/tmp/x"}, message))
        << message;
    const fs::path file = f.env().dataHome() / "FusionOdbExport" / "BridgeTarget.ini";
    EXPECT_EQ(torvane::fusion::TargetSettingsPath(), file.string());
    torvane::bridge::TBridgeTargetSettings read;
    ASSERT_TRUE(torvane::bridge::ReadBridgeTargetSettings(file.string(), read));
    EXPECT_TRUE(read.Enabled);
    EXPECT_EQ(read.Arguments, "-open-odbpp:\"%ODBPP%\"");
    EXPECT_EQ(read.ExportDirectory, "/tmp/x");
    EXPECT_EQ(read.MailslotName, "");
}

}  // namespace fusion_setup_test
