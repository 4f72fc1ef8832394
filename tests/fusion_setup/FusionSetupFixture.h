#pragma once
// One user of the Fusion set-up in an isolated test run: a roaming and a
// local data folder, a package (AddIn tree with its manifests, the hand-off
// program), Fusion installations as fixture trees, and the program as built.

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bridgecommon/BfmManifest.h"
#include "platform/FileTime.h"
#include "tests/bridges/FusionFixtures.h"
#include "tests/support/CommandRun.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace fusion_setup_test {

namespace fs = std::filesystem;

// 2020-01-01 and 2021-01-01 as FILETIMEs: the package times of two releases.
constexpr uint64_t kOldRelease = 132223104000000000ULL;
constexpr uint64_t kNewRelease = 132539328000000000ULL;

inline const std::vector<std::string> kPackageFiles = {"AddIn/Torvane_FusionOdbExport.py",
                                                       "AddIn/Torvane_FusionOdbExport.manifest",
                                                       "AddIn/archive_validation.py",
                                                       "AddIn/stackup_compat.py",
                                                       "AddIn/save_policy.py",
                                                       "AddIn/fusion_spacing.py",
                                                       "AddIn/resources/lon_vex/16x16.png",
                                                       "AddIn/resources/lon_vex/32x32.png",
                                                       "AddIn/resources/lon_vex/64x64.png",
                                                       "Bin/FusionExportHelper.exe"};

inline std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline fs::path AddInOf(const fs::path& appData) {
    return appData / "Autodesk/Autodesk Fusion 360/API/AddIns/Torvane_FusionOdbExport";
}

// Every file and folder below a folder with its bytes and time: a picture
// to compare before and after a run.
inline std::map<std::string, std::string> Picture(const fs::path& folder) {
    std::map<std::string, std::string> picture;
    if (!fs::exists(folder)) return picture;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).string();
        uint64_t time = 0;
        mivra::platform::ReadLastWriteTime(entry.path().string(), time);
        picture[name] =
            entry.is_directory() ? "<folder>" : mivra::test::ReadFileBytes(entry.path()) + "@" + std::to_string(time);
    }
    return picture;
}

struct FusionUser {
    mivra::test::TestEnvironment env;
    fs::path roam = env.root() / "roam";
    fs::path local = env.root() / "local";
    fs::path package = env.root() / "Lonvexes" / "Fusion";

    FusionUser() { WritePackage(kOldRelease); }

    void WritePackage(uint64_t release, const std::string& edition = "1") {
        for (const std::string& file : kPackageFiles) WritePackageFile(file, file + " " + edition, release);
    }
    void WritePackageFile(const std::string& relative, const std::string& bytes, uint64_t release) {
        mivra::test::WriteFileInFolders(package / relative, bytes);
        mivra::platform::SetLastWriteTime((package / relative).string(), release);
        std::string message;
        bridge_files::WriteManifest((package / relative).parent_path().string(), message);
    }
    // The Fusion of the user's deployment folder (its profile: roam).
    fs::path DeployedFusion(const std::string& build = "abc") {
        return fusion_fixtures::MakeFusion(local / "Autodesk/webdeploy/production" / build);
    }
    // Fusion installations with their own profiles, saved as an earlier run
    // saves them; the deployed Fusion first.
    std::vector<fs::path> ThreeProfiles() {
        const fs::path deployed = DeployedFusion();
        std::vector<std::string> lines = {"[Fusion]", "Count=3", "Executable0=" + deployed.string(),
                                          "AppData0=" + roam.string()};
        std::vector<fs::path> profiles = {roam};
        for (const char* name : {"second", "third"}) {
            const fs::path exe = fusion_fixtures::MakeFusion(env.root() / name / "Fusion");
            const fs::path profile = fusion_fixtures::MakeProfile(env.root() / name / "profile");
            const std::string index = std::to_string(profiles.size());
            lines.push_back("Executable" + index + "=" + exe.string());
            lines.push_back("AppData" + index + "=" + profile.string());
            profiles.push_back(profile);
        }
        fusion_fixtures::WriteUtf16Ini(local / "FusionOdbExport/Installation.ini", lines);
        return profiles;
    }

    // The program with the words and the isolated test folders; standard
    // error joined to the output.
    std::string Command(const std::vector<std::string>& words, bool testFolders = true,
                        const std::string& environment = "") const {
        std::string command = environment + " " + Quote(FUSION_EXPORT_SETUP_PATH);
        for (const std::string& word : words) command += " " + Quote(word);
        if (testFolders) {
            command += " /package " + Quote(package.string()) + " /test-appdata " + Quote(roam.string()) +
                       " /test-localappdata " + Quote(local.string());
        }
        return command;
    }
    mivra::test::CommandResult Run(const std::vector<std::string>& words, bool testFolders = true,
                                   const std::string& environment = "") {
        return mivra::test::RunCommand(Command(words, testFolders, environment) + " 2>&1");
    }
};

inline size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

}  // namespace fusion_setup_test
