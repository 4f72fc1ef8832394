// The PADS bridge installer: detection of the tested build, the first
// install of the eight items with the byte-exact scripts.ini edit, the
// removal, and a fault at each commit step of each item rolled back to a
// tree that is byte- and mode-identical to the one before.

#include <gtest/gtest.h>

#include <map>

#include "app/bridges/BridgeHub.h"
#include "app/bridges/InstallerRoutines.h"
#include "app/bridges/PadsBridge.h"
#include "platform/NamedMutex.h"
#include "tests/bridges/PadsFixture.h"

namespace pads_bridge_test {

namespace fs = std::filesystem;
using installer_fixtures::ReadFile;

using pads_fixture::kScripts;
using pads_fixture::PadsFixture;

TEST(PadsDetection, OnlyTheTestedBuildAtItsRoot) {
    PadsFixture fixture;
    EXPECT_EQ(torvane::pads::DetectInstallation(), fixture.padsRoot().string());
    EXPECT_EQ(fixture.paths.ScriptsIni, fixture.scriptsIni().string());
    fixture.Register((fixture.padsRoot() / "common/win64/bin/ExpeditionPE.exe").string() + " /automation");
    EXPECT_EQ(torvane::pads::DetectInstallation(), "");
    fixture.Register((fixture.padsRoot() / "common/win64/bin/ExpeditionPE.exe").string());
    EXPECT_EQ(torvane::pads::DetectInstallation(), fixture.padsRoot().string());
    // Registered in the 32-bit view only: found in the second pass.
    fixture.Unregister(mivra::platform::RegistryView::Registry64);
    EXPECT_EQ(torvane::pads::DetectInstallation(), "");
    fixture.Register((fixture.padsRoot() / "common/win64/bin/ExpeditionPE.exe").string(),
                     mivra::platform::RegistryView::Registry32);
    EXPECT_EQ(torvane::pads::DetectInstallation(), fixture.padsRoot().string());
    fixture.SetBuild(9497);
    EXPECT_EQ(torvane::pads::DetectInstallation(), "");
    std::string message;
    EXPECT_FALSE(torvane::pads::RunOperation(false, message));
    EXPECT_EQ(message,
              "The tested PADS Pro Essentials 2604 Update 1 installation was not found. Other editions are not yet "
              "supported.");
}

TEST(PadsTransaction, FirstInstallThenRemoval) {
    PadsFixture fixture;
    std::string message;
    ASSERT_TRUE(torvane::pads::RunOperation(false, message)) << message;
    for (int n = 0; n < torvane::pads::kItemCount; ++n)
        EXPECT_TRUE(fs::is_regular_file(torvane::pads::InstalledFilePath(fixture.paths, n))) << n;
    std::string entry = "Script#1=" + torvane::pads::InstalledFilePath(fixture.paths, 1) + "\r\n";
    std::string expected = kScripts;
    expected.insert(expected.find("[Other]"), entry);
    EXPECT_EQ(ReadFile(fixture.scriptsIni()), expected);
    EXPECT_EQ(ReadFile(fixture.user() / "Menu.ini"),
              "[Menu]\r\nTargetSettings=\r\nExportOnly=0\r\nReviewProductIntroDescriptions=0\r\n");
    EXPECT_EQ(ReadFile(fixture.paths.SessionToolbar), "packaged ODBpp_Session.tbs\n");
    EXPECT_FALSE(fs::exists(fixture.user() / "install-pending.ini"));
    EXPECT_EQ(fixture.Receipt("Result"), "Complete");
    EXPECT_EQ(fixture.Receipt("Operation"), "Install");
    EXPECT_EQ(fixture.Receipt("Path7"), fixture.scriptsIni().string());
    EXPECT_EQ(fixture.Receipt("Before0"), "");
    EXPECT_EQ(fixture.Receipt("After7"), torvane::installer::ComputeFileSha256(fixture.scriptsIni().string()));
    EXPECT_TRUE(torvane::pads::IsInstallCurrent(fixture.paths));
    EXPECT_TRUE(torvane::pads::RunOperation(false, message)) << message;
    EXPECT_EQ(fixture.Backups().size(), 1u);

    ASSERT_TRUE(torvane::pads::RunOperation(true, message)) << message;
    fs::path backup = fixture.Backups().back();
    for (int n : {0, 1, 2, 3, 5}) {
        EXPECT_FALSE(fs::exists(torvane::pads::InstalledFilePath(fixture.paths, n))) << n;
        EXPECT_TRUE(fs::exists(backup / ("replaced-" + std::to_string(n)))) << n;
    }
    EXPECT_TRUE(fs::exists(fixture.user() / "Menu.ini"));
    EXPECT_TRUE(fs::exists(fixture.user() / "ownership.ini"));
    EXPECT_EQ(ReadFile(fixture.scriptsIni()), kScripts);
    EXPECT_EQ(fixture.Receipt("Operation"), "Remove");
    EXPECT_EQ(fixture.Receipt("Result"), "Complete");
}

// A fault at each step (write, rename, verify) of each item's commit, in an
// install and in a removal: everything back as it was, proven by comparing
// the trees (bytes, mode, owner) before and after.
TEST(PadsTransaction, EveryCommitFaultRollsBack) {
    struct Case {
        bool remove;
        std::string step;
        int item;
    };
    std::vector<Case> cases;
    for (int n = 0; n < torvane::pads::kItemCount; ++n) {
        cases.push_back({false, "write", n});
        cases.push_back({false, "verify", n});
    }
    for (int n : {0, 1, 2, 3, 5}) cases.push_back({true, "rename", n});
    cases.push_back({true, "write", 7});
    cases.push_back({true, "verify", 7});
    // One installation serves every case: each failed run must leave it as
    // it was, which is what the case proves.  Install faults come first
    // (nothing installed), then the bridge is installed for the removals.
    PadsFixture fixture;
    // scripts.ini carries an access list with a named user; it must survive
    // every rollback as the bytes and the mode do.
    bool listed = pads_fixture::AddNamedUserEntry(fixture.scriptsIni(), 65534);
    if (listed) {
        EXPECT_NE(pads_fixture::AccessList(fixture.scriptsIni()), "");
    }
    bool installed = false;
    for (const Case& c : cases) {
        std::string label = std::string(c.remove ? "remove " : "install ") + c.step + " " + std::to_string(c.item);
        std::string message;
        if (c.remove && !installed) {
            ASSERT_TRUE(torvane::pads::RunOperation(false, message)) << message;
            installed = true;
        }
        std::map<std::string, std::string> before = fixture.Tree();
        size_t backups = fixture.Backups().size();
        torvane::installer::SetInstallerFaultHook(
            [&c](std::string_view step, int index) { return step == c.step && index == c.item; });
        EXPECT_FALSE(torvane::pads::RunOperation(c.remove, message)) << label;
        torvane::installer::SetInstallerFaultHook(nullptr);
        ASSERT_EQ(fixture.Backups().size(), backups + 1) << label;
        EXPECT_EQ(message,
                  "PADS installation failed. Previous files restored. Backup: " + fixture.Backups().back().string())
            << label;
        EXPECT_EQ(fixture.Tree(), before) << label;
        EXPECT_EQ(fixture.Receipt("Result"), "Failed-RolledBack") << label;
    }
}

TEST(PadsTransaction, FailedRollbackKeepsTheGuard) {
    PadsFixture fixture;
    std::string message;
    torvane::installer::SetInstallerFaultHook([](std::string_view step, int index) {
        return (step == "verify" && index == 7) || (step == "restore" && index == 3);
    });
    EXPECT_FALSE(torvane::pads::RunOperation(false, message));
    torvane::installer::SetInstallerFaultHook(nullptr);
    EXPECT_EQ(message, "PADS installation failed. Review the retained guard before retrying. Backup: " +
                           fixture.Backups().back().string());
    EXPECT_EQ(fixture.Receipt("Result"), "Failed-ReviewRequired");
    EXPECT_TRUE(fs::exists(fixture.user() / "install-pending.ini"));
    EXPECT_FALSE(torvane::pads::RunOperation(false, message));
    EXPECT_EQ(message, "PADS Bridge has a pending operation requiring reviewed recovery. Do not delete its guard.");
}

TEST(PadsTransaction, SecondOperationIsRefused) {
    PadsFixture fixture;
    mivra::platform::NamedMutex held;
    ASSERT_EQ(held.Create(torvane::pads::kLockName), mivra::platform::NamedMutex::Result::Created);
    std::string message;
    EXPECT_FALSE(torvane::pads::RunOperation(false, message));
    EXPECT_EQ(message, "Another PADS Bridge installation is active.");
    EXPECT_EQ(ReadFile(fixture.scriptsIni()), kScripts);
}

}  // namespace pads_bridge_test

namespace pads_bridge_test {

TEST(PadsTransaction, StartUpSynchronisationAndMenuDriveTheBridge) {
    PadsFixture fixture;
    namespace hub = torvane::bridge;
    hub::ResetBridgeHubForTesting();
    hub::SyncAllBridges();
    EXPECT_EQ(hub::BridgeInstallState[hub::PadsBridge], 1);
    EXPECT_TRUE(torvane::pads::IsInstallCurrent(fixture.paths));
    EXPECT_EQ(hub::ToggleBridge(hub::PadsBridge).text, "PADS Lonvex: Removed; export folders retained");
    EXPECT_EQ(ReadFile(fixture.scriptsIni()), kScripts);
    hub::ResetBridgeHubForTesting();
}

}  // namespace pads_bridge_test
