#pragma once
// One user of the OrCAD set-up: a home folder, a local data folder and a
// package with the three runtime files and their manifests, all below a
// private test root; the program as built is run on it.

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bridgecommon/BfmManifest.h"
#include "platform/FileTime.h"
#include "tests/support/CommandRun.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace orcad_setup_test {

namespace fs = std::filesystem;

// 2020-01-01 and 2021-01-01 as FILETIMEs: the package times of two releases.
constexpr uint64_t kOldRelease = 132223104000000000ULL;
constexpr uint64_t kNewRelease = 132539328000000000ULL;

inline std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

struct OrcadUser {
    mivra::test::TestEnvironment env;
    fs::path home = env.homeDir();
    fs::path local = env.dataHome();
    fs::path package = env.root() / "Lonvexes" / "OrCAD";
    fs::path data = local / "OrcadOdbExport";
    fs::path skill = home / "pcbenv/orcadx.ilinit";
    fs::path tcl = home / "cdssetup/canvas/resources/unison/customMenus.tcl";

    OrcadUser() { WritePackage(kOldRelease); }

    // The package's three files with the given package time.
    void WritePackage(uint64_t release, const std::string& edition = "1") {
        WritePackageFile("Skill/orcad_lon_vex.il", "(printf \"Lonvex " + edition + "\\n\")\n", release);
        WritePackageFile("Tcl/orcad_odbpp_menu.tcl", "puts \"Lonvex menu " + edition + "\"\n", release);
        WritePackageFile("Bin/OrcadExportHelper", "helper " + edition, release);
    }
    void WritePackageFile(const std::string& relative, const std::string& bytes, uint64_t release) {
        mivra::test::WriteFileInFolders(package / relative, bytes);
        mivra::platform::SetLastWriteTime((package / relative).string(), release);
        std::string message;
        bridge_files::WriteManifest((package / relative).parent_path().string(), message);
    }

    // Runs the program with the words (quoted for the shell) and the test
    // folders; standard error joined to the output.  `prefix` goes before
    // the program (variables for it alone).
    // The set-up's command line for the words (with the test's folders).
    std::string Command(const std::vector<std::string>& words, bool testFolders = true,
                        const std::string& prefix = "") const {
        std::string command = prefix + Quote(ORCAD_EXPORT_SETUP_PATH);
        for (const std::string& word : words) command += " " + Quote(word);
        if (testFolders) {
            command += " /package " + Quote(package.string()) + " /test-home " + Quote(home.string()) +
                       " /test-localappdata " + Quote(local.string());
        }
        return command;
    }
    mivra::test::CommandResult Run(const std::vector<std::string>& words, bool testFolders = true,
                                   const std::string& prefix = "") {
        return mivra::test::RunCommand(Command(words, testFolders, prefix) + " 2>&1");
    }

    std::vector<fs::path> BackupFolders() const {
        std::vector<fs::path> folders;
        if (!fs::exists(data / "Backups")) return folders;
        for (const auto& entry : fs::directory_iterator(data / "Backups")) folders.push_back(entry.path());
        std::sort(folders.begin(), folders.end());
        return folders;
    }
};

inline std::string Bytes(const fs::path& path) {
    return mivra::test::ReadFileBytes(path);
}

}  // namespace orcad_setup_test
