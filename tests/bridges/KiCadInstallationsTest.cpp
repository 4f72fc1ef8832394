/*
 * Checks how installed KiCad releases are found: through the registry, in the default program
 * folder, and under native prefixes whose kicad-cli tells the release. The fixture turns the
 * search away from the machine's own folders, and the tests then build small installation trees
 * and registry entries for it to find. Each result is checked for its release, folders and plugin
 * support, and the number of results shows which candidates were dropped.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/bridges/KiCadInstallations.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;
using mivra::platform::RegistryRoot;
using mivra::platform::RegistryView;

namespace kicad_installations_test {

// A KiCad installation folder: bin/pcbnew, and with a release also a
// kicad-cli that prints it as KiCad's own does.
void MakeKiCadFolder(const fs::path& folder, const std::string& cliRelease = "") {
    // An empty file is enough, since detection looks for the PCB editor without starting it.
    mivra::test::WriteFileInFolders(folder / "bin" / "pcbnew", "");
    if (cliRelease.empty()) return;
    const fs::path cli = folder / "bin" / "kicad-cli";
    // The script answers only the argument "version"; with others it prints nothing and exits with
    // a failure.
    mivra::test::WriteFileBytes(cli, "#!/bin/sh\n[ \"$1\" = version ] && echo " + cliRelease + "\n");
    // A newly written file is not executable, and the script could not be started without this.
    fs::permissions(cli, fs::perms::owner_all);
}

// Writes the Install_Dir value of one release into the 64-bit view. A failed ASSERT returns from
// this helper only: the test is marked as failed, but its caller goes on.
void SetInstallDir(const std::string& release, const mivra::platform::RegistryValue& value) {
    ASSERT_TRUE(mivra::platform::RegistrySetValue(RegistryRoot::LocalMachine, "SOFTWARE\\KiCad\\KiCad " + release,
                                                  RegistryView::Registry64, "Install_Dir", value));
}

struct KiCadInstallationsFixture : ::testing::Test {
    mivra::test::TestEnvironment env;
    fs::path programFiles = env.root() / "programs";
    KiCadInstallationsFixture() {
        env.SetVariable("MIVRA_PROGRAM_FILES_DIR", programFiles.string());
        // Points the prefix search at a folder that is never made, so a KiCad installed on the
        // machine cannot enter the results.
        env.SetVariable("MIVRA_KICAD_PREFIXES", (env.root() / "none").string());
        fs::create_directories(programFiles);
    }
};

TEST_F(KiCadInstallationsFixture, FindsReleasesThroughRegistryAndDefaultFolder) {
    // 9.0 registered elsewhere, with a closing separator; 10.0 only in the
    // default folder; 8.0 registered at a leftover folder, although its
    // default folder holds a PCB editor.
    const fs::path other = env.root() / "other" / "KiCad9";
    MakeKiCadFolder(other);
    SetInstallDir("9.0", mivra::platform::RegistryText(other.string() + "/"));
    MakeKiCadFolder(programFiles / "KiCad" / "10.0");
    SetInstallDir("8.0", mivra::platform::RegistryText((env.root() / "gone").string()));
    MakeKiCadFolder(programFiles / "KiCad" / "8.0");

    const std::vector<torvane::kicad::InstalledKiCadVersion> found = torvane::kicad::DetectInstallations();
    // 8.0 is missing because a registered folder is taken at its word: when it holds no PCB
    // editor, the default folder is not tried instead.
    ASSERT_EQ(found.size(), 2u);
    // The newest release comes first. Descending text order would put "9.0" ahead of "10.0".
    EXPECT_EQ(found[0].Version, "10.0");
    EXPECT_EQ(found[0].InstallDirectory, (programFiles / "KiCad" / "10.0").string());
    EXPECT_TRUE(found[0].SupportsIpcPlugins);
    EXPECT_EQ(found[1].Version, "9.0");
    // The folder is reported as registered, with its closing separator, while the program path
    // below gets no doubled one.
    EXPECT_EQ(found[1].InstallDirectory, other.string() + "/");
    EXPECT_EQ(found[1].PcbnewPath, (other / "bin" / "pcbnew").string());
    EXPECT_EQ(found[1].PluginFolder, (env.dataHome() / "kicad" / "9.0" / "plugins").string());
    EXPECT_TRUE(found[1].SupportsIpcPlugins);
    // KiCad's own documents home holds its "kicad" folder, as KiCad reads it.
    env.SetVariable("KICAD_DOCUMENTS_HOME", (env.root() / "docs").string());
    EXPECT_EQ(torvane::kicad::DetectInstallations()[1].PluginFolder,
              (env.root() / "docs" / "kicad" / "9.0" / "plugins").string());
}

TEST_F(KiCadInstallationsFixture, RegistryValueTypes) {
    struct Case {
        const char* what;
        mivra::platform::RegistryValue value;
        bool registeredFolder;  // else the default folder
    };
    // Gives the expandable row a variable to resolve: %MIVRA_KICAD_TEST_ROOT%/reg has to become
    // the same folder as in the plain text row.
    env.SetVariable("MIVRA_KICAD_TEST_ROOT", env.root().string());
    // A value of the wrong type, such as the number, counts as not registered, so the search falls
    // back to the default folder.
    const Case cases[] = {
        {"text", mivra::platform::RegistryText((env.root() / "reg").string()), true},
        {"expandable text",
         mivra::platform::RegistryText("%MIVRA_KICAD_TEST_ROOT%/reg", mivra::platform::REG_EXPAND_SZ), true},
        {"number", mivra::platform::RegistryDword(7), false},
        {"empty text", mivra::platform::RegistryText(""), false},
    };
    // Both folders hold a PCB editor, so a release is found in every row and only its folder tells
    // which source was used.
    MakeKiCadFolder(env.root() / "reg");
    MakeKiCadFolder(programFiles / "KiCad" / "9.0");
    for (const Case& c : cases) {
        SetInstallDir("9.0", c.value);
        const std::vector<torvane::kicad::InstalledKiCadVersion> found = torvane::kicad::DetectInstallations();
        ASSERT_EQ(found.size(), 1u) << c.what;
        EXPECT_EQ(found[0].InstallDirectory,
                  c.registeredFolder ? (env.root() / "reg").string() : (programFiles / "KiCad" / "9.0").string())
            << c.what;
    }
}

TEST_F(KiCadInstallationsFixture, KiCadEightAloneIsInstalledButRunsNoPlugins) {
    MakeKiCadFolder(programFiles / "KiCad" / "8.0");
    EXPECT_TRUE(torvane::kicad::IsInstalled());
    const std::vector<torvane::kicad::InstalledKiCadVersion> found = torvane::kicad::DetectInstallations();
    ASSERT_EQ(found.size(), 1u);
    // The release still counts as installed, so callers have to check this flag before they rely
    // on plugins.
    EXPECT_FALSE(found[0].SupportsIpcPlugins);
    MakeKiCadFolder(programFiles / "KiCad" / "7.0");
    EXPECT_EQ(torvane::kicad::DetectInstallations().size(), 1u) << "7.0 is never looked for";
}

TEST_F(KiCadInstallationsFixture, NativePrefixesTellTheReleaseThroughKiCadCli) {
    const fs::path nine = env.root() / "usr";
    const fs::path seven = env.root() / "opt" / "kicad";
    const fs::path silent = env.root() / "local";
    MakeKiCadFolder(nine, "9.0.2");
    MakeKiCadFolder(seven, "7.0.11");
    MakeKiCadFolder(silent);
    // The list is separated by colons. The prefix without kicad-cli and the one with the old
    // release come first, which shows that the search goes on past unusable entries.
    env.SetVariable("MIVRA_KICAD_PREFIXES", silent.string() + ":" + seven.string() + ":" + nine.string());
    const std::vector<torvane::kicad::InstalledKiCadVersion> found = torvane::kicad::DetectInstallations();
    ASSERT_EQ(found.size(), 1u);
    // The 9.0.2 printed by kicad-cli is cut down to its first two numbers.
    EXPECT_EQ(found[0].Version, "9.0");
    EXPECT_EQ(found[0].InstallDirectory, nine.string());
    EXPECT_EQ(found[0].PcbnewPath, (nine / "bin" / "pcbnew").string());
}

// Debian 12's KiCad is 6.0: outside the releases looked for.
TEST_F(KiCadInstallationsFixture, DebianKiCadSixIsNotDetected) {
    if (!fs::exists("/usr/bin/pcbnew")) GTEST_SKIP() << "KiCad is not installed in /usr";
    env.SetVariable("MIVRA_KICAD_PREFIXES", "/usr");
    EXPECT_FALSE(torvane::kicad::IsInstalled());
}

// An empty part returns the other one unchanged, and a separator is added only if the first part
// does not already end in one.
TEST(KiCadInstallations, JoinPath) {
    EXPECT_EQ(torvane::kicad::JoinPath("", "a"), "a");
    EXPECT_EQ(torvane::kicad::JoinPath("/x", ""), "/x");
    EXPECT_EQ(torvane::kicad::JoinPath("/x/", "a"), "/x/a");
    EXPECT_EQ(torvane::kicad::JoinPath("/x", "a"), "/x/a");
}

}  // namespace kicad_installations_test
