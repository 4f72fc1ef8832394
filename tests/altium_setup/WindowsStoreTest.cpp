// The registration commit through the store over a real profile file and the
// platform's registry (fixture hive in a private folder): what the profile,
// the key, the backup folder and the operation log hold after a commit, after
// another writer changed the store between plan and commit, and after a
// failure once both places were written.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/Registry.h"
#include "platform/Sha256.h"
#include "setup/altium/GlobalProjects.h"
#include "setup/altium/RcsRegistration.h"
#include "setup/altium/RegistrationCommit.h"
#include "setup/altium/WindowsStore.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace windows_store_test {

using namespace altium_registration;
namespace fs = std::filesystem;
using mivra::test::ReadFileBytes;
using mivra::test::WriteFileInFolders;

const char* const kKey = "Software\\Altium\\AD24{ABC}\\DesignExplorer\\Preferences\\ScriptingSystem\\Global Projects";
const std::string kProfileText = "Tree PCBCustom Caption='[Custom]'\r\nEnd\r\n";

unsigned Mode(const fs::path& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

Spec StoreSpec() {
    return {"C:\\Mivra\\AltiumOdbExport.PrjScr", "C:\\Mivra\\odbpp.png", "Export", "PCBStandard", "PCB:Zoom"};
}

// One profile with one foreign Global Projects entry, and the plan of an
// install read from them.
class WindowsStoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        profileDir_ = environment_.root() / "profile";
        fs::create_directories(profileDir_);
        rcs_ = profileDir_ / "DXP.RCS";
        WriteFileInFolders(rcs_, kProfileText);
        chmod(rcs_.c_str(), 0640);
        ASSERT_TRUE(mivra::platform::RegistrySetValue(mivra::platform::RegistryRoot::CurrentUser, kKey,
                                                      mivra::platform::RegistryView::Default, "Item0",
                                                      mivra::platform::RegistryText("C:\\Other.PrjScr")));
    }

    // Reads through the store and plans the install as the installer does.
    void Plan(Store& store) {
        oldText_ = store.ReadRcs();
        oldValues_ = store.ReadRegistry();
        std::string error;
        ASSERT_TRUE(EditRcs(oldText_, StoreSpec(), true, newText_, error)) << error;
        ASSERT_TRUE(PlanGlobalProjects(oldValues_, u"C:\\Mivra\\AltiumOdbExport.PrjScr", true, newValues_, error));
    }

    bool Commit(Store& store, std::string& message) {
        return CommitRegistration(
            store, oldText_, oldValues_, newText_, newValues_,
            [](const std::string& text) {
                std::string ignored;
                return ValidateRcs(text, StoreSpec(), true, ignored);
            },
            message);
    }

    mivra::test::TestEnvironment environment_;
    fs::path profileDir_, rcs_;
    std::string oldText_, newText_;
    std::vector<RegistryValue> oldValues_, newValues_;
};

TEST_F(WindowsStoreFixture, CommitReplacesProfileAndValuesKeepsModeAndRecordsTheBackup) {
    WindowsStore store(rcs_.string(), kKey, "{ABC}");
    Plan(store);
    std::string message;
    ASSERT_TRUE(Commit(store, message)) << message;
    EXPECT_EQ(ReadFileBytes(rcs_), newText_);
    EXPECT_EQ(Mode(rcs_), 0640u);
    EXPECT_TRUE(SameRegistryValues(store.ReadRegistry(), newValues_));
    EXPECT_FALSE(fs::exists(store.ReplacementPath()));

    const fs::path backup = store.BackupFolder();
    EXPECT_EQ(backup.parent_path().parent_path(), profileDir_ / "AltiumODBppBackups");
    EXPECT_EQ(ReadFileBytes(backup / "DXP.RCS.before"), kProfileText);
    // Header, count 1, name "Item0" + NUL, REG_SZ, "C:\Other.PrjScr" + NUL in UTF-16LE.
    std::string snapshot("ALTIUM-REGISTRY-BEFORE-V1\n\1\0\0\0\x0c\0\0\0I\0t\0e\0m\0\x30\0\0\0\1\0\0\0\x20\0\0\0", 54);
    for (char c : std::string("C:\\Other.PrjScr")) snapshot += std::string{c, '\0'};
    snapshot.append(2, '\0');
    EXPECT_EQ(ReadFileBytes(backup / "registry.before.bin"), snapshot);
    EXPECT_EQ(
        ReadFileBytes(backup / "instance.txt").rfind("RCS=" + rcs_.string() + "\nRegistry=HKCU\\" + kKey + "\n", 0),
        0u);
    EXPECT_EQ(ReadFileBytes(backup / "security.before.bin").rfind("O:", 0), 0u);
    EXPECT_EQ(ReadFileBytes(backup / "operation.log"),
              "Before SHA256=" + mivra::platform::Sha256Hex(kProfileText) + "\r\nIntended SHA256=" +
                  mivra::platform::Sha256Hex(newText_) + "\r\nCommit validated; file and registry updated.\r\n");

    // The same install again changes nothing and backs nothing up.
    WindowsStore again(rcs_.string(), kKey, "{ABC}");
    Plan(again);
    ASSERT_TRUE(Commit(again, message)) << message;
    EXPECT_EQ(message, "Idempotent: no changes.");
    EXPECT_FALSE(fs::exists(again.BackupFolder()));
}

TEST_F(WindowsStoreFixture, ValueAddedBetweenPlanAndCommitLeavesEverythingAsItWas) {
    WindowsStore store(rcs_.string(), kKey, "{ABC}");
    Plan(store);
    ASSERT_TRUE(mivra::platform::RegistrySetValue(mivra::platform::RegistryRoot::CurrentUser, kKey,
                                                  mivra::platform::RegistryView::Default, "Item5",
                                                  mivra::platform::RegistryText("C:\\Late.PrjScr")));
    const std::vector<RegistryValue> changed = store.ReadRegistry();
    std::string message;
    EXPECT_FALSE(Commit(store, message));
    EXPECT_EQ(message, "Registry changed concurrently. Rollback complete (or no owned writes).");
    EXPECT_EQ(ReadFileBytes(rcs_), kProfileText);
    EXPECT_TRUE(SameRegistryValues(store.ReadRegistry(), changed));
    EXPECT_FALSE(fs::exists(store.BackupFolder()));
}

// Altium saves the profile (same bytes, newer time) after the store was
// made: the commit refuses at the replacement, with the backup taken and the
// log telling what happened.
TEST_F(WindowsStoreFixture, ProfileSavedAfterThePlanIsRefusedAtTheReplacementWithTheLogTelling) {
    WindowsStore store(rcs_.string(), kKey, "{ABC}");
    Plan(store);
    const timespec later[2] = {{0, UTIME_OMIT}, {4102444800, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, rcs_.c_str(), later, 0), 0);
    std::string message;
    EXPECT_FALSE(Commit(store, message));
    EXPECT_EQ(message, "Source metadata/content changed. Rollback complete (or no owned writes).");
    EXPECT_EQ(ReadFileBytes(rcs_), kProfileText);
    EXPECT_TRUE(SameRegistryValues(store.ReadRegistry(), oldValues_));
    const std::string log = ReadFileBytes(fs::path(store.BackupFolder()) / "operation.log");
    EXPECT_NE(log.find("\r\nSource metadata/content changed. Rollback complete (or no owned writes).\r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(ReadFileBytes(fs::path(store.BackupFolder()) / "DXP.RCS.before"), kProfileText);
}

// A store whose last security check fails, after the file was replaced and
// the values written: both are put back.
class FailingLastCheckStore : public WindowsStore {
public:
    using WindowsStore::WindowsStore;
    void VerifySecurity() override {
        WindowsStore::VerifySecurity();
        if (++checks == failAt) throw std::runtime_error("Source security changed or was not preserved.");
    }
    int checks = 0;
    int failAt = 0;
};

TEST_F(WindowsStoreFixture, FailureAfterBothWritesRestoresFileModeAndValues) {
    FailingLastCheckStore store(rcs_.string(), kKey, "{ABC}");
    Plan(store);
    // Checks: commit start, backup, replacement (two), the final one.
    store.failAt = 5;
    std::string message;
    EXPECT_FALSE(Commit(store, message));
    EXPECT_EQ(message, "Source security changed or was not preserved. Rollback complete (or no owned writes).");
    EXPECT_EQ(ReadFileBytes(rcs_), kProfileText);
    EXPECT_EQ(Mode(rcs_), 0640u);
    EXPECT_TRUE(SameRegistryValues(store.ReadRegistry(), oldValues_));
    EXPECT_FALSE(store.Replaced());
    EXPECT_FALSE(fs::exists(fs::path(store.BackupFolder()) / "DXP.RCS.recovery"));
}

TEST_F(WindowsStoreFixture, UnsafeProfileTargetsAreRefused) {
    fs::create_symlink(rcs_, profileDir_ / "Link.RCS");
    WriteFileInFolders(profileDir_ / "ReadOnly.RCS", "");
    chmod((profileDir_ / "ReadOnly.RCS").c_str(), 0444);
    for (const fs::path& path : {profileDir_ / "Link.RCS", profileDir_ / "ReadOnly.RCS", profileDir_})
        EXPECT_THROW(
            {
                try {
                    WindowsStore store(path.string(), kKey, "{ABC}");
                } catch (const std::runtime_error& e) {
                    EXPECT_STREQ(e.what(), "Unsafe/read-only RCS target.");
                    throw;
                }
            },
            std::runtime_error)
            << path;
}

}  // namespace windows_store_test
