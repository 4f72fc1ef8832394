// The command line, exit codes, run lock and status report of the program
// as built, and Mivra's Fusion connection running it.

#include <gtest/gtest.h>

#include <thread>

#include "app/bridges/FusionSetup.h"
#include "platform/NamedMutex.h"
#include "setup/fusion/RunLock.h"
#include "tests/bridges/InstallerFixtures.h"
#include "tests/bridges/RunningProgram.h"
#include "tests/support/SetupVersionBlock.h"
#include "tests/fusion_setup/FusionSetupFixture.h"

namespace fusion_setup_test {

// Runs the built setup program as a child process and holds its exit code and printed text to
// fixed expectations, so a reworded message in the program fails here. Across these tests 0 means
// done or healthy, 1 a status without a healthy add-in, 2 a bad command line, 5 no Fusion found
// and 7 a busy or abandoned lock. The lock test competes with the child from the test process
// itself. The last two tests use no FusionUser: one goes through the torvane::fusion functions,
// the other checks the version block of the built program.
TEST(FusionEntry, CommandLineRefusals) {
    FusionUser user;
    struct Case {
        std::vector<std::string> words;
        bool testFolders;
        std::string output;
        int code;
    };
    // The order of the program's checks shows in these rows: "/repair /other x" has both a bad
    // action and a bad option and reports the option, so options are read before the action is
    // judged. The last row passes the parsing and stops only at the search for Fusion, with 5
    // instead of 2.
    const std::vector<Case> cases = {
        {{}, false, "Usage: FusionExportSetup.exe /install|/update|/uninstall|/status\n", 2},
        {{"/status", "/package"}, false, "Missing option value.\n", 2},
        {{"/status", "/test-appdata", user.roam.string()}, false, "Both isolated test folders are required.\n", 2},
        {{"/repair", "/other", "x"}, false, "Unknown option.\n", 2},
        {{"/repair"}, true, "Unknown action.\n", 2},
        {{"/install"}, true, "Autodesk Fusion was not detected. Start Fusion once, then retry.\n", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const mivra::test::CommandResult run = user.Run(c.words, c.testFolders);
        EXPECT_EQ(run.exitCode, c.code);
        EXPECT_EQ(run.output, c.output);
    }
    // Holds for the last row too, which got as far as looking for Fusion.
    EXPECT_FALSE(fs::exists(user.local)) << "no log, no inventory";
    EXPECT_FALSE(fs::exists(user.roam)) << "no backup";
}

TEST(FusionEntry, StatusReport) {
    FusionUser user;
    // The capitals here and in "/Install" below check that actions match regardless of case.
    mivra::test::CommandResult run = user.Run({"/STATUS"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, "Fusion Lonvex v0.1.8\nAutodesk Fusion installations: 0\nFusion running: No\n");

    const fs::path exe = user.DeployedFusion();
    run = user.Run({"/uninstall"});
    EXPECT_EQ(run.exitCode, 0) << "nothing to remove";
    EXPECT_TRUE(run.output.ends_with("Fusion Lonvex uninstalled. Settings and ODB++ outputs preserved.\n"))
        << run.output;
    ASSERT_EQ(user.Run({"/Install"}).exitCode, 0);
    // Started from a folder of its own and kept in scope to the end of the test, so the later
    // removal also sees Fusion running and adds its restart line.
    bridge_test::RunningProgram fusion(user.env.root() / "running/Fusion360.exe");
    ASSERT_TRUE(fusion.running());
    run = user.Run({"/status"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "Fusion Lonvex v0.1.8\nAutodesk Fusion installations: 1\nPath: " + exe.string() +
                              "\nVersion: \nAdd-In path: " + AddInOf(user.roam).string() +
                              "\nAdd-In: Healthy\nFusion running: Yes\n");
    run = user.Run({"/uninstall"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.ends_with(
        "Fusion Lonvex uninstalled. Settings and ODB++ outputs preserved.\nRestart Autodesk Fusion to complete removal.\n"))
        << run.output;
    // Fusion is still deployed, yet the result is 1 again: status gives 0 for a healthy add-in,
    // not for a detected Fusion.
    run = user.Run({"/status"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("Add-In: Not installed or incomplete\n"), std::string::npos);
}

// Another run holds the lock: a second one waits and gives up with 7; it
// goes on when the lock is released within its wait.  A lock whose holder
// ended without releasing it is reported once.
TEST(FusionEntry, RunLock) {
    FusionUser user;
    // Without a deployed Fusion the install in the thread below would end with 5 instead of 0.
    user.DeployedFusion();
    mivra::platform::NamedMutex held;
    ASSERT_EQ(held.Create(fusion_setup::kRunLockName), mivra::platform::NamedMutex::Result::Created);
    mivra::test::CommandResult run = user.Run({"/status"}, true, "MIVRA_TEST_SETUP_LOCK_WAIT_MS=300");
    EXPECT_EQ(run.exitCode, 7);
    EXPECT_EQ(run.output, "Another Fusion Bridge Setup is active or was interrupted. Check its result and retry.\n");

    // The thread writes run, so it may be read only after join. The 60 second wait far exceeds the
    // 200 ms pause, which lets the child reach the lock before it is released.
    std::thread second([&] { run = user.Run({"/install"}, true, "MIVRA_TEST_SETUP_LOCK_WAIT_MS=60000"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    held.Release();
    second.join();
    EXPECT_EQ(run.exitCode, 0) << run.output;

    // A lock file written by hand plays the holder that ended early. The second status gives 0
    // only because the thread's install left a healthy add-in; without it the code would be 1.
    mivra::test::WriteFileBytes(mivra::platform::NamedMutex::LockFilePath(fusion_setup::kRunLockName), "busy 99999");
    run = user.Run({"/status"});
    EXPECT_EQ(run.exitCode, 7) << "an abandoned lock";
    run = user.Run({"/status"});
    EXPECT_EQ(run.exitCode, 0) << "reported once: " << run.output;
}

// Mivra's Fusion connection installs and removes through the program as
// built, which finds Fusion and the profile in the user's own folders (the
// test's).
TEST(FusionEntry, MivraConnectionRunsTheRealProgram) {
    installer_fixtures::InstallerFixture f;
    const fs::path package = f.programFolder() / "Lonvexes/Fusion";
    installer_fixtures::CopyProgram(FUSION_EXPORT_SETUP_PATH, package / "FusionExportSetup");
    // Each file holds its own relative path, which the check of the installed helper relies on.
    // The manifest is written again after every file, so the last one written in a folder comes
    // after all its files.
    for (const std::string& file : kPackageFiles) {
        mivra::test::WriteFileInFolders(package / file, file);
        std::string message;
        ASSERT_TRUE(bridge_files::WriteManifest((package / file).parent_path().string(), message)) << message;
    }
    fusion_fixtures::MakeFusion(f.env().dataHome() / "Autodesk/webdeploy/production/abc");
    const fs::path addIn = AddInOf(f.root() / "config");

    EXPECT_FALSE(torvane::fusion::IsAddInInstalledInAllProfiles());
    EXPECT_TRUE(torvane::fusion::InstallIfNeeded());
    EXPECT_TRUE(torvane::fusion::IsAddInInstalledInAllProfiles());
    EXPECT_FALSE(torvane::fusion::AddInNeedsUpdate(package.string()));
    EXPECT_EQ(mivra::test::ReadFileBytes(addIn / "Bin/FusionExportHelper.exe"), "Bin/FusionExportHelper.exe");
    // The user's own folders split what an install leaves: inventory under data, log under state,
    // backups under config.
    EXPECT_TRUE(fs::exists(f.env().dataHome() / "FusionOdbExport/Installation.ini"));
    EXPECT_TRUE(fs::exists(f.root() / "state/FusionOdbExport/Logs/setup.log")) << "the log in the state folder";
    EXPECT_TRUE(fs::exists(f.root() / "config/Torvane/FusionOdbExport/InstallBackups"));
    EXPECT_TRUE(torvane::fusion::Uninstall());
    EXPECT_FALSE(fs::exists(addIn));
}

// The version block that Mivra reads before it runs the program.
TEST(FusionEntry, VersionBlock) {
    // The four-part form of the v0.1.8 in the status report; both expectations must move together
    // with a release.
    mivra::test::ExpectSetupVersionBlock(FUSION_EXPORT_SETUP_PATH, "0.1.8.0", "Fusion Lonvex", "Fusion Lonvex Setup");
}

}  // namespace fusion_setup_test
