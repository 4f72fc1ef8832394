// Install, update and removal through the program as built: the runtime
// files by the timestamp rule, the start-up files, the install record, the
// backups, and the rollback when the hand-off program cannot be installed.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "bridgecommon/BridgeFiles.h"
#include "tests/orcad_setup/OrcadSetupFixture.h"

namespace orcad_setup_test {

const char* const kRuntime[] = {"Skill/orcad_lon_vex.il", "Tcl/orcad_odbpp_menu.tcl", "Bin/OrcadExportHelper"};

uint64_t LastWrite(const fs::path& path) {
    uint64_t time = 0;
    mivra::platform::ReadLastWriteTime(path.string(), time);
    return time;
}

TEST(OrcadInstall, FirstInstallThenRepeat) {
    OrcadUser user;
    mivra::test::CommandResult run = user.Run({"/install"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "OrCAD Lonvex installed/updated. Restart OrCAD X.\n");
    for (const char* file : kRuntime) {
        EXPECT_EQ(Bytes(user.data / file), Bytes(user.package / file)) << file;
        EXPECT_EQ(LastWrite(user.data / file), kOldRelease) << "the package time: " << file;
    }
    const std::string state = Bytes(user.data / "install-state.ini");
    EXPECT_EQ(state.rfind("[Installation]\r\nVersion=0.5.3\r\nInstalled=", 0), 0u) << state;
    EXPECT_EQ(state.size(), std::string("[Installation]\r\nVersion=0.5.3\r\nInstalled=20261216-212955-733\r\n").size());
    EXPECT_EQ(Bytes(user.tcl), "# BEGIN OrCAD Lonvex\r\nsource {" + (user.data / "Tcl/orcad_odbpp_menu.tcl").string() +
                                   "}\r\n# END OrCAD Lonvex\r\n");
    ASSERT_EQ(user.BackupFolders().size(), 1u);
    EXPECT_TRUE(fs::is_empty(user.BackupFolders()[0])) << "nothing existed before";

    const std::string skill = Bytes(user.skill);
    run = user.Run({"/update"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Bytes(user.skill), skill);
    EXPECT_EQ(Bytes(user.data / "install-state.ini"), state) << "nothing changed: the record stays";
    ASSERT_EQ(user.BackupFolders().size(), 2u);
    EXPECT_TRUE(fs::exists(user.BackupFolders()[1] / "orcadx.ilinit.before"));
    EXPECT_TRUE(fs::exists(user.BackupFolders()[1] / "customMenus.tcl.before"));
}

// A newer package file replaces only its installed copy, which is first
// saved under its relative path; a user's newer edit is kept.
TEST(OrcadInstall, UpdateReplacesOnlyWhatIsOlder) {
    OrcadUser user;
    ASSERT_EQ(user.Run({"/install"}).exitCode, 0);
    const std::string state = Bytes(user.data / "install-state.ini");
    mivra::test::WriteFileBytes(user.data / "Tcl/orcad_odbpp_menu.tcl", "puts mine\n");  // edited now: newer
    const std::string oldHelper = Bytes(user.data / "Bin/OrcadExportHelper");
    user.WritePackage(kNewRelease, "2");
    usleep(2000);  // a new time stamp for the record
    const mivra::test::CommandResult run = user.Run({"/install"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Bytes(user.data / "Bin/OrcadExportHelper"), "helper 2");
    EXPECT_EQ(Bytes(user.data / "Skill/orcad_lon_vex.il"), Bytes(user.package / "Skill/orcad_lon_vex.il"));
    EXPECT_EQ(Bytes(user.data / "Tcl/orcad_odbpp_menu.tcl"), "puts mine\n");
    const fs::path backup = user.BackupFolders().back();
    EXPECT_EQ(Bytes(backup / "Bin/OrcadExportHelper"), oldHelper);
    EXPECT_FALSE(fs::exists(backup / "Tcl/orcad_odbpp_menu.tcl"));
    EXPECT_NE(Bytes(user.data / "install-state.ini"), state) << "a new Installed time";
}

// What an OrCAD X set-up leaves (the loader template, a copy of the menu)
// gives way to the block alone.
TEST(OrcadInstall, LoaderTemplateAndMenuCopyAreReplaced) {
    OrcadUser user;
    mivra::test::WriteFileInFolders(
        user.skill, "; Per-user OrCAD X loader template.\r\n(load \"/opt/cadence/share/pcb/orcadx_loader.il\")\r\n");
    mivra::test::WriteFileInFolders(user.tcl, Bytes(user.package / "Tcl/orcad_odbpp_menu.tcl"));
    ASSERT_EQ(user.Run({"/install"}).exitCode, 0);
    EXPECT_EQ(Bytes(user.skill).rfind("; BEGIN OrCAD Lonvex\r\n", 0), 0u) << Bytes(user.skill);
    EXPECT_EQ(Bytes(user.tcl).rfind("# BEGIN OrCAD Lonvex\n", 0), 0u) << Bytes(user.tcl);
}

TEST(OrcadInstall, RemovalKeepsSettingsAndUsersLines) {
    OrcadUser user;
    mivra::test::WriteFileInFolders(user.skill, "(mine)\r\n");
    ASSERT_EQ(user.Run({"/install"}).exitCode, 0);
    mivra::test::WriteFileBytes(user.data / "BridgeTarget.ini", "[AfterExport]\r\n");
    mivra::test::CommandResult run = user.Run({"/uninstall"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "OrCAD Lonvex uninstalled. Settings and ODB++ outputs were preserved.\n");
    EXPECT_EQ(Bytes(user.skill), "(mine)\r\n");
    EXPECT_EQ(Bytes(user.tcl), "");
    for (const char* folder : {"Skill", "Tcl", "Bin"}) EXPECT_FALSE(fs::exists(user.data / folder)) << folder;
    EXPECT_FALSE(fs::exists(user.data / "install-state.ini"));
    EXPECT_TRUE(fs::exists(user.data / "BridgeTarget.ini"));
    run = user.Run({"/uninstall"});
    EXPECT_EQ(run.exitCode, 0) << "nothing left to remove: " << run.output;
}

// The hand-off program cannot be installed (its installed copy is held): the
// runtime files installed before it and both start-up files go back to how
// they were, names and times.
TEST(OrcadInstall, FailedHelperRollsTheRunBack) {
    OrcadUser user;
    mivra::test::WriteFileInFolders(user.skill, "(mine)\n");
    ASSERT_EQ(user.Run({"/install"}).exitCode, 0);
    const std::string tclBefore = Bytes(user.tcl);
    user.WritePackage(kNewRelease, "2");
    fs::remove(user.skill);
    mivra::test::WriteFileInFolders(user.skill, "(mine, changed)\n");
    const std::string changedSkill = Bytes(user.skill);

    const int held = ::open((user.data / "Bin/OrcadExportHelper").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const mivra::test::CommandResult run = user.Run({"/install"});
    ::close(held);
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_EQ(run.output.rfind("Operation failed: Cannot copy " + (user.package / "Bin/OrcadExportHelper").string() +
                                   " to " + (user.data / "Bin/OrcadExportHelper").string() + ". Error 0\n",
                               0),
              0u)
        << run.output;
    for (const char* file : {"Skill/orcad_lon_vex.il", "Tcl/orcad_odbpp_menu.tcl"}) {
        EXPECT_EQ(Bytes(user.data / file).find(" 2"), std::string::npos) << file;
        EXPECT_EQ(LastWrite(user.data / file), kOldRelease) << file;
    }
    EXPECT_EQ(Bytes(user.skill), changedSkill);
    EXPECT_EQ(Bytes(user.tcl), tclBefore);
}

}  // namespace orcad_setup_test
