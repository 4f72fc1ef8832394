/*
 * Checks how saved installation lists are read, how paths are normalized, which executables
 * qualify, and how executables are matched with Add-In profiles. Most tests are tables whose rows
 * go through one function and compare result, output and error text. The profile tests share a
 * fixture that lays out a user profile, a deployed, a portable and an unrelated installation.
 * Detected, running and saved entries then flow into BuildLocations, which merges them into one
 * list or gives an error and an empty list.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/bridges/FusionLocation.h"
#include "tests/bridges/FusionFixtures.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;
using fusion_fixtures::MakeFusion;
using fusion_fixtures::MakeProfile;

namespace fusion_location_test {

TEST(FusionLocation, SavedListIsReadFromUtf16) {
    struct Case {
        const char* what;
        // An empty vector means that no file is written, while a vector with one empty line writes
        // a file without content; the first is a valid empty list, the second an error.
        std::vector<std::string> lines;  // none: no file
        bool ok;
        size_t entries;
        const char* error;
        const char* firstAppData = "";
    };
    const std::string exe = "/opt/F/Fusion360.exe";
    // Builds the largest accepted list, 128 entries; the row with 129 shows that the next count is
    // refused before any entry is read.
    std::vector<std::string> full = {"[Fusion]", "Count=128"};
    for (int i = 0; i < 128; ++i) {
        full.push_back("Executable" + std::to_string(i) + "=" + exe);
        full.push_back("AppData" + std::to_string(i) + "=/home/u" + std::to_string(i) + "/.config/");
    }
    // A bad count fails with no entries, but a bad entry keeps those read before it: in "relative
    // AppData" entry 0 is stored, entry 1 fails, and one location remains. Count=001 reads as 1,
    // and /p/../home/a is stored as /home/a.
    const Case cases[] = {
        {"no file", {}, true, 0, ""},
        {"count 0", {"[Fusion]", "Count=0"}, true, 0, ""},
        {"count 128", full, true, 128, ""},
        {"count 129", {"[Fusion]", "Count=129"}, false, 0, "Invalid saved Fusion installation list."},
        {"letter after digits", {"[Fusion]", "Count=12a"}, false, 0, "Invalid saved Fusion installation list."},
        {"empty count", {"[Fusion]", "Count="}, false, 0, "Invalid saved Fusion installation list."},
        {"no count", {"[Fusion]"}, false, 0, "Invalid saved Fusion installation list."},
        {"empty file", {""}, false, 0, "Invalid saved Fusion installation list."},
        {"leading zeros, keys in any order",
         {"[Fusion]", "AppData0=/p/../home/a", "Count=001", "Executable0=" + exe},
         true,
         1,
         "",
         "/home/a"},
        {"relative AppData",
         {"[Fusion]", "Count=2", "Executable0=" + exe, "AppData0=/a", "Executable1=" + exe, "AppData1=profile"},
         false,
         1,
         "Incomplete saved Fusion installation list.",
         "/a"},
        {"empty AppData",
         {"[Fusion]", "Count=1", "Executable0=" + exe, "AppData0="},
         false,
         0,
         "Incomplete saved Fusion installation list."},
    };
    for (const Case& c : cases) {
        // A fresh environment for each row keeps the file of one row from being read by the next,
        // which matters most for the row that expects no file.
        mivra::test::TestEnvironment env;
        const fs::path local = env.root() / "local";
        if (!c.lines.empty() &&
            !fusion_fixtures::WriteUtf16Ini(local / "FusionOdbExport" / "Installation.ini", c.lines)) {
            GTEST_SKIP() << "iconv is not installed";
        }
        std::vector<fusion_location::Location> locations;
        std::string error;
        EXPECT_EQ(fusion_location::ReadSavedLocations(local.string(), locations, error), c.ok) << c.what;
        EXPECT_EQ(locations.size(), c.entries) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        // Contents are compared for rows with exactly one entry, including the failed row that
        // keeps its first; the 128-entry row is checked by count alone.
        if (c.entries == 1) {
            EXPECT_EQ(locations[0].Executable, exe) << c.what;
            EXPECT_EQ(locations[0].AppData, c.firstAppData) << c.what;
        }
    }
}

TEST(FusionLocation, NormalizePath) {
    // Dot parts are resolved and ".." stops at the root, so /a/./c/../b gives /a/b and /.. gives
    // /. Relative paths, overlong paths and those with a quote or line break are refused by
    // returning an empty text.
    const std::pair<std::string, std::string> cases[] = {
        {"/a/b/", "/a/b"},
        {"/a//b", "/a/b"},
        {"/a/./c/../b", "/a/b"},
        {"/", "/"},
        {"/..", "/"},
        {"rel/a", ""},
        {"", ""},
        {"/a\"b", ""},
        {"/a\nb", ""},
        {"/a\rb", ""},
        {"/x/" + std::string(40000, 'a'), ""},
    };
    for (const auto& [path, normal] : cases) {
        EXPECT_EQ(fusion_location::NormalizePath(path), normal) << path;
        // Normalizing a result again must not change it, so callers may compare stored and new
        // paths without tracking which were normalized. Refused paths stay empty.
        EXPECT_EQ(fusion_location::NormalizePath(normal), normal) << "idempotent: " << path;
    }
}

TEST(FusionLocation, ElectronicsApiCheck) {
    mivra::test::TestEnvironment env;
    // The file name is matched without regard to case, but as a whole: the next fixture, with .bak
    // at the end, is refused.
    const fs::path upper = MakeFusion(env.root() / "upper", true, "FUSION360.EXE");
    const fs::path extension = MakeFusion(env.root() / "ext", true, "Fusion360.exe.bak");
    const fs::path noEagle = MakeFusion(env.root() / "noeagle", false);
    // LibEagle must be a folder. Here it exists as a plain file, which does not count.
    const fs::path eagleFile = MakeFusion(env.root() / "eaglefile", false);
    mivra::test::WriteFileInFolders(env.root() / "eaglefile/Applications/Electron/LibEagle", "");
    // The executable's name is taken by a folder. The MakeFusion call after it supplies the
    // remaining parts under another program name, so the wrong kind of Fusion360.exe is the reason
    // for the refusal.
    fs::create_directories(env.root() / "dir/Fusion360.exe");
    MakeFusion(env.root() / "dir", true, "other");
    EXPECT_TRUE(fusion_location::HasElectronicsApi(upper.string()));
    EXPECT_FALSE(fusion_location::HasElectronicsApi(extension.string()));
    EXPECT_FALSE(fusion_location::HasElectronicsApi(noEagle.string()));
    EXPECT_FALSE(fusion_location::HasElectronicsApi(eagleFile.string()));
    EXPECT_FALSE(fusion_location::HasElectronicsApi((env.root() / "dir/Fusion360.exe").string()));
    EXPECT_FALSE(fusion_location::HasElectronicsApi("Fusion360.exe"));

    // The second path differs by "/./" alone and normalizes to the first, so it is dropped as a
    // duplicate. noEagle fails the Electronics check and is not added, which leaves one entry.
    std::vector<std::string> list;
    fusion_location::AddExecutable(list, upper.string());
    fusion_location::AddExecutable(list, (env.root() / "upper/./FUSION360.EXE").string());
    fusion_location::AddExecutable(list, noEagle.string());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], upper.string());
}

// env comes first because members are initialized in order of declaration and the paths below it
// are built from its root. The constructor body then adds the two PortableData folders beside BIN,
// which turn that installation into a portable one. Nothing ties "other" to a profile, so it needs
// a saved entry.
struct FusionProfilesFixture : ::testing::Test {
    mivra::test::TestEnvironment env;
    std::string user = MakeProfile(env.root() / "user/.config").string();
    std::string installed = MakeFusion(env.root() / "webdeploy/production/abc").string();
    std::string portable = MakeFusion(env.root() / "portable/BIN").string();
    std::string other = MakeFusion(env.root() / "other").string();
    FusionProfilesFixture() {
        MakeProfile(env.root() / "portable/PortableData/Roaming");
        fs::create_directories(env.root() / "portable/PortableData/Local");
    }
};

TEST_F(FusionProfilesFixture, BuildLocations) {
    using fusion_location::Location;
    const std::string secondProfile = MakeProfile(env.root() / "second").string();
    // An existing folder without the API subfolder, to tell "no profile there" from "no such
    // folder".
    const std::string bare = (env.root() / "bare").string();
    fs::create_directories(bare);
    const std::string broken = MakeFusion(env.root() / "broken", false).string();
    struct Case {
        const char* what;
        std::vector<std::string> detected, running;
        std::vector<Location> saved;
        std::vector<Location> expected;
        std::string error;
    };
    const std::string portableProfile = (env.root() / "portable/PortableData/Roaming").string();
    // Detected entries come first, then running, then saved, and an executable appears once: in
    // the order row the saved copy of "installed" adds nothing, so four inputs give three
    // locations. For a repeated saved executable the later profile wins. A saved executable that
    // is gone is dropped silently, whereas a running one that cannot be used fails the whole call.
    const Case cases[] = {
        {"nothing", {}, {}, {}, {}, ""},
        {"detected goes to the user's profile", {installed}, {}, {}, {{installed, user}}, ""},
        {"portable BIN wins over detected", {portable}, {}, {}, {{portable, portableProfile}}, ""},
        {"order: detected, running, saved",
         {installed},
         {portable},
         {{other, secondProfile}, {installed, user}},
         {{installed, user}, {portable, portableProfile}, {other, secondProfile}},
         ""},
        {"later saved entry wins",
         {installed},
         {},
         {{installed, bare}, {installed, secondProfile}},
         {{installed, secondProfile}},
         ""},
        {"saved user profile needs no API folder", {other}, {}, {{other, user + "/"}}, {{other, user}}, ""},
        {"saved profile without API folder",
         {installed},
         {},
         {{installed, bare}},
         {},
         "The selected Fusion profile must contain Autodesk\\Autodesk Fusion 360\\API."},
        {"uninstalled saved executable dropped",
         {installed},
         {},
         {{(env.root() / "gone/Fusion360.exe").string(), user}},
         {{installed, user}},
         ""},
        {"running without LibEagle",
         {installed},
         {broken},
         {},
         {},
         "Running Fusion lacks the required Electronics API: " + broken},
        {"running, unknown profile",
         {},
         {other},
         {},
         {},
         "Fusion was found, but its Add-In profile cannot be identified automatically: " + other},
    };
    for (const Case& c : cases) {
        // Both outputs start with old content, so a row passes just when the call clears them
        // itself, on success and on failure.
        std::vector<Location> locations = {{"stale", "stale"}};
        std::string error = "stale";
        const bool ok = fusion_location::BuildLocations(c.detected, c.running, c.saved, user, locations, error);
        EXPECT_EQ(ok, c.error.empty()) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        // A wrong size ends the test here, because the loop below indexes both lists with the same
        // counter.
        ASSERT_EQ(locations.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < locations.size(); ++i) {
            EXPECT_EQ(locations[i].Executable, c.expected[i].Executable) << c.what << " #" << i;
            EXPECT_EQ(locations[i].AppData, c.expected[i].AppData) << c.what << " #" << i;
        }
    }
}

TEST_F(FusionProfilesFixture, PortableNeedsBothPortableFolders) {
    // With Local gone, Roaming alone no longer marks the installation as portable.
    fs::remove_all(env.root() / "portable/PortableData/Local");
    fusion_location::Location location;
    std::string error;
    // The true argument allows falling back to the user's profile. The same call with false has
    // nothing left to choose and fails.
    ASSERT_TRUE(fusion_location::IdentifyProfile(portable, "", true, user, location, error)) << error;
    EXPECT_EQ(location.AppData, user);
    EXPECT_FALSE(fusion_location::IdentifyProfile(portable, "", false, user, location, error));
    // The location object was filled by the successful call before, so a failure must not leave a
    // usable executable in it.
    EXPECT_EQ(location.Executable, "");
    // The fallback is allowed here, but there is no user profile folder to fall back to, which
    // gives an error of its own.
    EXPECT_FALSE(fusion_location::IdentifyProfile(installed, "", true, "", location, error));
    EXPECT_EQ(error, "Fusion AppData is unavailable.");
}

}  // namespace fusion_location_test
