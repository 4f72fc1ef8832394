// The runtime folder without XDG_RUNTIME_DIR: whatever lies at the plain
// name mivra-UID of the temporary folder (nothing, the user's folder,
// another user's folder or file, a link, a folder open to others), the user
// gets a private folder of their own, the same one in every process and in
// root's backend acting for the user, and is told who holds the name.
// Before, a name another user took first left the user without a runtime
// folder (no mailslots, no printer), and nothing was said.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/FallbackRuntimeFolder.h"
#include "platform/Mailslot.h"
#include "platform/RuntimeFolder.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kStranger = 65534;

bool IsPrivateFolderOfUs(const fs::path& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & 0077) == 0;
}

enum class AtTheName { kNothing, kOurFolder, kStrangersFolder, kStrangersFile, kOurLink, kOurOpenFolder };

struct Case {
    const char* what;
    AtTheName at;
    bool plainName;  // the plain name is used
    bool held;       // and the user is told who holds it
};

TEST(RuntimeFolder, WhateverHoldsThePlainNameTheUserGetsAFolderOfTheirOwnAndIsTold) {
    const Case cases[] = {
        {"nothing", AtTheName::kNothing, true, false},
        {"our own folder", AtTheName::kOurFolder, true, false},
        {"another user's folder", AtTheName::kStrangersFolder, false, true},
        {"another user's file", AtTheName::kStrangersFile, false, true},
        {"a link to our own folder", AtTheName::kOurLink, false, false},
        {"our own folder open to others", AtTheName::kOurOpenFolder, false, false},
    };
    for (const Case& c : cases) {
        if ((c.at == AtTheName::kStrangersFolder || c.at == AtTheName::kStrangersFile) && geteuid() != 0) {
            std::printf("skipped \"%s\": giving a file to another user needs root\n", c.what);
            continue;
        }
        mivra::test::TestEnvironment env;
        env.SetVariable("XDG_RUNTIME_DIR", "");
        const fs::path base = env.root() / "tmp";
        const fs::path plain = base / mivra::platform::FallbackRuntimeFolderName(geteuid());
        switch (c.at) {
            case AtTheName::kNothing:
                break;
            case AtTheName::kOurFolder:
                fs::create_directory(plain);
                fs::permissions(plain, fs::perms::owner_all, fs::perm_options::replace);
                break;
            case AtTheName::kStrangersFolder:
                fs::create_directory(plain);
                fs::permissions(plain, fs::perms::all, fs::perm_options::replace);
                ASSERT_EQ(chown(plain.c_str(), kStranger, kStranger), 0);
                break;
            case AtTheName::kStrangersFile:
                std::fclose(std::fopen(plain.c_str(), "w"));
                ASSERT_EQ(chown(plain.c_str(), kStranger, kStranger), 0);
                break;
            case AtTheName::kOurLink:
                fs::create_directory(env.root() / "elsewhere");
                fs::permissions(env.root() / "elsewhere", fs::perms::owner_all, fs::perm_options::replace);
                fs::create_directory_symlink(env.root() / "elsewhere", plain);
                break;
            case AtTheName::kOurOpenFolder:
                fs::create_directory(plain);
                fs::permissions(plain, fs::perms::all, fs::perm_options::replace);
                break;
        }
        const std::string folder = mivra::platform::RuntimeFolder();
        ASSERT_FALSE(folder.empty()) << c.what;
        EXPECT_TRUE(IsPrivateFolderOfUs(folder)) << c.what << ": " << folder;
        if (c.plainName) {
            EXPECT_EQ(folder, plain.string()) << c.what;
        } else {
            EXPECT_EQ(fs::path(folder).parent_path(), base) << c.what;
            EXPECT_EQ(fs::path(folder).filename().string().rfind(plain.filename().string() + "-", 0), 0u) << folder;
        }
        // Another process of the user, and root's backend for the user,
        // find the same folder without making one.
        const mivra::platform::FallbackRuntimeFolder found =
            mivra::platform::FindFallbackRuntimeFolder(base.string(), geteuid(), getegid(), false);
        EXPECT_EQ(found.path, folder) << c.what;
        EXPECT_EQ(found.nameHeld, c.held) << c.what;
        const std::string warning = mivra::platform::RuntimeFolderWarning();
        if (c.held) {
            const passwd* stranger = getpwuid(kStranger);
            const std::string holder = stranger ? "user " + std::string(stranger->pw_name) : "uid 65534";
            EXPECT_NE(warning.find(plain.string() + ", the name of your runtime folder, is held by " + holder),
                      std::string::npos)
                << warning;
            EXPECT_NE(warning.find(folder), std::string::npos) << warning;
        } else {
            EXPECT_EQ(warning, "") << c.what;
        }
        // The mailslots work there.
        mivra::platform::MailslotServer slot;
        EXPECT_TRUE(slot.Create("RuntimeFolderTest", 512)) << c.what;
        EXPECT_TRUE(fs::exists(fs::path(folder) / "mailslots")) << c.what;
    }
}

// Folders the user made beside a held name at other times: the first of
// them by name is everybody's, and a new one is made only when none is left.
TEST(RuntimeFolder, OfTheUsersOwnFoldersTheFirstByNameIsUsed) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    mivra::test::TestEnvironment env;
    const fs::path base = env.root() / "tmp";
    const std::string plain = mivra::platform::FallbackRuntimeFolderName(geteuid());
    fs::create_directory(base / plain);
    ASSERT_EQ(chown((base / plain).c_str(), kStranger, kStranger), 0);
    for (const char* suffix : {"-zzz", "-mmm", "-aaa-open", "-bbb-strangers"}) {
        fs::create_directory(base / (plain + suffix));
        fs::permissions(base / (plain + suffix), fs::perms::owner_all, fs::perm_options::replace);
    }
    fs::permissions(base / (plain + "-aaa-open"), fs::perms::all, fs::perm_options::replace);
    ASSERT_EQ(chown((base / (plain + "-bbb-strangers")).c_str(), kStranger, kStranger), 0);
    const auto found = mivra::platform::FindFallbackRuntimeFolder(base.string(), geteuid(), getegid(), true);
    EXPECT_EQ(found.path, (base / (plain + "-mmm")).string());
    // A user whose plain name root holds: root, as the backend does, makes
    // the user a folder of their own, which the user's processes then find.
    fs::create_directory(base / "mivra-4242");
    const auto made = mivra::platform::FindFallbackRuntimeFolder(base.string(), 4242, 4242, true);
    ASSERT_FALSE(made.path.empty()) << made.reason;
    struct stat info {};
    ASSERT_EQ(lstat(made.path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 4242u);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(mivra::platform::FindFallbackRuntimeFolder(base.string(), 4242, 4242, false).path, made.path);
}

}  // namespace
