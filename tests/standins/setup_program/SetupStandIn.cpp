// A stand-in for the set-up and bridge programs that Mivra runs (the Altium
// bridge program, the CADSTAR, OrCAD set-up programs): it records how it was
// run and answers as a script says.
//
// - One line per run is appended to $MIVRA_STANDIN_LOG (when set):
//   the program's file name, its working folder and each argument,
//   separated by '|'.
// - The verb is the argument after "-Action" when the first argument is
//   "-Action", else the first argument.
// - $MIVRA_STANDIN_SCRIPT (when set) names a file of tab-separated lines
//   "VERB<TAB>CODE[<TAB>ACTION<TAB>ARG...]"; the lines whose VERB is the
//   verb (or "*"), or "verb@WORD" when one argument is WORD, run their
//   actions in order, and the first of them gives the exit code (0 when no
//   line matches).  Actions:
//     write-ini PATH SECTION KEY VALUE   one INI value
//     install SOURCE TARGET              a packaged file by the timestamp rule
//     append PATH TEXT                   a line at the end of a file
//     remove PATH                        a file
//     sleep MS
//     say TEXT                           a line on standard error, as a set-up tells its failure

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bridgecommon/BridgeFiles.h"
#include "bridgecommon/DirectoryTree.h"
#include "platform/IniFile.h"

#ifdef MIVRA_STANDIN_POLICY
__attribute__((used, section(".mivra_version"))) const char kStandInVersionBlock[] =
    "FileVersion=0.1.8.0\nBridgeTimestampPolicy=1\n";
#else
__attribute__((used, section(".mivra_version"))) const char kStandInVersionBlock[] = "FileVersion=0.1.8.0\n";
#endif

namespace {

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
    return fields;
}

void MakeParent(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) EnsureDirectoryTree(path.substr(0, slash));
}

bool RunAction(const std::vector<std::string>& fields) {
    if (fields.size() < 3) return true;
    const std::string& action = fields[2];
    if (action == "write-ini" && fields.size() == 7) {
        MakeParent(fields[3]);
        return mivra::platform::WritePrivateProfileStringUtf8(fields[4].c_str(), fields[5].c_str(), fields[6].c_str(),
                                                              fields[3].c_str());
    }
    if (action == "install" && fields.size() == 5) {
        MakeParent(fields[4]);
        std::string message;
        return bridge_files::InstallFileLocked(fields[3], fields[4], message);
    }
    if (action == "append" && fields.size() == 5) {
        MakeParent(fields[3]);
        std::ofstream(fields[3], std::ios::app) << fields[4] << "\n";
        return true;
    }
    if (action == "remove" && fields.size() == 4) return unlink(fields[3].c_str()) == 0 || errno == ENOENT;
    if (action == "say" && fields.size() == 4) {
        std::fprintf(stderr, "%s\n", fields[3].c_str());
        return true;
    }
    if (action == "sleep" && fields.size() == 4) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(fields[3].c_str())));
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* log = std::getenv("MIVRA_STANDIN_LOG")) {
        std::string name = argv[0];
        name = name.substr(name.find_last_of('/') + 1);
        char cwd[4096] = "";
        if (!getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
        std::string line = name + "|" + cwd;
        for (int i = 1; i < argc; ++i) line += std::string("|") + argv[i];
        std::ofstream(log, std::ios::app) << line << "\n";
    }
    std::string verb = argc > 2 && std::string(argv[1]) == "-Action" ? argv[2] : argc > 1 ? argv[1] : "";
    auto matches = [&](const std::string& pattern) {
        if (pattern == "*" || pattern == verb) return true;
        size_t at = pattern.find('@');
        if (at == std::string::npos || pattern.substr(0, at) != verb) return false;
        for (int i = 1; i < argc; ++i)
            if (pattern.substr(at + 1) == argv[i]) return true;
        return false;
    };
    int code = 0;
    bool matched = false;
    if (const char* script = std::getenv("MIVRA_STANDIN_SCRIPT")) {
        std::ifstream in(script);
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> fields = SplitTabs(line);
            if (fields.size() < 2 || !matches(fields[0])) continue;
            if (!matched) code = std::atoi(fields[1].c_str());
            matched = true;
            if (!RunAction(fields)) return 99;
        }
    }
    return code;
}
