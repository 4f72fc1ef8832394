// The PADS bridge's decisions before it changes anything, and its guards:
// the earlier release replaced, an owned Menu.ini kept, edited or foreign
// files refused with the installation untouched, removals with nothing to
// do, an installed program newer than the package kept, an install that
// needs only the start-up entry, a file changed by someone else during the
// commit, and the operation's guards (running PADS, pending export, an
// unfinished transaction).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "app/bridges/InstallerRoutines.h"
#include "app/bridges/PadsBridge.h"
#include "platform/IniFile.h"
#include "tests/bridges/PadsFixture.h"
#include "tests/bridges/RunningProgram.h"

namespace pads_checks_test {

namespace fs = std::filesystem;
using installer_fixtures::ReadFile;
using installer_fixtures::WriteFile;
using pads_fixture::PadsFixture;

constexpr const char* kMenuLegacy = "[Menu]\r\nTargetSettings=\r\nExportOnly=0\r\nReviewProductIntroDescriptions=1\r\n";

// The items 0 to 5 of the one earlier release the installer recognises,
// older than the package.
void WriteEarlierRelease(const PadsFixture& fixture) {
    constexpr uint64_t kEarlierTime = 133000000000000000ULL;
    const char* contents[] = {
        "PadsOdbExport 0.9\n", "Torvane_PADS_ODBpp 0.9\n", "Remove_Torvane_PADS_ODBpp 0.9\n", "icon 0.9\n",
        "Menu 0.9\n",          "ODBpp_Session 0.9\n"};
    for (int n = 0; n < 6; ++n) WriteFile(fixture.item(n), contents[n], kEarlierTime);
}

void SetRecordValue(const PadsFixture& fixture, const char* key, const std::string& value) {
    ASSERT_TRUE(mivra::platform::WritePrivateProfileStringUtf8(torvane::pads::kIniSection, key, value.c_str(),
                                                               fixture.item(6).c_str()));
}

bool Install(std::string& message) {
    return torvane::pads::RunOperation(false, message);
}
bool Remove(std::string& message) {
    return torvane::pads::RunOperation(true, message);
}

TEST(PadsChecks, EarlierReleaseIsReplacedAndItsMenuSettingKept) {
    PadsFixture fixture;
    WriteEarlierRelease(fixture);
    EXPECT_TRUE(torvane::pads::IsLegacyInstall(fixture.paths));
    // One item edited by the user, or any ownership record beside them: not
    // the earlier release.
    WriteFile(fixture.item(2), "edited\n");
    EXPECT_FALSE(torvane::pads::IsLegacyInstall(fixture.paths));
    WriteEarlierRelease(fixture);
    WriteFile(fixture.item(6), "");
    EXPECT_FALSE(torvane::pads::IsLegacyInstall(fixture.paths));
    fs::remove(fixture.item(6));

    std::string message;
    ASSERT_TRUE(Install(message)) << message;
    EXPECT_EQ(ReadFile(fixture.item(4)), kMenuLegacy);
    EXPECT_EQ(ReadFile(fixture.item(0)), "packaged PadsOdbExport.exe\n");
    EXPECT_EQ(ReadFile(fixture.Backups().back() / "original-4"), "Menu 0.9\n");

    // An update of the owned installation keeps Menu.ini as first written.
    fixture.WritePackage(" v2", pads_fixture::kNewerPackageTime);
    ASSERT_TRUE(Install(message)) << message;
    EXPECT_EQ(ReadFile(fixture.item(0)), "packaged PadsOdbExport.exe v2\n");
    EXPECT_EQ(ReadFile(fixture.item(4)), kMenuLegacy);
    EXPECT_EQ(fixture.Backups().size(), 2u);
    EXPECT_EQ(ReadFile(fixture.Backups().back() / "incoming-4"), kMenuLegacy);
}

// Each situation is refused with its message before anything is written:
// the items, scripts.ini and the backups stay as they were.
TEST(PadsChecks, RefusalsLeaveEverythingAsItWas) {
    struct Case {
        std::string name;
        bool installFirst;
        std::function<void(PadsFixture&)> arrange;
        std::function<std::string(const PadsFixture&)> message;
        bool checkRemoval;
    };
    auto modifiedOutside = [](int n) {
        return [n](const PadsFixture& f) {
            return "PADS Bridge file was modified outside the installer: " + f.item(n).string();
        };
    };
    const Case cases[] = {
        {"foreign program", false, [](PadsFixture& f) { WriteFile(f.item(0), "someone else's\n"); },
         [](const PadsFixture&) {
             return std::string("Unrecognized PADS Bridge files or toolbar. Nothing was replaced/removed.");
         },
         true},
        {"orphaned entry", false,
         [](PadsFixture& f) {
             std::string text = pads_fixture::kScripts;
             text.insert(text.find("[Other]"), "Script#7=" + f.item(1).string() + "\r\n");
             WriteFile(f.scriptsIni(), text);
         },
         [](const PadsFixture&) { return std::string("Orphaned PADS startup entry needs review."); }, true},
        {"edited Menu.ini", true, [](PadsFixture& f) { WriteFile(f.item(4), "[Menu]\r\nExportOnly=1\r\n"); },
         modifiedOutside(4), true},
        {"63-digit File3", true,
         [](PadsFixture& f) {
             std::string value = torvane::pads::ReadOwnershipValue(f.item(6).string(), "File3");
             SetRecordValue(f, "File3", value.substr(1));
         },
         modifiedOutside(3), true},
        {"later installer revision", true, [](PadsFixture& f) { SetRecordValue(f, "Revision", "2"); },
         [](const PadsFixture&) {
             return std::string("Newer/unknown PADS Bridge installer revision; downgrade refused.");
         },
         false},
        {"UTF-16 scripts.ini", false,
         [](PadsFixture& f) { WriteFile(f.scriptsIni(), std::string("\xFF\xFE[\0E\0", 6)); },
         [](const PadsFixture&) { return std::string("Unsupported native scripts.ini encoding."); }, true},
        {"scripts.ini a folder", false,
         [](PadsFixture& f) {
             fs::remove(f.scriptsIni());
             fs::create_directories(f.scriptsIni());
         },
         [](const PadsFixture&) { return std::string("Cannot read native PADS scripts.ini."); }, true},
        {"package without its session toolbar", false,
         [](PadsFixture& f) { fs::remove(f.package() / "ODBpp_Session.tbs"); },
         [](const PadsFixture&) {
             return std::string(
                 "Incomplete PADS package in Lonvexes\\PADS: ODBpp_Session.tbs is missing or unreadable.");
         },
         false},
        {"unfinished transaction", false, [](PadsFixture& f) { WriteFile(f.user() / "install-pending.ini", ""); },
         [](const PadsFixture&) { return std::string("An incomplete PADS installation needs reviewed recovery."); },
         true},
    };
    for (const Case& c : cases) {
        PadsFixture fixture;
        std::string message;
        if (c.installFirst) {
            ASSERT_TRUE(Install(message)) << c.name << ": " << message;
        }
        // An update is due, so that an install gets past "already current".
        fixture.WritePackage(" v2", pads_fixture::kNewerPackageTime);
        c.arrange(fixture);
        std::map<std::string, std::string> before = fixture.Tree();
        size_t backups = fixture.Backups().size();
        std::vector<bool> operations = {false};
        if (c.checkRemoval) operations.push_back(true);
        for (bool remove : operations) {
            // The transaction itself: the operation's own guard would answer
            // first for an unfinished transaction.
            EXPECT_FALSE(torvane::pads::RunTransaction(fixture.paths, remove, message)) << c.name;
            EXPECT_EQ(message, c.message(fixture)) << c.name << (remove ? " (removal)" : " (install)");
        }
        EXPECT_EQ(fixture.Tree(), before) << c.name;
        EXPECT_EQ(fixture.Backups().size(), backups) << c.name;
    }
}

TEST(PadsChecks, RemovalsWithNothingToRemoveWriteNothing) {
    PadsFixture fixture;
    std::string message;
    // Nothing installed, no entry.
    ASSERT_TRUE(Remove(message)) << message;
    EXPECT_TRUE(fixture.Backups().empty());
    // After a removal only Menu.ini and ownership.ini remain: a second
    // removal has nothing to do.
    ASSERT_TRUE(Install(message)) << message;
    ASSERT_TRUE(Remove(message)) << message;
    std::map<std::string, std::string> before = fixture.Tree();
    ASSERT_TRUE(Remove(message)) << message;
    EXPECT_EQ(fixture.Backups().size(), 2u);
    EXPECT_EQ(fixture.Tree(), before);
    EXPECT_TRUE(fs::exists(fixture.item(4)));
    EXPECT_TRUE(fs::exists(fixture.item(6)));
}

TEST(PadsChecks, InstalledProgramNewerThanThePackageIsKept) {
    PadsFixture fixture;
    std::string message;
    ASSERT_TRUE(Install(message)) << message;
    std::string program = ReadFile(fixture.item(0));
    std::string programDigest = installer_fixtures::ReferenceDigest(fixture.item(0));
    mivra::platform::SetLastWriteTime(fixture.item(0).string(), pads_fixture::kNewerPackageTime + 1);
    fixture.WritePackage(" v2", pads_fixture::kNewerPackageTime);
    ASSERT_TRUE(Install(message)) << message;
    EXPECT_EQ(ReadFile(fixture.item(0)), program);
    EXPECT_EQ(ReadFile(fixture.item(1)), "packaged Torvane_PADS_ODBpp.vbs v2\n");
    EXPECT_EQ(fixture.Receipt("Before0"), programDigest);
    EXPECT_EQ(fixture.Receipt("After0"), programDigest);
    EXPECT_EQ(torvane::pads::ReadOwnershipValue(fixture.item(6).string(), "File0"), programDigest);
    EXPECT_EQ(torvane::pads::ReadOwnershipValue(fixture.item(6).string(), "File1"),
              installer_fixtures::ReferenceDigest(fixture.item(1)));
    EXPECT_TRUE(torvane::pads::IsInstallCurrent(fixture.paths));
}

TEST(PadsChecks, MissingStartupEntryAloneIsAdded) {
    PadsFixture fixture;
    std::string message;
    ASSERT_TRUE(Install(message)) << message;
    std::string withEntry = ReadFile(fixture.scriptsIni());
    WriteFile(fixture.scriptsIni(), pads_fixture::kScripts);
    EXPECT_FALSE(torvane::pads::IsInstallCurrent(fixture.paths));
    std::map<std::string, std::string> before = fixture.Tree();
    ASSERT_TRUE(Install(message)) << message;
    EXPECT_EQ(ReadFile(fixture.scriptsIni()), withEntry);
    std::map<std::string, std::string> after = fixture.Tree();
    after.erase(fixture.scriptsIni().string());
    before.erase(fixture.scriptsIni().string());
    EXPECT_EQ(after, before);
    for (int n = 0; n < 7; ++n)
        EXPECT_EQ(fixture.Receipt("Before" + std::to_string(n)), fixture.Receipt("After" + std::to_string(n))) << n;
    EXPECT_NE(fixture.Receipt("Before7"), fixture.Receipt("After7"));
}

// Someone writes the session toolbar while the commit is at item 2: the
// commit stops at the toolbar without touching it, the items already placed
// are taken back, and because the toolbar is no longer as it was the
// installation is left for review with the guard kept.
TEST(PadsCommit, FileChangedDuringTheCommitIsLeftForReview) {
    PadsFixture fixture;
    const fs::path toolbar = fixture.item(5);
    torvane::installer::SetInstallerFaultHook([&toolbar](std::string_view step, int index) {
        if (step == "write" && index == 2) WriteFile(toolbar, "the user's own toolbar\n");
        return false;
    });
    std::string message;
    EXPECT_FALSE(Install(message));
    torvane::installer::SetInstallerFaultHook(nullptr);
    EXPECT_EQ(message, "PADS installation failed. Review the retained guard before retrying. Backup: " +
                           fixture.Backups().back().string());
    EXPECT_EQ(ReadFile(toolbar), "the user's own toolbar\n");
    for (int n : {0, 1, 2, 3, 4}) EXPECT_FALSE(fs::exists(fixture.item(n))) << n;
    EXPECT_EQ(ReadFile(fixture.scriptsIni()), pads_fixture::kScripts);
    EXPECT_EQ(fixture.Receipt("Result"), "Failed-ReviewRequired");
    EXPECT_TRUE(fs::exists(fixture.user() / "install-pending.ini"));
}

TEST(PadsOperation, GuardsBlockButACurrentInstallNeedsNothing) {
    PadsFixture fixture;
    std::string message;
    ASSERT_TRUE(Install(message)) << message;

    // PADS Layout running, its name in lower case: a current install is
    // answered without a change; a removal is refused.
    std::map<std::string, std::string> before = fixture.Tree();
    {
        bridge_test::RunningProgram running(fixture.root() / "run" / "expeditionpe.exe");
        ASSERT_TRUE(running.running());
        EXPECT_TRUE(Install(message)) << message;
        EXPECT_EQ(message, "");
        EXPECT_FALSE(Remove(message));
        EXPECT_EQ(message,
                  "Close PADS Layout and wait for its exporter and Bridge worker, then retry. Mivra/Sarnel may "
                  "remain open.");
    }
    EXPECT_EQ(fixture.Tree(), before);
    EXPECT_EQ(fixture.Backups().size(), 1u);

    // A "pending.txt" folder blocks like the file; so does a guard that
    // names no backup folder to settle from, even when the installation is
    // current.  An empty guard (a run killed while making it, before any
    // change) is removed by the next run.
    const std::string pending =
        "PADS Bridge has a pending operation requiring reviewed recovery. Do not delete its guard.";
    fs::create_directories(fixture.user() / "pending.txt");
    EXPECT_FALSE(Remove(message));
    EXPECT_EQ(message, pending);
    fs::remove(fixture.user() / "pending.txt");
    WriteFile(fixture.user() / "install-pending.ini", "[PADSBridge]\r\nBackup=\r\n");
    EXPECT_FALSE(Install(message));
    EXPECT_EQ(message, pending);
    WriteFile(fixture.user() / "install-pending.ini", "");
    EXPECT_TRUE(Install(message)) << message;
    EXPECT_FALSE(fs::exists(fixture.user() / "install-pending.ini"));

    // The removal succeeds although the target settings cannot be written
    // (a folder stands in their place): true, with the notice.
    fs::create_directories(torvane::pads::TargetSettingsPath());
    EXPECT_TRUE(torvane::pads::Uninstall());
    ASSERT_FALSE(fixture.balloons().empty());
    EXPECT_EQ(fixture.balloons().back().rfind("PADS plugin removed; target settings could not be disabled: ", 0), 0u)
        << fixture.balloons().back();
    EXPECT_FALSE(fs::exists(fixture.item(0)));
}

}  // namespace pads_checks_test

namespace pads_checks_test {

// PADS's ODB++ output engine run by another user, its name in other letter
// case, blocks the operation too.
TEST(PadsOperation, AnotherUsersPadsProcessBlocks) {
    PadsFixture fixture;
    std::string message;
    ASSERT_TRUE(Install(message)) << message;
    if (::getuid() != 0) GTEST_SKIP() << "another user's process needs root to start";
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed";
    const fs::path folder = fixture.root() / "foreign";
    fs::create_directories(folder);
    for (fs::path p = folder; p != fixture.root().parent_path(); p = p.parent_path())
        fs::permissions(p, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    bridge_test::RunningProgram other(folder / "odbppout.EXE", 65534);
    ASSERT_TRUE(other.running());
    EXPECT_FALSE(Remove(message));
    EXPECT_EQ(message,
              "Close PADS Layout and wait for its exporter and Bridge worker, then retry. Mivra/Sarnel may remain "
              "open.");
    EXPECT_TRUE(fs::exists(fixture.item(0)));
}

// The user's roaming folder (and so the session toolbar) on another file
// system than the bridge folder: no item could be moved into the backups by
// a rename, so the paths are refused before anything is read or written.
TEST(PadsChecks, ItemsOnAnotherFileSystemAreRefused) {
    PadsFixture fixture;
    char name[] = "/dev/shm/mivra-pads-XXXXXX";
    if (!fs::is_directory("/dev/shm") || !mkdtemp(name)) GTEST_SKIP() << "no second file system at /dev/shm";
    const fs::path roaming = name;
    struct stat a {
    }, b{};
    stat(roaming.c_str(), &a);
    stat(fixture.root().c_str(), &b);
    if (a.st_dev == b.st_dev) {
        fs::remove_all(roaming);
        GTEST_SKIP() << "/dev/shm is on the test folder's file system";
    }
    fixture.env().SetVariable("XDG_CONFIG_HOME", roaming.string());
    fixture.paths = torvane::pads::BuildPaths();
    fs::create_directories(fixture.item(5).parent_path());
    std::map<std::string, std::string> before = fixture.Tree();
    std::string message;
    for (bool remove : {false, true}) {
        EXPECT_FALSE(torvane::pads::RunOperation(remove, message));
        EXPECT_EQ(message, "Unsupported or unsafe PADS installation paths.");
    }
    EXPECT_EQ(fixture.Tree(), before);
    EXPECT_TRUE(fixture.Backups().empty());
    fs::remove_all(roaming);
}

}  // namespace pads_checks_test
