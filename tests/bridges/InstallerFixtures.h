#pragma once
// Fixture trees for the bridge installer tests: package folders with
// stand-in programs, the stand-ins' run log and script, registry hives, and
// a recorder of the installers' balloon tips.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/bridges/InstallerServices.h"
#include "app/core/PathParts.h"
#include "platform/FileTime.h"
#include "tests/support/TestEnvironment.h"

namespace installer_fixtures {

namespace fs = std::filesystem;

inline void WriteFile(const fs::path& path, const std::string& bytes, uint64_t fileTime = 0) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    if (fileTime) mivra::platform::SetLastWriteTime(path.string(), fileTime);
}

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void CopyProgram(const std::string& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms(0755));
}

// The program folder, the stand-ins' log and script, and the balloons of one
// test; everything is undone when it goes.
class InstallerFixture {
public:
    InstallerFixture() {
        SetProgramFolderForTesting(programFolder().string());
        env_.SetVariable("MIVRA_STANDIN_LOG", logPath().string());
        env_.SetVariable("MIVRA_STANDIN_SCRIPT", scriptPath().string());
        torvane::bridge::SetBridgeBalloonSink([this](int, int, const std::string& text) { balloons_.push_back(text); });
    }
    ~InstallerFixture() {
        SetProgramFolderForTesting("");
        torvane::bridge::SetBridgeBalloonSink(nullptr);
    }

    mivra::test::TestEnvironment& env() { return env_; }
    fs::path root() const { return env_.root(); }
    fs::path programFolder() const { return env_.root() / "program"; }
    fs::path logPath() const { return env_.root() / "standin.log"; }
    fs::path scriptPath() const { return env_.root() / "standin.script"; }

    // Script lines: {verb, code, action, args...}, joined by tabs.
    void Script(const std::vector<std::vector<std::string>>& lines) {
        std::string text;
        for (const auto& fields : lines) {
            for (size_t i = 0; i < fields.size(); ++i) text += (i ? "\t" : "") + fields[i];
            text += "\n";
        }
        WriteFile(scriptPath(), text);
    }

    std::vector<std::string> Runs() const {
        std::vector<std::string> lines;
        std::ifstream in(logPath());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    void ClearRuns() { fs::remove(logPath()); }

    const std::vector<std::string>& balloons() const { return balloons_; }

private:
    mivra::test::TestEnvironment env_;
    std::vector<std::string> balloons_;
};

}  // namespace installer_fixtures
