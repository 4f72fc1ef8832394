/*
 * Compares folder lookups with the directories of a TestEnvironment; a folder that cannot be
 * resolved must come back as an empty string.
 */
#include <gtest/gtest.h>

#include "platform/KnownFolders.h"
#include "tests/support/TestEnvironment.h"

namespace known_folders_test {

using namespace mivra::platform;

TEST(KnownFolders, InteractiveUserFoldersAreTheUsersOwnMovableFolders) {
    mivra::test::TestEnvironment env;
    // ProgramFiles follows this variable, while ProgramFilesX86 must stay empty rather than borrow
    // its value.
    env.SetVariable("MIVRA_PROGRAM_FILES_DIR", (env.root() / "programs").string());
    EXPECT_EQ(InteractiveUserProfileFolder(), env.homeDir().string());
    EXPECT_EQ(KnownFolderPath(KnownFolder::LocalAppData), env.dataHome().string());
    EXPECT_EQ(KnownFolderPath(KnownFolder::RoamingAppData), (env.root() / "config").string());
    EXPECT_EQ(KnownFolderPath(KnownFolder::Documents), (env.root() / "documents").string());
    EXPECT_EQ(KnownFolderPath(KnownFolder::ProgramFiles), (env.root() / "programs").string());
    EXPECT_EQ(KnownFolderPath(KnownFolder::ProgramFilesX86), "");
    EXPECT_EQ(InteractiveUserFolder(CSIDL_LOCAL_APPDATA), env.dataHome().string());
    EXPECT_EQ(InteractiveUserFolder(0x7F), "");
    // Both trailing slashes must be dropped, so that the result equals the plain home path again.
    env.SetVariable("HOME", env.homeDir().string() + "//");
    EXPECT_EQ(InteractiveUserProfileFolder(), env.homeDir().string());
}

}  // namespace known_folders_test
