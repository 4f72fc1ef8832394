// The add-in transaction over several profiles, through the program as
// built and, where a fault is injected between two renames, in process.

#include <gtest/gtest.h>

#include <sstream>

#include "setup/fusion/AddInTransaction.h"
#include "tests/fusion_setup/FusionSetupFixture.h"

namespace fusion_setup_test {

TEST(FusionTransaction, InstallsIntoThreeProfilesAtOnce) {
    FusionUser user;
    const std::vector<fs::path> profiles = user.ThreeProfiles();
    mivra::test::CommandResult run = user.Run({"/install"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const fs::path& profile : profiles) {
        const fs::path addIn = AddInOf(profile);
        EXPECT_NE(run.output.find("Profile: " + addIn.string() + "\nBackup: "), std::string::npos) << run.output;
        EXPECT_EQ(mivra::test::ReadFileBytes(addIn / "save_policy.py"), "AddIn/save_policy.py 1");
        EXPECT_EQ(mivra::test::ReadFileBytes(addIn / "Bin/FusionExportHelper.exe"), "Bin/FusionExportHelper.exe 1");
        EXPECT_EQ(mivra::test::ReadFileBytes(addIn / "install-state.ini"), "[Installation]\r\nVersion=0.1.8\r\n");
        EXPECT_FALSE(fs::exists(addIn / "BFM_AddIn.ini")) << "manifests are never copied";
    }
    EXPECT_TRUE(run.output.ends_with("Fusion Lonvex installed/updated.\n")) << run.output;

    // Nothing newer in the package: every profile is left alone, and no
    // backup folder is made for it.
    const auto before = Picture(user.env.root() / "second");
    run = user.Run({"/update"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(CountOf(run.output, "Preserved: all installed payload dates are equal or newer.\n"), 3u) << run.output;
    EXPECT_EQ(Picture(user.env.root() / "second"), before);

    // One newer packaged file: the whole add-in is staged and swapped, the
    // old one kept in "before".
    user.WritePackageFile("AddIn/save_policy.py", "AddIn/save_policy.py 2", kNewRelease);
    mivra::test::WriteFileBytes(AddInOf(profiles[1]) / "mine.txt", "user's");
    run = user.Run({"/install"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const size_t at = run.output.find("Profile: " + AddInOf(profiles[1]).string() + "\nBackup: ");
    ASSERT_NE(at, std::string::npos) << run.output;
    const size_t from = run.output.find("Backup: ", at) + 8;
    const fs::path backup = run.output.substr(from, run.output.find('\n', from) - from);
    EXPECT_EQ(mivra::test::ReadFileBytes(AddInOf(profiles[1]) / "save_policy.py"), "AddIn/save_policy.py 2");
    EXPECT_EQ(mivra::test::ReadFileBytes(AddInOf(profiles[1]) / "mine.txt"), "user's") << "kept by the snapshot";
    EXPECT_EQ(mivra::test::ReadFileBytes(backup / "save_policy.py"), "AddIn/save_policy.py 1");
}

// A rename refused at the second of three profiles during an update: all
// three add-ins are back as they were, byte for byte and time for time.
TEST(FusionTransaction, FailureAtTheSecondProfileRestoresAllThree) {
    FusionUser user;
    const std::vector<fs::path> profiles = user.ThreeProfiles();
    ASSERT_EQ(user.Run({"/install"}).exitCode, 0);
    user.WritePackage(kNewRelease, "2");
    std::vector<std::map<std::string, std::string>> before;
    for (const fs::path& profile : profiles) before.push_back(Picture(AddInOf(profile)));

    std::vector<fusion_setup::Installation> list;
    for (const fs::path& profile : profiles) list.push_back({"", profile.string()});
    for (const char* what : {"install", "before"}) {
        SCOPED_TRACE(what);
        fusion_setup::SetCommitFaultForTesting([&](size_t step, const std::string& rename) {
            return step == 1 && rename == what;
        });
        std::ostringstream out;
        std::ostringstream err;
        const int code = fusion_setup::RunTransaction(user.package.string(), user.local.string(), list,
                                                      fusion_setup::TransactionMode::Install,
                                                      {(user.local / "FusionOdbExport/Logs").string(), out, err});
        fusion_setup::SetCommitFaultForTesting(nullptr);
        EXPECT_EQ(code, 6);
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(CountOf(err.str(), "Recovery directory: "), 3u) << err.str();
        EXPECT_TRUE(err.str().ends_with("Installed profiles restored.\n")) << err.str();
        for (size_t i = 0; i < profiles.size(); ++i) EXPECT_EQ(Picture(AddInOf(profiles[i])), before[i]) << i;
    }
    const std::string log = mivra::test::ReadFileBytes(user.local / "FusionOdbExport/Logs/setup.log");
    EXPECT_EQ(CountOf(log, " failed: "), 2u) << log;
}

// A first install whose second profile cannot take the add-in (a file where
// its AddIns folder belongs): the first profile gets nothing either.
TEST(FusionTransaction, FirstInstallFailureLeavesNoProfileChanged) {
    FusionUser user;
    const std::vector<fs::path> profiles = user.ThreeProfiles();
    mivra::test::WriteFileBytes(AddInOf(profiles[1]).parent_path(), "not a folder");
    const auto inventory = mivra::test::ReadFileBytes(user.local / "FusionOdbExport/Installation.ini");
    const mivra::test::CommandResult run = user.Run({"/install"});
    EXPECT_EQ(run.exitCode, 6) << run.output;
    EXPECT_TRUE(run.output.ends_with("Installed profiles restored.\n")) << run.output;
    EXPECT_FALSE(fs::exists(AddInOf(profiles[0])));
    EXPECT_FALSE(fs::exists(AddInOf(profiles[2])));
    EXPECT_EQ(mivra::test::ReadFileBytes(user.local / "FusionOdbExport/Installation.ini"), inventory);
}

// A folder of the add-in's name that the add-in did not make is never
// touched.
TEST(FusionTransaction, ForeignAddInFolderStopsBeforeAnyChange) {
    FusionUser user;
    const std::vector<fs::path> profiles = user.ThreeProfiles();
    mivra::test::WriteFileInFolders(AddInOf(profiles[1]) / "other.py", "foreign");
    const mivra::test::CommandResult run = user.Run({"/install"});
    EXPECT_EQ(run.exitCode, 6);
    const std::string start = "Unrecognized existing Add-In directory; nothing overwritten.\nRecovery directory: " +
                              (profiles[0] / "Torvane/FusionOdbExport/InstallBackups/").string();
    EXPECT_EQ(run.output.rfind(start, 0), 0u) << run.output;
    EXPECT_EQ(CountOf(run.output, "Recovery directory: "), 1u) << "only the profile surveyed before";
    EXPECT_TRUE(run.output.ends_with("\nInstalled profiles restored.\n")) << run.output;
    EXPECT_FALSE(fs::exists(AddInOf(profiles[0])));
    EXPECT_EQ(mivra::test::ReadFileBytes(AddInOf(profiles[1]) / "other.py"), "foreign");
    const std::string log = mivra::test::ReadFileBytes(user.local / "FusionOdbExport/Logs/setup.log");
    EXPECT_NE(log.find(" failed: Unrecognized existing Add-In directory; nothing overwritten.\r\n"), std::string::npos);
}

// Removal renames each add-in into its backup; two installations sharing
// one profile make one step; a profile without the add-in only gets its
// (empty) backup folder.
TEST(FusionTransaction, Removal) {
    FusionUser user;
    const std::vector<fs::path> profiles = user.ThreeProfiles();
    ASSERT_EQ(user.Run({"/install"}).exitCode, 0);
    fs::remove_all(AddInOf(profiles[2]));
    std::vector<fusion_setup::Installation> list = {
        {"/a/Fusion360.exe", profiles[0].string()}, {"/b/Fusion360.exe", profiles[0].string()},
        {"/c/Fusion360.exe", profiles[1].string()}, {"/d/Fusion360.exe", profiles[2].string()}};
    EXPECT_EQ(fusion_setup::UniqueProfiles(list).size(), 3u);
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(fusion_setup::RunTransaction("", user.local.string(), list, fusion_setup::TransactionMode::Removal,
                                           {"", out, err}),
              0)
        << err.str();
    EXPECT_EQ(CountOf(out.str(), "Backup: "), 3u);
    for (const fs::path& profile : profiles) EXPECT_FALSE(fs::exists(AddInOf(profile)));
    const fs::path backups = profiles[2] / "Torvane/FusionOdbExport/InstallBackups";
    ASSERT_TRUE(fs::exists(backups));
    EXPECT_TRUE(fs::is_empty(fs::directory_iterator(backups)->path()));
    EXPECT_TRUE(fs::exists(user.local / "FusionOdbExport/Installation.ini")) << "removal keeps the inventory";
}

}  // namespace fusion_setup_test
