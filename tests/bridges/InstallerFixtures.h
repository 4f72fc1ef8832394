#pragma once
// Fixture trees for the bridge installer tests: package folders with
// stand-in programs, the stand-ins' run log and script, registry hives, a
// recorder of the installers' balloon tips, and the reference tools
// (sha256sum, iconv) and the command-line driver the tests compare with.

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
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

// A path quoted for the shell.
inline std::string Quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// What a shell command writes (standard output, and standard error when the
// command redirects it) and its exit code (-1 when it did not exit).
struct CommandRun {
    int code = -1;
    std::string output;
};
inline CommandRun RunCommand(const std::string& command) {
    CommandRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, got);
    int status = pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
inline std::string Shell(const std::string& command) {
    return RunCommand(command).output;
}

// sha256sum of a file in upper case.
inline std::string ReferenceDigest(const fs::path& path) {
    std::string digest = Shell("sha256sum " + Quoted(path)).substr(0, 64);
    for (char& c : digest) c = char(std::toupper(static_cast<unsigned char>(c)));
    return digest;
}

// A UTF-16LE INI file decoded by iconv: key -> value of every "key=value".
inline std::map<std::string, std::string> DecodeUtf16Ini(const fs::path& path) {
    std::map<std::string, std::string> values;
    std::string text = Shell("iconv -f UTF-16LE -t UTF-8 " + Quoted(path));
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text = text.substr(3);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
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
