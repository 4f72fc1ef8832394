/*
 * Checks how folder numbers become paths: environment overrides come first, and the home folder
 * serves when they are unusable. The tests rely on the variables a TestEnvironment sets for its
 * own root.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/ShellFolders.h"
#include "tests/support/TestEnvironment.h"

namespace {

using namespace mivra::platform;

// Several numbers share a folder here, as with the common and the local application data. An
// unknown number gives an empty path.
TEST(ShellFolders, FollowTheEnvironmentOverrides) {
    mivra::test::TestEnvironment env;
    const std::string root = env.root().string();
    struct Case {
        int csidl;
        std::string expected;
    } cases[] = {
        {CSIDL_COMMON_APPDATA, root + "/data"},
        {CSIDL_LOCAL_APPDATA, root + "/data"},
        {CSIDL_APPDATA, root + "/config"},
        {CSIDL_PERSONAL, root + "/documents"},
        {CSIDL_COMMON_DOCUMENTS, root + "/documents"},
        {CSIDL_DESKTOPDIRECTORY, root + "/desktop"},
    };
    for (const Case& c : cases) EXPECT_EQ(SpecialFolderPath(c.csidl, false), c.expected) << c.csidl;
    EXPECT_EQ(TempFolderPath(), root + "/tmp");
    EXPECT_EQ(SpecialFolderPath(0x7777, false), "");
}

TEST(ShellFolders, CreateMakesMissingFoldersAndRelativeValuesAreIgnored) {
    mivra::test::TestEnvironment env;
    // Three levels are missing, so the creating call must make the parents too, while the call
    // with false only names the path.
    std::string nested = env.root().string() + "/a/b/docs";
    setenv("MIVRA_DOCUMENTS_DIR", nested.c_str(), 1);
    EXPECT_EQ(SpecialFolderPath(CSIDL_PERSONAL, false), nested);
    EXPECT_FALSE(std::filesystem::exists(nested));
    EXPECT_EQ(SpecialFolderPath(CSIDL_PERSONAL, true), nested);
    EXPECT_TRUE(std::filesystem::is_directory(nested));
    // A relative value would depend on the current folder, so it is passed over. XDG_DOCUMENTS_DIR
    // is emptied as well, which leaves Documents in the home folder.
    setenv("MIVRA_DOCUMENTS_DIR", "relative/docs", 1);
    setenv("XDG_DOCUMENTS_DIR", "", 1);
    EXPECT_EQ(SpecialFolderPath(CSIDL_PERSONAL, false), env.homeDir().string() + "/Documents");
    unsetenv("XDG_DOCUMENTS_DIR");
}

TEST(ShellFolders, InstalledLocations) {
    mivra::test::TestEnvironment env;
    EXPECT_TRUE(IsInstalledLocation("/usr/bin"));
    EXPECT_TRUE(IsInstalledLocation("/opt/mivra"));
    // The prefix must end at a path separator: /optional starts with /opt but is not inside it.
    EXPECT_FALSE(IsInstalledLocation("/optional/mivra"));
    EXPECT_FALSE(IsInstalledLocation(env.root().string()));
    EXPECT_FALSE(IsInstalledLocation(""));
}

}  // namespace
