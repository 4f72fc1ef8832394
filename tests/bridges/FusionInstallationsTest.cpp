/*
 * Checks how versions compare, how Fusion installations are found and sorted, which add-in
 * profiles are listed and which running Fusion processes count. The tests that touch the system
 * each build their own TestEnvironment, lay out fixture folders and registry entries in it, and
 * then compare what the detection functions return with that layout. Everything a search should
 * meet has to be in place before the call, including the file time that decides between two equal
 * versions. The process test starts real programs, which must stay alive while the list is read.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/bridges/FusionInstallations.h"
#include "platform/FileTime.h"
#include "tests/bridges/FusionFixtures.h"
#include "tests/bridges/RunningProgram.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;
using mivra::platform::RegistryRoot;
using mivra::platform::RegistryText;
using mivra::platform::RegistryView;

namespace fusion_installations_test {

// A failed ASSERT_TRUE leaves this helper but not the calling test, so the failure is recorded and
// the test goes on to its own checks. The entry text ends the key path, so "{A}" and "{B}" become
// separate keys.
void SetUninstallValue(RegistryRoot root, RegistryView view, const std::string& entry, const std::string& name,
                       const std::string& value) {
    ASSERT_TRUE(mivra::platform::RegistrySetValue(
        root, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + entry, view, name, RegistryText(value)));
}

TEST(FusionInstallations, CompareVersions) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // Parts compare as numbers, so 2.0.10 is above 2.0.9, and absent parts count as zero, so 2.0
    // equals 2.0.0.0. Letter case makes no difference: 2.0a equals 2.0A but is below 2.0b.
    const Case cases[] = {
        {"2.0.10", "2.0.9", 1}, {"2.0", "2.0.0.0", 0},     {"0.1.7", "0.1.7.0", 0}, {"0.1.6.9", "0.1.7.0", -1},
        {"", "0.0.1", -1},      {"", "0.0.0", 0},          {"2.0a", "2.0A", 0},     {"2.0a", "2.0b", -1},
        {"10", "9.9.9", 1},     {"1.2.3.4", "1.2.3.4", 0},
    };
    for (const Case& c : cases) {
        const int result = torvane::fusion::CompareVersions(c.a, c.b);
        // The result is reduced to -1, 0 or 1, so the comparison may return any magnitude: 5
        // becomes 1 - 0 = 1 and -5 becomes 0 - 1 = -1.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
        // Swapped arguments must give the opposite sign; without that a sort using this comparison
        // would have no consistent order.
        const int reverse = torvane::fusion::CompareVersions(c.b, c.a);
        EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign) << c.b << " vs " << c.a;
    }
}

// Uninstall entries (display icon and install location), the folders beside
// the icon's and the deployment folder give every complete executable once,
// sorted: higher version first, with equal versions the newer file.
TEST(FusionInstallations, DetectionFindsEveryPlaceAndSortsBestFirst) {
    mivra::test::TestEnvironment env;
    const fs::path prod = env.root() / "programs" / "production";
    const fs::path inst = env.root() / "programs" / "inst";
    const fs::path deployed = env.dataHome() / "Autodesk/webdeploy/production/hashX";
    if (!fusion_fixtures::MakeVersionedFusion(prod / "v10", "2.0.10.0") ||
        !fusion_fixtures::MakeVersionedFusion(prod / "v9", "2.0.9.0") ||
        !fusion_fixtures::MakeVersionedFusion(inst / "bin", "2.0.10.0")) {
        GTEST_SKIP() << "objcopy is not installed";
    }
    fusion_fixtures::MakeFusion(deployed);
    // Lies beside v9 just as v10 does, but is made without the Electronics part, so it must be
    // missing from the result.
    fusion_fixtures::MakeFusion(prod / "incomplete", false);
    // A complete installation with its own registry entry {C}; it is left out because of the
    // display name that entry carries.
    fusion_fixtures::MakeFusion(env.root() / "programs" / "extra");
    const uint64_t now = torvane::fusion::LastWriteTime((prod / "v10/Fusion360.exe").string());
    ASSERT_TRUE(mivra::platform::SetLastWriteTime((inst / "bin/Fusion360.exe").string(), now - 10000000));

    SetUninstallValue(RegistryRoot::LocalMachine, RegistryView::Registry32, "{A}", "DisplayName", "Autodesk Fusion");
    // The icon value is a quoted path followed by ",0", and both have to come off before it names
    // a file. It leads to v9 alone; v10 is reached as a folder beside it.
    SetUninstallValue(RegistryRoot::LocalMachine, RegistryView::Registry32, "{A}", "DisplayIcon",
                      "\"" + (prod / "v9/Fusion360.exe").string() + "\",0");
    SetUninstallValue(RegistryRoot::CurrentUser, RegistryView::Default, "{B}", "DisplayName", "AUTODESK FUSION 360");
    // Names the folder above bin, so the search has to look below the install location as well.
    // The upper-case display name shows that case is ignored there.
    SetUninstallValue(RegistryRoot::CurrentUser, RegistryView::Default, "{B}", "InstallLocation", inst.string());
    SetUninstallValue(RegistryRoot::CurrentUser, RegistryView::Default, "{C}", "DisplayName",
                      "Autodesk Fusion 360 Extra");
    SetUninstallValue(RegistryRoot::CurrentUser, RegistryView::Default, "{C}", "InstallLocation",
                      (env.root() / "programs" / "extra").string());

    const std::vector<torvane::fusion::InstalledFusionVersion> found = torvane::fusion::DetectInstallations();
    const std::vector<std::pair<std::string, fs::path>> expected = {
        {"2.0.10.0", prod / "v10"}, {"2.0.10.0", inst / "bin"}, {"2.0.9.0", prod / "v9"}, {"", deployed}};
    ASSERT_EQ(found.size(), expected.size());
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].Version, expected[i].first) << i;
        EXPECT_EQ(found[i].InstallFolder, expected[i].second.string()) << i;
        EXPECT_EQ(found[i].Executable, (expected[i].second / "Fusion360.exe").string()) << i;
    }

    std::vector<fusion_location::Location> locations;
    std::string message;
    // None of these installations has a profile of its own, so each location must point to the
    // configuration folder of the test environment.
    ASSERT_TRUE(torvane::fusion::CollectLocations(locations, message, false)) << message;
    for (const fusion_location::Location& location : locations) {
        EXPECT_EQ(location.AppData, (env.root() / "config").string()) << location.Executable;
    }
}

TEST(FusionInstallations, ProfilesWithTheAddInAreListedOnce) {
    mivra::test::TestEnvironment env;
    const fs::path user = env.root() / "config";
    const fs::path addIn = user / "Autodesk/Autodesk Fusion 360/API/AddIns/Torvane_FusionOdbExport";
    std::vector<fusion_location::Location> locations;
    std::string message;
    // With true, the call also lists profiles that hold the add-in. Finding none is a success with
    // an empty list, not an error.
    ASSERT_TRUE(torvane::fusion::CollectLocations(locations, message, true)) << message;
    EXPECT_TRUE(locations.empty());
    EXPECT_FALSE(torvane::fusion::IsInstalled());

    // The manifest alone is enough for the profile to count as holding the add-in.
    mivra::test::WriteFileInFolders(addIn / "Torvane_FusionOdbExport.manifest", "{}");
    ASSERT_TRUE(torvane::fusion::CollectLocations(locations, message, true)) << message;
    ASSERT_EQ(locations.size(), 1u);
    EXPECT_EQ(locations[0].Executable, "");
    EXPECT_EQ(locations[0].AppData, user.string());
    EXPECT_FALSE(torvane::fusion::IsInstalled());
    // The vector still holds the entry from the call before, so the empty result also proves that
    // the list is replaced and not appended to.
    ASSERT_TRUE(torvane::fusion::CollectLocations(locations, message, false)) << message;
    EXPECT_TRUE(locations.empty());
}

// A Fusion360.exe of this user counts as running; one of another user (as
// root, started through setpriv) contributes nothing and is no failure.
TEST(FusionInstallations, RunningFusionOfThisUserOnly) {
    mivra::test::TestEnvironment env;
    const fs::path own = env.root() / "own";
    fusion_fixtures::MakeFusion(own);
    bridge_test::RunningProgram running(own / "Fusion360.exe");
    ASSERT_TRUE(running.running());
    std::vector<std::string> paths;
    std::string message;
    ASSERT_TRUE(torvane::fusion::ListRunningFusion(paths, message)) << message;
    // Looks for the one path instead of comparing the whole list, because the same user may have
    // other matching programs running.
    EXPECT_NE(std::find(paths.begin(), paths.end(), (own / "Fusion360.exe").string()), paths.end());

    // The check of the user's own process is done by now; a skip here drops just the part about
    // the other user.
    if (::getuid() != 0) GTEST_SKIP() << "another user's process needs root to start";
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed";
    const fs::path foreign = env.root() / "foreign";
    fusion_fixtures::MakeFusion(foreign);
    // The other user must be able to pass through each folder down to the program. The loop adds
    // the rights from foreign up to and including the environment's root, and stops at the root's
    // parent.
    for (fs::path p = foreign; p != env.root().parent_path(); p = p.parent_path()) {
        fs::permissions(p, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    }
    bridge_test::RunningProgram other(foreign / "Fusion360.exe", 65534);
    ASSERT_TRUE(other.running());
    paths.clear();
    ASSERT_TRUE(torvane::fusion::ListRunningFusion(paths, message)) << message;
    EXPECT_EQ(std::find(paths.begin(), paths.end(), (foreign / "Fusion360.exe").string()), paths.end());
    // The first program is still running, so the other user's process must not have cost the list
    // its valid entry.
    EXPECT_NE(std::find(paths.begin(), paths.end(), (own / "Fusion360.exe").string()), paths.end());
}

}  // namespace fusion_installations_test
