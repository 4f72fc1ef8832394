// bridge_installer_cli run from where the build puts it: it acts for the
// build's Mivra (its packages, its target), installs and removes the KiCad
// bridge from the package the build staged into a KiCad 9 of a fake prefix,
// and writes nothing beside itself.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "app/bridges/KiCadTargetSettings.h"
#include "bridgecommon/BridgeTargetSettings.h"
#include "tests/bridges/FakeKiCadNine.h"
#include "tests/support/CommandRun.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace bridge_installer_cli_test {

namespace fs = std::filesystem;
using mivra::test::ReadFileBytes;

// Every entry below the folder with its size, links not followed.
std::map<std::string, uintmax_t> Listing(const fs::path& folder) {
    std::map<std::string, uintmax_t> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        entries[entry.path().string()] = entry.is_regular_file() ? entry.file_size() : 0;
    return entries;
}

mivra::test::CommandResult Cli(const std::string& arguments) {
    return mivra::test::RunCommand("'" + std::string(BRIDGE_INSTALLER_CLI_PATH) + "' " + arguments + " 2>&1");
}

TEST(BridgeInstallerCli, InstallsAndRemovesKiCadForTheBuildsMivraAndWritesNothingBesideItself) {
    mivra::test::TestEnvironment env;
    fake_kicad_nine::Install(env);

    const fs::path cliFolder = fs::path(BRIDGE_INSTALLER_CLI_PATH).parent_path();
    const std::map<std::string, uintmax_t> before = Listing(cliFolder);
    mivra::test::CommandResult run = Cli("kicad install");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Listing(cliFolder), before) << run.output;

    const fs::path plugin = env.dataHome() / "kicad/9.0/plugins/org.torvane.kicad-lon-vex";
    EXPECT_EQ(ReadFileBytes(plugin / "KiCadOdbExport"), ReadFileBytes(KICAD_EXPORTER_PATH));
    EXPECT_EQ(std::distance(fs::directory_iterator(plugin), fs::directory_iterator()), 5);
    torvane::bridge::TBridgeTargetSettings settings;
    ASSERT_TRUE(torvane::bridge::ReadBridgeTargetSettings(torvane::kicad::TargetSettingsPath(), settings));
    EXPECT_TRUE(settings.Enabled);
    EXPECT_EQ(settings.ExecutablePath, MIVRA_PROGRAM_PATH) << "the build's Mivra, never the cli";
    EXPECT_EQ(fs::path(settings.ExportDirectory).parent_path().parent_path(),
              fs::path(MIVRA_PROGRAM_PATH).parent_path())
        << settings.ExportDirectory;

    run = Cli("KiCad remove");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_FALSE(fs::exists(plugin));
    ASSERT_TRUE(torvane::bridge::ReadBridgeTargetSettings(torvane::kicad::TargetSettingsPath(), settings));
    EXPECT_FALSE(settings.Enabled);
    EXPECT_EQ(Listing(cliFolder), before) << run.output;

    // Mivra installed for everyone keeps its work folder, and so the bridges'
    // export folder, in the user's data folder: the cli points the bridge
    // there too, and writes nothing beside that Mivra.
    const fs::path mivraFolder = fs::path(MIVRA_PROGRAM_PATH).parent_path();
    const std::map<std::string, uintmax_t> program = Listing(mivraFolder);
    run = mivra::test::RunCommand("MIVRA_PROGRAM_FILES_DIR='" + mivraFolder.string() + "' '" +
                                  std::string(BRIDGE_INSTALLER_CLI_PATH) + "' kicad install 2>&1");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_TRUE(torvane::bridge::ReadBridgeTargetSettings(torvane::kicad::TargetSettingsPath(), settings));
    EXPECT_EQ(fs::path(settings.ExportDirectory).filename(), "Export_Lon_Vex");
    EXPECT_NE(settings.ExportDirectory.rfind(mivraFolder.string(), 0), 0u) << settings.ExportDirectory;
    EXPECT_EQ(settings.ExportDirectory.rfind(env.root().string(), 0), 0u) << settings.ExportDirectory;
    EXPECT_EQ(Listing(mivraFolder), program) << run.output;
}

// A target given that is no program is refused before anything is written;
// so is a bridge the hub does not know.
TEST(BridgeInstallerCli, RefusesAMissingTargetAndAnUnknownBridge) {
    mivra::test::TestEnvironment env;
    const fs::path missing = env.root() / "nowhere/Mivra";
    mivra::test::CommandResult run = Cli("--target='" + missing.string() + "' kicad install");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.output.find(missing.string() + " is not a file"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(env.dataHome() / "kicad"));
    EXPECT_EQ(Cli("eagle install").exitCode, 2);
}

}  // namespace bridge_installer_cli_test
