// The KiCad bridge installed from the package that the build itself placed
// beside Mivra, into a KiCad 9 found in its own prefix and a scratch
// profile: nothing of the package is made or copied by the test.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/bridges/InstallerServices.h"
#include "app/bridges/KiCadPlugin.h"
#include "app/core/PathParts.h"
#include "tests/bridges/FakeKiCadNine.h"
#include "tests/support/CommandRun.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;
using mivra::test::ReadFileBytes;

namespace built_kicad_package_test {

// The names that plugin.json makes KiCad look for in the plug-in folder:
// the action's entry point and its icons, one a line.
std::string ReferencedFiles(const fs::path& manifest) {
    return mivra::test::RunCommand("jq -r '.actions[0] | .entrypoint, .\"icons-light\"[], .\"icons-dark\"[]' '" +
                                   manifest.string() + "' | sort -u")
        .output;
}

TEST(BuiltKiCadPackage, InstallsIntoKiCadNineFromWhatTheBuildStaged) {
    mivra::test::TestEnvironment env;
    const fs::path programFolder = fs::path(MIVRA_PROGRAM_PATH).parent_path();
    const fs::path package = programFolder / "Lonvexes/KiCad";

    fake_kicad_nine::Install(env);

    std::vector<std::string> balloons;
    torvane::bridge::SetBridgeBalloonSink([&balloons](int, int, const std::string& text) { balloons.push_back(text); });
    SetProgramFolderForTesting(programFolder.string());
    const bool installed = torvane::kicad::InstallIfNeeded();
    SetProgramFolderForTesting("");
    torvane::bridge::SetBridgeBalloonSink({});
    ASSERT_TRUE(installed) << (balloons.empty() ? "no balloon" : balloons.front());
    // Nothing is wrong with the package; the one balloon tells the user to
    // switch on KiCad 9's API server.
    ASSERT_EQ(balloons.size(), 1u);
    EXPECT_EQ(balloons[0].rfind("KiCad Lonvex: KiCad 9.0 runs the plug-in only with its API server on.", 0), 0u)
        << balloons[0];

    const fs::path plugin = env.dataHome() / "kicad/9.0/plugins/org.torvane.kicad-lon-vex";
    // The build's own exporter and the shipped manifest, as the build made them.
    EXPECT_EQ(ReadFileBytes(plugin / "KiCadOdbExport"), ReadFileBytes(KICAD_EXPORTER_PATH));
    EXPECT_EQ(ReadFileBytes(plugin / "plugin.json"),
              ReadFileBytes(fs::path(MIVRA_TEST_DATA_DIR) / "../../data/Lonvexes/KiCad/plugin.json"));
    EXPECT_TRUE((fs::status(plugin / "KiCadOdbExport").permissions() & fs::perms::owner_exec) != fs::perms::none);
    // Every file the manifest names is in the plug-in folder, a PNG for the icons.
    const std::string referenced = ReferencedFiles(plugin / "plugin.json");
    EXPECT_EQ(referenced, "KiCadOdbExport\nicon-150.png\nicon-200.png\nicon.png\n");
    for (const char* icon : {"icon.png", "icon-150.png", "icon-200.png"}) {
        EXPECT_EQ(ReadFileBytes(plugin / icon).substr(0, 8), "\x89PNG\r\n\x1a\n") << icon;
        EXPECT_EQ(ReadFileBytes(plugin / icon), ReadFileBytes(package / icon)) << icon;
    }
    // The package's manifest of file times stays in the package.
    EXPECT_TRUE(fs::is_regular_file(package / "BFM_KiCad.ini"));
    EXPECT_EQ(std::distance(fs::directory_iterator(plugin), fs::directory_iterator()), 5);
}

}  // namespace built_kicad_package_test
